// Ordering a graph's filters downstream first.

#include "player/graph/engine/filter_order.h"

#include <cstddef>

#include "player/graph/engine/graph_walk.h"

namespace velvica::player::graph {

std::vector<ComPtr<IBaseFilter>> DownstreamFirst(const std::vector<ComPtr<IBaseFilter>>& filters) {
    const std::size_t count = filters.size();
    // downstream[i]: the indices of the listed filters that filter i feeds.
    std::vector<std::vector<std::size_t>> downstream(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (const ComPtr<IBaseFilter>& next : DownstreamOf(filters[i].Get())) {
            for (std::size_t j = 0; j < count; ++j) {
                if (j != i && SameObject(next.Get(), filters[j].Get()))
                    downstream[i].push_back(j);
            }
        }
    }

    std::vector<ComPtr<IBaseFilter>> ordered;
    ordered.reserve(count);
    std::vector<bool> placed(count, false);
    while (ordered.size() < count) {
        bool progress = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (placed[i])
                continue;
            bool ready = true;
            for (std::size_t j : downstream[i])
                ready = ready && placed[j];
            if (!ready)
                continue;
            placed[i] = true;
            ordered.push_back(filters[i]);
            progress = true;
        }
        if (!progress) {
            // A loop of connections (which a well-formed graph never has): the rest in the
            // order they were added.
            for (std::size_t i = 0; i < count; ++i) {
                if (!placed[i]) {
                    placed[i] = true;
                    ordered.push_back(filters[i]);
                }
            }
        }
    }
    return ordered;
}

}  // namespace velvica::player::graph
