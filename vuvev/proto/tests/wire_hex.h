// Wire bytes written as spaced hex text ("0a 02 08 00") and back, for the
// schema tests: expected encodings read like a wire dump, and a failure
// shows both encodings side by side.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

namespace wire_hex {

// "0a 02 08 00" -> the four bytes. Anything but hex digits (spaces, line
// breaks) is ignored; digits may be either case.
inline std::string Bytes(const std::string& hex) {
  std::string out, digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The bytes as spaced hex, in upper or lower case digits.
inline std::string Hex(const std::string& bytes, bool upperCase) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    const char* format = upperCase ? (out.empty() ? "%02X" : " %02X")
                                   : (out.empty() ? "%02x" : " %02x");
    std::snprintf(buf, sizeof buf, format, c);
    out += buf;
  }
  return out;
}

}  // namespace wire_hex
