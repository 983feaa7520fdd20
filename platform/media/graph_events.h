#pragma once
// The graph event codes the media layer itself posts through a filter's NotifyEvent. Filters
// define their own codes beside these.

#include <cstdint>

namespace velvica {

// A stream ended: every renderer of the graph posts it once its input reached the end.
inline constexpr std::int32_t EC_COMPLETE = 0x01;
// Streaming stopped because of an error: param1 is the HRESULT, param2 0.
inline constexpr std::int32_t EC_ERRORABORT = 0x03;

}  // namespace velvica
