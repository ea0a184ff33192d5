/*
 * Reads a descriptor for protobuf's zero-copy parsing through one reusable buffer. Next refills it
 * with a single read and hands it out whole. BackUp marks the tail of that refill, which the next
 * Next hands out again or Skip drops. ByteCount counts only bytes consumed, and every read goes
 * through readSome, which keeps to the deadline.
 */
#include "FdInputStream.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "FdWait.h"

FdInputStream::FdInputStream(int fd, int blockSize) : fd_(fd), buffer_(blockSize) {}

FdInputStream::~FdInputStream()
{
    buffer_.release();
    if (closeOnDelete_) {
        ::close(fd_);
    }
}

int FdInputStream::readSome(uint8_t* data, int size)
{
    ssize_t n;
    do {
        if (deadline_ != 0 && !waitForFd(fd_, POLLIN, deadline_)) {
            errno_ = errno;
            return -1;
        }
        n = ::read(fd_, data, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        errno_ = errno;
        return -1;
    }
    return static_cast<int>(n);
}

bool FdInputStream::Next(const void** data, int* size)
{
    if (failed_) {
        return false;
    }
    // Backed-up bytes are handed out again before any new read.
    if (backedUp_ > 0) {
        *data = buffer_.get() + used_ - backedUp_;
        *size = backedUp_;
        backedUp_ = 0;
        return true;
    }
    used_ = readSome(buffer_.get(), buffer_.size());
    if (used_ <= 0) {
        // The end of the stream, or a failure that stays.
        failed_ = used_ < 0;
        used_ = 0;
        buffer_.release();
        return false;
    }
    position_ += used_;
    *data = buffer_.get();
    *size = used_;
    return true;
}

void FdInputStream::BackUp(int count)
{
    if (count > 0 && count <= used_) {
        backedUp_ = count;
    }
}

bool FdInputStream::Skip(int count)
{
    if (failed_ || count < 0) {
        return false;
    }
    if (backedUp_ >= count) {
        backedUp_ -= count;
        return true;
    }
    count -= backedUp_;
    backedUp_ = 0;
    // Read the rest into the buffer, whose contents are no longer needed,
    // never asking for more than remains to be skipped.
    used_ = 0;
    while (count > 0) {
        // Skipping 10000 bytes with an 8192-byte buffer reads 8192, then 1808.
        const int chunk = count < buffer_.size() ? count : buffer_.size();
        const int n = readSome(buffer_.get(), chunk);
        if (n <= 0) {
            return false;
        }
        position_ += n;
        count -= n;
    }
    return true;
}

int64_t FdInputStream::ByteCount() const
{
    // A 100-byte refill with 30 backed up adds 70.
    return position_ - backedUp_;
}
