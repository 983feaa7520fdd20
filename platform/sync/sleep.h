#pragma once
// Sleep: pauses the calling thread.

#include <cstdint>

namespace velvica {

// Pauses for `ms` milliseconds; 0 yields the rest of the time slice; INFINITE never returns.
void Sleep(std::uint32_t ms);

}  // namespace velvica
