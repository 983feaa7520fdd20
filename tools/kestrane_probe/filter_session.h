#pragma once

// FilterSession: the source filter as kestrane-probe drives it: created by class identifier
// through the component layer (libkestrane.so found through the manifest beside the
// program, as the player finds it), given a source, run, and read through its interfaces.
// Released (which stops it) with the session.

#include <cstdint>
#include <string>

#include "filter/shell/kestrane_diagnostics.h"
#include "filter/shell/udp_multicast.h"
#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"
#include "tools/kestrane_probe/probe_source.h"
#include "tools/kestrane_probe/probe_tables.h"

namespace velvica::probe {

class FilterSession {
public:
    FilterSession();
    ~FilterSession();
    FilterSession(const FilterSession&) = delete;
    FilterSession& operator=(const FilterSession&) = delete;

    // False, with the reason, when the filter could not be created.
    bool Ready(std::string& error) const;

    // Configures the source (`nic`: the interface address, network byte order) and runs the
    // filter, in scan-only mode when `scanOnly`. The filter's Run result.
    HRESULT Start(const ProbeSource& source, std::uint32_t nic, bool scanOnly);

    KestraneCounters Counters() const;
    // The tables found so far.
    ProbeTables Tables() const;

    IBaseFilter& Filter() const { return *filter_.Get(); }
    IUdpMulticast& Control() const { return *control_.Get(); }
    IKestraneDiagnostics& Diagnostics() const { return *diagnostics_.Get(); }

private:
    HRESULT created_ = E_FAIL;
    ComPtr<IBaseFilter> filter_;
    ComPtr<IUdpMulticast> control_;
    ComPtr<IKestraneDiagnostics> diagnostics_;
};

// "0x%08X" of a result.
std::string ResultText(HRESULT hr);

}  // namespace velvica::probe
