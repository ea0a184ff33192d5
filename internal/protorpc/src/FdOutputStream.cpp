#include "FdOutputStream.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FdWait.h"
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
    // With a deadline a send never blocks: the wait for room before it is
    // the one that the deadline bounds. (A descriptor that is not a socket
    // gets a plain write after the wait.)
    const int sendFlags = deadline_ != 0 ? MSG_NOSIGNAL | MSG_DONTWAIT : MSG_NOSIGNAL;
    while (left > 0) {
        if (deadline_ != 0 && !waitForFd(fd_, POLLOUT, deadline_)) {
            errno_ = errno;
            return false;
        }
        ssize_t n;
        if (!useWrite_) {
            n = ::send(fd_, p, static_cast<size_t>(left), sendFlags);
            if (n < 0 && errno == ENOTSOCK) {
                useWrite_ = true;
                continue;
            }
        } else {
            n = writeWithoutBrokenPipeSignal(fd_, p, static_cast<size_t>(left));
        }
        if (n < 0) {
            // Interrupted, or (with a deadline) less room than the poll said:
            // back to the wait.
            if (errno == EINTR || (deadline_ != 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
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
