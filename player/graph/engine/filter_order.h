#pragma once
// The order in which a graph changes its filters' state: every filter after the filters its
// output pins lead to, so renderers come first and sources last. A renderer is ready to take
// samples before anything upstream starts (or keeps) pushing them.

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"

namespace velvica::player::graph {

// `filters` (in the order they were added) reordered downstream first; filters that are not
// connected to one another keep their relative order. Filters downstream that are not in the
// list are ignored.
std::vector<ComPtr<IBaseFilter>> DownstreamFirst(const std::vector<ComPtr<IBaseFilter>>& filters);

}  // namespace velvica::player::graph
