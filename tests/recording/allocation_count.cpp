// Kept apart from the tests, so that the compiler never sees a replaced operator delete inlined
// next to a new-expression and takes their malloc and free for a mismatch.
#include "tests/recording/allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int64_t t_allocations = 0;

}  // namespace

int64_t ThreadAllocations() {
    return t_allocations;
}

void* operator new(size_t size) {
    ++t_allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
