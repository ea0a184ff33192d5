#ifndef PROTORPC_FD_INPUT_STREAM_H
#define PROTORPC_FD_INPUT_STREAM_H

#include <stdint.h>

#include <google/protobuf/io/zero_copy_stream.h>

#include "StreamBuffer.h"
#include "vpl_types.h"

// A buffered input stream on a file descriptor, like the library's
// FileInputStream: one read() per refill, retried when a signal interrupts
// it; the end of the stream is no failure; the first failed read records its
// error number. Its buffer is wiped before it is freed. The descriptor is
// closed on destruction only when asked to.
//
// With a deadline, every read first waits with poll() for input until then;
// a read that would wait past it fails with ETIMEDOUT.
class FdInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    FdInputStream(int fd, int blockSize);
    ~FdInputStream() override;

    FdInputStream(const FdInputStream&) = delete;
    FdInputStream& operator=(const FdInputStream&) = delete;

    void SetCloseOnDelete(bool value) { closeOnDelete_ = value; }
    // A VPLTime_GetTimeStamp() value; 0 (the default): no deadline.
    void SetDeadline(VPLTime_t deadline) { deadline_ = deadline; }
    // The system error number of the first failed read, 0 if none.
    int GetErrno() const { return errno_; }

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    // Reads and discards `count` bytes; false when the stream ends or fails
    // first.
    bool Skip(int count) override;
    int64_t ByteCount() const override;

private:
    // One read() into `data`: the byte count, 0 at the end of the stream,
    // -1 on failure (recorded in errno_).
    int readSome(uint8_t* data, int size);

    int fd_;
    bool closeOnDelete_ = false;
    VPLTime_t deadline_ = 0;
    int errno_ = 0;
    bool failed_ = false;
    StreamBuffer buffer_;
    int used_ = 0;          // bytes of the last refill
    int backedUp_ = 0;      // of those, handed back by BackUp()
    int64_t position_ = 0;  // bytes read from the descriptor
};

#endif  // PROTORPC_FD_INPUT_STREAM_H
