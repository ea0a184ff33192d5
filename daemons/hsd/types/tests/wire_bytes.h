// Helpers for the schema tests: write a message to bytes and read bytes
// written as hex text ("10 01"), so expected encodings read like a wire dump.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace hsd_test {

// "0A 01 61" -> the three bytes; spaces are ignored.
inline std::string Bytes(const char* hex) {
  std::string out;
  int nibble = -1;
  for (const char* p = hex; *p; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) continue;
    int v = std::isdigit(static_cast<unsigned char>(*p))
                ? *p - '0'
                : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Bytes as "0A 01 61", for readable failure messages.
inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

// The partial encoding: written even while a required field is missing.
inline std::string Wire(const google::protobuf::MessageLite& m) {
  std::string out;
  m.SerializePartialToString(&out);
  return Hex(out);
}

}  // namespace hsd_test
