#pragma once
// Helpers of the recorder tests: a temporary folder, file contents, addresses, and the
// recorder created by class identifier through the program's manifest, as the player does.

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/component_paths.h"
#include "recorder/tallywick_interface.h"

namespace velvica::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velvica-recorder-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Dotted text to a 32-bit address in network byte order.
inline std::uint32_t Address(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// The recorder from libtallywick.so in the program folder, found through its manifest.
inline ComPtr<ITallywick> CreateRecorder() {
    com::SetManifestPath(std::string(VELVICA_PROGRAM_FOLDER) + "/velvica.manifest");
    ComPtr<ITallywick> recorder;
    CoCreateInstance(CLSID_Tallywick, nullptr, CLSCTX_INPROC_SERVER, &recorder);
    return recorder;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velvica::testing
