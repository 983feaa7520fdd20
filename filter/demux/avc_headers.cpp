#include "filter/demux/avc_headers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "filter/demux/bit_reader.h"

namespace velvica::demux {
namespace {

constexpr std::uint8_t kNalSlice = 1;
constexpr std::uint8_t kNalSlicePartitionA = 2;
constexpr std::uint8_t kNalIdrSlice = 5;
constexpr std::uint8_t kNalSei = 6;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalAccessUnitDelimiter = 9;

constexpr std::uint32_t kSeiPicTiming = 1;
constexpr std::uint32_t kSeiUserDataRegistered = 4;

// A single transport packet carries at most 184 payload bytes; a longer range is a gathered
// PES packet whose last NAL unit is whole.
constexpr std::size_t kPacketPayloadSize = 184;
// Only the first fields of a slice header are read; this many unescaped bytes hold them.
constexpr std::size_t kSliceHeaderPrefix = 256;

// Limits of ITU-T H.264 for the values that size loops or reads.
constexpr std::uint32_t kMaxLog2MaxFrameNumMinus4 = 12;
constexpr std::uint32_t kMaxRefFramesInPocCycle = 255;
constexpr std::uint32_t kMaxCpbCntMinus1 = 31;

struct SampleAspect {
    std::int32_t width;
    std::int32_t height;
};
// Table E-1, aspect_ratio_idc 1-16.
constexpr std::array<SampleAspect, 16> kSampleAspects = {{
    {1, 1},
    {12, 11},
    {10, 11},
    {16, 11},
    {40, 33},
    {24, 11},
    {20, 11},
    {32, 11},
    {80, 33},
    {18, 11},
    {15, 11},
    {64, 33},
    {160, 99},
    {4, 3},
    {3, 2},
    {2, 1},
}};
constexpr std::uint32_t kExtendedSar = 255;

enum class Mode { kProbe, kPlay };

struct StartCode {
    std::size_t nal_start;  // first byte after the start code
    std::size_t length;     // 3 or 4
};

// FindStartCode: the first 00 00 01 or 00 00 00 01 at or after `from`, scanning positions
// below size - 4.
bool FindStartCode(const std::uint8_t* data, std::size_t size, std::size_t from, StartCode& found) {
    if (size < 4)
        return false;
    for (std::size_t i = from; i < size - 4; ++i) {
        if (data[i] != 0 || data[i + 1] != 0)
            continue;
        if (data[i + 2] == 1) {
            found = {i + 3, 3};
            return true;
        }
        if (data[i + 2] == 0 && data[i + 3] == 1) {
            found = {i + 4, 4};
            return true;
        }
    }
    return false;
}

// UnescapeNal: copies a NAL unit into the work buffer, turning every 00 00 03 into 00 00.
// At most `limit` bytes (and never more than the buffer holds) are written.
void UnescapeNal(const std::uint8_t* unit, std::size_t length, std::size_t limit, NalBuffer& nal) {
    limit = std::min(limit, NalBuffer::kCapacity);
    std::size_t out = 0;
    int zeros = 0;
    for (std::size_t i = 0; i < length && out < limit; ++i) {
        const std::uint8_t byte = unit[i];
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        nal.data[out++] = byte;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    nal.size = out;
}

// Steps over one scaling_list() of the given size (7.3.2.1.1.1).
void SkipScalingList(BitReader& reader, int size) {
    std::int64_t last_scale = 8;
    std::int64_t next_scale = 8;
    for (int j = 0; j < size && !reader.overrun(); ++j) {
        if (next_scale != 0) {
            const std::int64_t delta_scale = reader.Se();
            next_scale = ((last_scale + delta_scale) % 256 + 256) % 256;
        }
        last_scale = next_scale == 0 ? last_scale : next_scale;
    }
}

// hrd_parameters(): keeps the cpb_removal_delay and dpb_output_delay lengths. Returns false on
// a CPB count outside the standard's range.
bool ReadHrdParameters(BitReader& reader, AvcSpsFacts& facts) {
    const std::uint32_t cpb_cnt_minus1 = reader.Ue();
    if (cpb_cnt_minus1 > kMaxCpbCntMinus1)
        return false;
    reader.Skip(4);  // bit_rate_scale
    reader.Skip(4);  // cpb_size_scale
    for (std::uint32_t i = 0; i <= cpb_cnt_minus1 && !reader.overrun(); ++i) {
        reader.Ue();     // bit_rate_value_minus1
        reader.Ue();     // cpb_size_value_minus1
        reader.Skip(1);  // cbr_flag
    }
    reader.Skip(5);  // initial_cpb_removal_delay_length_minus1
    facts.cpb_removal_delay_length = static_cast<std::int32_t>(reader.U(5)) + 1;
    facts.dpb_output_delay_length = static_cast<std::int32_t>(reader.U(5)) + 1;
    reader.Skip(5);  // time_offset_length
    return true;
}

struct SpsResult {
    AvcSpsFacts facts;
    std::int32_t profile_idc = 0;
    std::int32_t level_idc = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t sar_width = 1;
    std::int32_t sar_height = 1;
};

bool IsHighProfile(std::int32_t profile_idc) {
    switch (profile_idc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
            return true;
        default:
            return false;
    }
}

// Reads the SPS in the work buffer (byte 0 is the NAL header). Returns false when it is cut
// off or holds values that no valid stream has.
bool ReadSps(const NalBuffer& nal, SpsResult& sps) {
    if (nal.size < 5)
        return false;
    sps.profile_idc = nal.data[1];
    sps.level_idc = nal.data[3];
    BitReader reader(nal.data.data() + 4, nal.size - 4);
    reader.Ue();  // seq_parameter_set_id

    std::uint32_t chroma_array_type = 1;
    if (IsHighProfile(sps.profile_idc)) {
        const std::uint32_t chroma_format_idc = reader.Ue();
        if (chroma_format_idc > 3)
            return false;
        bool separate_colour_plane = false;
        if (chroma_format_idc == 3)
            separate_colour_plane = reader.Bit() != 0;
        sps.facts.separate_colour_plane = separate_colour_plane;
        chroma_array_type = separate_colour_plane ? 0 : chroma_format_idc;
        reader.Ue();              // bit_depth_luma_minus8
        reader.Ue();              // bit_depth_chroma_minus8
        reader.Skip(1);           // qpprime_y_zero_transform_bypass_flag
        if (reader.Bit() != 0) {  // seq_scaling_matrix_present_flag
            const int lists = chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists && !reader.overrun(); ++i) {
                if (reader.Bit() != 0)
                    SkipScalingList(reader, i < 6 ? 16 : 64);
            }
        }
    }

    const std::uint32_t log2_max_frame_num_minus4 = reader.Ue();
    if (log2_max_frame_num_minus4 > kMaxLog2MaxFrameNumMinus4)
        return false;
    sps.facts.log2_max_frame_num = static_cast<std::int32_t>(log2_max_frame_num_minus4) + 4;
    const std::uint32_t pic_order_cnt_type = reader.Ue();
    if (pic_order_cnt_type == 0) {
        reader.Ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pic_order_cnt_type == 1) {
        reader.Skip(1);  // delta_pic_order_always_zero_flag
        reader.Se();     // offset_for_non_ref_pic
        reader.Se();     // offset_for_top_to_bottom_field
        const std::uint32_t cycle = reader.Ue();
        if (cycle > kMaxRefFramesInPocCycle)
            return false;
        for (std::uint32_t i = 0; i < cycle && !reader.overrun(); ++i)
            reader.Se();
    }

    reader.Ue();     // max_num_ref_frames
    reader.Skip(1);  // gaps_in_frame_num_value_allowed_flag
    const std::int64_t width_in_mbs = std::int64_t{reader.Ue()} + 1;
    const std::int64_t height_in_map_units = std::int64_t{reader.Ue()} + 1;
    const std::int64_t frame_mbs_only = reader.Bit();
    if (frame_mbs_only == 0)
        reader.Skip(1);  // mb_adaptive_frame_field_flag
    reader.Skip(1);      // direct_8x8_inference_flag

    std::int64_t width = width_in_mbs * 16;
    std::int64_t height = (2 - frame_mbs_only) * height_in_map_units * 16;
    if (reader.Bit() != 0) {  // frame_cropping_flag
        const std::int64_t left = reader.Ue();
        const std::int64_t right = reader.Ue();
        const std::int64_t top = reader.Ue();
        const std::int64_t bottom = reader.Ue();
        const std::int64_t sub_width = chroma_array_type == 1 || chroma_array_type == 2 ? 2 : 1;
        const std::int64_t sub_height = chroma_array_type == 1 ? 2 : 1;
        const std::int64_t crop_unit_x = sub_width;
        const std::int64_t crop_unit_y = sub_height * (2 - frame_mbs_only);
        width -= (left + right) * crop_unit_x;
        height -= (top + bottom) * crop_unit_y;
    }
    constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();
    if (width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize)
        return false;
    sps.width = static_cast<std::int32_t>(width);
    sps.height = static_cast<std::int32_t>(height);

    if (reader.Bit() != 0) {      // vui_parameters_present_flag
        if (reader.Bit() != 0) {  // aspect_ratio_info_present_flag
            const std::uint32_t aspect_ratio_idc = reader.U(8);
            if (aspect_ratio_idc >= 1 && aspect_ratio_idc <= kSampleAspects.size()) {
                sps.sar_width = kSampleAspects[aspect_ratio_idc - 1].width;
                sps.sar_height = kSampleAspects[aspect_ratio_idc - 1].height;
            } else if (aspect_ratio_idc == kExtendedSar) {
                sps.sar_width = static_cast<std::int32_t>(reader.U(16));
                sps.sar_height = static_cast<std::int32_t>(reader.U(16));
            } else if (aspect_ratio_idc != 0) {
                sps.sar_width = 0;
                sps.sar_height = 0;
            }
        }
        if (reader.Bit() != 0)
            reader.Skip(1);       // overscan_info_present / overscan_appropriate
        if (reader.Bit() != 0) {  // video_signal_type_present_flag
            reader.Skip(3);       // video_format
            reader.Skip(1);       // video_full_range_flag
            if (reader.Bit() != 0)
                reader.Skip(24);  // colour_description_present_flag
        }
        if (reader.Bit() != 0) {  // chroma_loc_info_present_flag
            reader.Ue();
            reader.Ue();
        }
        if (reader.Bit() != 0)
            reader.Skip(32 + 32 + 1);  // timing_info_present_flag
        sps.facts.nal_hrd_parameters_present = reader.Bit() != 0;
        if (sps.facts.nal_hrd_parameters_present && !ReadHrdParameters(reader, sps.facts)) {
            return false;
        }
        sps.facts.vcl_hrd_parameters_present = reader.Bit() != 0;
        if (sps.facts.vcl_hrd_parameters_present && !ReadHrdParameters(reader, sps.facts)) {
            return false;
        }
        if (sps.facts.nal_hrd_parameters_present || sps.facts.vcl_hrd_parameters_present) {
            reader.Skip(1);  // low_delay_hrd_flag
        }
        sps.facts.pic_struct_present = reader.Bit() != 0;
        if (reader.Bit() != 0) {  // bitstream_restriction_flag
            reader.Skip(1);       // motion_vectors_over_pic_boundaries_flag
            for (int i = 0; i < 6; ++i)
                reader.Ue();
        }
    }
    return !reader.overrun();
}

// ParsePicTiming: with the facts of an SPS, skips the HRD delays and reads pic_struct. Probe
// mode only: sets the stream's scan type once and marks it probed.
void ParsePicTiming(const std::uint8_t* payload, std::size_t size, const AvcSpsFacts& facts,
                    StreamInfo& stream, VideoProbeSlot& slot) {
    BitReader reader(payload, size);
    if (facts.nal_hrd_parameters_present || facts.vcl_hrd_parameters_present) {
        reader.Skip(static_cast<std::size_t>(facts.cpb_removal_delay_length));
        reader.Skip(static_cast<std::size_t>(facts.dpb_output_delay_length));
    }
    if (!facts.pic_struct_present)
        return;
    const std::uint32_t pic_struct = reader.U(4);
    if (reader.overrun() || slot.pic_struct_recorded)
        return;
    slot.pic_struct_recorded = true;
    stream.scan_type = static_cast<std::uint16_t>(pic_struct + 1);
    stream.probed = true;
}

// Where a reader writes: the probed stream and its slot, or the play state and PES record.
struct ProbeTarget {
    StreamInfo& stream;
    VideoProbeSlot& slot;
};
struct PlayTarget {
    VideoPlayState& play;
    const VideoProbeSlot* slot;
    AvcPesInfo& info;
};

void ParseSps(const NalBuffer& nal, ProbeTarget* probe, PlayTarget* play) {
    SpsResult sps;
    if (!ReadSps(nal, sps))
        return;
    if (play != nullptr) {
        play->info.sar_width = sps.sar_width;
        play->info.sar_height = sps.sar_height;
        play->info.width = sps.width;
        play->info.height = sps.height;
        play->play.sps = sps.facts;
        play->play.sps_known = true;
        return;
    }
    VideoProbeSlot& slot = probe->slot;
    StreamInfo& stream = probe->stream;
    if (!slot.sps_recorded) {
        slot.sps = sps.facts;
        slot.sps_recorded = true;
    }
    if (stream.probed)
        return;
    stream.width = sps.width;
    stream.height = sps.height;
    stream.aspect_x = sps.sar_width;
    stream.aspect_y = sps.sar_height;
    stream.profile = sps.profile_idc;
    stream.level = sps.level_idc;
    stream.field_duration_num = 0;
    stream.field_duration_den = 1;
    stream.scan_type = 0;
    stream.bit_rate = 0;
    if (slot.pic_timing_saved) {
        ParsePicTiming(slot.saved_pic_timing.data(), slot.saved_pic_timing.size(), slot.sps, stream,
                       slot);
    }
    stream.probed = true;
}

// Reads an SEI payloadType or payloadSize: 255 for every 0xFF byte plus the next byte.
bool ReadSeiValue(const NalBuffer& nal, std::size_t& pos, std::uint32_t& value) {
    value = 0;
    while (pos < nal.size && nal.data[pos] == 0xFF) {
        value += 255;
        ++pos;
    }
    if (pos >= nal.size)
        return false;
    value += nal.data[pos++];
    return true;
}

// ReadAfd on the byte after "DTG1" (active_format_flag in bit 6, the AFD in the low four bits
// of the next byte). Returns false when the bytes are cut off.
bool ReadAfd(const std::uint8_t* data, std::size_t size, std::size_t pos, std::uint8_t& afd) {
    if (pos >= size)
        return false;
    if ((data[pos] & 0x40) == 0) {
        afd = 0;
        return true;
    }
    if (pos + 1 >= size)
        return false;
    afd = data[pos + 1] & 0x0F;
    return true;
}

// ParseSei: only the first SEI message of the unit is read.
void ParseSei(const NalBuffer& nal, ProbeTarget* probe, PlayTarget* play) {
    std::size_t pos = 1;
    std::uint32_t payload_type = 0;
    std::uint32_t payload_size = 0;
    if (!ReadSeiValue(nal, pos, payload_type) || !ReadSeiValue(nal, pos, payload_size))
        return;
    const std::uint8_t* payload = nal.data.data() + pos;
    const std::size_t available = std::min<std::size_t>(payload_size, nal.size - pos);

    if (payload_type == kSeiPicTiming) {
        if (probe == nullptr)
            return;
        VideoProbeSlot& slot = probe->slot;
        if (slot.sps_recorded) {
            ParsePicTiming(payload, available, slot.sps, probe->stream, slot);
        } else if (!slot.pic_timing_saved) {
            const std::size_t saved = std::min(available, slot.saved_pic_timing.size());
            slot.saved_pic_timing.fill(0);
            std::memcpy(slot.saved_pic_timing.data(), payload, saved);
            slot.pic_timing_saved = true;
        }
        return;
    }
    if (payload_type == kSeiUserDataRegistered) {
        if (available < 1)
            return;
        const std::size_t country_code_size = payload[0] == 0xFF ? 2 : 1;
        const std::size_t identifier = country_code_size + 2;  // after the provider code
        if (identifier + 4 > available || std::memcmp(payload + identifier, "DTG1", 4) != 0)
            return;
        std::uint8_t& afd = probe != nullptr ? probe->stream.afd : play->info.afd;
        ReadAfd(payload, available, identifier + 4, afd);
    }
}

struct SliceResult {
    bool taken = false;        // the header fields were read
    bool new_picture = false;  // pic_parameter_set_id or frame_num changed
    bool intra = false;        // an I or SI slice
};

// ParseSliceHeader (play mode): the first fields of a slice header.
SliceResult ParseSliceHeader(const NalBuffer& nal, PlayTarget& target) {
    VideoPlayState& play = target.play;
    if (!play.sps_known && target.slot != nullptr && target.slot->sps_recorded) {
        play.sps = target.slot->sps;
        play.sps_known = true;
    }
    SliceResult result;
    if (nal.size < 2)
        return result;
    BitReader reader(nal.data.data() + 1, nal.size - 1);
    reader.Ue();  // first_mb_in_slice
    const std::uint32_t slice_type = reader.Ue();
    const std::uint32_t pic_parameter_set_id = reader.Ue();
    if (play.sps.separate_colour_plane)
        reader.Skip(2);  // colour_plane_id
    const std::uint32_t frame_num = reader.U(play.sps.log2_max_frame_num);
    if (reader.overrun())
        return result;

    result.taken = true;
    const auto pps_id =
        static_cast<std::int32_t>(std::min<std::uint32_t>(pic_parameter_set_id, 255));
    const auto frame = static_cast<std::int32_t>(frame_num);
    result.new_picture = pps_id != play.last_pic_parameter_set_id || frame != play.last_frame_num;
    play.last_pic_parameter_set_id = pps_id;
    play.last_frame_num = frame;
    result.intra = slice_type == 2 || slice_type == 4 || slice_type == 7 || slice_type == 9;
    return result;
}

void AppendAccessUnit(AvcPesInfo& info, std::size_t offset) {
    if (info.au_count >= static_cast<std::int32_t>(AvcPesInfo::kMaxAuStarts))
        return;
    info.au_starts[static_cast<std::size_t>(info.au_count)] = static_cast<std::int32_t>(offset);
    ++info.au_count;
}

// The NAL unit types each mode reads; others are not copied.
bool IsParsedType(Mode mode, std::uint8_t type) {
    if (type == kNalSei || type == kNalSps)
        return true;
    return mode == Mode::kPlay && (type == kNalSlice || type == kNalSlicePartitionA ||
                                   type == kNalIdrSlice || type == kNalAccessUnitDelimiter);
}

// Walks the NAL units of [data, data + size) and calls visit(type, offset) for each unit of
// non-zero length after copying it, unescaped, into the work buffer. Probe mode drops the
// last unit of a range no longer than one packet payload; play mode keeps it.
template <typename Visit>
void WalkNalUnits(const std::uint8_t* data, std::size_t size, Mode mode, NalBuffer& nal,
                  Visit visit) {
    StartCode code{};
    if (!FindStartCode(data, size, 0, code))
        return;
    const std::size_t reach = mode == Mode::kProbe ? 3 : 6;
    std::size_t start = code.nal_start;
    while (start + reach < size) {
        StartCode next{};
        const bool has_next = FindStartCode(data, size, start, next);
        std::size_t length = 0;
        if (has_next) {
            length = next.nal_start - next.length - start;
        } else if (mode == Mode::kPlay || size > kPacketPayloadSize) {
            length = size - start;
        }
        if (length != 0) {
            const auto type = static_cast<std::uint8_t>(data[start] & 0x1F);
            if (IsParsedType(mode, type)) {
                const bool slice =
                    type == kNalSlice || type == kNalSlicePartitionA || type == kNalIdrSlice;
                UnescapeNal(data + start, length, slice ? kSliceHeaderPrefix : NalBuffer::kCapacity,
                            nal);
                visit(type, start);
            }
        }
        if (!has_next)
            break;
        start = next.nal_start;
    }
}

}  // namespace

HRESULT SearchAvcVideo(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream,
                       VideoProbeSlot& slot, NalBuffer& nal) {
    HRESULT result = E_FAIL;
    if (begin == nullptr || end <= begin)
        return result;
    ProbeTarget probe{stream, slot};
    WalkNalUnits(begin, static_cast<std::size_t>(end - begin), Mode::kProbe, nal,
                 [&](std::uint8_t type, std::size_t) {
                     if (type == kNalSps) {
                         if (!slot.sps_recorded)
                             ParseSps(nal, &probe, nullptr);
                         result = S_OK;
                     } else if (type == kNalSei) {
                         ParseSei(nal, &probe, nullptr);
                     }
                 });
    return result;
}

void AnalyzeAvcVideo(VideoPlayState& play, const VideoProbeSlot* selectedSlot, NalBuffer& nal,
                     const std::uint8_t* payload, std::size_t length, AvcPesInfo& info) {
    if (payload == nullptr)
        return;
    PlayTarget target{play, selectedSlot, info};
    bool delimiter_seen = false;
    WalkNalUnits(payload, length, Mode::kPlay, nal, [&](std::uint8_t type, std::size_t offset) {
        switch (type) {
            case kNalAccessUnitDelimiter:
                AppendAccessUnit(info, offset);
                delimiter_seen = true;
                break;
            case kNalSps:
                ParseSps(nal, nullptr, &target);
                break;
            case kNalSei:
                ParseSei(nal, nullptr, &target);
                break;
            default: {  // slices
                const SliceResult slice = ParseSliceHeader(nal, target);
                const bool starts_access_unit = slice.new_picture && !delimiter_seen;
                if (slice.intra && !info.key) {
                    // key_index counts the access units up to and including the key picture's
                    // own: 1 for the packet's first, 0 when that one began in an earlier packet.
                    info.key = true;
                    info.key_index =
                        starts_access_unit
                            ? std::min(info.au_count + 1,
                                       static_cast<std::int32_t>(AvcPesInfo::kMaxAuStarts))
                            : info.au_count;
                }
                if (starts_access_unit)
                    AppendAccessUnit(info, offset);
                if (type == kNalIdrSlice && !info.key) {
                    info.key_index = info.au_count;
                    info.key = true;
                }
                break;
            }
        }
    });
}

}  // namespace velvica::demux
