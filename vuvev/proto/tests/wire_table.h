// Table-driven checks for generated message classes: each row builds or
// parses a message and compares its wire form with golden bytes written as
// spaced hex ("0a 02 08 00"), so a failure shows both encodings side by side.
#pragma once

#include <gtest/gtest.h>
#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <string>

#include "wire_hex.h"

namespace wire_table {

using google::protobuf::Message;
using Builder = std::function<std::unique_ptr<Message>()>;

using wire_hex::Bytes;

// The bytes as lower-case spaced hex, the form the tables use.
inline std::string Hex(const std::string& bytes) { return wire_hex::Hex(bytes, false); }

inline std::string Norm(const std::string& hex) { return Hex(Bytes(hex)); }

// A built message, its exact encoding and whether it is complete.
struct EncodingRow {
  std::string name;
  Builder build;
  std::string hex;
  bool initialized;
};

// Encodes the row's message, checks size and bytes, then parses the bytes
// into a fresh instance and checks that it encodes to the same bytes; the
// checked parse succeeds exactly when the message is initialised.
inline void CheckEncoding(const EncodingRow& row) {
  SCOPED_TRACE(row.name);
  std::unique_ptr<Message> m = row.build();
  const std::string want = Bytes(row.hex);
  EXPECT_EQ(Hex(m->SerializePartialAsString()), Hex(want));
  EXPECT_EQ(m->ByteSizeLong(), want.size());
  EXPECT_EQ(m->IsInitialized(), row.initialized);

  std::unique_ptr<Message> back(m->New());
  ASSERT_TRUE(back->ParsePartialFromString(want));
  EXPECT_EQ(Hex(back->SerializePartialAsString()), Hex(want));
  std::unique_ptr<Message> checked(m->New());
  EXPECT_EQ(checked->ParseFromString(want), row.initialized);
}

// A message built with some required field missing (or none: empty
// `missing`), and the list of missing paths protobuf reports for it.
struct InitRow {
  std::string name;
  Builder build;
  std::string missing;
};

// The message reports exactly the missing paths; its partial encoding
// parses back partially with the same paths missing, while the checked
// parse accepts it only when nothing is missing.
inline void CheckInit(const InitRow& row) {
  SCOPED_TRACE(row.name);
  std::unique_ptr<Message> m = row.build();
  EXPECT_EQ(m->IsInitialized(), row.missing.empty());
  EXPECT_EQ(m->InitializationErrorString(), row.missing);

  const std::string bytes = m->SerializePartialAsString();
  std::unique_ptr<Message> partial(m->New());
  ASSERT_TRUE(partial->ParsePartialFromString(bytes));
  EXPECT_EQ(partial->InitializationErrorString(), row.missing);
  std::unique_ptr<Message> checked(m->New());
  EXPECT_EQ(checked->ParseFromString(bytes), row.missing.empty());
}

// Input bytes parsed into a new message of the row's type, the bytes it
// encodes to afterwards, and an optional check of the parsed fields.
struct ParseRow {
  std::string name;
  Builder make;
  std::string input;
  std::string output;
  bool initialized;
  std::function<void(const Message&)> check;
};

inline void CheckParse(const ParseRow& row) {
  SCOPED_TRACE(row.name);
  std::unique_ptr<Message> m = row.make();
  ASSERT_TRUE(m->ParsePartialFromString(Bytes(row.input)));
  EXPECT_EQ(m->IsInitialized(), row.initialized);
  EXPECT_EQ(Hex(m->SerializePartialAsString()), Norm(row.output));
  if (row.check) row.check(*m);
}

// A builder for a default-constructed message of type M.
template <class M>
Builder New() {
  return [] { return std::unique_ptr<Message>(new M); };
}

}  // namespace wire_table
