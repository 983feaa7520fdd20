#pragma once
// Buffer negotiation of the output pins: how many buffers a pin asks for when downstream
// leaves it open, and the size every buffer must have.

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/media/pin_interfaces.h"

namespace velvica {

struct PinBufferNeeds {
    const char* title;   // written first
    const char* done;    // written when the buffers were granted
    std::int32_t count;  // asked for when the request leaves the count at 0
    std::int32_t size;   // every buffer's size in bytes
};

// Sets `request`'s count (when 0) and size, asks `allocator` for them and checks that the
// granted buffers are large enough (E_FAIL otherwise), writing the pin's debug texts.
HRESULT NegotiateBuffers(const PinBufferNeeds& needs, IMemAllocator* allocator,
                         ALLOCATOR_PROPERTIES* request);

}  // namespace velvica
