// GUID text form and the HRESULT vocabulary.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {
namespace {

// Pins down the text form of a GUID, its equality and hash, and the numeric values of the HRESULT
// codes and macros. This constant is built from its fields and serves as the reference for parsed,
// formatted and compared values, so a mistake in field or byte order shows up. Failure codes have
// the top bit set, which is why they are compared as unsigned 32-bit numbers.
constexpr GUID kKestrane{
    0x43D69FEF, 0xB6A3, 0x4E7E, {0x99, 0x49, 0x8E, 0xDE, 0xDC, 0x06, 0xCF, 0x11}};

struct ParseCase {
    const char* text;
    bool valid;
};

// The accepted form has exactly 38 characters: 32 hex digits in groups of 8, 4, 4, 4 and 12, four
// dashes and two braces. Digits may be in either case, and nothing is trimmed.
TEST(GuidTest, ParsesOnlyTheRegistryForm) {
    // Many of the bad rows keep the right length, so a length check alone does not catch them. The
    // row with a sign matters because common number parsers such as strtoul accept one.
    const ParseCase cases[] = {
        {"{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}", true},
        {"{43d69fef-b6a3-4e7e-9949-8ededc06cf11}", true},
        {"{43d69FEF-B6a3-4E7e-9949-8EDEdc06CF11}", true},
        {"43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11", false},     // no braces
        {"{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11", false},    // no closing brace
        {"43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}", false},    // no opening brace
        {"(43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11)", false},   // wrong brackets
        {"{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF1}", false},    // one digit short
        {"{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF111}", false},  // one digit long
        {"{43D69FE-FB6A3-4E7E-9949-8EDEDC06CF11}", false},   // dash in the wrong place
        {"{43D69FEF-B6A34E7E-9949-8EDEDC06CF11-}", false},   // dashes moved
        {"{43D69FEG-B6A3-4E7E-9949-8EDEDC06CF11}", false},   // bad hex in Data1
        {"{43D69FEF-B6A3-4E7E-99 9-8EDEDC06CF11}", false},   // blank
        {"{43D69FEF-B6A3-4E7E-9949-8EDEDC06CFx1}", false},   // bad hex in Data4
        {"{+3D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}", false},   // sign
        {" {43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}", false},  // leading space
        {"", false},
        {"{}", false},
    };
    for (const ParseCase& c : cases) {
        const std::optional<GUID> guid = ParseGuid(c.text);
        EXPECT_EQ(guid.has_value(), c.valid) << c.text;
        // EXPECT does not stop the test, so the value is checked again before it is dereferenced.
        if (c.valid && guid) {
            EXPECT_EQ(*guid, kKestrane) << c.text;
        }
    }
}

TEST(GuidTest, FormatsUpperCaseAndRoundTrips) {
    EXPECT_EQ(GuidToString(kKestrane), "{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}");
    // Zero fields must still be padded to their full width.
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    const GUID max{0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}};
    EXPECT_EQ(ParseGuid(GuidToString(max)), max);
    EXPECT_EQ(ParseGuid(GuidToString(kKestrane)), kKestrane);
}

TEST(GuidTest, EqualityAndHashTellAllFieldsApart) {
    GUID changed = kKestrane;
    // Flips the lowest bit of the last byte, 0x11 to 0x10, so a comparison that stops early would
    // miss it.
    changed.Data4[7] ^= 1;
    EXPECT_NE(changed, kKestrane);
    std::unordered_set<GUID> set{kKestrane, changed, GUID_NULL, IID_IUnknown, IID_IClassFactory};
    EXPECT_EQ(set.size(), 5u);
    // The key is parsed from text, so it is found by value and not by object.
    EXPECT_TRUE(set.contains(MakeGuid("{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}")));
}

TEST(GuidTest, StandardInterfaceIdentifiers) {
    EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(GuidToString(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
}

TEST(HresultTest, ValuesAndHelpers) {
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_POINTER), 0x80004003u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_NOTIMPL), 0x80004001u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
    EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(CLASS_E_CLASSNOTAVAILABLE), 0x80040111u);
    EXPECT_EQ(static_cast<std::uint32_t>(CLASS_E_NOAGGREGATION), 0x80040110u);
    EXPECT_EQ(static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);

    EXPECT_TRUE(SUCCEEDED(S_OK));
    // S_FALSE is a success, so a test for S_OK alone is stricter than SUCCEEDED.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_FALSE(FAILED(S_FALSE));

    // errno values: 0x80070000 with the code in the low 16 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_ERRNO(98)), 0x80070062u);  // EADDRINUSE
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345 below the 0x8007 prefix.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(0x12345)), 0x80072345u);
    // Zero stays S_OK and does not become 0x80070000, and a value that is already a failure
    // HRESULT passes through unchanged.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_EQ(HRESULT_FROM_WIN32(E_FAIL), E_FAIL);
    // The way back: 13 is stored as 0x8007000D, from which the code 13 and the facility 7 are
    // read.
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_ERRNO(13)), 13u);
    EXPECT_EQ(HRESULT_FACILITY(HRESULT_FROM_ERRNO(13)), FACILITY_WIN32);
}

}  // namespace
}  // namespace velvica
