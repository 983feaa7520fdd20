// Walking a graph through its filters' pins.

#include "player/graph/engine/graph_walk.h"

namespace velvica::player::graph {

namespace {

// More pins than any filter of this system has; a filter that keeps answering is cut off.
constexpr int kMaxPins = 64;

}  // namespace

// Indices are asked from 0 until an answer other than S_OK or a null pin, so a gap would hide the
// pins after it.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    if (filter == nullptr)
        return pins;
    for (int i = 0; i < kMaxPins; ++i) {
        ComPtr<IPin> pin;
        if (filter->EnumPin(i, pin.Put()) != S_OK || !pin)
            break;
        pins.push_back(std::move(pin));
    }
    return pins;
}

// A pin that fails to answer counts as input, so DownstreamOf does not follow it and IsRenderer
// does not rule its filter out.
PIN_DIRECTION DirectionOf(IPin* pin) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (pin != nullptr)
        pin->QueryDirection(&direction);
    return direction;
}

bool IsPinConnected(IPin* pin) {
    ComPtr<IPin> other;
    return pin != nullptr && SUCCEEDED(pin->ConnectedTo(other.Put())) && other;
}

ComPtr<IPin> FirstFreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
    for (ComPtr<IPin>& pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) == direction && !IsPinConnected(pin.Get()))
            return pin;
    }
    return nullptr;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    ComPtr<IBaseFilter> owner;
    PIN_INFO info;
    // QueryPinInfo hands over a reference in pFilter; Attach takes it without adding another, so
    // it is released once.
    if (pin != nullptr && SUCCEEDED(pin->QueryPinInfo(&info)))
        owner.Attach(info.pFilter);
    return owner;
}

// One entry per connection: a filter fed by two output pins is listed twice.
std::vector<ComPtr<IBaseFilter>> DownstreamOf(IBaseFilter* filter) {
    std::vector<ComPtr<IBaseFilter>> downstream;
    for (ComPtr<IPin>& pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) != PINDIR_OUTPUT)
            continue;
        ComPtr<IPin> other;
        if (FAILED(pin->ConnectedTo(other.Put())) || !other)
            continue;
        if (ComPtr<IBaseFilter> owner = OwnerOf(other.Get()))
            downstream.push_back(std::move(owner));
    }
    return downstream;
}

// PauseLocked arms completion with the number of these. An unconnected filter must not count, as
// it would get no data and the set would not complete.
bool IsRenderer(IBaseFilter* filter) {
    bool connectedInput = false;
    for (ComPtr<IPin>& pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) == PINDIR_OUTPUT)
            return false;
        connectedInput = connectedInput || IsPinConnected(pin.Get());
    }
    return connectedInput;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a == b)
        return true;
    // Pointers to two interfaces of one object may differ, but COM guarantees that asking it for
    // IUnknown gives the same pointer every time.
    ComPtr<IUnknown> identityA;
    ComPtr<IUnknown> identityB;
    if (FAILED(a->QueryInterface(IID_IUnknown, identityA.PutVoid())) ||
        FAILED(b->QueryInterface(IID_IUnknown, identityB.PutVoid()))) {
        return false;
    }
    return identityA.Get() == identityB.Get();
}

}  // namespace velvica::player::graph
