#pragma once
// Walking a graph through its filters' pins: a filter's pins, the first free pin of a
// direction, the filters downstream of a filter, which filters are renderers, and whether two
// interface pointers belong to the same object.

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/pin_interfaces.h"

namespace velvica::player::graph {

// The filter's pins in EnumPin order.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter);
// The pin's direction (input when the pin does not answer).
PIN_DIRECTION DirectionOf(IPin* pin);
bool IsPinConnected(IPin* pin);
// The first pin of `filter` in `direction` that is not connected; null when there is none.
ComPtr<IPin> FirstFreePin(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter a pin belongs to.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);
// The filters the connected output pins of `filter` lead to.
std::vector<ComPtr<IBaseFilter>> DownstreamOf(IBaseFilter* filter);
// A renderer ends a stream: it has a connected input pin and no output pin.
bool IsRenderer(IBaseFilter* filter);
// Whether both pointers are interfaces of one object (compared by their IUnknown).
bool SameObject(IUnknown* a, IUnknown* b);

}  // namespace velvica::player::graph
