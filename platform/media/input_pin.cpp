// CBaseInputPin: accepting a connection, the allocator side of IMemInputPin, and the
// streaming and flushing state samples are checked against.

#include "platform/media/input_pin.h"

#include <utility>

#include "platform/media/mem_allocator.h"

namespace velvica {

// ReceiveConnection checks and completes a connection under the state lock, undoing it on failure,
// while allocator_ holds what GetAllocator made or NotifyAllocator last gave. The flush calls
// touch only an atomic flag, so they need no lock on the streaming thread. CheckStreaming combines
// connection, filter state and that flag into the answer Receive starts from.
CBaseInputPin::CBaseInputPin(std::string name, CFilterCore& filter)
    : CBasePin(std::move(name), PINDIR_INPUT, filter) {}

HRESULT CBaseInputPin::QueryInterface(const IID& iid, void** object) {
    if (object != nullptr && iid == IID_IMemInputPin) {
        *object = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    return CBasePin::QueryInterface(iid, object);
}

// Both bases bring in IUnknown; this override sends references taken through either interface to
// one count.
std::uint32_t CBaseInputPin::AddRef() {
    return CBasePin::AddRef();
}

std::uint32_t CBaseInputPin::Release() {
    return CBasePin::Release();
}

HRESULT CBaseInputPin::Connect(IPin*, const CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CBaseInputPin::ReceiveConnection(IPin* connector, const CMediaType* type) {
    if (connector == nullptr || type == nullptr)
        return E_POINTER;
    AutoLock hold(Filter().StateLock());
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    // Anything but S_OK is a refusal, even the success code S_FALSE. S_FALSE, E_FAIL and
    // E_INVALIDARG become VFW_E_TYPE_NOT_ACCEPTED, while a specific error such as E_OUTOFMEMORY
    // passes through unchanged.
    if (hr != S_OK) {
        BreakConnect();
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG)
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }
    // The peer is recorded before SetMediaType and CompleteConnect, so from here a failure needs
    // ClearConnection as well as BreakConnect.
    SetConnectedPin(connector);
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    BreakConnect();
    ClearConnection();
    return hr;
}

HRESULT CBaseInputPin::EndOfStream() {
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush() {
    flushing_.store(true, std::memory_order_release);
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    flushing_.store(false, std::memory_order_release);
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr)
        return E_POINTER;
    *allocator = nullptr;
    AutoLock hold(Filter().StateLock());
    // An allocator already held, even one set by NotifyAllocator, is handed out again instead of a
    // new one.
    if (!allocator_) {
        const HRESULT hr = CMemAllocator::Create(allocator_);
        if (FAILED(hr))
            return hr;
    }
    return allocator_.CopyTo(allocator);
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, bool readOnly) {
    if (allocator == nullptr)
        return E_POINTER;
    AutoLock hold(Filter().StateLock());
    allocator_ = ComPtr<IMemAllocator>(allocator);
    readOnly_ = readOnly;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // Without this, a Stop between BeginFlush and EndFlush would leave the next start refusing
    // samples with S_FALSE.
    flushing_.store(false, std::memory_order_release);
    if (!allocator_)
        return S_OK;
    return allocator_->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming() const {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Tested before the flush flag, so a pin both stopped and flushing answers VFW_E_WRONG_STATE.
    // S_FALSE passes SUCCEEDED, so callers must compare with S_OK.
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (IsFlushing())
        return S_FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (allocator_) {
        allocator_->Decommit();
        allocator_ = nullptr;
    }
    readOnly_ = false;
    return S_OK;
}

}  // namespace velvica
