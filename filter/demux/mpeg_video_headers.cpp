#include "filter/demux/mpeg_video_headers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velvica::demux {
namespace {

constexpr std::uint8_t kPictureStart = 0x00;
constexpr std::uint8_t kUserDataStart = 0xB2;
constexpr std::uint8_t kSequenceHeaderStart = 0xB3;
constexpr std::uint8_t kExtensionStart = 0xB5;
constexpr std::uint8_t kGroupStart = 0xB8;

constexpr std::uint8_t kSequenceExtensionId = 1;
constexpr std::uint8_t kPictureCodingExtensionId = 8;

// Fixed part of the sequence header, start code included.
constexpr std::size_t kSequenceHeaderSize = 12;
// The sequence extension is looked for up to this offset from the sequence header's start code.
constexpr std::size_t kSequenceExtensionReach = 140;
// Bytes of the sequence extension that are read (start code included).
constexpr std::size_t kSequenceExtensionSize = 10;
// The picture coding extension is looked for within 12 bytes from 7 bytes after the picture
// start code; of it, 9 bytes are read (start code included).
constexpr std::size_t kPictureExtensionFrom = 7;
constexpr std::size_t kPictureExtensionWindow = 12;
constexpr std::size_t kPictureExtensionSize = 9;
// A picture met before the sequence header is saved when its extension follows within 20 bytes.
constexpr std::size_t kSaveWindow = 20;
// "DTG1" user data: start code, identifier, flag byte, AFD byte.
constexpr std::size_t kAfdUserDataStep = 10;

struct FieldDuration {
    std::int64_t num;
    std::int64_t den;
};

// Duration of one field in 100 ns units, by frame_rate_code.
constexpr std::array<FieldDuration, 9> kFieldDurations = {{
    {200000, 1},
    {625625, 3},
    {625000, 3},
    {200000, 1},
    {500500, 3},
    {500000, 3},
    {100000, 1},
    {250250, 3},
    {250000, 3},
}};

struct AspectRatio {
    std::int32_t x;
    std::int32_t y;
};
constexpr std::array<AspectRatio, 5> kAspectRatios = {
    {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}}};

enum class Mode { kProbe, kPlay };

// Bytes [data, data + size) as seen by one reader call.
struct Range {
    const std::uint8_t* data;
    std::size_t size;

    bool HasStartCode(std::size_t pos, std::uint8_t code) const {
        return pos + 4 <= size && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1 &&
               data[pos + 3] == code;
    }
    // First position in [from, last] (and inside the range) holding 00 00 01 code.
    std::size_t FindStartCode(std::size_t from, std::size_t last, std::uint8_t code) const {
        for (std::size_t pos = from; pos <= last && pos + 4 <= size; ++pos) {
            if (HasStartCode(pos, code))
                return pos;
        }
        return kNotFound;
    }
    bool HasDtg1(std::size_t user_data) const {
        return user_data + 8 <= size && std::memcmp(data + user_data + 4, "DTG1", 4) == 0;
    }
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
};

// Where a probe-mode reader writes: the stream's record and its slot.
struct ProbeTarget {
    StreamInfo& stream;
    VideoProbeSlot& slot;
};

// Where a play-mode reader writes.
struct PlayTarget {
    VideoPlayState& play;
    const VideoProbeSlot* slot;
    MpegVideoPesInfo& info;
};

// ReadAfd on the byte after "DTG1": bit 6 is active_format_flag; when set the AFD is the low
// four bits of the next byte, else 0. Returns false when the bytes are cut off.
bool ReadAfd(const Range& range, std::size_t pos, std::uint8_t& afd) {
    if (pos >= range.size)
        return false;
    if ((range.data[pos] & 0x40) == 0) {
        afd = 0;
        return true;
    }
    if (pos + 1 >= range.size)
        return false;
    afd = range.data[pos + 1] & 0x0F;
    return true;
}

struct PictureResult {
    HRESULT hr;
    std::size_t consumed;
};

// The field count of a picture from its coding extension bytes.
std::uint8_t CountFields(bool progressive_sequence, std::uint8_t picture_structure,
                         bool top_field_first, bool repeat_first_field, bool progressive_frame) {
    if (picture_structure != 3)
        return 1;  // a field picture
    if (progressive_sequence) {
        if (!repeat_first_field)
            return 2;
        return top_field_first ? 6 : 4;
    }
    return progressive_frame && repeat_first_field ? 3 : 2;
}

// ParsePictureExtension at the picture start code at pos. In play mode `key` is set for an I
// picture; in probe mode the slot and the stream's scan type are filled once.
PictureResult ParsePictureExtension(const Range& range, std::size_t pos, Mode mode,
                                    ProbeTarget* probe, PlayTarget* play, bool* key) {
    if (pos + 6 > range.size)
        return {E_FAIL, range.size - pos};  // cut off
    const std::uint8_t picture_coding_type = (range.data[pos + 5] >> 3) & 0x07;
    // An I picture is a key picture whether or not a coding extension follows (MPEG-1).
    if (mode == Mode::kPlay && picture_coding_type == 1)
        *key = true;
    const std::size_t ext = range.FindStartCode(
        pos + kPictureExtensionFrom, pos + kPictureExtensionFrom + kPictureExtensionWindow - 1,
        kExtensionStart);
    if (ext == Range::kNotFound)
        return {E_FAIL, kPictureExtensionFrom};
    const std::size_t consumed = ext - pos + 8;
    if (ext + kPictureExtensionSize > range.size)
        return {E_FAIL, range.size - pos};  // cut off
    if ((range.data[ext + 4] >> 4) != kPictureCodingExtensionId)
        return {S_OK, consumed};

    const auto picture_structure = static_cast<std::uint8_t>(range.data[ext + 6] & 0x03);
    const bool top_field_first = (range.data[ext + 7] & 0x80) != 0;
    const bool repeat_first_field = (range.data[ext + 7] & 0x02) != 0;
    const bool progressive_frame = (range.data[ext + 8] & 0x80) != 0;

    if (mode == Mode::kPlay) {
        VideoPlayState& state = play->play;
        if (!state.progressive_sequence_known && play->slot != nullptr &&
            play->slot->progressive_sequence_recorded) {
            state.progressive_sequence = play->slot->progressive_sequence;
            state.progressive_sequence_known = true;
        }
        state.picture_fields = CountFields(state.progressive_sequence, picture_structure,
                                           top_field_first, repeat_first_field, progressive_frame);
        return {S_OK, consumed};
    }

    VideoProbeSlot& slot = probe->slot;
    if (!slot.picture_fields_recorded) {
        slot.picture_fields = CountFields(slot.progressive_sequence, picture_structure,
                                          top_field_first, repeat_first_field, progressive_frame);
        slot.picture_fields_recorded = true;
        probe->stream.scan_type = progressive_frame ? 1 : (top_field_first ? 2 : 3);
    }
    return {S_OK, consumed};
}

// ParseSequenceHeader at the sequence header start code at pos. Returns the bytes consumed.
std::size_t ParseSequenceHeader(const Range& range, std::size_t pos, Mode mode, ProbeTarget* probe,
                                PlayTarget* play) {
    if (pos + kSequenceHeaderSize > range.size)
        return range.size - pos;  // cut off
    const std::uint8_t* h = range.data + pos;
    std::int32_t width = h[4] * 16 + (h[5] >> 4);
    std::int32_t height = (h[5] & 0x0F) * 256 + h[6];
    const std::uint8_t aspect_code = h[7] >> 4;
    const std::uint8_t frame_rate_code = h[7] & 0x0F;
    const std::int64_t bit_rate_value = (h[8] << 10) | (h[9] << 2) | (h[10] >> 6);

    const AspectRatio aspect =
        aspect_code < kAspectRatios.size() ? kAspectRatios[aspect_code] : AspectRatio{1, 1};
    FieldDuration duration = frame_rate_code < kFieldDurations.size()
                                 ? kFieldDurations[frame_rate_code]
                                 : FieldDuration{0, 1};

    std::int32_t profile = 0;
    std::int32_t level = 0;
    bool progressive_sequence = false;
    std::int64_t bit_rate = bit_rate_value;

    const std::size_t ext = range.FindStartCode(pos + kSequenceHeaderSize,
                                                pos + kSequenceExtensionReach, kExtensionStart);
    if (ext != Range::kNotFound) {
        if (ext + kSequenceExtensionSize > range.size)
            return range.size - pos;  // cut off
        const std::uint8_t* e = range.data + ext;
        if ((e[4] >> 4) == kSequenceExtensionId) {
            profile = e[4] & 0x07;
            level = e[5] >> 4;
            progressive_sequence = (e[5] & 0x08) != 0;
            const std::int32_t horizontal_ext = ((e[5] & 0x01) << 1) | (e[6] >> 7);
            const std::int32_t vertical_ext = (e[6] >> 5) & 0x03;
            const std::int64_t bit_rate_ext = ((e[6] & 0x1F) << 7) | (e[7] >> 1);
            const bool marker = (e[7] & 0x01) != 0;
            const std::int64_t rate_n = (e[9] >> 5) & 0x03;
            const std::int64_t rate_d = e[9] & 0x1F;
            if (rate_n != 0) {
                duration.num *= rate_d + 1;
                duration.den *= rate_n + 1;
            }
            if (marker) {
                width += horizontal_ext * 4096;
                height += vertical_ext * 4096;
                bit_rate = ((bit_rate_ext << 18) + bit_rate_value) * 4 / 10;
            }
        }
    }
    // Without an extension the fixed header's end stands in for the extension position.
    const std::size_t anchor = ext != Range::kNotFound ? ext : pos + kSequenceHeaderSize;

    if (mode == Mode::kPlay) {
        MpegVideoPesInfo& info = play->info;
        info.aspect_x = aspect.x;
        info.aspect_y = aspect.y;
        info.width = width;
        info.height = height;
        play->play.progressive_sequence = progressive_sequence;
        play->play.progressive_sequence_known = true;
        // A GOP header belongs to this sequence header when it comes before the next picture.
        const std::size_t from = ext != Range::kNotFound ? ext + 10 : anchor;
        for (std::size_t at = from; at + 4 <= range.size; ++at) {
            if (range.HasStartCode(at, kGroupStart)) {
                info.key = true;
                return at + 3 - pos;
            }
            if (range.HasStartCode(at, kPictureStart))
                return at - pos;
        }
        return range.size - pos;
    }

    StreamInfo& stream = probe->stream;
    VideoProbeSlot& slot = probe->slot;
    if (!stream.probed) {
        stream.width = width;
        stream.height = height;
        stream.aspect_x = aspect.x;
        stream.aspect_y = aspect.y;
        stream.field_duration_num = duration.num;
        stream.field_duration_den = duration.den;
        stream.bit_rate = static_cast<std::int32_t>(bit_rate);
        stream.profile = profile;
        stream.level = level;
        stream.scan_type = 0;
        slot.progressive_sequence = progressive_sequence;
        slot.progressive_sequence_recorded = true;
        if (slot.picture_saved) {
            const Range saved{slot.saved_picture.data(), slot.saved_picture_length};
            ParsePictureExtension(saved, 0, Mode::kProbe, probe, nullptr, nullptr);
        }
        stream.probed = true;
    }
    const std::size_t consumed = ext != Range::kNotFound ? ext - pos + 13 : kSequenceHeaderSize;
    return std::min(consumed, range.size - pos);
}

}  // namespace

HRESULT SearchMpegVideo(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream,
                        VideoProbeSlot& slot) {
    HRESULT result = E_FAIL;
    if (begin == nullptr || end <= begin)
        return result;
    const Range range{begin, static_cast<std::size_t>(end - begin)};
    ProbeTarget probe{stream, slot};
    std::size_t pos = 0;
    while (pos + 4 <= range.size) {
        if (range.data[pos] != 0 || range.data[pos + 1] != 0 || range.data[pos + 2] != 1) {
            ++pos;
            continue;
        }
        const std::uint8_t code = range.data[pos + 3];
        if (code == kSequenceHeaderStart) {
            pos += std::max<std::size_t>(
                1, ParseSequenceHeader(range, pos, Mode::kProbe, &probe, nullptr));
        } else if (code == kPictureStart && stream.probed) {
            const PictureResult picture =
                ParsePictureExtension(range, pos, Mode::kProbe, &probe, nullptr, nullptr);
            result = picture.hr;
            pos += std::max<std::size_t>(1, picture.consumed);
        } else if (code == kPictureStart && !slot.picture_saved &&
                   range.FindStartCode(pos + 4, pos + 4 + kSaveWindow - 1, kExtensionStart) !=
                       Range::kNotFound) {
            const std::size_t length =
                std::min(VideoProbeSlot::kSavedPictureSize, range.size - pos);
            std::memcpy(slot.saved_picture.data(), range.data + pos, length);
            slot.saved_picture_length = length;
            slot.picture_saved = true;
            pos += length;
        } else if (code == kUserDataStart && range.HasDtg1(pos)) {
            ReadAfd(range, pos + 8, stream.afd);
            pos += kAfdUserDataStep;
        } else {
            ++pos;
        }
    }
    return result;
}

void AnalyzeMpegVideo(VideoPlayState& play, const VideoProbeSlot* selectedSlot,
                      const std::uint8_t* payload, std::size_t length, MpegVideoPesInfo& info) {
    if (!play.picture_fields_taken) {
        play.picture_fields_taken = true;
        play.picture_fields = selectedSlot != nullptr && selectedSlot->picture_fields_recorded
                                  ? selectedSlot->picture_fields
                                  : 2;
    }
    info.fields = 0;
    if (payload == nullptr)
        return;
    const Range range{payload, length};
    PlayTarget target{play, selectedSlot, info};
    std::size_t pos = 0;
    while (pos + 4 <= range.size) {
        if (range.data[pos] != 0 || range.data[pos + 1] != 0 || range.data[pos + 2] != 1) {
            ++pos;
            continue;
        }
        const std::uint8_t code = range.data[pos + 3];
        if (code == kSequenceHeaderStart) {
            const bool had_key = info.key;
            pos += std::max<std::size_t>(
                1, ParseSequenceHeader(range, pos, Mode::kPlay, nullptr, &target));
            if (!had_key && info.key)
                info.fields_before_key = info.fields;
        } else if (code == kPictureStart) {
            if (pos + 6 > range.size)
                break;  // picture header cut off
            bool key = false;
            const PictureResult picture =
                ParsePictureExtension(range, pos, Mode::kPlay, nullptr, &target, &key);
            info.fields += play.picture_fields;
            if (key && !info.key) {
                info.key = true;
                info.fields_before_key = std::max(0, info.fields - play.picture_fields);
            }
            pos += std::max<std::size_t>(1, picture.consumed);
        } else if (code == kUserDataStart && range.HasDtg1(pos)) {
            ReadAfd(range, pos + 8, info.afd);
            pos += kAfdUserDataStep;
        } else {
            ++pos;
        }
    }
}

}  // namespace velvica::demux
