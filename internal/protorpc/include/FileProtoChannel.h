#ifndef PROTORPC_FILE_PROTO_CHANNEL_H
#define PROTORPC_FILE_PROTO_CHANNEL_H

#include <memory>
#include <string>

#include "ProtoChannel.h"
#include "vpl_types.h"

class FdInputStream;
class FdOutputStream;

// A ProtoChannel whose input and output streams both work on one file
// descriptor (a connected socket), each with an 8192-byte buffer. Writes to a
// peer that has gone fail with EPIPE instead of raising SIGPIPE. Both buffers
// are wiped before their memory is freed: a request may carry a password.
class FileProtoChannel : public ProtoChannel {
public:
    // `closeOnDelete`: close `fd` when the channel is destroyed.
    // `ignoredFlag` has no effect.
    FileProtoChannel(int fd, bool closeOnDelete, bool ignoredFlag);
    // Writes out the buffered output, then closes the descriptor if asked to.
    ~FileProtoChannel() override;

    // Bounds every read and write that follows, the flush at destruction
    // included, by one point in time: a VPLTime_GetTimeStamp() value. Each
    // waits with poll() until the descriptor is ready, and fails once the
    // deadline has come, with ETIMEDOUT as its error number ("Error 110:
    // ..." in the error detail). 0 (the default): no deadline, reads and
    // writes block as long as they take.
    void setDeadline(VPLTime_t deadline);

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
    // Built in this order; the destructor flushes the output before the
    // input stream closes the descriptor.
    std::unique_ptr<FdInputStream> input_;
    std::unique_ptr<FdOutputStream> output_;
};

#endif  // PROTORPC_FILE_PROTO_CHANNEL_H
