#pragma once
// The parsing thread: takes every chunk the receiver hands over, as a copy, so that the
// receiver's slot is free again at once.
//
// Play mode: until the demultiplexer's tables are complete, every chunk is scanned
// (ScanBuffer) and also queued for the demuxing thread, which thus later sees the stream
// from its first byte. A stream the demultiplexer rejects ends the thread. Then the playing
// phase: graph event 800000 (and 800080 when a service is known), and from here on the
// chunks only move to the demux chunk queue. The demuxing thread is first woken once more
// than three chunks wait (or the whole file was taken), then after every pass. The file
// source is braked: the thread waits for the throttle, and leaves the receiver's chunks where
// they are while more than 15 chunks wait for the demuxing thread.
//
// Scan-only mode: every chunk is scanned and dropped; events 800002 at the start, 800018
// after the first chunk, 800000 and 800080 once the tables and the SDT are complete.
//
// The thread ends when the parse stop event is set, and sets parse finished then.

#include "filter/input/pipeline_context.h"

namespace velvica {

void RunParsingThread(PipelineContext& context);

}  // namespace velvica
