#pragma once
// The graph events the source filter posts to its graph (IMediaEventSink::Notify), with
// their two parameters. The player receives them through its graph; the codes are part of
// the filter's contract with its hosts.

#include <cstdint>

namespace velvica {

// (0, 0): program tables complete. Play mode: the playing phase begins. Scan-only mode: the
// first time the tables are complete.
inline constexpr std::int32_t kEventTablesComplete = 800000;
// (new continuity counter, previous counter): a continuity break on an enabled output's PID.
inline constexpr std::int32_t kEventContinuityBreak = 800001;
// (0, 0): scan-only mode started.
inline constexpr std::int32_t kEventScanOnlyStarted = 800002;
// (0, 0): the audio pin delivered its first sample.
inline constexpr std::int32_t kEventFirstAudioSample = 800016;
// (0, 0): the video pin delivered its first sample.
inline constexpr std::int32_t kEventFirstVideoSample = 800017;
// (0, 0): the first chunk was scanned (scan-only mode).
inline constexpr std::int32_t kEventFirstChunkScanned = 800018;
// (audio start offset in 0.1 ms, 0): the first audio sample's distance from the first video
// PTS.
inline constexpr std::int32_t kEventAudioStartOffset = 800032;
// (aspect_x, aspect_y): the picture aspect ratio changed.
inline constexpr std::int32_t kEventAspectChanged = 800048;
// (width, height): the picture size changed.
inline constexpr std::int32_t kEventSizeChanged = 800049;
// (afd, 0): the active format description changed to a value above 1.
inline constexpr std::int32_t kEventAfdChanged = 800050;
// (0, 0): a service description is available.
inline constexpr std::int32_t kEventServiceFound = 800080;

}  // namespace velvica
