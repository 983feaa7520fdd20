// CBasePin: identity, reference counting through the filter, the connection's bookkeeping
// and the queries every pin answers alike.

#include "platform/media/base_pin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace velvica {

CBasePin::CBasePin(std::string name, PIN_DIRECTION direction, CFilterCore& filter)
    : name_(std::move(name)),
      direction_(direction),
      filter_(filter),
      segmentStop_(std::numeric_limits<REFERENCE_TIME>::max()) {}

CBasePin::~CBasePin() = default;

HRESULT CBasePin::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // Both base interfaces lead to IUnknown; answering it through IPin every time gives callers
    // one pointer to compare for identity.
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *object = static_cast<IPin*>(this);
    } else if (iid == IID_IQualityControl) {
        *object = static_cast<IQualityControl*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t CBasePin::AddRef() {
    // A reference held on a pin therefore keeps the whole filter alive, not just the pin.
    return filter_.AsBaseFilter()->AddRef();
}

std::uint32_t CBasePin::Release() {
    return filter_.AsBaseFilter()->Release();
}

HRESULT CBasePin::Disconnect() {
    AutoLock hold(filter_.StateLock());
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // Disconnecting an unconnected pin is not an error: S_FALSE still passes a SUCCEEDED test.
    if (!connected_)
        return S_FALSE;
    // Runs while the connected pin and type are still set, so an override can use them. If it
    // fails, the pin stays connected.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    ClearConnection();
    return S_OK;
}

void CBasePin::ClearConnection() {
    // Drops the reference to the other pin. That pin's own record of the connection is not touched
    // here.
    connected_ = nullptr;
    type_.Reset();
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    AutoLock hold(filter_.StateLock());
    *pin = nullptr;
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_.CopyTo(pin);
}

HRESULT CBasePin::ConnectionMediaType(CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    AutoLock hold(filter_.StateLock());
    if (!connected_) {
        // Leaves an empty type rather than whatever the caller had in it before.
        type->Reset();
        return VFW_E_NOT_CONNECTED;
    }
    // Copying a type can allocate memory; the exception is turned into an HRESULT so that it does
    // not cross the interface.
    try {
        *type = type_;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr)
        return E_POINTER;
    info->pFilter = filter_.AsBaseFilter();
    // The caller receives this reference and has to release pFilter when done.
    info->pFilter->AddRef();
    info->dir = direction_;
    // A name too long for achName is cut so that the terminating zero still fits.
    const std::size_t length = std::min(name_.size(), sizeof info->achName - 1);
    std::memcpy(info->achName, name_.data(), length);
    info->achName[length] = '\0';
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    // Only exactly S_OK accepts. Failure codes and other success codes alike become S_FALSE, so
    // the caller learns the answer but not the reason.
    return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaType(int index, CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    try {
        // Filled locally first, so the caller's type stays unchanged on a failure or past the last
        // type.
        CMediaType offered;
        const HRESULT hr = GetMediaType(index, &offered);
        if (FAILED(hr))
            return hr;
        // Failures have already returned, so this catches success codes such as
        // VFW_S_NO_MORE_ITEMS, with which no type is handed out.
        if (hr != S_OK)
            return VFW_S_NO_MORE_ITEMS;
        *type = std::move(offered);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Uses its own lock instead of the filter's state lock, so segment access does not wait for a
    // state change. Each getter locks separately: two calls in a row may see values from different
    // segments.
    std::lock_guard hold(segmentLock_);
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

REFERENCE_TIME CBasePin::SegmentStart() const {
    std::lock_guard hold(segmentLock_);
    return segmentStart_;
}

REFERENCE_TIME CBasePin::SegmentStop() const {
    std::lock_guard hold(segmentLock_);
    return segmentStop_;
}

double CBasePin::SegmentRate() const {
    std::lock_guard hold(segmentLock_);
    return segmentRate_;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* sink) {
    qualitySink_.store(sink);
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    // A success code, so EnumMediaType on a pin without an override reports an empty list rather
    // than an error.
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    try {
        type_ = *type;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    if (pin == nullptr)
        return E_POINTER;
    PIN_DIRECTION other = PINDIR_INPUT;
    const HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr))
        return hr;
    // Two inputs or two outputs cannot be joined: an output pin given another output answers
    // VFW_E_INVALID_DIRECTION.
    return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

}  // namespace velvica
