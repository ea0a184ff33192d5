// Table-driven checks of generated message classes, one vocabulary for all
// schema tests: each row builds (or parses) a message and states what its
// wire form, its initialisation or its parse must be. Wire forms are
// compared as spaced hex (toHex), so a failure shows both encodings side by
// side.
//
//   row type       what a row states                      check
//   EncodeRow      the exact partial encoding (bytes)     expectEncodings
//   RoundTripRow   encoding (hex), size, completeness,    expectRoundTrips
//                  and that it parses back to itself
//   InitRow        complete or not                        expectInitialization
//   MissingRow     the missing required-field paths       expectMissingFields
//   ParseRow       input bytes parsed, the bytes written  expectParses
//                  back, completeness, a check of fields
//   ParseFailRow   a message lacking a required field     expectParseFailures
//                  somewhere: its encoding does not
//                  parse, yet nothing is lost
//   PlacedRow      a class's place in its schema file     expectPlaced
//                  and its field count
#ifndef TESTSUPPORT_WIRE_TABLE_H
#define TESTSUPPORT_WIRE_TABLE_H

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/wire.h"

namespace testsupport {

using MessagePtr = std::unique_ptr<google::protobuf::Message>;
using Builder = std::function<MessagePtr()>;

// A builder for a default-constructed message of type M.
template <class M>
Builder New()
{
    return [] { return MessagePtr(new M); };
}

// A message of type T filled by `fill`.
template <typename T>
MessagePtr Make(const std::function<void(T&)>& fill = [](T&) {})
{
    auto m = std::make_unique<T>();
    fill(*m);
    return m;
}

// A builder for a message of type M filled by `fill`, a callable taking an
// M& (usually `[](auto& m) { ... }`).
template <class M, class Fill>
Builder New(Fill fill)
{
    return [fill] { return Make<M>(fill); };
}

// The partial encoding as hex: written even while a required field is
// missing.
inline std::string Wire(const google::protobuf::MessageLite& m)
{
    std::string out;
    m.SerializePartialToString(&out);
    return toHex(out);
}

// A writer for a message of type M filled by `fill`: its partial encoding as
// hex, as Wire gives it.
template <class M, class Fill>
std::function<std::string()> WireOf(Fill fill)
{
    return [fill] {
        M m;
        fill(m);
        return Wire(m);
    };
}

struct EncodeRow {
    std::string name;
    Builder build;
    std::string bytes;  // expected partial encoding
};

inline void expectEncodings(const std::vector<EncodeRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Wire(*row.build()), toHex(row.bytes));
    }
}

struct RoundTripRow {
    std::string name;
    Builder build;
    std::string hex;  // the exact encoding, as hex text
    bool initialized;
};

// Encodes the row's message, checks size and bytes, then parses the bytes
// into a fresh instance and checks that it encodes to the same bytes; the
// checked parse succeeds exactly when the message is initialised.
inline void expectRoundTrips(const std::vector<RoundTripRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MessagePtr m = row.build();
        const std::string want = hexBytes(row.hex);
        EXPECT_EQ(toHex(m->SerializePartialAsString()), toHex(want));
        EXPECT_EQ(m->ByteSizeLong(), want.size());
        EXPECT_EQ(m->IsInitialized(), row.initialized);

        MessagePtr back(m->New());
        ASSERT_TRUE(back->ParsePartialFromString(want));
        EXPECT_EQ(toHex(back->SerializePartialAsString()), toHex(want));
        MessagePtr checked(m->New());
        EXPECT_EQ(checked->ParseFromString(want), row.initialized);
    }
}

struct InitRow {
    std::string name;
    Builder build;
    bool initialized;
};

inline void expectInitialization(const std::vector<InitRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.build()->IsInitialized(), row.initialized);
    }
}

// A message built with some required field missing (or none: empty
// `missing`), and the list of missing paths protobuf reports for it.
struct MissingRow {
    std::string name;
    Builder build;
    std::string missing;
};

// The message reports exactly the missing paths; its partial encoding
// parses back partially with the same paths missing, while the checked
// parse accepts it only when nothing is missing.
inline void expectMissingFields(const std::vector<MissingRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MessagePtr m = row.build();
        EXPECT_EQ(m->IsInitialized(), row.missing.empty());
        EXPECT_EQ(m->InitializationErrorString(), row.missing);

        const std::string bytes = m->SerializePartialAsString();
        MessagePtr partial(m->New());
        ASSERT_TRUE(partial->ParsePartialFromString(bytes));
        EXPECT_EQ(partial->InitializationErrorString(), row.missing);
        MessagePtr checked(m->New());
        EXPECT_EQ(checked->ParseFromString(bytes), row.missing.empty());
    }
}

// Input bytes (hex text) parsed into a new message of the row's type, the
// bytes it encodes to afterwards, and an optional check of the parsed
// fields.
struct ParseRow {
    std::string name;
    Builder make;
    std::string input;
    std::string output;
    bool initialized;
    std::function<void(const google::protobuf::Message&)> check;
};

inline void expectParses(const std::vector<ParseRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MessagePtr m = row.make();
        ASSERT_TRUE(m->ParsePartialFromString(hexBytes(row.input)));
        EXPECT_EQ(m->IsInitialized(), row.initialized);
        EXPECT_EQ(toHex(m->SerializePartialAsString()), normHex(row.output));
        if (row.check) row.check(*m);
    }
}

struct ParseFailRow {
    std::string name;
    Builder build;  // a message with a required field missing somewhere inside
};

// The encoding does not parse as a complete message, yet nothing of it is
// lost: a partial parse writes the same bytes back.
inline void expectParseFailures(const std::vector<ParseFailRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MessagePtr built = row.build();
        std::string wire;
        ASSERT_TRUE(built->SerializePartialToString(&wire));
        const MessagePtr parsed(built->New());
        EXPECT_FALSE(parsed->ParseFromString(wire));
        ASSERT_TRUE(parsed->ParsePartialFromString(wire));
        EXPECT_EQ(Wire(*parsed), toHex(wire));
    }
}

// A generated class bound to the descriptor at its place in the schema file
// (1-based, counted among the file's messages), with its whole field list.
struct PlacedRow {
    const google::protobuf::Descriptor* descriptor;
    int position;
    int field_count;
};

inline void expectPlaced(const std::vector<PlacedRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.descriptor->full_name());
        EXPECT_EQ(row.descriptor->index() + 1, row.position);
        EXPECT_EQ(row.descriptor->field_count(), row.field_count);
    }
}

}  // namespace testsupport

#endif
