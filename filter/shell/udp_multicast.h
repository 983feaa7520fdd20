#pragma once
// IUdpMulticast: the contract between the source filter (CPushSourceUdp in libkestrane.so)
// and its hosts, the player and the property page. Through it a host sets the multicast
// group, port and network interface (or a source file), reads the program and stream tables
// the filter found, chooses the streams to deliver and fetches decoded DVB subtitle pictures.
// The filter answers through graph events (filter/input/graph_events.h).
//
// The interface is binary: the methods keep this slot order (0 to 2 are IUnknown's). Records
// are filled into memory the caller provides; the filter only copies into it. Every method
// returns S_OK unless noted; a null out-argument gives E_POINTER, and a program, stream,
// entry or service index outside the tables the filter found gives E_INVALIDARG, leaving the
// record untouched.
//
// A player calls SetMulticastIp, SetPort, SetNicIp, then IMediaFilter::Run(0) on the filter
// to start reception and the scan; after graph event 800000 it reads the tables, calls
// SelectStreams and EnableOutputs, and runs the graph.

#include <cstddef>
#include <cstdint>

#include "filter/demux/control_records.h"
#include "filter/demux/stream_info.h"
#include "filter/input/graph_events.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {

// The filter class, and its property page.
inline constexpr CLSID CLSID_Kestrane = MakeGuid("{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}");
inline constexpr CLSID CLSID_KestraneProperties =
    MakeGuid("{8E4B40BD-5ECC-467F-8B71-808338F75A15}");

using demux::AudioInfo;
using demux::ServiceInfo;
using demux::StreamSummary;
using demux::SubtitlingEntry;
using demux::TeletextEntry;
using demux::VideoInfo;

// The bytes of one decoded subtitle picture: 768 x 576 pixels of blue, green, red, alpha.
inline constexpr std::size_t kSubtitleFrameBytes = 768 * 576 * 4;

// GetSubtitleFrame's answers.
inline constexpr HRESULT kSubtitleFrameCurrent = 1;  // the picture already taken still holds
inline constexpr HRESULT kSubtitleFrameNew = 2;      // a new picture was copied
inline constexpr HRESULT kSubtitleFrameNone = 3;     // nothing to show

class IUdpMulticast : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{C7953E93-2C62-428D-A2F0-4F73F07994DC}");

    // Slot 3. The group address (network byte order).
    virtual HRESULT GetMulticastIp(std::uint32_t* address) = 0;
    // Slot 4. Sets the group address (network byte order).
    virtual HRESULT SetMulticastIp(std::uint32_t address) = 0;
    // Slot 5. The interface address (network byte order).
    virtual HRESULT GetNicIp(std::uint32_t* address) = 0;
    // Slot 6. Sets the interface address (network byte order; 0 = any).
    virtual HRESULT SetNicIp(std::uint32_t address) = 0;
    // Slot 7. Sets the interface index (0xFFFFFFFF = none: join by the address).
    virtual HRESULT SetNicIndex(std::uint32_t index) = 0;
    // Slot 8. The port (host byte order).
    virtual HRESULT GetPort(std::uint16_t* port) = 0;
    // Slot 9. Sets the port (host byte order).
    virtual HRESULT SetPort(std::uint16_t port) = 0;
    // Slot 10. The selected audio PID.
    virtual HRESULT GetAudioPid(std::uint16_t* pid) = 0;
    // Slot 11. Changes nothing: streams are chosen with SelectStreams.
    virtual HRESULT SetAudioPid(std::uint16_t pid) = 0;
    // Slot 12. The selected video PID.
    virtual HRESULT GetVideoPid(std::uint16_t* pid) = 0;
    // Slot 13. Changes nothing: streams are chosen with SelectStreams.
    virtual HRESULT SetVideoPid(std::uint16_t pid) = 0;
    // Slot 14. The selected subtitle PID.
    virtual HRESULT GetSubtitlePid(std::uint16_t* pid) = 0;
    // Slot 15. Selects the subtitle stream of this PID (0 when no stream has it).
    virtual HRESULT SetSubtitlePid(std::uint16_t pid) = 0;
    // Slot 16. Stores a path of at most 260 bytes (not used by the filter). A longer path is
    // refused with HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) and changes nothing.
    virtual HRESULT SetAuxFile(const char* path) = 0;
    // Slot 17. Makes the filter read this transport-stream file instead of the network; the
    // path is taken by the first Run. E_FAIL for an empty path and the refusal of SetAuxFile
    // for a longer one; the source becomes the file in every case.
    virtual HRESULT SetSourceFile(const char* path) = 0;
    // Slot 18. Selects the video, audio and subtitle streams by PID (a PID no stream has
    // leaves that output's earlier choice). Bit 0 of `options` asks for DVB subtitle
    // decoding in the filter.
    virtual HRESULT SelectStreams(std::uint16_t videoPid, std::uint16_t audioPid,
                                  std::uint16_t subtitlePid, std::uint8_t options) = 0;
    // Slot 19. Enables outputs: 2 = all three; otherwise 4 video, 8 audio, 16 subtitles.
    // Outputs stay enabled. Starts the demultiplexing of the selected streams.
    virtual HRESULT EnableOutputs(std::uint8_t mask) = 0;
    // Slot 20. The summary of one stream of one program.
    virtual HRESULT GetStreamSummary(int program, int stream, StreamSummary* summary) = 0;
    // Slot 21. The number of programs found.
    virtual HRESULT GetProgramCount(int* count) = 0;
    // Slot 22. The number of streams of a program.
    virtual HRESULT GetStreamCount(int program, int* count) = 0;
    // Slot 23. One DVB subtitling entry of a stream.
    virtual HRESULT GetSubtitlingEntry(int program, int stream, int entry,
                                       SubtitlingEntry* record) = 0;
    // Slot 24. One teletext entry of a stream.
    virtual HRESULT GetTeletextEntry(int program, int stream, int entry, TeletextEntry* record) = 0;
    // Slot 25. The video facts of a stream.
    virtual HRESULT GetVideoInfo(int program, int stream, VideoInfo* info) = 0;
    // Slot 26. The audio facts of a stream.
    virtual HRESULT GetAudioInfo(int program, int stream, AudioInfo* info) = 0;
    // Slot 27. A program's number and its PMT PID (0 when the PAT names none).
    virtual HRESULT GetProgram(int program, std::uint16_t* programNumber,
                               std::uint16_t* pmtPid) = 0;
    // Slot 28. A stream's PID and stream type.
    virtual HRESULT GetStreamPid(int program, int stream, std::uint16_t* pid,
                                 std::uint32_t* streamType) = 0;
    // Slot 29. 2 makes the filter only scan (before the first Run); other values change
    // nothing.
    virtual HRESULT SetScanMode(std::uint8_t mode) = 0;
    // Slot 30. The number of services found in the SDT.
    virtual HRESULT GetServiceCount(int* count) = 0;
    // Slot 31. A service's provider and service names (100 bytes each, copied as they are)
    // and its id.
    virtual HRESULT GetService(int index, char* providerName, char* serviceName,
                               std::uint16_t* serviceId) = 0;
    // Slot 32. Copies a new subtitle picture (kSubtitleFrameBytes) into `buffer`; returns
    // kSubtitleFrameNew, kSubtitleFrameCurrent or kSubtitleFrameNone instead of an HRESULT.
    virtual HRESULT GetSubtitleFrame(std::uint8_t* buffer) = 0;
    // Slot 33. How the video pin stamps samples: 0 frame durations, otherwise PTS (default).
    virtual HRESULT SetTimestampMode(int mode) = 0;

protected:
    ~IUdpMulticast() = default;
};

inline constexpr IID IID_IUdpMulticast = IUdpMulticast::kIid;

}  // namespace velvica
