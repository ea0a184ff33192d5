#ifndef PROTORPC_PROTO_CHANNEL_H
#define PROTORPC_PROTO_CHANNEL_H

#include <string>

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

// A channel of whole protobuf messages over a byte stream. Every message
// travels as one frame: its encoded length as a varint32, then the encoding.
// A subclass supplies the two buffered streams and reports their failures;
// this class does the framing.
class ProtoChannel {
public:
    // True once the input stream has failed (a read error, not the end of
    // the stream).
    virtual bool inputStreamError() const = 0;
    // Replaces `detail` with a text describing the input failure; leaves it
    // unchanged when the input stream holds no error number.
    virtual void inputStreamErrorDetail(std::string& detail) const = 0;
    virtual bool outputStreamError() const = 0;
    virtual void outputStreamErrorDetail(std::string& detail) const = 0;
    // Writes out every buffered byte; false when the output stream has
    // failed, now or before.
    virtual bool flushOutputStream() = 0;
    virtual google::protobuf::io::ZeroCopyInputStream* inputStream() = 0;
    virtual google::protobuf::io::ZeroCopyOutputStream* outputStream() = 0;
    virtual ~ProtoChannel();

    // Puts one frame into the output stream, unflushed. On failure returns
    // false and, when `onError` is not null, hands it the reason.
    bool writeMessage(const google::protobuf::Message& message, void (*onError)(const char*));

    // Reads one frame into `message`. False at the end of the stream, on a
    // read error, and for a frame that does not parse or lacks required
    // fields; in the last case the input is left at the start of the next
    // frame.
    bool extractMessage(google::protobuf::Message& message);
};

#endif  // PROTORPC_PROTO_CHANNEL_H
