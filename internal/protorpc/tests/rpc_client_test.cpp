// One call over a socket pair against a scripted daemon.
#include <signal.h>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "FileProtoChannel.h"
#include "ProtoRpcClient.h"
#include "protorpc_test.pb.h"
#include "test_util.h"

using protorpc_test::Flags;
using protorpc_test::Record;

namespace {

// Builds a request whose only set field is id, for cases where the request's content does not
// matter.
Record requestWithId(int id)
{
    Record r;
    r.set_id(id);
    return r;
}

// How the scripted daemon ends: it sends its reply and closes its sending
// side, or it closes with the request unread, which resets the connection.
enum class End { Close, Reset };

}  // namespace

// Each row scripts the bytes the daemon sends and how it ends. It then checks every status field,
// what is left in the response, and whether the client left a frame unread on the channel.
TEST(ProtoRpcClient, ReplyScripts)
{
    enum Resp { kRecord, kFlags };
    struct Row {
        const char* what;
        std::string reply;
        End end;
        Resp resp;
        RpcStatus_Status status;
        // Whether appStatus must be present; app is compared either way, so an absent appStatus
        // must read as 0.
        bool hasApp;
        int32_t app;
        const char* detail;
        int responseId;      // expected Record id; -1: cleared; -2: not looked at
        bool trailingFrame;  // a frame the client must have left unread
    };
    // A status frame with status OK and appStatus 0 present. Rows that go on to a response frame
    // start with it.
    const std::string ok0 = hexBytes("04 08 00 18 00");
    // Rows whose trailingFrame is true queue a response frame that the client must not consume.
    // The status (unknown method, negative appStatus or a bad header) already ends the call.
    const Row rows[] = {
        {"success", ok0 + hexBytes("02 08 05"), End::Close, kRecord, RpcStatus::OK, true, 0, "", 5,
         false},
        {"immediate close", "", End::Close, kRecord, RpcStatus::HEADER_ERROR, false, 0,
         "Problem receiving response header: status", -1, false},
        {"unknown method as received", hexBytes("05 08 07 12 01 3f") + hexBytes("02 08 05"),
         End::Close, kRecord, RpcStatus::UNKNOWN_METHOD, false, 0, "?", -1, true},
        {"negative appStatus: no response read",
         hexBytes("0d 08 00 18 ff ff ff ff ff ff ff ff ff 01") + hexBytes("02 08 05"), End::Close,
         kRecord, RpcStatus::OK, true, -1, "", -1, true},
        {"empty response frame", hexBytes("02 08 00 00"), End::Close, kFlags, RpcStatus::OK, false,
         0, "", -1, false},
        {"empty response frame lacking required fields", hexBytes("02 08 00 00"), End::Close,
         kRecord, RpcStatus::BAD_RESPONSE, false, 0, "id", -2, false},
        {"truncated response", hexBytes("04 08 00 18 05") + hexBytes("05 08"), End::Close, kRecord,
         RpcStatus::BAD_RESPONSE, true, 5, "", -2, false},
        {"response lacking nested field", ok0 + hexBytes("04 08 01 1a 00"), End::Close, kRecord,
         RpcStatus::BAD_RESPONSE, true, 0, "items[0].id", -2, false},
        {"connection reset", "", End::Reset, kRecord, RpcStatus::IO_ERROR, false, 0,
         "Error 104: Connection reset by peer", -1, false},
        {"zero-length status frame", hexBytes("00") + hexBytes("02 08 05"), End::Close, kRecord,
         RpcStatus::HEADER_ERROR, false, 0, "Problem receiving response header: status", -1, true},
        {"status value 8", hexBytes("02 08 08"), End::Close, kRecord, RpcStatus::HEADER_ERROR,
         false, 0, "Problem receiving response header: status", -1, false},
        {"status frame cut short", hexBytes("05 08 00"), End::Close, kRecord,
         RpcStatus::HEADER_ERROR, false, 0, "Problem receiving response header: ", -1, false},
        {"malformed status frame", hexBytes("02 ff ff") + hexBytes("02 08 05"), End::Close, kRecord,
         RpcStatus::HEADER_ERROR, false, 0, "Problem receiving response header: status", -1, true},
    };
    // A fresh socket pair per row keeps a stream error of one case from carrying into the next, as
    // the carry-over test shows it would.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SocketPair sp;
        // For Close, the whole reply is queued and the write side is shut down before the call, so
        // the client reads it without a live peer. Reset needs the request sent first, so the peer
        // can close with it unread.
        if (r.end == End::Close) {
            writeAll(sp.fd[1], r.reply);
            shutdown(sp.fd[1], SHUT_WR);
        }
        FileProtoChannel ch(sp.fd[0], false, false);
        ProtoRpcClient client(ch);
        // The client hands back the very channel object it was built on.
        EXPECT_EQ(&client.channel(), &ch);

        Record record;
        Flags flags;
        // Left over from an earlier use: the call clears the response.
        record.set_id(99);
        flags.set_first(true);
        // One reference lets the same call path fill either type. Flags has no required field,
        // while Record requires id.
        google::protobuf::Message& response = r.resp == kRecord
                                                  ? static_cast<google::protobuf::Message&>(record)
                                                  : flags;
        RpcStatus status;
        if (r.end == End::Close) {
            client.sendRpc("Login", requestWithId(1), response, status);
            // The same header frame and request frame are expected in every Close row, so no reply
            // script changes what the client sent.
            EXPECT_EQ(toHex(drain(sp.fd[1])), "07 0a 05 4c 6f 67 69 6e 02 08 01");
        } else {
            // Sending and receiving are split here so that the peer can be closed between them
            // with the request unread. The client's read then fails with error 104 instead of
            // seeing an end of stream.
            ASSERT_TRUE(client.sendRpcRequest("Login", requestWithId(1), status));
            sp.closeEnd(1);
            // Cleared by hand, so this row's expected -1 does not rest on recvRpcResponse clearing
            // the response.
            response.Clear();
            client.recvRpcResponse(response, status);
        }

        EXPECT_EQ(status.status(), r.status);
        // The status field is set in every outcome, OK included.
        EXPECT_TRUE(status.has_status());
        EXPECT_EQ(status.has_appstatus(), r.hasApp);
        EXPECT_EQ(status.appstatus(), r.app);
        EXPECT_EQ(status.errordetail(), r.detail);
        // Rows with -2 leave the content of a partly parsed Record unchecked.
        if (r.resp == kRecord && r.responseId != -2) {
            EXPECT_EQ(record.has_id() ? record.id() : -1, r.responseId);
        } else if (r.resp == kFlags) {
            EXPECT_EQ(flags.ByteSizeLong(), 0u);
        }
        Record next;
        // Extracts whatever the client left unread as one more frame; true means a whole frame
        // remained after the call.
        EXPECT_EQ(ch.extractMessage(next), r.trailingFrame);
    }
}

// With SOCK_SEQPACKET each send arrives as one record. So one recv returning all the expected
// bytes and a second recv failing show that the header and the request left in a single write.
TEST(ProtoRpcClient, RequestLeavesInOneWrite)
{
    // A record-preserving socket shows each write as one record. The daemon
    // keeps the connection open: the call must end after the empty response
    // frame without waiting for more bytes.
    struct Row {
        const char* method;
        bool getPlayers;
        const char* wire;
    } rows[] = {
        {"GetSystemState", true, "10 0a 0e 47 65 74 53 79 73 74 65 6d 53 74 61 74 65 02 10 01"},
        {"ProbeLanDevices", false, "11 0a 0f 50 72 6f 62 65 4c 61 6e 44 65 76 69 63 65 73 00"},
    };
    for (const Row& r : rows) {
        SocketPair sp(SOCK_SEQPACKET);
        // Queued before the call: a status OK with appStatus 0, then a zero-length response frame,
        // which must be enough to end the call.
        ASSERT_EQ(send(sp.fd[1], "\x04\x08\x00\x18\x00\x00", 6, 0), 6);
        FileProtoChannel ch(sp.fd[0], false, false);
        ProtoRpcClient client(ch);
        Flags request, response;
        // Without get_players the request serializes to nothing. The ProbeLanDevices row still
        // expects a zero-length request frame on the wire.
        if (r.getPlayers) {
            request.set_get_players(true);
        }
        RpcStatus status;
        client.sendRpc(r.method, request, response, status);
        EXPECT_EQ(status.status(), RpcStatus::OK) << r.method;
        EXPECT_EQ(status.appstatus(), 0) << r.method;

        char buf[256];
        // MSG_DONTWAIT makes a missing write fail the test instead of blocking it.
        ssize_t n = recv(sp.fd[1], buf, sizeof(buf), MSG_DONTWAIT);
        ASSERT_GT(n, 0) << r.method;
        EXPECT_EQ(toHex(std::string(buf, static_cast<size_t>(n))), r.wire) << r.method;
        EXPECT_EQ(recv(sp.fd[1], buf, sizeof(buf), MSG_DONTWAIT), -1) << "a second write";
    }
}

TEST(ProtoRpcClient, UninitialisedRequestSendsHeaderOnly)
{
    SocketPair sp;
    Record response;
    response.set_id(42);
    RpcStatus status;
    {
        FileProtoChannel ch(sp.fd[0], false, false);
        ProtoRpcClient client(ch);
        Record request;
        // The inner message is created without its id, and the second items entry has none either.
        // The missing paths come out as id, inner.id, items[1].id, and items[0] is absent from the
        // list because its id is set.
        request.mutable_inner();
        request.add_items()->set_id(1);
        request.add_items();
        client.sendRpc("Login", request, response, status);
        // The header frame stays buffered in the channel until the channel's destructor at the end
        // of this block flushes it.
        EXPECT_EQ(pendingBytes(sp.fd[1]), 0) << "nothing flushed";
    }
    EXPECT_EQ(status.status(), RpcStatus::BAD_REQUEST);
    EXPECT_EQ(status.errordetail(), "Missing request field(s): id, inner.id, items[1].id");
    EXPECT_FALSE(status.has_appstatus());
    // A rejected request leaves the response as it was; it is not cleared as it is after a failed
    // read.
    EXPECT_EQ(response.id(), 42) << "response untouched";
    // The channel's destruction sent the buffered header frame alone.
    EXPECT_EQ(toHex(drain(sp.fd[1])), "07 0a 05 4c 6f 67 69 6e");
}

TEST(ProtoRpcClient, StreamFailuresCarryOverToTheNextCall)
{
    // Output: the daemon is gone before the request is flushed.
    {
        SocketPair sp;
        // With the peer closed, flushing the request fails with EPIPE (32). The test process
        // survives, and the check below shows SIGPIPE's handler was never changed to achieve that.
        sp.closeEnd(1);
        FileProtoChannel ch(sp.fd[0], false, false);
        ProtoRpcClient client(ch);
        Record response;
        response.set_id(3);
        RpcStatus status;
        // Set beforehand to show that an output error leaves appStatus as it was.
        status.set_appstatus(7);
        client.sendRpc("Login", requestWithId(1), response, status);
        EXPECT_EQ(status.status(), RpcStatus::IO_ERROR);
        EXPECT_EQ(status.errordetail(), "Error 32: Broken pipe");
        EXPECT_EQ(status.appstatus(), 7) << "appStatus untouched";
        EXPECT_EQ(response.id(), 3);

        RpcStatus again;
        // The second call is not attempted on the wire. It fails at once with a detail naming the
        // earlier output error.
        client.sendRpc("Login", requestWithId(1), response, again);
        EXPECT_EQ(again.status(), RpcStatus::IO_ERROR);
        EXPECT_EQ(again.errordetail(), "IO error occurred previously on output stream");

        struct sigaction sa;
        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &sa), 0);
        EXPECT_EQ(sa.sa_handler, SIG_DFL);
    }
    // Input: the connection was reset while waiting for the status.
    {
        SocketPair sp;
        FileProtoChannel ch(sp.fd[0], false, false);
        ProtoRpcClient client(ch);
        // Data is left unread at the peer, so closing it resets the connection (104) instead of
        // ending the stream.
        ASSERT_TRUE(ch.writeMessage(requestWithId(1), nullptr));
        ASSERT_TRUE(ch.flushOutputStream());
        sp.closeEnd(1);
        Record response;
        RpcStatus status;
        // Unlike the output case, an input failure clears appStatus and replaces the old
        // errorDetail.
        status.set_appstatus(5);
        status.set_errordetail("old");
        client.recvRpcResponse(response, status);
        EXPECT_EQ(status.status(), RpcStatus::IO_ERROR);
        EXPECT_FALSE(status.has_appstatus()) << "cleared";
        EXPECT_EQ(status.errordetail(), "Error 104: Connection reset by peer");

        RpcStatus again;
        // A failed input stream also blocks sending, and the detail names the input stream.
        EXPECT_FALSE(client.sendRpcRequest("Login", requestWithId(1), again));
        EXPECT_EQ(again.status(), RpcStatus::IO_ERROR);
        EXPECT_EQ(again.errordetail(), "IO error occurred previously on input stream");
    }
}

namespace {

// A channel whose output stream is a fixed-size array: writing beyond it
// fails without a system error number.
class ArrayChannel : public ProtoChannel {
public:
    // buf_ is declared before out_, so it is constructed first and its data pointer is valid when
    // out_ takes it; reordering the fields breaks this. The input stream is an empty array.
    explicit ArrayChannel(int size) : buf_(size), out_(buf_.data(), size), in_(nullptr, 0) {}
    // The error queries report no error and add no detail, so failures here carry an empty system
    // part.
    bool inputStreamError() const override { return false; }
    void inputStreamErrorDetail(std::string&) const override {}
    bool outputStreamError() const override { return false; }
    void outputStreamErrorDetail(std::string&) const override {}
    bool flushOutputStream() override { return !failFlush; }
    google::protobuf::io::ZeroCopyInputStream* inputStream() override { return &in_; }
    google::protobuf::io::ZeroCopyOutputStream* outputStream() override { return &out_; }
    // Lets a row get all its bytes into the array and still fail at the flush.
    bool failFlush = false;

private:
    std::vector<char> buf_;
    google::protobuf::io::ArrayOutputStream out_;
    google::protobuf::io::ArrayInputStream in_;
};

}  // namespace

TEST(ProtoRpcClient, OutputFailureWithoutErrorNumber)
{
    // Header "Login" is a 8-byte frame, the request a 3-byte frame.
    struct Row {
        // With room 4, the 8-byte header frame does not fit, giving INTERNAL_ERROR. Room 9 holds
        // the header but not header plus request (11 bytes), giving BAD_REQUEST with an empty
        // field list. Room 11 holds both, so only the forced flush failure remains, giving
        // IO_ERROR with an empty detail.
        int room;
        bool failFlush;
        RpcStatus_Status status;
        const char* detail;
    } rows[] = {
        {4, false, RpcStatus::INTERNAL_ERROR, "Problem sending request header: "},
        {9, false, RpcStatus::BAD_REQUEST, "Missing request field(s): "},
        {11, true, RpcStatus::IO_ERROR, ""},
    };
    for (const Row& r : rows) {
        ArrayChannel ch(r.room);
        ch.failFlush = r.failFlush;
        ProtoRpcClient client(ch);
        RpcStatus status;
        EXPECT_FALSE(client.sendRpcRequest("Login", requestWithId(1), status)) << r.room;
        EXPECT_EQ(status.status(), r.status) << r.room;
        // errorDetail is present even when it is empty.
        EXPECT_TRUE(status.has_errordetail()) << r.room;
        EXPECT_EQ(status.errordetail(), r.detail) << r.room;
    }
}
