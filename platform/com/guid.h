#pragma once
// GUID: the 128-bit identifier of component classes (CLSID) and interfaces (IID), with its
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velvica {

// Binary layout as on the wire between components: 16 bytes, Data1..Data3 in host order.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using CLSID = GUID;
using IID = GUID;

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

namespace guid_detail {

constexpr int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`; false when one of them is not a hex digit.
constexpr bool ReadHex(std::string_view text, std::size_t pos, std::size_t digits,
                       std::uint32_t& value) noexcept {
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = HexDigit(text[pos + i]);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

}  // namespace guid_detail

// Parses exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, braces required,
// hex digits in either case, no surrounding spaces). Anything else gives no value.
constexpr std::optional<GUID> ParseGuid(std::string_view text) noexcept {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    GUID guid;
    std::uint32_t value = 0;
    if (!guid_detail::ReadHex(text, 1, 8, value))
        return std::nullopt;
    guid.Data1 = value;
    if (!guid_detail::ReadHex(text, 10, 4, value))
        return std::nullopt;
    guid.Data2 = static_cast<std::uint16_t>(value);
    if (!guid_detail::ReadHex(text, 15, 4, value))
        return std::nullopt;
    guid.Data3 = static_cast<std::uint16_t>(value);
    constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!guid_detail::ReadHex(text, kBytePositions[i], 2, value))
            return std::nullopt;
        guid.Data4[i] = static_cast<std::uint8_t>(value);
    }
    return guid;
}

// A GUID written in the source: a malformed text does not compile.
consteval GUID MakeGuid(std::string_view text) {
    const std::optional<GUID> guid = ParseGuid(text);
    if (!guid)
        throw "malformed GUID text";
    return *guid;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
std::string GuidToString(const GUID& guid);

}  // namespace velvica

template <>
struct std::hash<velvica::GUID> {
    std::size_t operator()(const velvica::GUID& guid) const noexcept {
        std::uint64_t high =
            (std::uint64_t{guid.Data1} << 32) | (std::uint64_t{guid.Data2} << 16) | guid.Data3;
        std::uint64_t low = 0;
        for (std::uint8_t byte : guid.Data4)
            low = (low << 8) | byte;
        return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ull));
    }
};
