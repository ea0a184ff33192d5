// Framing over a socket: writeMessage, extractMessage and FileProtoChannel's
// buffering, errors, deadline and descriptor handling.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <stdio.h>

#include <thread>

#include <gtest/gtest.h>

#include "FileProtoChannel.h"
#include "protorpc_test.pb.h"
#include "test_util.h"
#include "vpl_time.h"

using protorpc_test::Flags;
using protorpc_test::Record;

namespace {

std::string lastError;
void recordError(const char* why)
{
    lastError = why;
}

// A message's frame, written even while a required field is missing.
std::string frame(const google::protobuf::Message& m)
{
    return testsupport::frame(m.SerializePartialAsString());
}

// Reads once more where the read must fail; gives whether the channel then
// reports an input error, and its error detail (`before` where it leaves
// the text as it was).
std::pair<bool, std::string> failedRead(FileProtoChannel& ch, const std::string& before)
{
    Record rec;
    EXPECT_FALSE(ch.extractMessage(rec));
    std::string detail = before;
    ch.inputStreamErrorDetail(detail);
    return {ch.inputStreamError(), detail};
}

Record recordWithId(int id)
{
    Record r;
    r.set_id(id);
    return r;
}

}  // namespace

TEST(ProtoChannel, FramesAfterABadFrameStillRead)
{
    // Each row is one frame on the wire and what reading it into a Record
    // (or, where `flags` is set, into a Flags message) gives.
    struct Row {
        const char* what;
        std::string bytes;
        bool flags;
        bool ok;
        int id;
    } rows[] = {
        {"valid", frame(recordWithId(1)), false, true, 1},
        {"required field missing", hexBytes("02 22 00"), false, false, 0},
        {"valid", frame(recordWithId(2)), false, true, 2},
        {"string cut off inside the frame", hexBytes("05 08 03 12 05 41"), false, false, 0},
        {"unknown field kept", hexBytes("04 08 04 30 07"), false, true, 4},
        {"bad wire type", hexBytes("04 08 01 0f 00"), false, false, 0},
        {"empty frame for a message without required fields", hexBytes("00"), true, true, 0},
        {"empty frame for a message with required fields", hexBytes("00"), false, false, 0},
        {"group end tag ends the parse early", hexBytes("04 08 05 0c 00"), false, false, 0},
        {"valid", frame(recordWithId(6)), false, true, 6},
    };
    SocketPair sp;
    std::string all;
    for (const Row& r : rows) {
        all += r.bytes;
    }
    writeAll(sp.fd[1], all);
    sp.closeEnd(1);

    FileProtoChannel ch(sp.fd[0], false, false);
    for (const Row& r : rows) {
        if (r.flags) {
            Flags f;
            EXPECT_EQ(ch.extractMessage(f), r.ok) << r.what;
            EXPECT_EQ(f.ByteSizeLong(), 0u) << r.what;
        } else {
            Record rec;
            EXPECT_EQ(ch.extractMessage(rec), r.ok) << r.what;
            if (r.ok) {
                EXPECT_EQ(rec.id(), r.id) << r.what;
            }
        }
        EXPECT_FALSE(ch.inputStreamError()) << r.what;
    }
    // End of the stream: false, and no error.
    EXPECT_EQ(failedRead(ch, "untouched"), std::make_pair(false, std::string("untouched")));
}

TEST(ProtoChannel, OversizedAndOverlongLengthPrefixes)
{
    // Prefixes that cannot be a frame are refused after the prefix; the next
    // frame still reads.
    for (const char* prefix : {"ff ff ff ff 0f", "80 80 80 80 08"}) {
        SocketPair sp;
        writeAll(sp.fd[1], hexBytes(prefix) + frame(recordWithId(7)));
        sp.closeEnd(1);
        FileProtoChannel ch(sp.fd[0], false, false);
        Record rec;
        EXPECT_FALSE(ch.extractMessage(rec)) << prefix;
        ASSERT_TRUE(ch.extractMessage(rec)) << prefix;
        EXPECT_EQ(rec.id(), 7) << prefix;
    }
    // A varint longer than ten bytes is no length at all.
    {
        SocketPair sp;
        writeAll(sp.fd[1], hexBytes("ff ff ff ff ff ff ff ff ff ff ff 01"));
        sp.closeEnd(1);
        FileProtoChannel ch(sp.fd[0], false, false);
        Record rec;
        EXPECT_FALSE(ch.extractMessage(rec));
        EXPECT_FALSE(ch.inputStreamError());
    }
    // A length far beyond what the peer sends before closing: false at the
    // end of the stream, no wait.
    {
        SocketPair sp;
        writeAll(sp.fd[1], hexBytes("80 80 80 1e 08 01"));  // 60 MiB announced
        sp.closeEnd(1);
        FileProtoChannel ch(sp.fd[0], false, false);
        Record rec;
        EXPECT_FALSE(ch.extractMessage(rec));
        EXPECT_FALSE(ch.extractMessage(rec));
        EXPECT_FALSE(ch.inputStreamError());
    }
}

TEST(ProtoChannel, FrameOver64MiBIsSkipped)
{
    // A frame one byte over the 64 MiB limit never parses; the channel skips
    // the rest of it and the following frame reads. A frame just at the limit
    // parses. The frames sit in a sparse file: a Record with id 1 and a blob
    // of zero bytes that fills the frame up to the wanted size.
    const uint32_t limit = 64u << 20;
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    int fd = fileno(f);
    auto putBigFrame = [&](uint32_t size) {
        // Length prefix, id 1, blob tag and the blob's length (4 bytes).
        std::string lead = varint(size) + hexBytes("08 01 22") + varint(size - 7);
        ASSERT_EQ(lead.size(), 4u + 7u);
        off_t at = lseek(fd, 0, SEEK_END);
        ASSERT_EQ(pwrite(fd, lead.data(), lead.size(), at), static_cast<ssize_t>(lead.size()));
        ASSERT_EQ(ftruncate(fd, at + 4 + static_cast<off_t>(size)), 0);
    };
    auto putFrame = [&](const Record& r) {
        std::string bytes = frame(r);
        off_t at = lseek(fd, 0, SEEK_END);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    };
    putBigFrame(limit + 1);
    putFrame(recordWithId(8));
    putBigFrame(limit);
    putFrame(recordWithId(9));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);

    FileProtoChannel ch(fd, false, false);
    Record rec;
    EXPECT_FALSE(ch.extractMessage(rec));
    ASSERT_TRUE(ch.extractMessage(rec));
    EXPECT_EQ(rec.id(), 8);
    ASSERT_TRUE(ch.extractMessage(rec));
    EXPECT_EQ(rec.blob().size(), limit - 7);
    ASSERT_TRUE(ch.extractMessage(rec));
    EXPECT_EQ(rec.id(), 9);
    EXPECT_FALSE(ch.extractMessage(rec));
    fclose(f);
}

TEST(ProtoChannel, NestingDepthLimitIs64)
{
    auto nested = [](int depth) {
        Record top;
        top.set_id(0);
        Record* r = &top;
        for (int i = 1; i <= depth; ++i) {
            r = r->mutable_child();
            r->set_id(i);
        }
        return top;
    };
    SocketPair sp;
    writeAll(sp.fd[1], frame(nested(64)) + frame(nested(65)) + frame(recordWithId(3)));
    sp.closeEnd(1);
    FileProtoChannel ch(sp.fd[0], false, false);
    Record rec;
    EXPECT_TRUE(ch.extractMessage(rec));
    EXPECT_FALSE(ch.extractMessage(rec));
    EXPECT_TRUE(ch.extractMessage(rec));
    EXPECT_EQ(rec.id(), 3);
}

TEST(ProtoChannel, WriteRefusesUninitialisedMessage)
{
    SocketPair sp;
    {
        FileProtoChannel ch(sp.fd[0], false, false);
        Record rec;
        rec.mutable_inner();
        lastError.clear();
        EXPECT_FALSE(ch.writeMessage(rec, recordError));
        EXPECT_EQ(lastError, "message is not fully initialized!");
        EXPECT_FALSE(ch.writeMessage(rec, nullptr));
        EXPECT_TRUE(ch.flushOutputStream());
        EXPECT_FALSE(ch.outputStreamError());

        // A message with nothing set and nothing required is the byte 00.
        EXPECT_TRUE(ch.writeMessage(Flags(), nullptr));
        EXPECT_TRUE(ch.flushOutputStream());
    }
    EXPECT_EQ(toHex(drain(sp.fd[1])), "00");
}

TEST(ProtoChannel, LargeMessageGoesOutInWholeBuffers)
{
    // A 20,000-byte message: 20,003 bytes of frame, two 8192-byte buffers
    // written during writeMessage, the rest at the flush.
    SocketPair sp;
    FileProtoChannel ch(sp.fd[0], false, false);
    Record rec;
    rec.set_id(1);
    rec.set_blob(std::string(19994, 'b'));
    ASSERT_EQ(rec.ByteSizeLong(), 20000u);
    ASSERT_TRUE(ch.writeMessage(rec, nullptr));
    EXPECT_EQ(pendingBytes(sp.fd[1]), 16384);
    ASSERT_TRUE(ch.flushOutputStream());
    std::string got = drain(sp.fd[1]);
    EXPECT_EQ(got.size(), 20003u);
    EXPECT_EQ(got, frame(rec));
}

TEST(ProtoChannel, DestructionFlushesAndClosesOnlyWhenAsked)
{
    for (bool closeOnDelete : {false, true}) {
        SocketPair sp;
        {
            FileProtoChannel ch(sp.fd[0], closeOnDelete, true);
            ASSERT_TRUE(ch.writeMessage(recordWithId(5), nullptr));
            EXPECT_EQ(pendingBytes(sp.fd[1]), 0);
        }
        EXPECT_EQ(toHex(drain(sp.fd[1])), "02 08 05");
        bool open = fcntl(sp.fd[0], F_GETFD) != -1;
        EXPECT_EQ(open, !closeOnDelete);
        if (closeOnDelete) {
            sp.fd[0] = -1;
        }
    }
}

TEST(ProtoChannel, WriteToClosedPeerFailsWithEpipeAndNoSignal)
{
    SocketPair sp;
    sp.closeEnd(1);
    FileProtoChannel ch(sp.fd[0], false, false);
    ASSERT_TRUE(ch.writeMessage(recordWithId(1), nullptr));
    EXPECT_FALSE(ch.flushOutputStream());
    EXPECT_TRUE(ch.outputStreamError());
    std::string detail;
    ch.outputStreamErrorDetail(detail);
    EXPECT_EQ(detail, "Error 32: Broken pipe");

    lastError.clear();
    EXPECT_FALSE(ch.writeMessage(recordWithId(1), recordError));
    EXPECT_EQ(lastError, "outputStreamError");
    EXPECT_FALSE(ch.flushOutputStream());

    // The process-wide disposition was not changed to get there.
    struct sigaction sa;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST(ProtoChannel, ReadAfterResetReportsTheError)
{
    SocketPair sp;
    FileProtoChannel ch(sp.fd[0], false, false);
    // A peer that closes with unread data in its queue resets the connection.
    ASSERT_TRUE(ch.writeMessage(recordWithId(1), nullptr));
    ASSERT_TRUE(ch.flushOutputStream());
    sp.closeEnd(1);
    EXPECT_EQ(failedRead(ch, "old text"),
              std::make_pair(true, std::string("Error 104: Connection reset by peer")));
    EXPECT_FALSE(ch.outputStreamError());
}

TEST(ProtoChannel, WorksOnAPipe)
{
    // Not a socket: the output falls back to write().
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        FileProtoChannel out(p[1], true, false);
        ASSERT_TRUE(out.writeMessage(recordWithId(11), nullptr));
        ASSERT_TRUE(out.flushOutputStream());
        ASSERT_TRUE(out.writeMessage(recordWithId(12), nullptr));
    }
    FileProtoChannel in(p[0], true, false);
    Record rec;
    ASSERT_TRUE(in.extractMessage(rec));
    EXPECT_EQ(rec.id(), 11);
    ASSERT_TRUE(in.extractMessage(rec));
    EXPECT_EQ(rec.id(), 12);
    EXPECT_FALSE(in.extractMessage(rec));
}

TEST(ProtoChannel, WriteToAPipeWithoutReaderFailsWithEpipeAndNoSignal)
{
    // In a child process: a broken-pipe signal would end it, not the test.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        int failures = 0;
        {
            FileProtoChannel ch(p[1], false, false);
            failures += !ch.writeMessage(recordWithId(1), nullptr);
            failures += ch.flushOutputStream();
            std::string detail;
            ch.outputStreamErrorDetail(detail);
            failures += detail != "Error 32: Broken pipe";
        }
        // No signal left pending for later, and the mask is as it was.
        sigset_t set;
        sigemptyset(&set);
        sigpending(&set);
        failures += sigismember(&set, SIGPIPE) == 1;
        sigemptyset(&set);
        sigprocmask(SIG_SETMASK, nullptr, &set);
        failures += sigismember(&set, SIGPIPE) == 1;
        _exit(failures);
    }
    close(p[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "checks failed: " << WEXITSTATUS(status);
}

// With a deadline, a read that gets nothing, a write that finds no room and
// the flush at destruction each end once the deadline comes; the stream
// records ETIMEDOUT as its error.
TEST(ProtoChannel, DeadlineEndsEveryWait)
{
    const VPLTime_t bound = VPLTime_FromSec(1);
    const std::string timedOut = "Error 110: Connection timed out";
    // Whether an operation that started at `start` ended within the bound
    // and a margin for a busy machine, not before it.
    auto endedAtTheDeadline = [&](VPLTime_t start) {
        const VPLTime_t took = VPLTime_GetTimeStamp() - start;
        EXPECT_GE(took, bound);
        EXPECT_LT(took, bound + VPLTime_FromSec(10));
    };

    {
        SCOPED_TRACE("a read from a silent peer");
        SocketPair sp;
        FileProtoChannel ch(sp.fd[0], false, false);
        const VPLTime_t start = VPLTime_GetTimeStamp();
        ch.setDeadline(start + bound);
        EXPECT_EQ(failedRead(ch, ""), std::make_pair(true, timedOut));
        endedAtTheDeadline(start);
        EXPECT_FALSE(ch.outputStreamError());
    }
    {
        SCOPED_TRACE("a message larger than the socket holds, to a peer that never reads");
        SocketPair sp;
        FileProtoChannel ch(sp.fd[0], false, false);
        Record rec;
        rec.set_id(1);
        rec.set_blob(std::string(8 << 20, 'b'));
        const VPLTime_t start = VPLTime_GetTimeStamp();
        ch.setDeadline(start + bound);
        EXPECT_FALSE(ch.writeMessage(rec, nullptr) && ch.flushOutputStream());
        endedAtTheDeadline(start);
        std::string detail;
        ch.outputStreamErrorDetail(detail);
        EXPECT_EQ(timedOut, detail);
    }
    {
        SCOPED_TRACE("the flush at destruction, into a full socket");
        SocketPair sp;
        const std::string block(65536, 'x');
        while (send(sp.fd[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
        VPLTime_t start;
        {
            FileProtoChannel ch(sp.fd[0], false, false);
            ASSERT_TRUE(ch.writeMessage(recordWithId(5), nullptr));
            start = VPLTime_GetTimeStamp();
            ch.setDeadline(start + bound);
        }
        endedAtTheDeadline(start);
    }
}

// With a deadline a send never blocks and may take some of the bytes; the
// rest goes as the peer makes room, in order, within the deadline. The
// writer's small send buffer makes every 8192-byte send a partial one.
TEST(ProtoChannel, DeadlineWriteGoesOutWholeAsThePeerReads)
{
    SocketPair sp;
    const int small = 4096;
    ASSERT_EQ(0, setsockopt(sp.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)));
    Record rec;
    rec.set_id(3);
    std::string blob(1 << 20, '\0');
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<char>(i * 7);
    }
    rec.set_blob(blob);
    std::string got;
    std::thread reader([&] { got = readToEnd(sp.fd[1]); });
    {
        FileProtoChannel ch(sp.fd[0], false, false);
        ch.setDeadline(VPLTime_GetTimeStamp() + VPLTime_FromSec(60));
        EXPECT_TRUE(ch.writeMessage(rec, nullptr));
        EXPECT_TRUE(ch.flushOutputStream());
        EXPECT_FALSE(ch.outputStreamError());
    }
    sp.closeEnd(0);
    reader.join();
    EXPECT_TRUE(got == frame(rec)) << got.size() << " bytes";
}
