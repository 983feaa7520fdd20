#pragma once
// Stand-ins for the property page tests: a host site that counts status changes, a plain
// object without the filter's interface, a filter stand-in that answers IUdpMulticast with
// values and failures a test chooses and logs every setter call, and a frame window for
// pages to live in.

#include <arpa/inet.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "filter/shell/udp_multicast.h"
#include "platform/com/com_object.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/property_page_interfaces.h"

namespace velvica::testing {

// Network byte order of a dotted address.
inline std::uint32_t Ipv4(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

class RecordingSite final : public ComObject<IPropertyPageSite> {
public:
    HRESULT OnStatusChange(std::uint32_t flags) override {
        statusChanges.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(std::uint32_t* localeId) override {
        if (localeId == nullptr)
            return E_POINTER;
        *localeId = 0x0409;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override {
        if (container != nullptr)
            *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

    std::vector<std::uint32_t> statusChanges;
};

// An object that has nothing but IUnknown.
class PlainObject final : public ComObject<IUnknown> {};

// One call of a setter, as the filter stand-in saw it.
struct SetterCall {
    std::string name;
    std::uint32_t value = 0;

    friend bool operator==(const SetterCall&, const SetterCall&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const SetterCall& call) {
    return out << call.name << "(" << call.value << ")";
}

class FakeUdpMulticast final : public ComObject<IUdpMulticast> {
public:
    // What the getters report; a failure makes that getter fail without touching its output.
    std::uint32_t group = 0;       // network byte order
    std::uint32_t nicAddress = 0;  // network byte order
    std::uint16_t port = 0;
    HRESULT groupResult = S_OK;
    HRESULT nicResult = S_OK;
    HRESULT portResult = S_OK;

    std::vector<SetterCall> setters;
    int getterCalls = 0;

    std::uint32_t References() {
        AddRef();
        return Release();
    }

    HRESULT GetMulticastIp(std::uint32_t* address) override {
        ++getterCalls;
        if (FAILED(groupResult))
            return groupResult;
        *address = group;
        return S_OK;
    }
    HRESULT SetMulticastIp(std::uint32_t address) override {
        setters.push_back({"SetMulticastIp", address});
        return S_OK;
    }
    HRESULT GetNicIp(std::uint32_t* address) override {
        ++getterCalls;
        if (FAILED(nicResult))
            return nicResult;
        *address = nicAddress;
        return S_OK;
    }
    HRESULT SetNicIp(std::uint32_t address) override {
        setters.push_back({"SetNicIp", address});
        return S_OK;
    }
    HRESULT GetPort(std::uint16_t* value) override {
        ++getterCalls;
        if (FAILED(portResult))
            return portResult;
        *value = port;
        return S_OK;
    }
    HRESULT SetPort(std::uint16_t value) override {
        setters.push_back({"SetPort", value});
        return S_OK;
    }

    // The rest is not the page's business.
    HRESULT SetNicIndex(std::uint32_t) override { return Unused(); }
    HRESULT GetAudioPid(std::uint16_t*) override { return Unused(); }
    HRESULT SetAudioPid(std::uint16_t) override { return Unused(); }
    HRESULT GetVideoPid(std::uint16_t*) override { return Unused(); }
    HRESULT SetVideoPid(std::uint16_t) override { return Unused(); }
    HRESULT GetSubtitlePid(std::uint16_t*) override { return Unused(); }
    HRESULT SetSubtitlePid(std::uint16_t) override { return Unused(); }
    HRESULT SetAuxFile(const char*) override { return Unused(); }
    HRESULT SetSourceFile(const char*) override { return Unused(); }
    HRESULT SelectStreams(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t) override {
        return Unused();
    }
    HRESULT EnableOutputs(std::uint8_t) override { return Unused(); }
    HRESULT GetStreamSummary(int, int, StreamSummary*) override { return Unused(); }
    HRESULT GetProgramCount(int*) override { return Unused(); }
    HRESULT GetStreamCount(int, int*) override { return Unused(); }
    HRESULT GetSubtitlingEntry(int, int, int, SubtitlingEntry*) override { return Unused(); }
    HRESULT GetTeletextEntry(int, int, int, TeletextEntry*) override { return Unused(); }
    HRESULT GetVideoInfo(int, int, VideoInfo*) override { return Unused(); }
    HRESULT GetAudioInfo(int, int, AudioInfo*) override { return Unused(); }
    HRESULT GetProgram(int, std::uint16_t*, std::uint16_t*) override { return Unused(); }
    HRESULT GetStreamPid(int, int, std::uint16_t*, std::uint32_t*) override { return Unused(); }
    HRESULT SetScanMode(std::uint8_t) override { return Unused(); }
    HRESULT GetServiceCount(int*) override { return Unused(); }
    HRESULT GetService(int, char*, char*, std::uint16_t*) override { return Unused(); }
    HRESULT GetSubtitleFrame(std::uint8_t*) override { return Unused(); }
    HRESULT SetTimestampMode(int) override { return Unused(); }

    int unusedCalls = 0;

private:
    HRESULT Unused() {
        ++unusedCalls;
        return E_NOTIMPL;
    }
};

// The host's frame window: an empty dialog that pages are activated into.
inline std::unique_ptr<Dialog> MakeFrame() {
    static constexpr DialogTemplate kFrame{0,        "Frame", 8, "Ms Shell Dlg 2", {0, 0, 300, 260},
                                           WS_CHILD, {}};
    return Dialog::Create(kFrame, nullptr, nullptr);
}

inline constexpr RECT kPageRect{10, 20, 367, 360};

}  // namespace velvica::testing
