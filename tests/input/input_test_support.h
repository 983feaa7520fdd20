#pragma once
// Helpers of the input tests: addresses, taking chunks out of a receiver's queue the way the
// parsing thread does, temporary files and the count of open descriptors.

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "filter/input/chunk_queue.h"

namespace velvica::testing {

// Dotted text to a 32-bit address in network byte order.
inline std::uint32_t Address(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

struct TakenChunk {
    std::string bytes;
    std::int32_t slotIndex = -1;
};

// Waits up to `timeoutMs` until `queue` holds at least `count` references.
inline bool WaitForQueued(CChunkQueue& queue, std::int32_t count, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (queue.Count() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        queue.DataEvent().Wait(20);
    }
    return true;
}

// Copies out and pops every queued chunk, oldest first (what the parsing thread does).
inline std::vector<TakenChunk> TakeChunks(CChunkQueue& queue) {
    std::vector<TakenChunk> taken;
    for (CChunkQueue::PeekResult peek = queue.Peek(); peek.head != nullptr; peek = queue.Peek()) {
        taken.push_back({std::string(reinterpret_cast<const char*>(peek.head->data),
                                     static_cast<std::size_t>(peek.head->byteCount)),
                         peek.head->slotIndex});
        queue.Pop();
    }
    return taken;
}

inline std::string Joined(const std::vector<TakenChunk>& chunks) {
    std::string all;
    for (const TakenChunk& chunk : chunks)
        all += chunk.bytes;
    return all;
}

// The number of open file descriptors of this process.
inline int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velvica-input-XXXXXX").string();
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

// `size` bytes that differ from one position to the next (not transport-stream packets).
inline std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 251 + (i >> 9) * 13) & 0xFF);
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velvica::testing
