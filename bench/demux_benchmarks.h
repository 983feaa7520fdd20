// Registration of the demultiplexer benchmarks, one family per file, for one fixture stream.
#pragma once

#include <string>

namespace velvica::bench {

// ScanBuffer over the stream in play mode (file source, until the tables are complete) and in
// scan-only mode (the whole stream).
void RegisterScanBenchmarks(const std::string& fixture);

// libavformat's mpegts demuxer reading every packet of the same bytes from memory: the peer
// the ScanBuffer figures are compared with.
void RegisterLibavPeerBenchmarks(const std::string& fixture);

// AnalyzeMpegVideo and AnalyzeAvcVideo over the reassembled PES payloads of each video stream.
void RegisterAnalyzeBenchmarks(const std::string& fixture);

// libavcodec's parsers (mpegvideo, h264) splitting the same reassembled PES payloads into
// frames: the peer the analyser figures are compared with.
void RegisterParserPeerBenchmarks(const std::string& fixture);

}  // namespace velvica::bench
