/*
 * Converts between bytes and the tests' text forms. varint writes seven bits per byte, frame puts
 * that length in front, hexBytes reads hex text two digits per byte, toHex prints bytes back, and
 * normHex chains the last two.
 */
#include "testsupport/wire.h"

#include <cctype>

namespace testsupport {

std::string varint(uint64_t v)
{
    std::string out;
    // For example, 300 gives ac 02: the low group 0x2c with the high bit set, then 0x02.
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
    return out;
}

std::string frame(const std::string& bytes)
{
    return varint(bytes.size()) + bytes;
}

std::string hexBytes(const std::string& hex)
{
    std::string out;
    int nibbles = 0;
    unsigned v = 0;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        // OR-ing with 0x20 maps 'A'..'F' to 'a'..'f'; an odd trailing digit never completes a byte
        // and is dropped.
        v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(v));
            nibbles = 0;
            v = 0;
        }
    }
    return out;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // Spaces go only between bytes, so empty input gives "".
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string normHex(const std::string& hex)
{
    return toHex(hexBytes(hex));
}

}  // namespace testsupport
