#pragma once
// GraphClasses: the playback graph's classes that live in the program itself (the graph, the
// capture graph builder, the renderers and the decoders), registered as class objects so
// that they are created by class identifier like every component. The registration lasts
// as long as the GraphClasses object.

#include <cstdint>
#include <vector>

namespace velvica::player::graph {

class GraphClasses {
public:
    GraphClasses();
    ~GraphClasses();
    GraphClasses(const GraphClasses&) = delete;
    GraphClasses& operator=(const GraphClasses&) = delete;

    // True when every class was registered.
    bool Registered() const { return registered_; }

private:
    std::vector<std::uint32_t> cookies_;
    bool registered_ = false;
};

}  // namespace velvica::player::graph
