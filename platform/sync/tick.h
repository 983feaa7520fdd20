#pragma once
// Millisecond ticks: a monotonic count of milliseconds since the system started, including
// time spent suspended. Differences of two ticks are elapsed times.

#include <cstdint>

namespace velvica {

// 32-bit, wrapping about every 49.7 days: compute elapsed times as `now - earlier` in
// unsigned 32-bit arithmetic.
std::uint32_t GetTickCount();

std::uint64_t GetTickCount64();

}  // namespace velvica
