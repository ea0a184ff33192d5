// Wire bytes for tests and the daemon stand-in: varints, length-prefixed
// frames (the RPC framing: a varint length, then the bytes) and bytes
// written as spaced hex text ("0a 02 08 00"), so that expected encodings
// read like a wire dump and a failure shows both sides.
#ifndef TESTSUPPORT_WIRE_H
#define TESTSUPPORT_WIRE_H

#include <cstdint>
#include <string>

namespace testsupport {

// The base-128 varint of v (little-endian groups of seven bits).
std::string varint(uint64_t v);

// A frame: the varint length of `bytes`, then the bytes.
std::string frame(const std::string& bytes);

// "0a 02 08 00" -> the four bytes. Anything but hex digits (spaces, line
// breaks) is ignored; digits may be either case.
std::string hexBytes(const std::string& hex);

// The bytes as lower-case spaced hex ("0a 02 08 00").
std::string toHex(const std::string& bytes);

// Hex text in the form toHex writes ("0A 02" -> "0a 02").
std::string normHex(const std::string& hex);

}  // namespace testsupport

#endif
