#ifndef PROTORPC_FD_OUTPUT_STREAM_H
#define PROTORPC_FD_OUTPUT_STREAM_H

#include <stdint.h>

#include <google/protobuf/io/zero_copy_stream.h>

#include "StreamBuffer.h"
#include "vpl_types.h"

// A buffered output stream on a file descriptor, like the library's
// FileOutputStream, except that it sends with MSG_NOSIGNAL: a write to a peer
// that has closed the connection fails with EPIPE instead of raising SIGPIPE,
// without touching the process-wide signal disposition (which a launched
// daemon would inherit). On a descriptor that is not a socket it falls back
// to plain write(), with the signal held blocked around it. Its buffer is
// wiped before it is freed. The descriptor is never closed here.
//
// With a deadline, every write first waits with poll() for room until then,
// and sends on a socket never block (MSG_DONTWAIT): a send that takes some
// of the bytes goes back to the wait for the rest. A write that would wait
// past the deadline fails with ETIMEDOUT.
class FdOutputStream : public google::protobuf::io::ZeroCopyOutputStream {
public:
    FdOutputStream(int fd, int blockSize);
    // Writes out whatever is still buffered.
    ~FdOutputStream() override;

    FdOutputStream(const FdOutputStream&) = delete;
    FdOutputStream& operator=(const FdOutputStream&) = delete;

    // A VPLTime_GetTimeStamp() value; 0 (the default): no deadline.
    void SetDeadline(VPLTime_t deadline) { deadline_ = deadline; }

    // Writes every buffered byte; false once the stream has failed.
    bool Flush();
    // The system error number of the first failed write, 0 if none.
    int GetErrno() const { return errno_; }

    bool Next(void** data, int* size) override;
    void BackUp(int count) override;
    int64_t ByteCount() const override;

private:
    // Writes all `size` bytes; false (with errno_ set, unless the system
    // wrote nothing without an error) on failure.
    bool writeAll(const uint8_t* data, int size);
    // Writes the buffered bytes out; on failure the stream stays failed.
    bool writeBuffer();

    int fd_;
    VPLTime_t deadline_ = 0;
    int errno_ = 0;
    bool useWrite_ = false;  // set once send() said "not a socket"
    bool failed_ = false;
    StreamBuffer buffer_;
    int used_ = 0;          // bytes of the buffer handed out
    int64_t position_ = 0;  // bytes written to the descriptor
};

#endif  // PROTORPC_FD_OUTPUT_STREAM_H
