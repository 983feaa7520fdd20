#pragma once
// Debug output: OutputDebugStringA writes the fixed diagnostic texts of the components.
// Silent by default; copied to standard error when the environment variable VELVICA_DEBUG is
// set; collected by every live DebugCapture, exactly as given (no prefix, no added newline).
//
// The sink is process-wide: the program exports it (see platform/debug/CMakeLists.txt) and
// component libraries loaded into the program write to it, so a capture in a test also sees
// the texts of the libraries it activates.

#include <string>
#include <string_view>
#include <vector>

namespace velvica {

// A null `text` writes nothing.
void OutputDebugStringA(const char* text);

namespace debug_detail {
struct DebugHub;
}

// Collects the texts written while it lives, from every thread and module. Thread-safe.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // The texts in the order they were written, one element per call.
    std::vector<std::string> Texts() const;
    // All texts joined.
    std::string Joined() const;
    // True when some text written so far contains `part`.
    bool Contains(std::string_view part) const;
    void Clear();

private:
    friend struct debug_detail::DebugHub;
    debug_detail::DebugHub* hub_;
    std::vector<std::string> texts_;  // guarded by the hub's lock
};

}  // namespace velvica
