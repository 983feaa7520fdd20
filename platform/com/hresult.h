#pragma once
// HRESULT: the 32-bit result of every call that crosses a component boundary, with the
// familiar values and helpers.

#include <cstdint>

namespace velvica {

using HRESULT = std::int32_t;

namespace hresult_detail {
constexpr HRESULT Make(std::uint32_t bits) noexcept {
    return static_cast<HRESULT>(bits);
}
}  // namespace hresult_detail

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = hresult_detail::Make(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresult_detail::Make(0x80004002u);
inline constexpr HRESULT E_POINTER = hresult_detail::Make(0x80004003u);
inline constexpr HRESULT E_ABORT = hresult_detail::Make(0x80004004u);
inline constexpr HRESULT E_FAIL = hresult_detail::Make(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hresult_detail::Make(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hresult_detail::Make(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = hresult_detail::Make(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresult_detail::Make(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult_detail::Make(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult_detail::Make(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult_detail::Make(0x80040154u);
// The library that serves a class could not be loaded.
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresult_detail::Make(0x800401F8u);
// The library loaded but does not export DllGetClassObject.
inline constexpr HRESULT CO_E_ERRORINDLL = hresult_detail::Make(0x800401F9u);
// DllRegisterServer could not register its classes.
inline constexpr HRESULT SELFREG_E_CLASS = hresult_detail::Make(0x80040201u);

inline constexpr std::uint32_t FACILITY_WIN32 = 7;

constexpr bool SUCCEEDED(HRESULT hr) noexcept {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) noexcept {
    return hr < 0;
}

// A system error code as an HRESULT: 0x80070000 with the code in the low 16 bits. Zero and
// values that already are HRESULTs (negative) pass unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(std::int64_t code) noexcept {
    if (code <= 0)
        return static_cast<HRESULT>(code);
    return hresult_detail::Make(0x80000000u | (FACILITY_WIN32 << 16) |
                                (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

// The same for errno values (socket and file errors on this platform).
constexpr HRESULT HRESULT_FROM_ERRNO(int error) noexcept {
    return HRESULT_FROM_WIN32(error);
}

constexpr std::uint32_t HRESULT_CODE(HRESULT hr) noexcept {
    return static_cast<std::uint32_t>(hr) & 0xFFFFu;
}
constexpr std::uint32_t HRESULT_FACILITY(HRESULT hr) noexcept {
    return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFFu;
}

}  // namespace velvica
