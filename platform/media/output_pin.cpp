// CBaseOutputPin: connecting (type and allocator agreement) and delivery downstream.

#include "platform/media/output_pin.h"

#include <cstring>
#include <utility>

#include "platform/media/mem_allocator.h"

namespace velvica {

namespace {

// How many types one side may offer before the search gives up on it.
constexpr int kMaxTypesOffered = 256;

// Negotiates a connection to an input pin and then passes samples and stream notices to it.
// Connect gathers candidate types and gives each to AttemptConnection, which checks the other pin,
// sets the type, offers it through ReceiveConnection and settles the allocator through
// CompleteConnect and DecideAllocator. These steps fill inputPin_ and allocator_; BreakConnect
// clears both, so a failed try leaves neither to the next. Active must commit the allocator before
// GetDeliveryBuffer can get samples from it, and Inactive decommits it.
bool IsComplete(const CMediaType& type) {
    return type.majortype != GUID_NULL && type.subtype != GUID_NULL && type.formattype != GUID_NULL;
}

// Whether `candidate` fits the fields `partial` fixes: the GUIDs it gives and, with a format
// type, a format block it gives.
bool MatchesPartial(const CMediaType& candidate, const CMediaType& partial) {
    if (partial.majortype != GUID_NULL && partial.majortype != candidate.majortype)
        return false;
    if (partial.subtype != GUID_NULL && partial.subtype != candidate.subtype)
        return false;
    // A format block counts only together with a format type, and an empty block leaves the format
    // open. Sizes are compared first, so memcmp does not read past the shorter block.
    if (partial.formattype != GUID_NULL) {
        if (partial.formattype != candidate.formattype)
            return false;
        if (partial.FormatSize() != 0 &&
            (partial.FormatSize() != candidate.FormatSize() ||
             std::memcmp(partial.Format(), candidate.Format(), partial.FormatSize()) != 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CBaseOutputPin::CBaseOutputPin(std::string name, CFilterCore& filter)
    : CBasePin(std::move(name), PINDIR_OUTPUT, filter) {}

HRESULT CBaseOutputPin::Connect(IPin* receivePin, const CMediaType* type) {
    if (receivePin == nullptr)
        return E_POINTER;
    // Held for the whole negotiation, including the calls into the other pin.
    AutoLock hold(Filter().StateLock());
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // A complete type gets one try and its result is returned as it is, with no search after it.
    if (type != nullptr && IsComplete(*type))
        return AttemptConnection(receivePin, *type);

    // Remembers the last error that says more than a refused type. If one candidate is refused and
    // another fails with E_OUTOFMEMORY, the caller gets E_OUTOFMEMORY; if all are merely refused,
    // this initial value stays.
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const bool own : {true, false}) {
        for (int i = 0; i < kMaxTypesOffered; ++i) {
            CMediaType candidate;
            const HRESULT offered =
                own ? GetMediaType(i, &candidate) : receivePin->EnumMediaType(i, &candidate);
            // Compared with S_OK rather than tested with FAILED, because VFW_S_NO_MORE_ITEMS, the
            // normal end of the list, is a success code.
            if (offered != S_OK)
                break;
            if (type != nullptr && !MatchesPartial(candidate, *type))
                continue;
            const HRESULT hr = AttemptConnection(receivePin, candidate);
            if (SUCCEEDED(hr))
                return hr;
            if (hr != VFW_E_TYPE_NOT_ACCEPTED)
                failure = hr;
        }
    }
    return failure;
}

HRESULT CBaseOutputPin::AttemptConnection(IPin* receivePin, const CMediaType& type) {
    // Also fetches inputPin_, which CompleteConnect needs later. An error here is returned
    // unchanged, so VFW_E_NO_TRANSPORT is not turned into a type refusal.
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(&type);
    // Only S_OK accepts the type. Another success code such as S_FALSE skips the connection and is
    // turned into VFW_E_TYPE_NOT_ACCEPTED below.
    if (hr == S_OK) {
        SetConnectedPin(receivePin);
        hr = SetMediaType(&type);
        if (SUCCEEDED(hr)) {
            hr = receivePin->ReceiveConnection(this, &type);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(receivePin);
                if (SUCCEEDED(hr))
                    return S_OK;
                // By now the other pin has accepted the connection, so it must be told to drop its
                // side. The earlier failures come before that acceptance and need only the cleanup
                // on this side.
                receivePin->Disconnect();
            }
        }
    }
    // Refusals that say no more than "not this type".
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG)
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    BreakConnect();
    ClearConnection();
    return hr;
}

HRESULT CBaseOutputPin::ReceiveConnection(IPin*, const CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    hr = pin->QueryInterface(IID_IMemInputPin, inputPin_.PutVoid());
    if (FAILED(hr) || !inputPin_) {
        inputPin_ = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    // allocator_ is filled in place: it holds the agreed allocator on success, and DecideAllocator
    // leaves it null on failure.
    return DecideAllocator(inputPin_.Get(), allocator_);
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (allocator_) {
        // Decommitted before the reference is dropped, so that a thread waiting in GetBuffer is
        // woken and samples still out free the memory when they return.
        allocator_->Decommit();
        allocator_ = nullptr;
    }
    inputPin_ = nullptr;
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, ComPtr<IMemAllocator>& allocator) {
    allocator = nullptr;
    if (pin == nullptr)
        return E_POINTER;
    ALLOCATOR_PROPERTIES requirements{};
    // A pin without requirements may answer E_NOTIMPL; whatever it wrote is replaced by zeros.
    if (FAILED(pin->GetAllocatorRequirements(&requirements)))
        requirements = ALLOCATOR_PROPERTIES{};
    // Zero means no wish, but CMemAllocator refuses an alignment of 0 with VFW_E_BADALIGN; 1 fits
    // any address.
    if (requirements.cbAlign == 0)
        requirements.cbAlign = 1;

    // The input pin's allocator first, then one of our own.
    ALLOCATOR_PROPERTIES request = requirements;
    HRESULT hr = pin->GetAllocator(allocator.Put());
    if (SUCCEEDED(hr) && allocator) {
        hr = DecideBufferSize(allocator.Get(), &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(allocator.Get(), false);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // Reached when the input pin offers no allocator, or when DecideBufferSize or NotifyAllocator
    // fails with the one it offers. That error is dropped, and the result of the second try
    // counts.
    allocator = nullptr;
    hr = CMemAllocator::Create(allocator);
    if (SUCCEEDED(hr)) {
        // Starts again from the pin's requirements, because the first DecideBufferSize could
        // change the request through its pointer.
        request = requirements;
        hr = DecideBufferSize(allocator.Get(), &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(allocator.Get(), false);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    allocator = nullptr;
    return hr;
}

HRESULT CBaseOutputPin::Active() {
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    // Unlike Active, stopping without an allocator succeeds, since there is nothing to decommit.
    if (!allocator_)
        return S_OK;
    return allocator_->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) {
    if (sample == nullptr)
        return E_POINTER;
    *sample = nullptr;
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, 0);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!inputPin_)
        return VFW_E_NOT_CONNECTED;
    // The answer is passed on unchanged, so the caller sees S_FALSE, the input pin's request to
    // send no more. The caller keeps its own reference and still has to release it.
    return inputPin_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    // Stream notices go to the connected IPin, while samples go through inputPin_, the
    // IMemInputPin of the same pin.
    IPin* const connected = GetConnected();
    return connected != nullptr ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* const connected = GetConnected();
    return connected != nullptr ? connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* const connected = GetConnected();
    return connected != nullptr ? connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* const connected = GetConnected();
    return connected != nullptr ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace velvica
