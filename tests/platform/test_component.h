#pragma once
// The interface and identifiers of the test component library (test_component.cpp), which
// the activation tests load by class identifier.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace velvica::testing {

class ITestObject : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9A01}");

    // Slot 3.
    virtual std::int32_t Add(std::int32_t a, std::int32_t b) = 0;
    // Slot 4: the lock count of the module that implements the object.
    virtual std::uint32_t ModuleLocks() = 0;

protected:
    ~ITestObject() = default;
};

// Served by the test component.
inline constexpr CLSID kTestObjectClsid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9A02}");
// Listed in test manifests, but the library serves no such class.
inline constexpr CLSID kUnservedClsid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9A03}");

inline constexpr const char* kCreatedText = "test object created\n";
inline constexpr const char* kDestroyedText = "test object destroyed\n";

}  // namespace velvica::testing
