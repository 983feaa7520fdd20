// Replacement global operators new and delete that report each allocation to the calling
// thread's active ScopedAllocationCounter, if any. Memory comes from malloc and
// aligned_alloc.

#include "tests/demux/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace velvica::demux::testing {

namespace {

// The innermost counter alive on this thread; counters nest.
thread_local ScopedAllocationCounter* active_counter = nullptr;

// Records the request before trying it, so a failed allocation counts too. A size of zero asks for
// one byte, because malloc(0) may return null while operator new has to return a real pointer.
void* Allocate(std::size_t size) {
    ScopedAllocationCounter::Record(size);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    ScopedAllocationCounter::Record(size);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128, and zero becomes 64. The counter has already been
    // given the 100 that the caller asked for.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded))
        return block;
    throw std::bad_alloc();
}

}  // namespace

// Remembers the counter that was active before, which makes a chain of nested counters without
// allocating.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept : previous_(active_counter) {
    active_counter = this;
}

// Counters have to end on their own thread and in reverse order of creation, as local variables
// do; otherwise active_counter would be left pointing to the wrong one.
ScopedAllocationCounter::~ScopedAllocationCounter() {
    active_counter = previous_;
}

// Only the innermost counter is charged; its totals are not passed on to the outer one. Nothing
// here may allocate, or operator new would call itself without end.
void ScopedAllocationCounter::Record(std::size_t size) noexcept {
    ScopedAllocationCounter* counter = active_counter;
    if (counter == nullptr)
        return;
    counter->allocations_.fetch_add(1, std::memory_order_relaxed);
    counter->bytes_.fetch_add(size, std::memory_order_relaxed);
}

}  // namespace velvica::demux::testing

using velvica::demux::testing::Allocate;
using velvica::demux::testing::AllocateAligned;

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
// The nothrow forms turn the helper's bad_alloc into a null pointer; an exception leaving a
// noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// All the delete forms come down to free, which takes blocks from malloc and aligned_alloc alike
// and ignores null, so size and alignment are not needed.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
// The nothrow forms of delete are called when a constructor throws after a nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
