// The replaced global allocation functions of testsupport/freed_memory.h.

#include "testsupport/freed_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Enough to keep every block as aligned as malloc's own.
const size_t kHeader = 16;

// Puts the requested size in a 16-byte header before the block and returns the address after it;
// for example, new of 24 bytes mallocs 40 and returns p + 16.
void* allocate(size_t size)
{
    unsigned char* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    memcpy(p, &size, sizeof(size));
    return p + kHeader;
}

// Steps back the same kHeader to read the size, and hands the block to onFreedBlock while it is
// still allocated; null returns before the hook is called.
void release(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    unsigned char* p = static_cast<unsigned char*>(block) - kHeader;
    size_t size;
    memcpy(&size, p, sizeof(size));
    testsupport::onFreedBlock(block, size);
    std::free(p);
}

}  // namespace

void* operator new(size_t size)
{
    return allocate(size);
}
void* operator new[](size_t size)
{
    return allocate(size);
}
// The nothrow form turns bad_alloc into nullptr.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
// The size passed to a sized delete is ignored; the hook gets the size stored in the header.
void operator delete(void* p, size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, size_t) noexcept
{
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
