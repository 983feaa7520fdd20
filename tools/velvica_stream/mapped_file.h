#pragma once

// A file mapped read-only into memory for as long as the object lives, so that a channel can
// send from a file of any size without holding a copy. The bytes stay where they are when the
// object moves.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace velvica::stream {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps `path`; false with `error` set (the reason, for the user) when it cannot be opened
    // or mapped. An empty file maps to no bytes.
    bool Open(const std::filesystem::path& path, std::string& error);
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

private:
    void Close() noexcept;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace velvica::stream
