// CDecoderOutputPin: the output type, the allocator and delivery of a decoder filter.

#include "player/graph/decoders/decoder_output_pin.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "player/graph/decoders/decoder_filter.h"

namespace velvica::player::graph {

namespace {

// How long a renegotiation waits for the buffers downstream still holds.
constexpr auto kBuffersBackTimeout = std::chrono::seconds(2);
// Also bounds how long Inactive waits on a sleeping renegotiation, which looks at active_ again
// after each pause.
constexpr auto kBuffersBackPoll = std::chrono::milliseconds(5);

}  // namespace

CDecoderOutputPin::CDecoderOutputPin(CDecoderFilter& decoder)
    : CBaseOutputPin("Output", decoder), decoder_(decoder) {}

// Answers from type_ and not from the type agreed at connection, because DeliverSample replaces it
// in mid-stream. The state lock covers the connection, typeLock_ the value.
HRESULT CDecoderOutputPin::ConnectionMediaType(CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    AutoLock hold(Filter().StateLock());
    if (!IsConnected()) {
        type->Reset();
        return VFW_E_NOT_CONNECTED;
    }
    try {
        std::lock_guard typeHold(typeLock_);
        *type = type_;
    } catch (const std::bad_alloc&) {
        // Copying a type may allocate; the exception is turned into an HRESULT here so that it
        // does not leave the interface method.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CDecoderOutputPin::Active() {
    // Held across the base call and the flag, so that Enlarge sees the pin either fully active or
    // not at all.
    std::lock_guard hold(commitLock_);
    const HRESULT hr = CBaseOutputPin::Active();
    active_.store(SUCCEEDED(hr));
    return hr;
}

HRESULT CDecoderOutputPin::Inactive() {
    // Cleared before the lock, so that a renegotiation waiting for buffers gives up.
    active_.store(false);
    // Waits until Enlarge has left. Otherwise its final Commit could come after the base's
    // Inactive and leave the allocator committed on a stopped pin.
    std::lock_guard hold(commitLock_);
    return CBaseOutputPin::Inactive();
}

// On success the caller owns a reference to the sample. On failure, once `sample` itself is known
// to be valid, it is left null.
HRESULT CDecoderOutputPin::GetBuffer(std::int32_t size, IMediaSample** sample) {
    if (sample == nullptr)
        return E_POINTER;
    *sample = nullptr;
    IMemAllocator* allocator = Allocator();
    if (allocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    ALLOCATOR_PROPERTIES properties{};
    HRESULT hr = allocator->GetProperties(&properties);
    if (FAILED(hr))
        return hr;
    // Buffers only grow: after a large picture, smaller ones go on using the large buffers without
    // another renegotiation.
    if (properties.cbBuffer < size) {
        hr = Enlarge(*allocator, size);
        if (FAILED(hr))
            return hr;
    }
    hr = GetDeliveryBuffer(sample);
    if (FAILED(hr))
        return hr;
    // The sample's own size decides, whatever the allocator's properties say, so a caller never
    // gets a buffer shorter than it asked for.
    if ((*sample)->GetSize() < size) {
        (*sample)->Release();
        *sample = nullptr;
        return VFW_E_BUFFER_OVERFLOW;
    }
    return S_OK;
}

// The caller must not hold a sample of this allocator: it would count as outstanding, and the loop
// would wait for it until the timeout.
HRESULT CDecoderOutputPin::Enlarge(IMemAllocator& allocator, std::int32_t size) {
    std::lock_guard hold(commitLock_);
    // Looked at again under the lock, since the pin may have gone inactive after GetBuffer began.
    if (!active_.load())
        return VFW_E_NOT_COMMITTED;
    ALLOCATOR_PROPERTIES request{};
    // Starts from the current properties, so that the buffer count, alignment and prefix stay as
    // negotiated and just the size changes.
    HRESULT hr = allocator.GetProperties(&request);
    if (FAILED(hr))
        return hr;
    request.cbBuffer = size;
    // An allocator refuses new properties while it is committed. Buffers already handed out stay
    // valid until they are released.
    allocator.Decommit();
    // Downstream gives its buffers back as it finishes with them.
    const auto deadline = std::chrono::steady_clock::now() + kBuffersBackTimeout;
    ALLOCATOR_PROPERTIES actual{};
    // Tries again only while buffers are outstanding. Success, another error, an inactive pin or
    // the deadline ends the loop, and `hr` keeps the last answer.
    for (;;) {
        hr = allocator.SetProperties(&request, &actual);
        if (hr != VFW_E_BUFFERS_OUTSTANDING || !active_.load() ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kBuffersBackPoll);
    }
    // Committed again in any case: the old buffers keep serving smaller pictures.
    const HRESULT committed = allocator.Commit();
    // Buffers that did not come back in time are reported as an overflow: this picture has no
    // room, though the allocator is working again.
    if (FAILED(hr))
        return hr == VFW_E_BUFFERS_OUTSTANDING ? VFW_E_BUFFER_OVERFLOW : hr;
    if (FAILED(committed))
        return committed;
    return actual.cbBuffer >= size ? S_OK : VFW_E_BUFFER_OVERFLOW;
}

HRESULT CDecoderOutputPin::DeliverSample(IMediaSample* sample, const CMediaType* changedType) {
    if (sample == nullptr)
        return E_POINTER;
    if (changedType != nullptr) {
        // The sample is marked first and type_ follows, both before delivery, so that a downstream
        // filter asking for the connection's type while it receives this sample gets the new one.
        const HRESULT hr = sample->SetMediaType(changedType);
        if (FAILED(hr))
            return hr;
        try {
            std::lock_guard hold(typeLock_);
            type_ = *changedType;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return Deliver(sample);
}

HRESULT CDecoderOutputPin::CheckConnect(IPin* pin) {
    // Nothing to offer before the input knows what it decodes.
    if (!decoder_.input_.IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CDecoderOutputPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    if (!decoder_.input_.IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Callers may already hold the state lock; taking the streaming lock second keeps the order
    // that CDecoderFilter requires. It is needed because the offered type can change as pictures
    // are decoded.
    std::lock_guard hold(decoder_.streamLock_);
    return decoder_.CheckOutputType(*type);
}

HRESULT CDecoderOutputPin::GetMediaType(int position, CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    // Exactly one type is offered, at position 0, and it is asked for afresh on each call.
    if (position > 0 || !decoder_.input_.IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    std::lock_guard hold(decoder_.streamLock_);
    return decoder_.GetOutputType(*type);
}

HRESULT CDecoderOutputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    try {
        // Sets the starting value that ConnectionMediaType reports until a sample brings a changed
        // type.
        std::lock_guard hold(typeLock_);
        type_ = *type;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CDecoderOutputPin::DecideBufferSize(IMemAllocator* allocator,
                                            ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr || request == nullptr)
        return E_POINTER;
    std::int32_t size = 0;
    {
        std::lock_guard hold(decoder_.streamLock_);
        // Downstream's wishes are raised where the decoder needs more and never lowered: a request
        // for 8 buffers stays at 8 when the decoder needs 4.
        request->cBuffers = std::max(request->cBuffers, decoder_.OutputBufferCount());
        size = decoder_.OutputBufferSize(CurrentMediaType());
    }
    request->cbBuffer = std::max(request->cbBuffer, size);
    // An alignment of 0 is not valid for an allocator; 1 means no constraint.
    request->cbAlign = std::max(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant less than was requested. That is accepted as long as there is one
    // buffer and each holds what the decoder needs.
    return actual.cBuffers >= 1 && actual.cbBuffer >= size ? S_OK : E_FAIL;
}

HRESULT CDecoderOutputPin::BreakConnect() {
    {
        std::lock_guard hold(typeLock_);
        type_.Reset();
    }
    return CBaseOutputPin::BreakConnect();
}

}  // namespace velvica::player::graph
