// Counts every heap allocation (malloc, calloc, realloc and everything built on them: operator
// new, SDL's and FreeType's allocations) made on the calling thread while a counter is alive.
// malloc_counter.cpp replaces the C library's allocation functions for its whole program.
#pragma once

#include <cstddef>

namespace velvica::player::display::testing {

class ScopedMallocCounter {
public:
    ScopedMallocCounter() noexcept;
    ~ScopedMallocCounter();
    ScopedMallocCounter(const ScopedMallocCounter&) = delete;
    ScopedMallocCounter& operator=(const ScopedMallocCounter&) = delete;

    std::size_t Allocations() const noexcept;
};

}  // namespace velvica::player::display::testing
