#pragma once
// CMediaType: what flows between two pins: a major type, a subtype, sample facts and a
// format block identified by its format type. It is a value: copies copy the format block,
// and nothing needs freeing.
//
//     CMediaType mt;
//     mt.majortype = MEDIATYPE_Video;
//     VIDEOINFOHEADER2& vih = mt.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
//     vih.bmiHeader.biWidth = 720;
//
// Format blocks are read through FormatAs<T>, which answers null when the block is shorter
// than T, so a short or missing block never leads to a read past its end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/com/guid.h"

namespace velvica {

class CMediaType {
public:
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    bool bFixedSizeSamples = false;
    bool bTemporalCompression = false;
    std::uint32_t lSampleSize = 0;
    GUID formattype = GUID_NULL;

    // Replaces the format block with `size` bytes from `data` (zeros when data is null).
    void SetFormat(const GUID& type, const void* data, std::size_t size) {
        formattype = type;
        format_.assign(size, 0);
        if (data != nullptr && size != 0)
            std::memcpy(format_.data(), data, size);
    }

    // Replaces the format block with `size` zero bytes (at least sizeof(T)) and returns the
    // start of it as a T.
    template <typename T>
    T& AllocFormat(const GUID& type, std::size_t size = sizeof(T)) {
        static_assert(std::is_trivially_copyable_v<T>);
        SetFormat(type, nullptr, size < sizeof(T) ? sizeof(T) : size);
        T value{};
        std::memcpy(format_.data(), &value, sizeof(T));
        return *reinterpret_cast<T*>(format_.data());
    }

    // The format block as a T, or null when it is shorter than T.
    template <typename T>
    T* FormatAs() {
        static_assert(std::is_trivially_copyable_v<T>);
        return format_.size() >= sizeof(T) ? reinterpret_cast<T*>(format_.data()) : nullptr;
    }
    template <typename T>
    const T* FormatAs() const {
        static_assert(std::is_trivially_copyable_v<T>);
        return format_.size() >= sizeof(T) ? reinterpret_cast<const T*>(format_.data()) : nullptr;
    }

    const std::uint8_t* Format() const { return format_.data(); }
    std::size_t FormatSize() const { return format_.size(); }

    // Back to the empty type: every field zero, no format block.
    void Reset() { *this = CMediaType{}; }

    friend bool operator==(const CMediaType&, const CMediaType&) = default;

private:
    // std::vector<uint8_t> storage is aligned for any fundamental type (operator new).
    std::vector<std::uint8_t> format_;
};

}  // namespace velvica
