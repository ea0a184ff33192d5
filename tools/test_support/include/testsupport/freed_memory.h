// Freed memory, watched: a binary that links the object library
// test_support_freed_memory has the global allocation functions replaced,
// so that every block carries its size and is handed to onFreedBlock as it
// is freed (before its memory goes back), e.g. to search it for a secret
// that should have been wiped.
#ifndef TESTSUPPORT_FREED_MEMORY_H
#define TESTSUPPORT_FREED_MEMORY_H

#include <cstddef>

namespace testsupport {

// Defined by the binary: called with every block as it is freed. It must
// not allocate.
void onFreedBlock(const void* block, size_t size) noexcept;

}  // namespace testsupport

#endif
