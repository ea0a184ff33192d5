// What a channel leaves in freed memory: the bytes that pass through it
// (a Login request's password) must be overwritten before the channel's
// buffers are freed. This binary replaces the global allocation functions
// (testsupport/freed_memory.h): while a secret is being looked for, each
// block is searched for it as it is freed.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "FileProtoChannel.h"
#include "protorpc_test.pb.h"
#include "test_util.h"
#include "testsupport/freed_memory.h"

using protorpc_test::Record;

namespace {

const char* g_secret = nullptr;
size_t g_secretSize = 0;
int g_blocksWithSecret = 0;
size_t g_lastBlockSize = 0;

}  // namespace

void testsupport::onFreedBlock(const void* block, size_t size) noexcept
{
    if (g_secret != nullptr && memmem(block, size, g_secret, g_secretSize) != nullptr) {
        ++g_blocksWithSecret;
        g_lastBlockSize = size;
    }
}

namespace {

// The secret as the test holds it: on the stack, never in a block of its own.
char kSecret[] = "pa55-w0rd-that-must-not-linger";

// Looks for the secret in every block freed from construction to check().
class FreedMemoryScan {
public:
    FreedMemoryScan()
    {
        g_blocksWithSecret = 0;
        g_secretSize = strlen(kSecret);
        g_secret = kSecret;
    }
    ~FreedMemoryScan() { g_secret = nullptr; }

    void check(const char* what)
    {
        g_secret = nullptr;
        EXPECT_EQ(0, g_blocksWithSecret)
            << what << ": the secret was in freed memory (last such block: " << g_lastBlockSize
            << " bytes)";
    }
};

// A message carrying the secret. Its own copy is wiped before the message
// goes, so that only the channel's copies are looked at.
struct SecretRecord {
    Record record;
    SecretRecord()
    {
        record.set_id(1);
        record.mutable_inner()->set_id(2);
        // Straight into the message's own string: no temporary copy.
        record.mutable_inner()->mutable_name()->assign(kSecret);
    }
    ~SecretRecord() { wipe(record); }
    static void wipe(Record& r)
    {
        if (r.has_inner() && r.inner().has_name()) {
            std::string* name = r.mutable_inner()->mutable_name();
            explicit_bzero(&(*name)[0], name->size());
        }
    }
};

// The frame of the secret record, written straight to a descriptor from a
// stack buffer (no block of the heap holds it).
void sendSecretFrame(int fd)
{
    unsigned char frame[128];
    {
        SecretRecord secret;
        const size_t size = secret.record.ByteSizeLong();
        ASSERT_LT(size, 127u);
        frame[0] = static_cast<unsigned char>(size);
        ASSERT_TRUE(secret.record.SerializeToArray(frame + 1, static_cast<int>(size)));
        ASSERT_EQ(static_cast<ssize_t>(size + 1), send(fd, frame, size + 1, MSG_NOSIGNAL));
    }
    explicit_bzero(frame, sizeof(frame));
}

}  // namespace

TEST(ChannelWipe, ScanFindsAnUnwipedBlock)
{
    // The scan itself works: a block freed with the secret in it is found.
    FreedMemoryScan scan;
    // Called, not a new-expression, so that the compiler keeps the block.
    void* block = ::operator new(64);
    memcpy(block, kSecret, sizeof(kSecret));
    ::operator delete(block);
    g_secret = nullptr;
    EXPECT_EQ(1, g_blocksWithSecret);
}

TEST(ChannelWipe, SentRequestLeavesNothingInFreedMemory)
{
    // Flushed and deleted; never flushed, written out by the destructor;
    // written to a peer that has gone (the stream fails and drops its bytes).
    enum Way { kFlushed, kWrittenAtDeletion, kPeerGone };
    const struct {
        const char* what;
        Way way;
    } rows[] = {
        {"flushed, then deleted", kFlushed},
        {"written out when deleted", kWrittenAtDeletion},
        {"peer gone", kPeerGone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SocketPair sp;
        if (row.way == kPeerGone) {
            sp.closeEnd(1);
        }
        FreedMemoryScan scan;
        {
            SecretRecord secret;
            FileProtoChannel* ch = new FileProtoChannel(sp.fd[0], false, false);
            ASSERT_TRUE(ch->writeMessage(secret.record, nullptr));
            if (row.way == kFlushed) {
                EXPECT_TRUE(ch->flushOutputStream());
            } else if (row.way == kPeerGone) {
                EXPECT_FALSE(ch->flushOutputStream());
                EXPECT_TRUE(ch->outputStreamError());
            }
            delete ch;
        }
        scan.check(row.what);
    }
}

TEST(ChannelWipe, ReceivedFrameLeavesNothingInFreedMemory)
{
    // A frame read whole, and one that ends the stream early (read, then the
    // input buffer goes at the end of the stream).
    for (bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "frame cut short" : "whole frame");
        SocketPair sp;
        FreedMemoryScan scan;
        if (cutShort) {
            // A length of 100 and the secret record's frame as its start.
            const unsigned char length = 100;
            ASSERT_EQ(1, send(sp.fd[1], &length, 1, MSG_NOSIGNAL));
        }
        sendSecretFrame(sp.fd[1]);
        sp.closeEnd(1);
        {
            FileProtoChannel* ch = new FileProtoChannel(sp.fd[0], false, false);
            Record got;
            EXPECT_EQ(!cutShort, ch->extractMessage(got));
            SecretRecord::wipe(got);
            delete ch;
        }
        scan.check(cutShort ? "frame cut short" : "whole frame");
    }
}
