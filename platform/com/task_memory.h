#pragma once
// Task memory: blocks one component allocates and another frees (arrays returned through
// interfaces). All modules of the process share the C library's heap.

#include <cstddef>

namespace velvica {

// Null when the block cannot be allocated.
void* CoTaskMemAlloc(std::size_t size);
void* CoTaskMemRealloc(void* block, std::size_t size);
// A null block is ignored.
void CoTaskMemFree(void* block);

}  // namespace velvica
