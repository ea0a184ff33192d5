#ifndef PROTORPC_STREAM_BUFFER_H
#define PROTORPC_STREAM_BUFFER_H

#include <stdint.h>
#include <string.h>

#include <memory>

// The buffer of a channel stream: allocated on first use, and overwritten
// before its memory is given back, because what passes through a channel
// includes passwords (a Login request) that must not outlive the call in
// freed memory.
class StreamBuffer {
public:
    explicit StreamBuffer(int size) : size_(size) {}
    ~StreamBuffer() { release(); }

    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    int size() const { return size_; }

    // The buffer, allocated now if it is not there yet.
    uint8_t* get()
    {
        if (!data_) {
            data_.reset(new uint8_t[static_cast<size_t>(size_)]);
        }
        return data_.get();
    }

    // Wipes and frees the buffer; a later get() allocates a fresh one.
    void release()
    {
        if (data_) {
            // Unlike memset, not left out by the compiler although the memory
            // is freed right after.
            explicit_bzero(data_.get(), static_cast<size_t>(size_));
            data_.reset();
        }
    }

private:
    int size_;
    std::unique_ptr<uint8_t[]> data_;
};

#endif  // PROTORPC_STREAM_BUFFER_H
