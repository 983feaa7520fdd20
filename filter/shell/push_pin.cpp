// The output pins' shared parts.

#include "filter/shell/push_pin.h"

#include <algorithm>
#include <cstring>

#include "platform/debug/debug_output.h"
#include "platform/sync/sleep.h"

namespace velvica {

HRESULT CPushPin::Notify(IBaseFilter*, Quality) {
    return E_FAIL;
}

bool CPushPin::WaitForFrame(const CSampleQueue& queue) {
    while (queue.Count() == 0) {
        if (stop_.IsSet() || StopRequested())
            return false;
        Sleep(1);
    }
    return true;
}

HRESULT CPushPin::TakeFrameInto(IMediaSample* sample, CSampleQueue& queue, const char* pointerError,
                                PesFramePtr& frame) {
    if (!WaitForFrame(queue))
        return S_FALSE;
    std::uint8_t* buffer = nullptr;
    const HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) {
        OutputDebugStringA(pointerError);
        return hr;
    }
    const std::int32_t capacity = sample->GetSize();
    frame = queue.Pop();
    if (!frame)
        return S_FALSE;
    // Frames never exceed the negotiated buffer size; a larger buffer is fine, a smaller one
    // cannot be negotiated. Still, never write past the buffer.
    const std::int32_t length = std::min(frame->size, capacity);
    sample->SetActualDataLength(length);
    if (length > 0)
        std::memcpy(buffer, frame->data, static_cast<std::size_t>(length));
    return S_OK;
}

}  // namespace velvica
