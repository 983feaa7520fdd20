/*
 * Wraps the life of one source filter: the constructor creates it and asks it for two further
 * interfaces, Start configures and runs it, and Counters and Tables copy its state into plain
 * structs. Ready has to succeed before the other methods are called, since they use the interface
 * pointers without a check. Tables walks programs, then streams, then subtitle and teletext
 * entries by index, and merges the answers of several calls into one record per stream.
 */
#include "tools/kestrane_probe/filter_session.h"

#include <cstdio>
#include <cstring>

#include "platform/com/activation.h"

namespace velvica::probe {

FilterSession::FilterSession() {
    // A constructor cannot return a result, so created_ keeps that of the last step tried. Each
    // step runs only if the one before succeeded, which leaves the first failure in place for
    // Ready to report.
    created_ = CoCreateInstance(CLSID_Kestrane, nullptr, CLSCTX_INPROC_SERVER, &filter_);
    if (FAILED(created_))
        return;
    created_ = filter_.As(&control_);
    if (SUCCEEDED(created_))
        created_ = filter_.As(&diagnostics_);
}

FilterSession::~FilterSession() {
    // The two secondary interfaces go first, so that releasing filter_ drops the session's last
    // hold on the object.
    control_ = nullptr;
    diagnostics_ = nullptr;
    filter_ = nullptr;  // the last reference: the filter stops and frees its pipeline
}

bool FilterSession::Ready(std::string& error) const {
    if (SUCCEEDED(created_) && filter_ && control_ && diagnostics_)
        return true;
    error = "cannot create the source filter (" + ResultText(created_) +
            "); libkestrane.so and velvica.manifest belong beside the program";
    return false;
}

HRESULT FilterSession::Start(const ProbeSource& source, std::uint32_t nic, bool scanOnly) {
    if (source.kind == ProbeSource::Kind::kFile) {
        // A file that the filter refuses ends the start here, and Run is not called.
        const HRESULT hr = control_->SetSourceFile(source.file.c_str());
        if (FAILED(hr))
            return hr;
    } else {
        control_->SetMulticastIp(source.group);
        control_->SetPort(source.port);
        control_->SetNicIp(nic);
    }
    // The source and the scan mode are both set before Run, so the filter has its whole
    // configuration when it starts.
    if (scanOnly)
        control_->SetScanMode(2);
    return filter_->Run(0);
}

KestraneCounters FilterSession::Counters() const {
    KestraneCounters counters;
    diagnostics_->GetCounters(&counters);
    return counters;
}

// Counts start at 0 and are filled by the filter, so a count that is left untouched gives an empty
// list. The index p names a program, s a stream within it and e an entry within that stream; the
// same p and s must go to every call that fills one record.
ProbeTables FilterSession::Tables() const {
    ProbeTables tables;
    int programs = 0;
    control_->GetProgramCount(&programs);
    for (int p = 0; p < programs; ++p) {
        demux::ProgramInfo program;
        std::uint16_t pmtPid = 0;
        control_->GetProgram(p, &program.program_number, &pmtPid);
        int streams = 0;
        control_->GetStreamCount(p, &streams);
        for (int s = 0; s < streams; ++s) {
            demux::StreamInfo stream;
            StreamSummary summary;
            // The interface delivers the type as 32 bits while the record holds 16, hence the
            // separate variable and the cast below.
            std::uint32_t type = 0;
            control_->GetStreamPid(p, s, &stream.pid, &type);
            control_->GetStreamSummary(p, s, &summary);
            stream.stream_type = static_cast<std::uint16_t>(type);
            stream.selectable = summary.selectable != 0;
            stream.language = summary.language;
            KestraneStreamDetails details;
            diagnostics_->GetStreamDetails(p, s, &details);
            stream.declared_type = details.declared_type;
            stream.pcr_pid = details.pcr_pid;
            stream.probed = details.probed != 0;
            stream.sync_seen = details.sync_seen != 0;
            VideoInfo video;
            control_->GetVideoInfo(p, s, &video);
            stream.width = video.width;
            stream.height = video.height;
            stream.aspect_x = video.aspect_x;
            stream.aspect_y = video.aspect_y;
            stream.afd = video.afd;
            stream.field_duration_num = video.field_duration_num;
            stream.field_duration_den = video.field_duration_den;
            stream.profile = video.profile;
            stream.level = video.level;
            stream.bit_rate = video.bitrate;
            stream.scan_type = video.scan_type;
            AudioInfo audio;
            control_->GetAudioInfo(p, s, &audio);
            stream.channels = audio.channels;
            stream.layer = audio.layer;
            stream.version = audio.version;
            stream.sample_rate = audio.sample_rate;
            stream.audio_bit_rate = audio.bitrate;
            for (int e = 0; e < summary.subtitling_count; ++e) {
                SubtitlingEntry entry;
                // Entries that do not return S_OK are left out, so the list can be shorter than
                // the count in the summary.
                if (control_->GetSubtitlingEntry(p, s, e, &entry) == S_OK)
                    stream.subtitling.push_back(entry);
            }
            for (int e = 0; e < summary.teletext_count; ++e) {
                TeletextEntry entry;
                if (control_->GetTeletextEntry(p, s, e, &entry) == S_OK)
                    stream.teletext.push_back(entry);
            }
            program.streams.push_back(std::move(stream));
        }
        tables.programs.push_back(std::move(program));
        // Pushed in step with programs, so pmt_pids[p] belongs to programs[p]; ProbeReportJson
        // pairs them by this index.
        tables.pmt_pids.push_back(pmtPid);
    }
    int services = 0;
    control_->GetServiceCount(&services);
    for (int i = 0; i < services; ++i) {
        demux::ServiceInfo service;
        // The names are written straight into the buffers of the record, and a service that cannot
        // be read is skipped.
        if (control_->GetService(i, service.provider_name.data(), service.service_name.data(),
                                 &service.service_id) == S_OK)
            tables.services.push_back(service);
    }
    tables.found_all = Counters().tables_found_all != 0;
    return tables;
}

// Eight digits, the prefix and the terminator take 11 of the 16 characters. The cast gives %X the
// unsigned value it expects, so a negative result prints as its bit pattern and S_OK as
// 0x00000000.
std::string ResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace velvica::probe
