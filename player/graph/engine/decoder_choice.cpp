// The decoder for each compressed subtype and the default renderer for each major type.

#include "player/graph/engine/decoder_choice.h"

#include <array>
#include <utility>

#include "platform/media/media_guids.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

namespace {

// Answers two lookups from fixed data: a compressed subtype is matched against a table of GUIDs,
// and a major type is compared with audio and video. In both, no match is an empty optional, not
// an error.
constexpr FilterChoice kVideoDecoder{CLSID_VideoDecoder, "Video Decoder"};
constexpr FilterChoice kAudioDecoder{CLSID_AudioDecoder, "Audio Decoder"};
constexpr FilterChoice kAacDecoder{CLSID_AacDecoder, "AAC Decoder"};

constexpr std::array<std::pair<GUID, FilterChoice>, 9> kDecoders{{
    {MEDIASUBTYPE_MPEG2_VIDEO, kVideoDecoder},
    {MEDIASUBTYPE_MPEG1Video, kVideoDecoder},
    {MEDIASUBTYPE_H264, kVideoDecoder},
    {MEDIASUBTYPE_AVC1, kVideoDecoder},
    {MEDIASUBTYPE_MPEG1Audio, kAudioDecoder},
    {MEDIASUBTYPE_MPEG1AudioPayload, kAudioDecoder},
    {MEDIASUBTYPE_MPEG2_AUDIO, kAudioDecoder},
    {MEDIASUBTYPE_DOLBY_AC3, kAudioDecoder},
    {MEDIASUBTYPE_LATM_AAC, kAacDecoder},
}};

}  // namespace

std::optional<FilterChoice> DecoderForSubtype(const GUID& subtype) {
    for (const auto& [key, choice] : kDecoders) {
        if (key == subtype)
            return choice;
    }
    return std::nullopt;
}

std::optional<FilterChoice> DefaultRendererFor(const GUID& majortype) {
    if (majortype == MEDIATYPE_Audio)
        return FilterChoice{CLSID_AudioRenderer, "Audio Renderer"};
    if (majortype == MEDIATYPE_Video)
        return FilterChoice{CLSID_VideoMixingRenderer9, "Video Renderer"};
    return std::nullopt;
}

}  // namespace velvica::player::graph
