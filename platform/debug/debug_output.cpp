// The process-wide debug-output sink and its captures.

#include "platform/debug/debug_output.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velvica::debug_detail {

// Passes each debug text to standard error, when VELVICA_DEBUG is set, and to every live
// DebugCapture. OutputDebugStringA and the captures reach the hub through Hub(), which prefers the
// one exported by the program. One lock guards both the capture list and the texts inside the
// captures, so writing, registering and reading exclude each other.
struct DebugHub {
    std::mutex lock;
    std::vector<DebugCapture*> captures;

    void Write(const char* text) {
        const std::size_t length = std::strlen(text);
        std::lock_guard guard(lock);
        // Looked up at each write; a variable that is set but empty also turns the output on.
        if (std::getenv("VELVICA_DEBUG") != nullptr)
            WriteStandardError(text, length);
        for (DebugCapture* capture : captures)
            capture->texts_.emplace_back(text, length);
    }

    static void WriteStandardError(const char* text, std::size_t length) {
        while (length > 0) {
            const ssize_t count = ::write(STDERR_FILENO, text, length);
            if (count < 0 && errno == EINTR)
                continue;
            // A short write continues with the remaining bytes; any error but EINTR drops the rest
            // silently.
            if (count <= 0)
                return;
            text += count;
            length -= static_cast<std::size_t>(count);
        }
    }
};

}  // namespace velvica::debug_detail

// Exported by the program (linker option in platform/debug/CMakeLists.txt); libraries find it
// with dlsym, so the whole process shares the program's hub. Never destroyed, so that texts
// written during process exit still have somewhere to go.
extern "C" __attribute__((visibility("default"))) void* velvica_debug_hub() {
    static auto* hub = new velvica::debug_detail::DebugHub;
    return hub;
}

namespace velvica {

namespace {

debug_detail::DebugHub& Hub() {
    // Runs once, at first use. If the lookup finds no exported symbol, the hub of this module's
    // own copy is used.
    static debug_detail::DebugHub* const hub = [] {
        using HubFunction = void* (*)();
        auto shared = reinterpret_cast<HubFunction>(::dlsym(RTLD_DEFAULT, "velvica_debug_hub"));
        return static_cast<debug_detail::DebugHub*>(shared != nullptr ? shared()
                                                                      : velvica_debug_hub());
    }();
    return *hub;
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (text == nullptr)
        return;
    Hub().Write(text);
}

DebugCapture::DebugCapture() : hub_(&Hub()) {
    std::lock_guard guard(hub_->lock);
    hub_->captures.push_back(this);
}

DebugCapture::~DebugCapture() {
    // Waits for a Write in progress; once the entry is erased under the lock, no later Write can
    // reach this object.
    std::lock_guard guard(hub_->lock);
    std::erase(hub_->captures, this);
}

std::vector<std::string> DebugCapture::Texts() const {
    std::lock_guard guard(hub_->lock);
    return texts_;
}

std::string DebugCapture::Joined() const {
    std::lock_guard guard(hub_->lock);
    std::string joined;
    for (const std::string& text : texts_)
        joined += text;
    return joined;
}

bool DebugCapture::Contains(std::string_view part) const {
    std::lock_guard guard(hub_->lock);
    // Each text is searched separately: after "ab" and "cd", "bc" is not found here, though
    // Joined() contains it.
    return std::any_of(texts_.begin(), texts_.end(), [&](const std::string& text) {
        return text.find(part) != std::string::npos;
    });
}

void DebugCapture::Clear() {
    std::lock_guard guard(hub_->lock);
    texts_.clear();
}

}  // namespace velvica
