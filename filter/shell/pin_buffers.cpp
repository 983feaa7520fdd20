// Buffer negotiation of the output pins.

#include "filter/shell/pin_buffers.h"

#include <cstdio>

#include "platform/debug/debug_output.h"

namespace velvica {

// Completes a pin's buffer request, puts it to the allocator and judges the answer. A count
// already set by downstream is kept, but the size is always replaced by the pin's own.
HRESULT NegotiateBuffers(const PinBufferNeeds& needs, IMemAllocator* allocator,
                         ALLOCATOR_PROPERTIES* request) {
    OutputDebugStringA(needs.title);
    if (allocator == nullptr || request == nullptr)
        return E_POINTER;
    if (request->cBuffers == 0)
        request->cBuffers = needs.count;
    request->cbBuffer = needs.size;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    char text[64];
    std::snprintf(text, sizeof text, "Actual buffer size %d \n", actual.cbBuffer);
    OutputDebugStringA(text);
    // Only the size is checked; fewer buffers than requested still count as success.
    if (actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    OutputDebugStringA(needs.done);
    return S_OK;
}

}  // namespace velvica
