// String helpers and the host-name call.
#include "vpl_string.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

TEST(VplStringTest, SafeStrncpy)
{
    struct Row {
        size_t size;
        const char* src;
        const char* want;
    };
    const Row rows[] = {
        {4, "abcdef", "abc"},
        {1, "abcdef", ""},
        {7, "abcdef", "abcdef"},
        {8, "ab", "ab"},
    };
    for (const Row& r : rows) {
        char buf[8];
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(VPLString_SafeStrncpy(buf, r.size, r.src), buf);
        EXPECT_STREQ(buf, r.want) << r.size << " " << r.src;
        // The rest of the first size-1 bytes is zero-filled; nothing beyond
        // the given size is written.
        for (size_t i = strlen(r.want); i < r.size; i++) {
            EXPECT_EQ(buf[i], '\0') << i;
        }
        for (size_t i = r.size; i < sizeof(buf); i++) {
            EXPECT_EQ(buf[i], 'Z') << i;
        }
    }
    // Size 0 writes nothing and checks no pointer.
    char one = 'Q';
    EXPECT_EQ(VPLString_SafeStrncpy(&one, 0, "abc"), &one);
    EXPECT_EQ(one, 'Q');
    EXPECT_EQ(VPLString_SafeStrncpy(NULL, 0, NULL), nullptr);
}

TEST(VplStringTest, SafeStrncpySourceRightAfterTheBuffer)
{
    // Two buffers side by side: the source starts where the destination
    // ends, so nothing overlaps and the copy goes ahead.
    char both[8] = {'x', 'x', 'x', 'x', 'a', 'b', 'c', '\0'};
    EXPECT_EQ(VPLString_SafeStrncpy(both, 4, both + 4), both);
    EXPECT_STREQ(both, "abc");
}

TEST(VplStringTest, Searches)
{
    EXPECT_EQ(VPLString_GetIndexOfLastSlash("a\\b/c"), 3);
    EXPECT_EQ(VPLString_GetIndexOfLastSlash("a/b\\c"), 3);
    EXPECT_EQ(VPLString_GetIndexOfLastSlash("name.c"), -1);
    EXPECT_EQ(VPLString_GetIndexOfLastSlash(""), -1);
    EXPECT_EQ(VPLString_GetIndexOfLastSlash("/x/"), 2);

    EXPECT_EQ(VPLString_FindLastInstance('x', ""), -1);
    EXPECT_EQ(VPLString_FindLastInstance('a', "banana"), 5);
    EXPECT_EQ(VPLString_FindLastInstance('z', "banana"), -1);
    // Bytes compare as unsigned values, however the character is passed.
    EXPECT_EQ(VPLString_FindLastInstance(0xE9, "caf\xE9!"), 3);
    EXPECT_EQ(VPLString_FindLastInstance(static_cast<char>(0xE9), "caf\xE9!"), 3);

    struct Row {
        const char* hay;
        const char* needle;
        size_t n;
        int offset;  // -1: not found
    };
    const Row rows[] = {
        {"abcdef", "cd", 4, 2}, {"abcdef", "cd", 3, -1}, {"abcdef", "", 0, 0},
        {"abcdef", "", 6, 0},   {"ab", "abc", 2, -1},    {"aaab", "ab", 4, 2},
        {"abcdef", "ef", 6, 4}, {"abcdef", "ef", 5, -1},
    };
    for (const Row& r : rows) {
        const char* p = VPLString_strnstr(r.hay, r.needle, r.n);
        if (r.offset < 0) {
            EXPECT_EQ(p, nullptr) << r.hay << "/" << r.needle << "/" << r.n;
        } else {
            EXPECT_EQ(p, r.hay + r.offset) << r.hay << "/" << r.needle << "/" << r.n;
        }
    }
    // Only the first n bytes are read: the haystack need not be terminated.
    const char raw[4] = {'x', 'y', 'c', 'd'};
    EXPECT_EQ(VPLString_strnstr(raw, "cd", 4), raw + 2);
}

TEST(VplStringTest, MallocAndSprintf)
{
    char* s = VPLString_MallocAndSprintf("%s-%d-%05.1f", "id", 42, 3.14159);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "id-42-003.1");
    free(s);
    std::string big(10000, 'q');
    s = VPLString_MallocAndSprintf("<%s>", big.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), "<" + big + ">");
    free(s);
    s = VPLString_MallocAndSprintf("%s", "");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
}

TEST(VplStringTest, LocalHostname)
{
    char want[256];
    ASSERT_EQ(gethostname(want, sizeof(want)), 0);
    char buf[256];
    EXPECT_EQ(VPL_GetLocalHostname(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, want);
    EXPECT_EQ(VPL_GetLocalHostname(NULL, 10), VPL_ERR_INVALID);
    // Too small a buffer: the system's ENAMETOOLONG, translated.
    if (strlen(want) > 1) {
        EXPECT_EQ(VPL_GetLocalHostname(buf, 1), VPL_ERR_NAMETOOLONG);
    }
}
