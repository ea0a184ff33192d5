#ifndef PROTORPC_FD_OUTPUT_STREAM_H
#define PROTORPC_FD_OUTPUT_STREAM_H

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

// A buffered output stream on a file descriptor, like the library's
// FileOutputStream, except that it sends with MSG_NOSIGNAL: a write to a peer
// that has closed the connection fails with EPIPE instead of raising SIGPIPE,
// without touching the process-wide signal disposition (which a launched
// daemon would inherit). On a descriptor that is not a socket it falls back
// to plain write(), with the signal held blocked around it. The descriptor is
// never closed here.
class FdOutputStream : public google::protobuf::io::ZeroCopyOutputStream {
public:
    FdOutputStream(int fd, int blockSize);
    // Writes out whatever is still buffered.
    ~FdOutputStream() override;

    // Writes every buffered byte; false once the stream has failed.
    bool Flush();
    // The system error number of the first failed write, 0 if none.
    int GetErrno() const { return copying_.errnum(); }

    bool Next(void** data, int* size) override;
    void BackUp(int count) override;
    int64_t ByteCount() const override;

private:
    class CopyingFd : public google::protobuf::io::CopyingOutputStream {
    public:
        explicit CopyingFd(int fd) : fd_(fd) {}
        bool Write(const void* buffer, int size) override;
        int errnum() const { return errno_; }

    private:
        int fd_;
        int errno_ = 0;
        bool useWrite_ = false;  // set once send() said "not a socket"
    };

    CopyingFd copying_;
    google::protobuf::io::CopyingOutputStreamAdaptor impl_;
};

#endif // PROTORPC_FD_OUTPUT_STREAM_H
