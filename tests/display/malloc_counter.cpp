// Replacement malloc, calloc and realloc that forward to the C library's own implementation
// (glibc's __libc_* entry points) and count the calls of the thread whose counter is alive.

#include "tests/display/malloc_counter.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace velvica::player::display::testing {
namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void Count() {
    if (counting) {
        ++allocations;
    }
}

}  // namespace

ScopedMallocCounter::ScopedMallocCounter() noexcept {
    allocations = 0;
    counting = true;
}

ScopedMallocCounter::~ScopedMallocCounter() {
    counting = false;
}

std::size_t ScopedMallocCounter::Allocations() const noexcept {
    return allocations;
}

}  // namespace velvica::player::display::testing

extern "C" {

void* malloc(std::size_t size) {
    velvica::player::display::testing::Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    velvica::player::display::testing::Count();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    velvica::player::display::testing::Count();
    return __libc_realloc(block, size);
}

}  // extern "C"
