// Platform initialisation, the cryptographic library's lock hooks and the
// device information calls.
#include "vpl_plat.h"

#include "vpl_internal.h"
#include "vpl_th.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// A stand-in for OpenSSL 1.0's lock hooks: 41 locks, and the callbacks it
// was given.
int gNumLocksCalls = 0;
unsigned long (*gIdCallback)(void) = NULL;
void (*gLockingCallback)(int, int, const char*, int) = NULL;
int gIdSets = 0;
int gLockingSets = 0;

int fakeNumLocks(void)
{
    gNumLocksCalls++;
    return 41;
}
void fakeSetId(unsigned long (*f)(void))
{
    gIdSets++;
    gIdCallback = f;
}
void fakeSetLocking(void (*f)(int, int, const char*, int))
{
    gLockingSets++;
    gLockingCallback = f;
}
const VPL_CryptoLockHooks_t kFakeHooks = {fakeNumLocks, fakeSetId, fakeSetLocking};

const int kCryptoLock = 1;
const int kCryptoUnlock = 2;
const int kCryptoRead = 4;
const int kCryptoWrite = 8;

}  // namespace

TEST(VplPlatTest, InitQuitCodesAndLockHooks)
{
    VPL_priv_SetCryptoLockHooks(&kFakeHooks);
    EXPECT_EQ(VPL_IsInit(), 0);
    EXPECT_EQ(VPL_Quit(), VPL_ERR_NOT_INIT);

    EXPECT_EQ(VPL_Init(), 0);
    EXPECT_EQ(VPL_IsInit(), 1);
    EXPECT_EQ(gNumLocksCalls, 1);
    ASSERT_NE(gIdCallback, nullptr);
    ASSERT_NE(gLockingCallback, nullptr);
    EXPECT_EQ(gIdCallback(), static_cast<unsigned long>(VPLDetachableThread_Self()));

    // Hooks stay as installed on a repeated call.
    EXPECT_EQ(VPL_Init(), VPL_ERR_ALREADY_INIT);
    EXPECT_EQ(gNumLocksCalls, 1);
    EXPECT_EQ(gLockingSets, 1);

    // Lock 40 (the last of 41) is exclusive: another thread waits for it,
    // whether the library asks for a read or a write lock.
    gLockingCallback(kCryptoLock | kCryptoRead, 40, __FILE__, __LINE__);
    struct Probe {
        static void* run(void*)
        {
            gLockingCallback(kCryptoLock | kCryptoRead, 40, __FILE__, __LINE__);
            gLockingCallback(kCryptoUnlock | kCryptoRead, 40, __FILE__, __LINE__);
            return NULL;
        }
    };
    VPLThread_t t;
    ASSERT_EQ(VPLThread_Create(&t, Probe::run, NULL, NULL), 0);
    usleep(50000);
    // The holder may take it again.
    gLockingCallback(kCryptoLock | kCryptoWrite, 40, __FILE__, __LINE__);
    gLockingCallback(kCryptoUnlock | kCryptoWrite, 40, __FILE__, __LINE__);
    gLockingCallback(kCryptoUnlock | kCryptoRead, 40, __FILE__, __LINE__);
    EXPECT_EQ(VPLThread_Join(&t, NULL), 0);

    // Quit removes both hooks.
    EXPECT_EQ(VPL_Quit(), 0);
    EXPECT_EQ(VPL_IsInit(), 0);
    EXPECT_EQ(gIdCallback, nullptr);
    EXPECT_EQ(gLockingCallback, nullptr);
    EXPECT_EQ(gIdSets, 2);
    EXPECT_EQ(gLockingSets, 2);
    EXPECT_EQ(VPL_Quit(), VPL_ERR_NOT_INIT);

    // A new start installs them again.
    EXPECT_EQ(VPL_Init(), 0);
    EXPECT_EQ(gNumLocksCalls, 2);
    EXPECT_NE(gLockingCallback, nullptr);
    EXPECT_EQ(VPL_Quit(), 0);
    VPL_priv_SetCryptoLockHooks(NULL);
}

TEST(VplPlatTest, InitWithTheLibrarysHooks)
{
    // OpenSSL 3 locks for itself; its hook calls do nothing, and start and
    // stop still work.
    EXPECT_EQ(VPL_Init(), 0);
    EXPECT_EQ(VPL_Init(), VPL_ERR_ALREADY_INIT);
    EXPECT_EQ(VPL_Quit(), 0);
}

TEST(VplPlatTest, GetCallsCheckArgumentsThenInit)
{
    char* a = reinterpret_cast<char*>(1);
    char* b = reinterpret_cast<char*>(1);
    // A null output pointer: nothing is written.
    EXPECT_EQ(VPL_GetDeviceInfo(&a, NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPL_GetDeviceInfo(NULL, &b), VPL_ERR_INVALID);
    EXPECT_EQ(a, reinterpret_cast<char*>(1));
    EXPECT_EQ(b, reinterpret_cast<char*>(1));
    EXPECT_EQ(VPL_GetOSUserId(NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPL_GetHwUuid(NULL), VPL_ERR_INVALID);

    // Before VPL_Init: the outputs are set to null.
    EXPECT_EQ(VPL_GetDeviceInfo(&a, &b), VPL_ERR_NOT_INIT);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    char* s = reinterpret_cast<char*>(1);
    EXPECT_EQ(VPL_GetOSUserId(&s), VPL_ERR_NOT_INIT);
    EXPECT_EQ(s, nullptr);
    s = reinterpret_cast<char*>(1);
    EXPECT_EQ(VPL_GetOSVersion(&s), VPL_ERR_NOT_INIT);
    EXPECT_EQ(s, nullptr);
    s = reinterpret_cast<char*>(1);
    EXPECT_EQ(VPL_GetOSUserName(&s), VPL_ERR_NOT_INIT);
    EXPECT_EQ(s, nullptr);
    s = reinterpret_cast<char*>(1);
    EXPECT_EQ(VPL_GetHwUuid(&s), VPL_ERR_NOT_INIT);
    EXPECT_EQ(s, nullptr);

    ASSERT_EQ(VPL_Init(), 0);
    ASSERT_EQ(VPL_GetDeviceInfo(&a, &b), 0);
    EXPECT_STREQ(a, "Tovin");
    EXPECT_STREQ(b, "Embedded Linux");
    VPL_ReleaseDeviceInfo(a, b);
    ASSERT_EQ(VPL_GetOSVersion(&s), 0);
    EXPECT_STREQ(s, "Embedded Linux");
    VPL_ReleaseOSVersion(s);
    ASSERT_EQ(VPL_GetOSUserId(&s), 0);
    EXPECT_EQ(std::string(s), std::to_string(getuid()));
    VPL_ReleaseOSUserId(s);
    VPL_ReleaseOSUserId(NULL);
    VPL_ReleaseHwUuid(NULL);
    VPL_ReleaseDeviceInfo(NULL, NULL);
    VPL_ReleaseOSUserName(NULL);
    VPL_ReleaseOSVersion(NULL);
    EXPECT_EQ(VPL_Quit(), 0);
}

namespace {

void expectRandomId(const char* id)
{
    ASSERT_EQ(strlen(id), 32u) << id;
    EXPECT_EQ(strncmp(id, "RAND", 4), 0) << id;
    for (int i = 4; i < 32; i++) {
        EXPECT_GE(id[i], 50) << id;
        EXPECT_LE(id[i], 113) << id;
    }
}

}  // namespace

TEST(VplPlatTest, HwUuidRandomFallbackIsStable)
{
    if (if_nametoindex("egiga0") != 0) {
        GTEST_SKIP() << "this machine has an interface named egiga0";
    }
    ASSERT_EQ(VPL_Init(), 0);
    char* first = NULL;
    char* second = NULL;
    ASSERT_EQ(VPL_GetHwUuid(&first), 0);
    ASSERT_EQ(VPL_GetHwUuid(&second), 0);
    expectRandomId(first);
    EXPECT_STREQ(first, second);
    VPL_ReleaseHwUuid(second);

    // Kept across VPL_Quit; drawn afresh by the next VPL_Init.
    EXPECT_EQ(VPL_Quit(), 0);
    usleep(2000);
    ASSERT_EQ(VPL_Init(), 0);
    ASSERT_EQ(VPL_GetHwUuid(&second), 0);
    expectRandomId(second);
    EXPECT_STRNE(first, second);
    VPL_ReleaseHwUuid(first);
    VPL_ReleaseHwUuid(second);
    EXPECT_EQ(VPL_Quit(), 0);
}

namespace {

// In a child with its own network and host-name namespaces: an interface
// "egiga0" with a known address, host name "nas" and the given domain.
// Returns the child's exit status: 0 pass, 77 cannot set up, else failure;
// the identifier is written to the pipe.
int hwUuidInNamespace(const char* domain, std::string* id, std::string* why)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) {
            dprintf(fds[1], "unshare: %s", strerror(errno));
            _exit(77);
        }
        if (sethostname("nas", 3) != 0 || setdomainname(domain, strlen(domain)) != 0) {
            dprintf(fds[1], "sethostname: %s", strerror(errno));
            _exit(77);
        }
        if (system("ip link add egiga0 type veth peer name egpeer0 >/dev/null 2>&1 && "
                   "ip link set egiga0 address 00:1a:2b:3c:4d:5e >/dev/null 2>&1") != 0) {
            dprintf(fds[1], "cannot create the veth pair with ip(8)");
            _exit(77);
        }
        if (VPL_Init() != 0) {
            _exit(1);
        }
        char* uuid = NULL;
        int rc = VPL_GetHwUuid(&uuid);
        if (rc != 0 || uuid == NULL) {
            _exit(2);
        }
        dprintf(fds[1], "%s", uuid);
        _exit(0);
    }
    close(fds[1]);
    char buf[600];
    std::string out;
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 0) {
        *id = out;
    } else {
        *why = out;
    }
    return code;
}

}  // namespace

TEST(VplPlatTest, HwUuidFromEgiga0InANetworkNamespace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace with an egiga0 interface";
    }
    struct Row {
        const char* domain;
        const char* expected;
    };
    const Row rows[] = {
        {"home.lan", "001A2B3C4D5E.nas.home.lan"},
        // An empty domain name is taken as the system reports it.
        {"", "001A2B3C4D5E.nas."},
        {"(none)", "001A2B3C4D5E.nas.(none)"},
    };
    for (const Row& r : rows) {
        std::string id;
        std::string why;
        int code = hwUuidInNamespace(r.domain, &id, &why);
        if (code == 77) {
            GTEST_SKIP() << "cannot make the test network namespace (" << why
                         << "), e.g. under qemu-user; egiga0 identifier not tested";
        }
        ASSERT_EQ(code, 0) << why;
        EXPECT_EQ(id, r.expected);
    }
}
