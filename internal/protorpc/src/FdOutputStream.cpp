#include "FdOutputStream.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

bool FdOutputStream::CopyingFd::Write(const void* buffer, int size)
{
    const char* p = static_cast<const char*>(buffer);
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
            n = ::write(fd_, p, static_cast<size_t>(left));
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

FdOutputStream::FdOutputStream(int fd, int blockSize)
    : copying_(fd), impl_(&copying_, blockSize)
{
}

FdOutputStream::~FdOutputStream()
{
    impl_.Flush();
}

bool FdOutputStream::Flush()
{
    return impl_.Flush();
}

bool FdOutputStream::Next(void** data, int* size)
{
    return impl_.Next(data, size);
}

void FdOutputStream::BackUp(int count)
{
    // The library's adaptor takes BackUp(0) as a hint to write its buffer
    // out; here bytes leave only when the buffer is full, at Flush() and at
    // destruction, so that a small call goes out in one write.
    if (count > 0) {
        impl_.BackUp(count);
    }
}

int64_t FdOutputStream::ByteCount() const
{
    return impl_.ByteCount();
}
