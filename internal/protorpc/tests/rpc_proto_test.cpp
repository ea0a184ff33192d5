// Wire encodings of the RPC envelope messages.
#include <gtest/gtest.h>

#include "rpc.pb.h"
#include "test_util.h"

TEST(RpcEnvelope, HeaderEncodings)
{
    RpcRequestHeader header;
    // methodname is required. An empty string counts as set and serializes as field 1 with length
    // 0.
    EXPECT_FALSE(header.IsInitialized());
    header.set_methodname("");
    EXPECT_TRUE(header.IsInitialized());
    EXPECT_EQ(toHex(header.SerializeAsString()), "0a 00");
    header.set_methodname("Login");
    EXPECT_EQ(toHex(header.SerializeAsString()), "0a 05 4c 6f 67 69 6e");
}

TEST(RpcEnvelope, StatusEncodingsRoundTrip)
{
    // Absent and zero appStatus differ on the wire. A negative int32 takes ten bytes as a
    // sign-extended varint, and parsing it back restores both the value and its presence.
    struct Row {
        bool setApp;
        int32_t app;
        const char* wire;
    } rows[] = {
        {false, 0, "08 00"},
        {true, 0, "08 00 18 00"},
        {true, -1, "08 00 18 ff ff ff ff ff ff ff ff ff 01"},
        {true, -14090, "08 00 18 f6 91 ff ff ff ff ff ff ff 01"},
    };
    for (const Row& r : rows) {
        RpcStatus s;
        s.set_status(RpcStatus::OK);
        if (r.setApp) {
            s.set_appstatus(r.app);
        }
        EXPECT_EQ(toHex(s.SerializeAsString()), r.wire);
        RpcStatus back;
        ASSERT_TRUE(back.ParseFromString(hexBytes(r.wire))) << r.wire;
        EXPECT_EQ(back.has_appstatus(), r.setApp) << r.wire;
        EXPECT_EQ(back.appstatus(), r.app) << r.wire;
    }
    // Fields go out in field-number order: status, errorDetail, appStatus.
    RpcStatus s;
    s.set_appstatus(2);
    s.set_errordetail("x");
    s.set_status(RpcStatus::UNKNOWN_METHOD);
    EXPECT_EQ(toHex(s.SerializeAsString()), "08 07 12 01 78 18 02");
}

TEST(RpcEnvelope, StatusValuesOutsideTheEnumeration)
{
    // The valid values have a gap: 7 and 10 are in the enumeration, 8 and 9 are not.
    EXPECT_TRUE(RpcStatus_Status_IsValid(7));
    EXPECT_FALSE(RpcStatus_Status_IsValid(8));
    EXPECT_FALSE(RpcStatus_Status_IsValid(9));
    EXPECT_TRUE(RpcStatus_Status_IsValid(10));
    EXPECT_FALSE(RpcStatus_Status_IsValid(11));
    EXPECT_FALSE(RpcStatus_Status_IsValid(-1));

    // A status value of 8 is kept as an unknown field, so status is absent
    // and the message does not parse.
    RpcStatus s;
    EXPECT_FALSE(s.ParseFromString(hexBytes("08 08")));
    EXPECT_FALSE(s.has_status());
    // A partial parse accepts the missing required field and keeps the unknown value, so it
    // serializes back unchanged.
    EXPECT_TRUE(s.ParsePartialFromString(hexBytes("08 08")));
    EXPECT_EQ(toHex(s.SerializePartialAsString()), "08 08");
}
