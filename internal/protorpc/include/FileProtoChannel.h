#ifndef PROTORPC_FILE_PROTO_CHANNEL_H
#define PROTORPC_FILE_PROTO_CHANNEL_H

#include <memory>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl.h>

#include "ProtoChannel.h"

class FdOutputStream;

// A ProtoChannel whose input and output streams both work on one file
// descriptor (a connected socket), each with an 8192-byte buffer. Writes to a
// peer that has gone fail with EPIPE instead of raising SIGPIPE.
class FileProtoChannel : public ProtoChannel {
public:
    // `closeOnDelete`: close `fd` when the channel is destroyed.
    // `ignoredFlag` has no effect.
    FileProtoChannel(int fd, bool closeOnDelete, bool ignoredFlag);
    // Writes out the buffered output, then closes the descriptor if asked to.
    ~FileProtoChannel() override;

    FileProtoChannel(const FileProtoChannel&) = delete;
    FileProtoChannel& operator=(const FileProtoChannel&) = delete;

    bool inputStreamError() const override;
    void inputStreamErrorDetail(std::string& detail) const override;
    bool outputStreamError() const override;
    void outputStreamErrorDetail(std::string& detail) const override;
    bool flushOutputStream() override;
    google::protobuf::io::ZeroCopyInputStream* inputStream() override;
    google::protobuf::io::ZeroCopyOutputStream* outputStream() override;

private:
    // Declared in this order so that the output is flushed before the input
    // stream closes the descriptor.
    google::protobuf::io::FileInputStream input_;
    std::unique_ptr<FdOutputStream> output_;
};

#endif // PROTORPC_FILE_PROTO_CHANNEL_H
