#include "FdOutputStream.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vpl_th.h"

namespace {

// write() has no MSG_NOSIGNAL: on a pipe whose reader has gone it would raise
// the broken-pipe signal, so the write runs with that signal held off and
// fails with EPIPE instead of ending the process.
struct PlainWrite {
    int fd;
    const void* data;
    size_t size;
};

ssize_t writeWithoutBrokenPipeSignal(int fd, const void* data, size_t size)
{
    PlainWrite w = {fd, data, size};
    return VPLThread_CallWithoutBrokenPipeSignal(
        [](void* ctx) -> long {
            const PlainWrite* w = static_cast<const PlainWrite*>(ctx);
            return ::write(w->fd, w->data, w->size);
        },
        &w);
}

}  // namespace

FdOutputStream::FdOutputStream(int fd, int blockSize) : fd_(fd), buffer_(blockSize) {}

FdOutputStream::~FdOutputStream()
{
    writeBuffer();
    // The buffer is wiped as it goes.
}

bool FdOutputStream::writeAll(const uint8_t* data, int size)
{
    const uint8_t* p = data;
    int left = size;
    while (left > 0) {
        ssize_t n;
        if (!useWrite_) {
            n = ::send(fd_, p, static_cast<size_t>(left), MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                useWrite_ = true;
                continue;
            }
        } else {
            n = writeWithoutBrokenPipeSignal(fd_, p, static_cast<size_t>(left));
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            errno_ = errno;
            return false;
        }
        if (n == 0) {
            // Nothing written and no error: the stream fails without an
            // error number.
            return false;
        }
        p += n;
        left -= static_cast<int>(n);
    }
    return true;
}

bool FdOutputStream::writeBuffer()
{
    if (failed_) {
        return false;
    }
    if (used_ == 0) {
        return true;
    }
    if (writeAll(buffer_.get(), used_)) {
        position_ += used_;
        used_ = 0;
        return true;
    }
    // The unsent bytes are of no further use.
    failed_ = true;
    buffer_.release();
    used_ = 0;
    return false;
}

bool FdOutputStream::Flush()
{
    return writeBuffer();
}

bool FdOutputStream::Next(void** data, int* size)
{
    if (used_ == buffer_.size() && !writeBuffer()) {
        return false;
    }
    *data = buffer_.get() + used_;
    *size = buffer_.size() - used_;
    used_ = buffer_.size();
    return true;
}

void FdOutputStream::BackUp(int count)
{
    // Hands back the end of the space that Next() gave. BackUp(0), which the
    // library's own adaptor takes as a hint to write its buffer out, changes
    // nothing here: bytes leave only when the buffer is full, at Flush() and
    // at destruction, so that a small call goes out in one write.
    if (count > 0 && count <= used_) {
        used_ -= count;
    }
}

int64_t FdOutputStream::ByteCount() const
{
    return position_ + used_;
}
