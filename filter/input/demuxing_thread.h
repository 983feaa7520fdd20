#pragma once
// The demuxing thread (play mode only): waits at the start gate until EnableOutputs (or Stop)
// opens it, fixes the output stream types from the selection, then takes the chunks of the
// demux chunk queue whenever data ready is set and routes their packets (CPesRouter). It
// ends after the pass that follows the demux stop event, in which the chunks still queued
// are routed.

#include "filter/input/pipeline_context.h"

namespace velvica {

void RunDemuxingThread(PipelineContext& context);

}  // namespace velvica
