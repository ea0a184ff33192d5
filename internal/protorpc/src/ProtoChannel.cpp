#include "ProtoChannel.h"

#include <stdint.h>
#include <string.h>

#include <new>

#include <google/protobuf/io/coded_stream.h>

#include "log.h"

using google::protobuf::Message;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::ZeroCopyInputStream;
using google::protobuf::io::ZeroCopyOutputStream;

namespace {

// Limits for every incoming message: at most 64 MiB, a warning from 32 MiB
// on, and at most 64 levels of nested messages. Set explicitly so that they
// do not depend on the protobuf version's own defaults.
const int kMaxMessageBytes = 64 << 20;
const uint32_t kWarnMessageBytes = 32u << 20;
const int kMaxNestingDepth = 64;

// Frame lengths of 2^31 or more cannot be parsed (the coded stream counts in
// int) and are never skipped: the frame is refused after its length prefix.
const uint32_t kMaxFrameLength = 0x7fffffffu;

// A coded output stream whose own storage is wiped when it ends. While it
// serialises across the end of an output buffer the stream keeps the bytes
// in a small buffer of its own, on the stack; those may be a password's.
class WipedCodedOutputStream {
public:
    explicit WipedCodedOutputStream(ZeroCopyOutputStream* out)
        : stream_(new (storage_) CodedOutputStream(out))
    {
    }
    ~WipedCodedOutputStream()
    {
        // Hands the spare buffer space back to the output stream first.
        stream_->~CodedOutputStream();
        explicit_bzero(storage_, sizeof(storage_));
    }
    WipedCodedOutputStream(const WipedCodedOutputStream&) = delete;
    WipedCodedOutputStream& operator=(const WipedCodedOutputStream&) = delete;

    CodedOutputStream* operator->() { return stream_; }
    CodedOutputStream* get() { return stream_; }

private:
    alignas(CodedOutputStream) unsigned char storage_[sizeof(CodedOutputStream)];
    CodedOutputStream* stream_;
};

bool fail(void (*onError)(const char*), const char* why)
{
    if (onError != nullptr) {
        onError(why);
    }
    return false;
}

}  // namespace

ProtoChannel::~ProtoChannel() = default;

bool ProtoChannel::writeMessage(const Message& message, void (*onError)(const char*))
{
    if (outputStreamError()) {
        return fail(onError, "outputStreamError");
    }
    // Checked here: serialising a message that lacks a required field would
    // be a fatal error of the protobuf library.
    if (!message.IsInitialized()) {
        return fail(onError, "message is not fully initialized!");
    }
    // Computes and caches the encoded sizes; the serialisation below reuses
    // them.
    const size_t size = message.ByteSizeLong();
    if (size > kMaxFrameLength) {
        return fail(onError, "Failed in SerializeToZeroCopyStream!");
    }
    // Each coded stream hands its unused buffer space back to the output
    // stream when it goes out of scope.
    {
        CodedOutputStream out(outputStream());
        out.WriteVarint32(static_cast<uint32_t>(size));
        if (out.HadError()) {
            return fail(onError, "WriteVarint32 failed!");
        }
    }
    {
        WipedCodedOutputStream out(outputStream());
        message.SerializeWithCachedSizes(out.get());
        if (out->HadError()) {
            return fail(onError, "Failed in SerializeToZeroCopyStream!");
        }
    }
    return true;
}

bool ProtoChannel::extractMessage(Message& message)
{
    if (inputStreamError()) {
        return false;
    }
    ZeroCopyInputStream* in = inputStream();

    uint32_t length = 0;
    {
        // The coded stream hands every byte it buffered beyond the varint back
        // to the input stream when it goes out of scope.
        CodedInputStream coded(in);
        if (!coded.ReadVarint32(&length)) {
            return false;
        }
    }
    if (length > kMaxFrameLength) {
        return false;
    }
    const int64_t start = in->ByteCount();

    if (length >= kWarnMessageBytes) {
        LOG_WARN(
            "Reading a dangerously large protocol message of %u bytes; "
            "messages over %d bytes are refused.",
            static_cast<unsigned>(length), kMaxMessageBytes);
    }

    if (length == 0) {
        // The empty message: it parses unless the message type has required
        // fields. No coded stream here, as constructing one reads ahead and
        // would wait for bytes that the peer may never send.
        return message.ParseFromArray(nullptr, 0);
    }

    bool parsed;
    {
        // Parse within a limit pushed to the frame's end, so that the parser
        // never reads into the next frame. (The library's
        // ParseFromBoundedZeroCopyStream would do the same in one call, but
        // in this protobuf release it reads past the bound on a failed
        // parse, leaving the stream inside the next frame.)
        CodedInputStream coded(in);
        coded.SetTotalBytesLimit(kMaxMessageBytes);
        coded.SetRecursionLimit(kMaxNestingDepth);
        coded.PushLimit(static_cast<int>(length));
        parsed = message.ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage() &&
                 coded.BytesUntilLimit() == 0;
    }
    if (parsed) {
        return true;
    }
    if (inputStreamError()) {
        return false;
    }
    // Leave the input at the start of the next frame. The skip's outcome does
    // not matter: at the end of the stream there is no next frame anyway.
    const uint64_t consumed = static_cast<uint64_t>(in->ByteCount() - start);
    if (consumed < length) {
        in->Skip(static_cast<int>(length - consumed));
    }
    return false;
}
