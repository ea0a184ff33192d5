// Table-driven checks for schema tests: each row builds a message and states
// its expected encoding, initialization or parse outcome.
#pragma once

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire_bytes.h"

namespace hsd_test {

using MessagePtr = std::unique_ptr<google::protobuf::Message>;
using Builder = std::function<MessagePtr()>;

// A message of type T filled by `fill`.
template <typename T>
MessagePtr Make(const std::function<void(T&)>& fill = [](T&) {}) {
  auto m = std::make_unique<T>();
  fill(*m);
  return m;
}

struct EncodeCase {
  const char* name;
  Builder build;
  std::string bytes;  // expected partial encoding
};

struct InitCase {
  const char* name;
  Builder build;
  bool initialized;
};

struct ParseFailCase {
  const char* name;
  Builder build;  // a reply with a required field missing somewhere inside
};

inline void ExpectEncodings(const std::vector<EncodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Wire(*c.build()), Hex(c.bytes));
  }
}

inline void ExpectInitialization(const std::vector<InitCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build()->IsInitialized(), c.initialized);
  }
}

// The encoding does not parse as a complete message, yet nothing of it is
// lost: a partial parse writes the same bytes back.
inline void ExpectParseFailures(const std::vector<ParseFailCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MessagePtr built = c.build();
    std::string wire;
    ASSERT_TRUE(built->SerializePartialToString(&wire));
    const MessagePtr parsed(built->New());
    EXPECT_FALSE(parsed->ParseFromString(wire));
    ASSERT_TRUE(parsed->ParsePartialFromString(wire));
    EXPECT_EQ(Wire(*parsed), Hex(wire));
  }
}

// A generated class bound to the descriptor at its place in the schema file
// (1-based, counted among the file's messages), with its whole field list.
struct PlacedCase {
  const google::protobuf::Descriptor* descriptor;
  int position;
  int field_count;
};

inline void ExpectPlaced(const std::vector<PlacedCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor->full_name());
    EXPECT_EQ(c.descriptor->index() + 1, c.position);
    EXPECT_EQ(c.descriptor->field_count(), c.field_count);
  }
}

}  // namespace hsd_test
