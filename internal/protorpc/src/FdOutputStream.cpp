#include "FdOutputStream.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// write() has no MSG_NOSIGNAL: on a pipe whose reader has gone it raises the
// broken-pipe signal. The signal is held blocked in this thread during the
// call and one that the call raised is taken off again, so that the write
// fails with EPIPE instead of ending the process; the process-wide
// disposition is left alone. A broken-pipe signal already pending before the
// call stays pending.
ssize_t writeWithoutBrokenPipeSignal(int fd, const void* data, size_t size)
{
    sigset_t pipeSet, oldSet, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const ssize_t n = ::write(fd, data, size);
    const int err = errno;

    if (n < 0 && err == EPIPE && !wasPending) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = err;
    return n;
}

}  // namespace

FdOutputStream::FdOutputStream(int fd, int blockSize)
    : fd_(fd), buffer_(blockSize)
{
}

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
