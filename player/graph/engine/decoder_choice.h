#pragma once
// Which filter the graph puts behind a pin: the decoder for a compressed media subtype, and
// the renderer a major type ends in when the caller names none.

#include <optional>

#include "platform/com/guid.h"

namespace velvica::player::graph {

struct FilterChoice {
    CLSID clsid;
    // The name the filter gets in the graph.
    const char* name;
};

// MPEG-1/2 video, H.264 and AVC1 -> the video decoder; MPEG-1 audio (and its payload form),
// MPEG-2 audio and AC-3 -> the audio decoder; AAC in LATM -> the AAC decoder. Nothing for
// other subtypes: decoded pictures and sound, subtitle pictures and unknown types go to the
// renderer as they are.
std::optional<FilterChoice> DecoderForSubtype(const GUID& subtype);

// Audio -> the audio renderer, video -> the video renderer; nothing for other major types.
std::optional<FilterChoice> DefaultRendererFor(const GUID& majortype);

}  // namespace velvica::player::graph
