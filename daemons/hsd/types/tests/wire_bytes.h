// Helpers for the schema tests: write a message to bytes and read bytes
// written as hex text ("10 01"), so expected encodings read like a wire dump.
#pragma once

#include <google/protobuf/message_lite.h>

#include <string>

#include "wire_hex.h"

namespace hsd_test {

// "0A 01 61" -> the three bytes; spaces are ignored.
using wire_hex::Bytes;

// Bytes as "0A 01 61", for readable failure messages.
inline std::string Hex(const std::string& bytes) { return wire_hex::Hex(bytes, true); }

// The partial encoding: written even while a required field is missing.
inline std::string Wire(const google::protobuf::MessageLite& m) {
  std::string out;
  m.SerializePartialToString(&out);
  return Hex(out);
}

}  // namespace hsd_test
