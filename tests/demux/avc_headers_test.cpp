/*
 * Builds H.264 byte streams from chosen syntax fields and checks the two readers that share the
 * parsing of SPS, SEI and slices: SearchAvcVideo, which fills a StreamInfo and a VideoProbeSlot
 * while probing, and AnalyzeAvcVideo, which reports access units, keys and picture size per PES
 * packet during playback. Field values go through an RBSP writer, then Stream adds NAL headers and
 * start codes, then Search or AvcPlay runs the reader. The slot carries SPS facts from one call to
 * the next and can hand them to playback. Since a wrong field width shifts all later bits, many
 * tests check a value near the end of the SPS to prove that the fields before it were read
 * correctly.
 */
#include "filter/demux/avc_headers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/demux/bit_writer.h"
#include "tests/demux/es_fixture.h"

namespace velvica::demux {
namespace {

using testing::Append;
using testing::AppendNal;
using testing::BitWriter;
using Bytes = std::vector<std::uint8_t>;

// The low five bits are the NAL unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS), 0x41 is 1 (non-IDR
// slice) and 0x65 is 5 (IDR slice). The bits above them are nal_ref_idc.
constexpr std::uint8_t kSpsHeader = 0x67;
constexpr std::uint8_t kPpsHeader = 0x68;
constexpr std::uint8_t kSeiHeader = 0x06;
constexpr std::uint8_t kAudHeader = 0x09;
constexpr std::uint8_t kSliceHeader = 0x41;
constexpr std::uint8_t kIdrHeader = 0x65;

// One entry of the SPS scaling matrix. When present is false just the flag bit is written and
// deltas is ignored.
struct ScalingList {
    bool present = false;
    std::vector<int> deltas;  // delta_scale values, written until nextScale becomes 0
};

// HRD fields that shape the bit layout. The two delay lengths are stored minus one, so 23 means
// 24-bit fields in every pic_timing message under this SPS. They are written in five bits, which
// limits them to 31.
struct Hrd {
    unsigned cpb_cnt_minus1 = 0;
    unsigned cpb_removal_delay_length_minus1 = 23;
    unsigned dpb_output_delay_length_minus1 = 23;
};

// Input of SpsRbsp; the defaults describe a 352x288 progressive Main profile SPS without VUI.
// Tests fill it with designated initializers, which C++ requires in declaration order, so moving a
// member breaks those initializers. Members behind a flag, such as the crop offsets or everything
// under vui, have no effect while their flag is false.
struct SpsParams {
    unsigned profile_idc = 77;
    unsigned level_idc = 30;
    unsigned chroma_format_idc = 1;  // written for the high profiles only
    bool separate_colour_plane = false;
    // When not empty it needs 8 entries, or 12 for chroma_format_idc 3, since SpsRbsp writes
    // exactly as many flags as there are entries and a decoder expects that fixed number.
    std::vector<ScalingList> scaling_lists;  // empty: seq_scaling_matrix_present_flag 0
    unsigned log2_max_frame_num_minus4 = 0;
    unsigned pic_order_cnt_type = 0;
    std::vector<int> ref_frame_offsets;     // pic_order_cnt_type 1
    unsigned width_mbs_minus1 = 21;         // 352
    unsigned height_map_units_minus1 = 17;  // 288
    bool frame_mbs_only = true;
    bool crop = false;
    unsigned crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    bool vui = false;
    bool aspect_info = false;
    unsigned aspect_ratio_idc = 0;
    unsigned sar_width = 0, sar_height = 0;
    bool overscan = false;
    bool video_signal = false;
    bool colour_description = false;
    bool chroma_loc = false;
    bool timing = false;
    std::uint32_t num_units_in_tick = 1;
    std::uint32_t time_scale = 50;
    bool nal_hrd = false;
    Hrd nal;
    bool vcl_hrd = false;
    Hrd vcl;
    bool pic_struct_present = false;
    bool bitstream_restriction = false;
};

// Profiles whose SPS carries the chroma format, bit depths and scaling matrix. If the writer and
// the reader disagreed on a profile here, every later field would be misread.
bool IsHigh(unsigned profile) {
    return profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
           profile == 83 || profile == 86;
}

// Runs the decoder's own recurrence to know when to stop writing. From 8, a delta of -8 makes next
// 0 and ends the list after one value. With {120, -128, 127} next goes 8, 128, 0, so 127 is not
// written. If the deltas run out before next is 0, zeros fill the list up to size.
void WriteScalingList(BitWriter& w, const std::vector<int>& deltas, int size) {
    int last = 8;
    int next = 8;
    std::size_t used = 0;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int delta = used < deltas.size() ? deltas[used] : 0;
            ++used;
            w.Se(delta);
            // The second modulo brings negative sums into range, as C++ keeps the sign of the left
            // operand: 8 - 20 = -12 becomes 244.
            next = ((last + delta) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

void WriteHrd(BitWriter& w, const Hrd& h) {
    // The count is stored minus one, so the loop below writes one entry more than its value. Each
    // entry has two Exp-Golomb values and a flag, and a reader that gets the count wrong loses its
    // place before the delay lengths.
    w.Ue(h.cpb_cnt_minus1).U(4, 2).U(4, 3);
    for (unsigned i = 0; i <= h.cpb_cnt_minus1; ++i)
        w.Ue(1000 + i).Ue(3000 + i).U(1, i & 1);
    // The first length, for the initial removal delay, is fixed at 23; only the next two come from
    // the caller and are the ones the parsed facts report. The 24 after them is the time offset
    // length.
    w.U(5, 23).U(5, h.cpb_removal_delay_length_minus1).U(5, h.dpb_output_delay_length_minus1);
    w.U(5, 24);
}

// Writes the fields in the order of the H.264 syntax, including those that exist only for some
// profiles or flags. The result has no start code, NAL header or emulation prevention bytes.
Bytes SpsRbsp(const SpsParams& p) {
    BitWriter w;
    w.U(8, p.profile_idc).U(8, 0).U(8, p.level_idc).Ue(0);
    if (IsHigh(p.profile_idc)) {
        w.Ue(p.chroma_format_idc);
        if (p.chroma_format_idc == 3)
            w.Flag(p.separate_colour_plane);
        // Both bit depths are 8, the transform bypass flag is off, and the last bit says whether
        // scaling lists follow.
        w.Ue(0).Ue(0).U(1, 0).Flag(!p.scaling_lists.empty());
        for (std::size_t i = 0; i < p.scaling_lists.size(); ++i) {
            w.Flag(p.scaling_lists[i].present);
            if (p.scaling_lists[i].present) {
                // The first six lists are 4x4 with 16 values, the ones after them 8x8 with 64.
                WriteScalingList(w, p.scaling_lists[i].deltas, i < 6 ? 16 : 64);
            }
        }
    }
    // Type 0 adds one more value, type 1 a flag, two signed offsets and a counted list of signed
    // offsets, and type 2 nothing.
    w.Ue(p.log2_max_frame_num_minus4).Ue(p.pic_order_cnt_type);
    if (p.pic_order_cnt_type == 0) {
        w.Ue(2);
    } else if (p.pic_order_cnt_type == 1) {
        w.U(1, 0).Se(-3).Se(5).Ue(p.ref_frame_offsets.size());
        for (int offset : p.ref_frame_offsets)
            w.Se(offset);
    }
    // In interlaced streams the map units count field rows, so the same height_map_units_minus1
    // means twice the frame height, and one extra flag follows.
    w.Ue(4).U(1, 0).Ue(p.width_mbs_minus1).Ue(p.height_map_units_minus1).Flag(p.frame_mbs_only);
    if (!p.frame_mbs_only)
        w.U(1, 1);
    w.U(1, 1).Flag(p.crop);
    if (p.crop)
        w.Ue(p.crop_left).Ue(p.crop_right).Ue(p.crop_top).Ue(p.crop_bottom);
    w.Flag(p.vui);
    if (p.vui) {
        w.Flag(p.aspect_info);
        if (p.aspect_info) {
            w.U(8, p.aspect_ratio_idc);
            if (p.aspect_ratio_idc == 255)
                w.U(16, p.sar_width).U(16, p.sar_height);
        }
        w.Flag(p.overscan);
        if (p.overscan)
            w.U(1, 1);
        w.Flag(p.video_signal);
        if (p.video_signal) {
            w.U(3, 5).U(1, 0).Flag(p.colour_description);
            if (p.colour_description)
                w.U(24, 0x010101);
        }
        w.Flag(p.chroma_loc);
        if (p.chroma_loc)
            w.Ue(1).Ue(2);
        w.Flag(p.timing);
        if (p.timing)
            w.U(32, p.num_units_in_tick).U(32, p.time_scale).U(1, 1);
        w.Flag(p.nal_hrd);
        if (p.nal_hrd)
            WriteHrd(w, p.nal);
        w.Flag(p.vcl_hrd);
        if (p.vcl_hrd)
            WriteHrd(w, p.vcl);
        // The low delay flag appears once when either HRD is present, also when both are.
        if (p.nal_hrd || p.vcl_hrd)
            w.U(1, 0);
        w.Flag(p.pic_struct_present);
        w.Flag(p.bitstream_restriction);
        if (p.bitstream_restriction)
            w.U(1, 1).Ue(2).Ue(1).Ue(16).Ue(16).Ue(2).Ue(4);
    }
    w.Trailing();
    return w.Take();
}

// Wraps a payload in one SEI message. Type and size are coded as 0xFF bytes worth 255 each plus a
// final byte below 255: type 259 is FF 04, a size of 1000 is FF FF FF EB, and a size of exactly
// 255 needs FF 00. The 0x80 at the end is the RBSP stop bit.
Bytes SeiRbsp(unsigned payload_type, const Bytes& payload) {
    Bytes out;
    for (unsigned t = payload_type;; t -= 255) {
        if (t < 255) {
            out.push_back(static_cast<std::uint8_t>(t));
            break;
        }
        out.push_back(0xFF);
    }
    for (std::size_t s = payload.size();; s -= 255) {
        if (s < 255) {
            out.push_back(static_cast<std::uint8_t>(s));
            break;
        }
        out.push_back(0xFF);
    }
    Append(out, payload);
    out.push_back(0x80);
    return out;
}

// Builds a pic_timing payload. It has no lengths of its own, so hrd and pic_struct_present must
// agree with the SPS of the stream; a null hrd means that the SPS has no HRD and the two delays
// are left out.
Bytes PicTiming(const Hrd* hrd, bool pic_struct_present, unsigned pic_struct) {
    BitWriter w;
    if (hrd != nullptr) {
        w.U(static_cast<int>(hrd->cpb_removal_delay_length_minus1 + 1), 0x5A5A5A);
        w.U(static_cast<int>(hrd->dpb_output_delay_length_minus1 + 1), 0x3C3C3C);
    }
    // Three zero bits are enough for any pic_struct, since none has more than three clock
    // timestamps.
    if (pic_struct_present)
        w.U(4, pic_struct).U(3, 0);  // clock_timestamp_flag(s) 0
    return w.Take();
}

// Builds registered user data with the active format description. Country code 0xFF is followed by
// an extension byte, which moves all later fields by one byte. Bit 0x40 says that a format
// follows, and the format sits in the low four bits of the last byte, so afd must not exceed 15.
Bytes AfdPayload(unsigned country_code, bool flag, unsigned afd, const char* identifier = "DTG1") {
    BitWriter w;
    w.U(8, country_code);
    if (country_code == 0xFF)
        w.U(8, 0x01);
    w.U(16, 0x0031).Text(identifier).U(8, (flag ? 0x40 : 0) | 0x01).U(8, 0xF0 | afd);
    return w.Take();
}

// frame_num_bits has to equal log2_max_frame_num of the SPS in force, 4 for the default SpsParams.
// Tests without an SPS pass 0, so that the header has no frame_num bits.
Bytes SliceRbsp(unsigned slice_type, unsigned pps_id, unsigned frame_num, int frame_num_bits = 4) {
    BitWriter w;
    w.Ue(0).Ue(slice_type).Ue(pps_id).U(frame_num_bits, frame_num).Ue(7).U(8, 0xA5).Trailing();
    Bytes out = w.Take();
    out.insert(out.end(), 24, 0x5C);  // slice data
    return out;
}

// Joins the units in order; each pair holds the NAL header byte and the RBSP that follows it.
Bytes Stream(std::initializer_list<std::pair<std::uint8_t, Bytes>> units) {
    Bytes out;
    for (const auto& [header, rbsp] : units)
        AppendNal(out, header, rbsp);
    return out;
}

HRESULT Search(const Bytes& data, StreamInfo& stream, VideoProbeSlot& slot, NalBuffer& nal) {
    return SearchAvcVideo(data.data(), data.data() + data.size(), stream, slot, nal);
}

// Probes the SPS as the whole of a gathered PES packet (the last unit is then read).
StreamInfo ProbeSps(const SpsParams& params, VideoProbeSlot& slot) {
    Bytes data = Stream({{kSpsHeader, SpsRbsp(params)}});
    // Padding makes the range longer than the 184-byte payload of one packet, so it passes for
    // gathered data. The zeros after the SPS are trailing bytes and not part of its syntax.
    data.resize(std::max<std::size_t>(data.size(), 200), 0x00);
    data.insert(data.end(), {0x00, 0x00, 0x01, 0x0C});  // a filler unit closes the SPS
    auto nal = std::make_unique<NalBuffer>();
    StreamInfo stream;
    // S_OK tells that an SPS unit was met, not that its contents were accepted: the tests with
    // impossible sizes come through here too. Callers have to check stream.probed.
    EXPECT_EQ(Search(data, stream, slot, *nal), S_OK);
    return stream;
}

// Playback side of the tests. play lives as long as the object, so several Run calls act like
// consecutive PES packets of one stream. slot points to facts from probing, is not owned and may
// stay null.
class AvcPlay {
public:
    AvcPesInfo Run(const Bytes& data) {
        AvcPesInfo info;
        Run(data, info);
        return info;
    }
    void Run(const Bytes& data, AvcPesInfo& info) {
        // Just these two fields are reset per packet. Width, aspect ratio and AFD keep what the
        // caller put into info, which lets tests see whether the analysis left them alone.
        info.au_count = 0;
        info.key = false;
        AnalyzeAvcVideo(play, slot, *nal, data.data(), data.size(), info);
    }
    VideoPlayState play;
    const VideoProbeSlot* slot = nullptr;
    std::unique_ptr<NalBuffer> nal = std::make_unique<NalBuffer>();
};

TEST(AvcSps, PictureSizeTable) {
    struct Case {
        const char* name;
        SpsParams sps;
        std::int32_t width, height;
    };
    // Sizes are macroblocks times 16 minus the crop, whose unit depends on chroma format and
    // interlacing. For hd_crop_bottom_4 the height is 68 * 16 = 1088, less 4 * 2 = 1080. In
    // interlaced_crop the vertical unit is 4, so top and bottom take (1 + 1) * 4 = 8 off 576.
    // Monochrome and 4:4:4 crop in single samples, 4:2:2 in steps of two across and one down, and
    // interlacing doubles the vertical step.
    const Case cases[] = {
        {"cif", {}, 352, 288},
        {"hd_crop_bottom_4",
         {.width_mbs_minus1 = 119, .height_map_units_minus1 = 67, .crop = true, .crop_bottom = 4},
         1920,
         1080},
        {"interlaced_576",
         {.width_mbs_minus1 = 44, .height_map_units_minus1 = 17, .frame_mbs_only = false},
         720,
         576},
        {"interlaced_crop",
         {.width_mbs_minus1 = 44,
          .height_map_units_minus1 = 17,
          .frame_mbs_only = false,
          .crop = true,
          .crop_left = 1,
          .crop_right = 2,
          .crop_top = 1,
          .crop_bottom = 1},
         720 - 6,
         576 - 8},
        {"high_420_crop",
         {.profile_idc = 100, .chroma_format_idc = 1, .crop = true, .crop_left = 1, .crop_top = 1},
         350,
         286},
        {"mono_crop",
         {.profile_idc = 100,
          .chroma_format_idc = 0,
          .crop = true,
          .crop_left = 1,
          .crop_right = 1,
          .crop_top = 1,
          .crop_bottom = 1},
         350,
         286},
        {"mono_interlaced_crop",
         {.profile_idc = 100,
          .chroma_format_idc = 0,
          .frame_mbs_only = false,
          .crop = true,
          .crop_left = 1,
          .crop_top = 1},
         351,
         574},
        {"422_crop",
         {.profile_idc = 122, .chroma_format_idc = 2, .crop = true, .crop_left = 1, .crop_top = 1},
         350,
         287},
        {"422_interlaced_crop",
         {.profile_idc = 122,
          .chroma_format_idc = 2,
          .frame_mbs_only = false,
          .crop = true,
          .crop_right = 1,
          .crop_bottom = 1},
         350,
         574},
        {"444_crop",
         {.profile_idc = 244, .chroma_format_idc = 3, .crop = true, .crop_left = 1, .crop_top = 1},
         351,
         287},
        {"444_separate_planes_crop",
         {.profile_idc = 244,
          .chroma_format_idc = 3,
          .separate_colour_plane = true,
          .crop = true,
          .crop_right = 3,
          .crop_bottom = 3},
         349,
         285},
        {"poc_type_1",
         {.pic_order_cnt_type = 1,
          .ref_frame_offsets = {4, -2, 9},
          .width_mbs_minus1 = 79,
          .height_map_units_minus1 = 44},
         1280,
         720},
        {"poc_type_2", {.pic_order_cnt_type = 2, .height_map_units_minus1 = 35}, 352, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoProbeSlot slot;
        const StreamInfo stream = ProbeSps(c.sps, slot);
        ASSERT_TRUE(stream.probed);
        EXPECT_EQ(stream.width, c.width);
        EXPECT_EQ(stream.height, c.height);
        EXPECT_EQ(stream.profile, static_cast<std::int32_t>(c.sps.profile_idc));
        EXPECT_EQ(stream.level, 30);
        // No timing is written in these rows, so the duration stays at 0/1, with a denominator
        // that can still be divided by.
        EXPECT_EQ(stream.field_duration_num, 0);
        EXPECT_EQ(stream.field_duration_den, 1);
        EXPECT_EQ(stream.bit_rate, 0);
        EXPECT_EQ(slot.sps.separate_colour_plane, c.sps.separate_colour_plane);

        // Playback reads the same SPS although it is the last unit of a short packet, a position
        // that the probing search skips.
        AvcPlay play;
        const AvcPesInfo info = play.Run(Stream({{kSpsHeader, SpsRbsp(c.sps)}}));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_TRUE(play.play.sps_known);
    }
}

TEST(AvcSps, ImpossibleSizesAreNotTaken) {
    // The second row is a trap for 32-bit arithmetic: 0xFFFFFFF0 * 2 wraps to -32, and subtracting
    // that from 288 gives a believable 320. The third row wraps in the same way through the
    // macroblock counts. The last row asks for a 17-bit frame_num, one above the limit of 16.
    const SpsParams cases[] = {
        {.crop = true, .crop_left = 100, .crop_right = 100},  // cropped below zero
        {.crop = true, .crop_top = 0xFFFFFFF0u},
        {.width_mbs_minus1 = 0xFFFFFFF0u, .height_map_units_minus1 = 0xFFFFFFF0u},
        {.log2_max_frame_num_minus4 = 13},
    };
    for (const SpsParams& sps : cases) {
        VideoProbeSlot slot;
        const StreamInfo stream = ProbeSps(sps, slot);
        EXPECT_FALSE(stream.probed);
        // A refused SPS must not occupy the slot, because a recorded one keeps later SPS units
        // from being read.
        EXPECT_FALSE(slot.sps_recorded);
    }
}

TEST(AvcSps, SampleAspectRatioTable) {
    struct Case {
        bool vui, aspect_info;
        unsigned idc, sar_width, sar_height;
        std::int32_t x, y;
    };
    // Without VUI, without aspect info or with idc 0 the ratio is 1:1. Values 1 to 16 select the
    // standard's table, 255 takes the two explicit numbers, and reserved values such as 17 and 254
    // give 0:0.
    const Case cases[] = {
        {false, false, 0, 0, 0, 1, 1},         {true, false, 0, 0, 0, 1, 1},
        {true, true, 0, 0, 0, 1, 1},           {true, true, 1, 0, 0, 1, 1},
        {true, true, 2, 0, 0, 12, 11},         {true, true, 3, 0, 0, 10, 11},
        {true, true, 4, 0, 0, 16, 11},         {true, true, 5, 0, 0, 40, 33},
        {true, true, 6, 0, 0, 24, 11},         {true, true, 7, 0, 0, 20, 11},
        {true, true, 8, 0, 0, 32, 11},         {true, true, 9, 0, 0, 80, 33},
        {true, true, 10, 0, 0, 18, 11},        {true, true, 11, 0, 0, 15, 11},
        {true, true, 12, 0, 0, 64, 33},        {true, true, 13, 0, 0, 160, 99},
        {true, true, 14, 0, 0, 4, 3},          {true, true, 15, 0, 0, 3, 2},
        {true, true, 16, 0, 0, 2, 1},          {true, true, 17, 0, 0, 0, 0},
        {true, true, 254, 0, 0, 0, 0},         {true, true, 255, 4, 3, 4, 3},
        {true, true, 255, 65535, 1, 65535, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idc);
        VideoProbeSlot slot;
        SpsParams sps{.vui = c.vui,
                      .aspect_info = c.aspect_info,
                      .aspect_ratio_idc = c.idc,
                      .sar_width = c.sar_width,
                      .sar_height = c.sar_height,
                      .pic_struct_present = true};
        const StreamInfo stream = ProbeSps(sps, slot);
        ASSERT_TRUE(stream.probed);
        EXPECT_EQ(stream.aspect_x, c.x);
        EXPECT_EQ(stream.aspect_y, c.y);
        // pic_struct_present is set in every row but written only inside the VUI, so the parsed
        // flag equals c.vui. Being read after the aspect fields, it also shows that the right
        // number of bits was consumed, including the 32 extra ones for idc 255.
        EXPECT_EQ(slot.sps.pic_struct_present, c.vui);

        AvcPlay play;
        const AvcPesInfo info = play.Run(Stream({{kSpsHeader, SpsRbsp(sps)}}));
        EXPECT_EQ(info.sar_width, c.x);
        EXPECT_EQ(info.sar_height, c.y);
    }
}

TEST(AvcSps, VuiAndHrdFactsTable) {
    struct Case {
        const char* name;
        SpsParams sps;
        AvcSpsFacts want;
    };
    // A count of 2 writes three entries. The lengths 17 and 9 are reported as 18 and 10.
    const Hrd two_cpbs{.cpb_cnt_minus1 = 2,
                       .cpb_removal_delay_length_minus1 = 17,
                       .dpb_output_delay_length_minus1 = 9};
    // In both_hrd the first block keeps the default 24-bit lengths while the second has 32 and 1;
    // the second is expected, so the block read last decides. separate_planes also covers the
    // largest allowed frame_num width, 12 + 4 = 16.
    const Case cases[] = {
        {"no_vui", {.log2_max_frame_num_minus4 = 5}, {.log2_max_frame_num = 9}},
        {"everything_before_pic_struct",
         {.vui = true,
          .aspect_info = true,
          .aspect_ratio_idc = 255,
          .sar_width = 4,
          .sar_height = 3,
          .overscan = true,
          .video_signal = true,
          .colour_description = true,
          .chroma_loc = true,
          .timing = true,
          .pic_struct_present = true,
          .bitstream_restriction = true},
         {.pic_struct_present = true, .log2_max_frame_num = 4}},
        {"nal_hrd",
         {.vui = true,
          .timing = true,
          .nal_hrd = true,
          .nal = two_cpbs,
          .pic_struct_present = true},
         {.nal_hrd_parameters_present = true,
          .pic_struct_present = true,
          .log2_max_frame_num = 4,
          .cpb_removal_delay_length = 18,
          .dpb_output_delay_length = 10}},
        {"vcl_hrd",
         {.vui = true, .vcl_hrd = true, .vcl = two_cpbs, .bitstream_restriction = true},
         {.vcl_hrd_parameters_present = true,
          .log2_max_frame_num = 4,
          .cpb_removal_delay_length = 18,
          .dpb_output_delay_length = 10}},
        {"both_hrd",
         {.vui = true,
          .nal_hrd = true,
          .vcl_hrd = true,
          .vcl = {.cpb_cnt_minus1 = 31,
                  .cpb_removal_delay_length_minus1 = 31,
                  .dpb_output_delay_length_minus1 = 0},
          .pic_struct_present = true},
         {.nal_hrd_parameters_present = true,
          .vcl_hrd_parameters_present = true,
          .pic_struct_present = true,
          .log2_max_frame_num = 4,
          .cpb_removal_delay_length = 32,
          .dpb_output_delay_length = 1}},
        {"separate_planes",
         {.profile_idc = 244,
          .chroma_format_idc = 3,
          .separate_colour_plane = true,
          .log2_max_frame_num_minus4 = 12},
         {.separate_colour_plane = true, .log2_max_frame_num = 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoProbeSlot slot;
        const StreamInfo stream = ProbeSps(c.sps, slot);
        ASSERT_TRUE(stream.probed);
        EXPECT_EQ(stream.width, 352);
        ASSERT_TRUE(slot.sps_recorded);
        EXPECT_EQ(slot.sps.nal_hrd_parameters_present, c.want.nal_hrd_parameters_present);
        EXPECT_EQ(slot.sps.vcl_hrd_parameters_present, c.want.vcl_hrd_parameters_present);
        EXPECT_EQ(slot.sps.pic_struct_present, c.want.pic_struct_present);
        EXPECT_EQ(slot.sps.separate_colour_plane, c.want.separate_colour_plane);
        EXPECT_EQ(slot.sps.log2_max_frame_num, c.want.log2_max_frame_num);
        EXPECT_EQ(slot.sps.cpb_removal_delay_length, c.want.cpb_removal_delay_length);
        EXPECT_EQ(slot.sps.dpb_output_delay_length, c.want.dpb_output_delay_length);
    }
}

TEST(AvcSps, ScalingListsAreSteppedOver) {
    // Starting at 8, these deltas never bring the running scale to 0, so all 16 values go into the
    // stream. The 64 values made below never reach 0 either, though they wrap below zero, the
    // first step being 8 - 20 = 244.
    const std::vector<int> full4x4{3, -2, 7, 1, 0, 5, -8, 2, 2, 2, -1, 4, 6, -3, 1, 1};
    std::vector<int> full8x8;
    for (int i = 0; i < 64; ++i)
        full8x8.push_back((i * 37) % 41 - 20);
    struct Case {
        const char* name;
        unsigned profile_idc, chroma_format_idc;
        std::vector<ScalingList> lists;
    };
    // Mixes absent lists, lists ended at once by -8, lists ended midway and full lists. A reader
    // that skips one value too many or too few is out of step for the size and VUI checked further
    // down.
    const Case cases[] = {
        {"eight_lists_mixed",
         100,
         1,
         {{true, full4x4},
          {false, {}},
          {true, {-8}},
          {true, {120, -128, 127}},
          {false, {}},
          {true, full4x4},
          {true, full8x8},
          {true, {10, 20, -30}}}},
        {"eight_absent", 100, 1, std::vector<ScalingList>(8)},
        {"use_default_at_start", 110, 1, std::vector<ScalingList>(8, ScalingList{true, {-8}})},
        {"twelve_lists_444",
         244,
         3,
         {{true, full4x4},
          {true, full4x4},
          {false, {}},
          {true, {1}},
          {true, full4x4},
          {true, {-8}},
          {true, full8x8},
          {true, full8x8},
          {false, {}},
          {true, {4, -12}},
          {true, full8x8},
          {true, {100, -100}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The crop unit is 2 lines for 4:2:0 and 1 line for 4:4:4, so crop_bottom is 4 or 8 to
        // remove the same 8 lines from 1088.
        SpsParams sps{.profile_idc = c.profile_idc,
                      .chroma_format_idc = c.chroma_format_idc,
                      .scaling_lists = c.lists,
                      .log2_max_frame_num_minus4 = 3,
                      .width_mbs_minus1 = 119,
                      .height_map_units_minus1 = 67,
                      .crop = true,
                      .crop_bottom = c.chroma_format_idc == 3 ? 8u : 4u,
                      .vui = true,
                      .aspect_info = true,
                      .aspect_ratio_idc = 255,
                      .sar_width = 4,
                      .sar_height = 3,
                      .pic_struct_present = true};
        VideoProbeSlot slot;
        const StreamInfo stream = ProbeSps(sps, slot);
        ASSERT_TRUE(stream.probed);
        EXPECT_EQ(stream.width, 1920);
        EXPECT_EQ(stream.height, 1080);
        EXPECT_EQ(stream.aspect_x, 4);
        EXPECT_EQ(stream.aspect_y, 3);
        EXPECT_EQ(slot.sps.log2_max_frame_num, 7);
        EXPECT_TRUE(slot.sps.pic_struct_present);
    }
}

TEST(AvcSps, EmulationPreventionBytesAreRemoved) {
    // num_units_in_tick 1 and time_scale 256 put 00 00 00 and 00 00 01 runs into the RBSP,
    // which the byte stream carries as 00 00 03 xx.
    const SpsParams sps{
        .crop = true,
        .crop_left = 0,
        .crop_right = 0,
        .crop_top = 0,
        .crop_bottom = 2,
        .vui = true,
        .timing = true,
        .num_units_in_tick = 1,
        .time_scale = 256,
        .nal_hrd = true,
        .nal = {.cpb_removal_delay_length_minus1 = 4, .dpb_output_delay_length_minus1 = 6},
        .pic_struct_present = true};
    const Bytes rbsp = SpsRbsp(sps);
    // Makes sure that the chosen values really need escape bytes; otherwise the checks below would
    // pass without touching their removal.
    ASSERT_GT(testing::Escape(rbsp).size(), rbsp.size());
    VideoProbeSlot slot;
    const StreamInfo stream = ProbeSps(sps, slot);
    ASSERT_TRUE(stream.probed);
    // The crop of 2 takes 2 * 2 lines from 288. The HRD lengths follow the escaped timing fields,
    // so they come out as 4 + 1 and 6 + 1 only if the inserted bytes were dropped.
    EXPECT_EQ(stream.height, 284);
    EXPECT_EQ(slot.sps.cpb_removal_delay_length, 5);
    EXPECT_EQ(slot.sps.dpb_output_delay_length, 7);
    EXPECT_TRUE(slot.sps.pic_struct_present);
}

TEST(AvcSps, CutOffSpsIsNotTaken) {
    const SpsParams sps{.vui = true,
                        .aspect_info = true,
                        .aspect_ratio_idc = 2,
                        .pic_struct_present = true,
                        .bitstream_restriction = true};
    const Bytes whole = Stream({{kSpsHeader, SpsRbsp(sps)}});
    // Runs from a bare start code up to two bytes short of the whole. The longest cuts fall inside
    // the bitstream restriction, behind the last value that the tests compare, and still have to
    // be refused.
    for (std::size_t keep = 4; keep < whole.size() - 1; ++keep) {
        Bytes data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
        data.insert(data.begin(), 200, 0x11);  // a gathered range, so the last unit is read
        StreamInfo stream;
        VideoProbeSlot slot;
        auto nal = std::make_unique<NalBuffer>();
        Search(data, stream, slot, *nal);
        EXPECT_FALSE(stream.probed) << keep;
    }
}

TEST(SearchAvcVideo, LastUnitOfASinglePacketIsSkipped) {
    const Bytes sps = Stream({{kSpsHeader, SpsRbsp({})}});
    auto nal = std::make_unique<NalBuffer>();
    {
        // The SPS is the last unit of a short range, where its end may lie in the next packet, so
        // it is not read and the search fails.
        StreamInfo stream;
        VideoProbeSlot slot;
        EXPECT_EQ(Search(sps, stream, slot, *nal), E_FAIL);
        EXPECT_FALSE(stream.probed);
    }
    {
        // A following unit proves that the SPS is complete, even in a short range.
        Bytes data = sps;
        AppendNal(data, kPpsHeader, {0xEE, 0x3C, 0x80});
        StreamInfo stream;
        VideoProbeSlot slot;
        EXPECT_EQ(Search(data, stream, slot, *nal), S_OK);
        EXPECT_TRUE(stream.probed);
    }
    {
        // The bytes in front make the range longer than one packet, so the last unit is read
        // without a successor.
        Bytes data(180, 0x22);
        Append(data, sps);
        StreamInfo stream;
        VideoProbeSlot slot;
        EXPECT_EQ(Search(data, stream, slot, *nal), S_OK);
        EXPECT_EQ(stream.width, 352);
    }
    {
        // Zeros alone never form a start code, as the 01 byte is absent. The call after it checks
        // an empty range.
        const Bytes none(300, 0x00);
        StreamInfo stream;
        VideoProbeSlot slot;
        EXPECT_EQ(Search(none, stream, slot, *nal), E_FAIL);
        EXPECT_EQ(SearchAvcVideo(none.data(), none.data(), stream, slot, *nal), E_FAIL);
    }
}

TEST(SearchAvcVideo, RecordedSpsIsNotReadAgainButStillSucceeds) {
    VideoProbeSlot slot;
    StreamInfo stream = ProbeSps({}, slot);
    ASSERT_TRUE(stream.probed);
    // This SPS is 45 macroblocks wide, 720 pixels. The width must stay 352, which shows that the
    // slot's recorded SPS wins, while the return value still reports success.
    Bytes other = Stream({{kSpsHeader, SpsRbsp({.width_mbs_minus1 = 44})}, {kPpsHeader, {0x80}}});
    auto nal = std::make_unique<NalBuffer>();
    EXPECT_EQ(Search(other, stream, slot, *nal), S_OK);
    EXPECT_EQ(stream.width, 352);
}

TEST(SearchAvcVideo, PicTimingBeforeSpsGivesScanTypeOnceSpsIsKnown) {
    // Gives 20-bit and 6-bit delays, so pic_struct starts 26 bits into the payload. That position
    // cannot be known before the SPS has been read.
    const Hrd hrd{.cpb_removal_delay_length_minus1 = 19, .dpb_output_delay_length_minus1 = 5};
    const SpsParams sps{.vui = true, .nal_hrd = true, .nal = hrd, .pic_struct_present = true};
    auto nal = std::make_unique<NalBuffer>();
    StreamInfo stream;
    VideoProbeSlot slot;

    const Bytes sei =
        Stream({{kSeiHeader, SeiRbsp(1, PicTiming(&hrd, true, 3))}, {kAudHeader, {0x10}}});
    // The pic_timing bytes are kept raw in the slot to be decoded later; without an SPS the search
    // itself still reports failure.
    EXPECT_EQ(Search(sei, stream, slot, *nal), E_FAIL);
    EXPECT_TRUE(slot.pic_timing_saved);
    EXPECT_FALSE(stream.probed);

    // Would lead to scan type 6 if it replaced the saved message.
    const Bytes later =
        Stream({{kSeiHeader, SeiRbsp(1, PicTiming(&hrd, true, 5))}, {kAudHeader, {0x10}}});
    EXPECT_EQ(Search(later, stream, slot, *nal), E_FAIL);  // the first one stays saved

    Bytes with_sps = Stream({{kSpsHeader, SpsRbsp(sps)}, {kPpsHeader, {0x80}}});
    // Reading the SPS supplies the field lengths, and the payload saved two calls earlier is
    // decoded within this same call.
    EXPECT_EQ(Search(with_sps, stream, slot, *nal), S_OK);
    ASSERT_TRUE(stream.probed);
    EXPECT_EQ(stream.scan_type, 4u);  // pic_struct 3 + 1
    EXPECT_TRUE(slot.pic_struct_recorded);
}

TEST(SearchAvcVideo, PicTimingTable) {
    const Hrd hrd{.cpb_removal_delay_length_minus1 = 9, .dpb_output_delay_length_minus1 = 13};
    struct Case {
        const char* name;
        bool sei_first;
        SpsParams sps;
        const Hrd* timing_hrd;
        bool timing_pic_struct;
        unsigned pic_struct;
        std::uint16_t scan_type;
    };
    // scan_type is pic_struct + 1, which keeps 0 free for unknown: pic_struct 0 gives 1 and 8
    // gives 9. Rows whose SPS does not announce pic_struct stay at 0 even when a pic_timing
    // message is present.
    const Case cases[] = {
        {"before_sps_no_hrd", true, {.vui = true, .pic_struct_present = true}, nullptr, true, 0, 1},
        {"before_sps_vcl_hrd",
         true,
         {.vui = true, .vcl_hrd = true, .vcl = hrd, .pic_struct_present = true},
         &hrd,
         true,
         4,
         5},
        {"before_sps_without_pic_struct",
         true,
         {.vui = true, .nal_hrd = true, .nal = hrd},
         &hrd,
         false,
         0,
         0},
        {"after_sps",
         false,
         {.vui = true, .nal_hrd = true, .nal = hrd, .pic_struct_present = true},
         &hrd,
         true,
         8,
         9},
        {"after_sps_no_pic_struct", false, {.vui = true}, nullptr, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<std::uint8_t, Bytes> sei{
            kSeiHeader, SeiRbsp(1, PicTiming(c.timing_hrd, c.timing_pic_struct, c.pic_struct))};
        const std::pair<std::uint8_t, Bytes> sps{kSpsHeader, SpsRbsp(c.sps)};
        const std::pair<std::uint8_t, Bytes> pps{kPpsHeader, {0x80}};
        // Both orders must give the same answer, one through the saved payload and one by decoding
        // directly. The PPS closes the unit before it, which would otherwise be last in a short
        // range and be skipped.
        const Bytes data = c.sei_first ? Stream({sei, sps, pps}) : Stream({sps, sei, pps});
        auto nal = std::make_unique<NalBuffer>();
        StreamInfo stream;
        VideoProbeSlot slot;
        EXPECT_EQ(Search(data, stream, slot, *nal), S_OK);
        EXPECT_TRUE(stream.probed);
        EXPECT_EQ(stream.scan_type, c.scan_type);
    }
}

TEST(AvcSei, AfdTable) {
    struct Case {
        const char* name;
        Bytes payload;
        std::uint8_t want;
    };
    // The stream starts with AFD 3. A clear flag is a valid message and sets 0, whereas a foreign
    // identifier, a payload that ends before the format byte and an empty one are ignored and
    // leave 3.
    const Case cases[] = {
        {"afd_9", AfdPayload(0xB5, true, 9), 9},
        {"afd_15", AfdPayload(0xB5, true, 15), 15},
        {"two_byte_country", AfdPayload(0xFF, true, 10), 10},
        {"flag_clear", AfdPayload(0xB5, false, 9), 0},
        {"other_identifier", AfdPayload(0xB5, true, 9, "GA94"), 3},
        {"cut_off", Bytes{0xB5, 0x00, 0x31, 'D', 'T', 'G', '1', 0x41}, 3},
        {"empty", Bytes{}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Stream({{kSeiHeader, SeiRbsp(4, c.payload)}, {kAudHeader, {0x10}}});
        auto nal = std::make_unique<NalBuffer>();
        StreamInfo stream;
        stream.afd = 3;
        VideoProbeSlot slot;
        // The range holds no SPS, so the search fails, yet the AFD it met on the way has been
        // stored.
        EXPECT_EQ(Search(data, stream, slot, *nal), E_FAIL);
        EXPECT_EQ(stream.afd, c.want);

        AvcPlay play;
        AvcPesInfo info;
        info.afd = 3;
        play.Run(data, info);
        EXPECT_EQ(info.afd, c.want);
    }
}

TEST(AvcSei, LongPayloadTypeAndSizeCodes) {
    // payloadType 4 + 255 is not AFD; a long pic_timing payload is cut to 900 saved bytes.
    const Bytes not_afd =
        Stream({{kSeiHeader, SeiRbsp(259, AfdPayload(0xB5, true, 9))}, {kAudHeader, {0x10}}});
    Bytes long_timing(1000, 0xA5);
    const Bytes timing = Stream({{kSeiHeader, SeiRbsp(1, long_timing)}, {kAudHeader, {0x10}}});
    auto nal = std::make_unique<NalBuffer>();
    StreamInfo stream;
    VideoProbeSlot slot;
    Search(not_afd, stream, slot, *nal);
    EXPECT_EQ(stream.afd, 0u);
    Search(timing, stream, slot, *nal);
    ASSERT_TRUE(slot.pic_timing_saved);
    EXPECT_EQ(slot.saved_pic_timing.front(), 0xA5);
    EXPECT_EQ(slot.saved_pic_timing.back(), 0xA5);

    // A payload shorter than its stated size is saved zero-filled.
    const Bytes short_timing =
        Stream({{kSeiHeader, {0x01, 0x40, 0x12, 0x34}}, {kAudHeader, {0x10}}});
    VideoProbeSlot other;
    Search(short_timing, stream, other, *nal);
    ASSERT_TRUE(other.pic_timing_saved);
    EXPECT_EQ(other.saved_pic_timing[0], 0x12);
    EXPECT_EQ(other.saved_pic_timing[1], 0x34);
    EXPECT_EQ(other.saved_pic_timing[3], 0x00);
}

TEST(AnalyzeAvcVideo, SliceTypesAndKeyTable) {
    for (unsigned slice_type = 0; slice_type <= 9; ++slice_type) {
        SCOPED_TRACE(slice_type);
        const bool intra = slice_type % 5 == 2 || slice_type % 5 == 4;
        AvcPlay play;
        const AvcPesInfo info = play.Run(
            Stream({{kAudHeader, {0x10}}, {kSliceHeader, SliceRbsp(slice_type, 0, 1, 0)}}));
        EXPECT_EQ(info.key, intra);
        EXPECT_EQ(info.au_count, 1);
        if (intra) {
            // key_index counts access units from 1, so the first unit is 1 and 0 is left for a
            // picture begun in an earlier packet.
            EXPECT_EQ(info.key_index, 1);
        }
    }
}

TEST(AnalyzeAvcVideo, AccessUnitStartsTable) {
    struct Case {
        const char* name;
        Bytes data;
        std::int32_t au_count;
        bool key;
        std::int32_t key_index;
    };
    const Bytes sps = SpsRbsp({});
    const Case cases[] = {
        {"delimiters_only_count",
         Stream({{kAudHeader, {0x10}},
                 {kSpsHeader, sps},
                 {kPpsHeader, {0x80}},
                 {kIdrHeader, SliceRbsp(7, 0, 0, 4)},
                 {kIdrHeader, SliceRbsp(7, 0, 0, 4)},
                 {kAudHeader, {0x30}},
                 {kSliceHeader, SliceRbsp(0, 0, 1, 4)},
                 {kSliceHeader, SliceRbsp(0, 1, 2, 4)}}),
         2, true, 1},
        {"shared_pps_and_frame_num",
         Stream({{kSliceHeader, SliceRbsp(0, 0, 3, 0)},
                 {kSliceHeader, SliceRbsp(0, 0, 3, 0)},
                 {kSliceHeader, SliceRbsp(5, 0, 3, 0)}}),
         1, false, 0},
        {"frame_num_changes",
         Stream({{kSpsHeader, sps},
                 {kSliceHeader, SliceRbsp(1, 0, 1, 4)},
                 {kSliceHeader, SliceRbsp(1, 0, 1, 4)},
                 {kSliceHeader, SliceRbsp(0, 0, 2, 4)},
                 {kSliceHeader, SliceRbsp(2, 0, 3, 4)},
                 {kSliceHeader, SliceRbsp(2, 0, 3, 4)}}),
         3, true, 3},
        {"pps_changes",
         Stream({{kSliceHeader, SliceRbsp(0, 0, 0, 0)}, {kSliceHeader, SliceRbsp(2, 1, 0, 0)}}), 2,
         true, 2},
        {"i_in_first_unit_without_delimiters",
         Stream({{kSpsHeader, sps},
                 {kSliceHeader, SliceRbsp(7, 0, 0, 4)},
                 {kSliceHeader, SliceRbsp(2, 0, 0, 4)},
                 {kSliceHeader, SliceRbsp(0, 0, 1, 4)},
                 {kSliceHeader, SliceRbsp(2, 0, 2, 4)}}),
         3, true, 1},
        {"p_then_i_with_delimiters",
         Stream({{kAudHeader, {0x30}},
                 {kSliceHeader, SliceRbsp(0, 0, 1, 0)},
                 {kAudHeader, {0x10}},
                 {kSliceHeader, SliceRbsp(2, 0, 2, 0)}}),
         2, true, 2},
        {"idr_with_p_slice_type",
         Stream({{kAudHeader, {0x30}},
                 {kSliceHeader, SliceRbsp(0, 0, 1, 0)},
                 {kAudHeader, {0x30}},
                 {kIdrHeader, SliceRbsp(0, 0, 2, 0)}}),
         2, true, 2},
        {"partition_a_slice", Stream({{0x22, SliceRbsp(7, 0, 0, 0)}}), 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvcPlay play;
        const AvcPesInfo info = play.Run(c.data);
        EXPECT_EQ(info.au_count, c.au_count);
        EXPECT_EQ(info.key, c.key);
        // key_index has a meaning only together with key, so rows without a key do not compare it.
        if (c.key) {
            EXPECT_EQ(info.key_index, c.key_index);
        }
    }
}

TEST(AnalyzeAvcVideo, AccessUnitOffsetsPointAfterTheStartCode) {
    Bytes data{0x00, 0x00, 0x01, 0x09, 0x10};  // 3-byte start code
    AppendNal(data, kSliceHeader, SliceRbsp(2, 0, 0, 0));
    // AppendNal puts a four-byte start code in front, so the NAL header byte will stand four bytes
    // after the present end. Taken before the append, because the size changes with it.
    const std::size_t second = data.size() + 4;
    AppendNal(data, kAudHeader, {0x30});
    AppendNal(data, kSliceHeader, SliceRbsp(0, 0, 0, 0));
    AvcPlay play;
    const AvcPesInfo info = play.Run(data);
    ASSERT_EQ(info.au_count, 2);
    EXPECT_EQ(info.au_starts[0], 3);
    EXPECT_EQ(info.au_starts[1], static_cast<std::int32_t>(second));

    Bytes slices;
    AppendNal(slices, kSliceHeader, SliceRbsp(0, 0, 0, 0));
    const std::size_t next = slices.size() + 4;
    // With no delimiters the new PPS id 3 marks the second picture, and the recorded offset is
    // that of the slice's own header byte.
    AppendNal(slices, kSliceHeader, SliceRbsp(0, 3, 0, 0));
    AvcPlay other;
    const AvcPesInfo by_slices = other.Run(slices);
    ASSERT_EQ(by_slices.au_count, 2);
    EXPECT_EQ(by_slices.au_starts[0], 4);
    EXPECT_EQ(by_slices.au_starts[1], static_cast<std::int32_t>(next));
}

TEST(AnalyzeAvcVideo, AccessUnitStartsAreCappedAtFifty) {
    Bytes data;
    for (int i = 0; i < 60; ++i) {
        AppendNal(data, kAudHeader, {0x30});
        AppendNal(data, kSliceHeader, SliceRbsp(i == 55 ? 2 : 0, 0, 0, 0));
    }
    AvcPlay play;
    const AvcPesInfo info = play.Run(data);
    EXPECT_EQ(info.au_count, 50);
    EXPECT_GT(info.au_starts[49], info.au_starts[48]);
    EXPECT_TRUE(info.key);
    EXPECT_GE(info.key_index, 2);

    Bytes slices;
    // Repeats the limit for the other way of finding starts, where each new PPS id opens a unit.
    for (unsigned i = 0; i < 60; ++i)
        AppendNal(slices, kSliceHeader, SliceRbsp(0, i, 0, 0));
    AvcPlay other;
    EXPECT_EQ(other.Run(slices).au_count, 50);
}

TEST(AnalyzeAvcVideo, PictureStateCarriesOverAndSpsComesFromTheSlot) {
    VideoProbeSlot slot;
    slot.sps_recorded = true;
    // frame_num 200 does not fit into the default four bits, so it is read back correctly only
    // with the width from this slot.
    slot.sps.log2_max_frame_num = 8;
    {
        AvcPlay play;
        play.slot = &slot;
        EXPECT_EQ(play.Run(Stream({{kSliceHeader, SliceRbsp(0, 0, 200, 8)}})).au_count, 1);
        EXPECT_TRUE(play.play.sps_known);
        EXPECT_EQ(play.play.last_frame_num, 200);
        // The same picture continues in the next PES packet: no new access unit, and its
        // I slices make a key with index 0.
        const AvcPesInfo next = play.Run(Stream({{kSliceHeader, SliceRbsp(2, 0, 200, 8)}}));
        EXPECT_EQ(next.au_count, 0);
        EXPECT_TRUE(next.key);
        EXPECT_EQ(next.key_index, 0);
        EXPECT_EQ(play.Run(Stream({{kSliceHeader, SliceRbsp(0, 0, 201, 8)}})).au_count, 1);
    }
    {  // Without SPS facts frame_num is not read, so only the PPS id tells pictures apart.
        AvcPlay play;
        const Bytes two = Stream(
            {{kSliceHeader, SliceRbsp(0, 0, 200, 8)}, {kSliceHeader, SliceRbsp(0, 0, 201, 8)}});
        EXPECT_EQ(play.Run(two).au_count, 1);
        EXPECT_FALSE(play.play.sps_known);
        AvcPlay known;
        known.slot = &slot;
        // The same bytes give two units here, as the eight-bit width from the slot makes 200 and
        // 201 distinguishable.
        EXPECT_EQ(known.Run(two).au_count, 2);
    }
    {  // An SPS in the packet replaces the facts.
        AvcPlay play;
        play.slot = &slot;
        const AvcPesInfo info =
            play.Run(Stream({{kSpsHeader, SpsRbsp({.log2_max_frame_num_minus4 = 0,
                                                   .vui = true,
                                                   .aspect_info = true,
                                                   .aspect_ratio_idc = 4})},
                             {kSliceHeader, SliceRbsp(2, 0, 9, 4)}}));
        // The packet's SPS sets the width to 4 before the slice is read, giving frame_num 9. With
        // the slot's 8 bits the reader would also take the first four bits of the next value, 1001
        // 0001, and get 145.
        EXPECT_EQ(play.play.sps.log2_max_frame_num, 4);
        EXPECT_EQ(play.play.last_frame_num, 9);
        EXPECT_EQ(info.sar_width, 16);
        EXPECT_EQ(info.sar_height, 11);
        EXPECT_EQ(info.width, 352);
    }
}

TEST(AnalyzeAvcVideo, LeavesRecordWithoutSpsOrStartCode) {
    AvcPlay play;
    AvcPesInfo info;
    info.width = 77;
    info.sar_width = 5;
    info.afd = 6;
    // The packet has a delimiter and a slice but neither SPS nor SEI, so size, aspect ratio and
    // AFD must keep the caller's values.
    play.Run(Stream({{kAudHeader, {0x10}}, {kSliceHeader, SliceRbsp(0, 0, 0, 0)}}), info);
    EXPECT_EQ(info.width, 77);
    EXPECT_EQ(info.sar_width, 5);
    EXPECT_EQ(info.afd, 6);

    const Bytes none(100, 0x47);
    info.au_count = 0;
    // Uses the reader directly, since no start code is found in these bytes. The second call
    // passes a null pointer with size 0, which must be accepted as an empty packet.
    AnalyzeAvcVideo(play.play, nullptr, *play.nal, none.data(), none.size(), info);
    EXPECT_EQ(info.au_count, 0);
    AnalyzeAvcVideo(play.play, nullptr, *play.nal, nullptr, 0, info);
    EXPECT_EQ(info.au_count, 0);
}

TEST(AnalyzeAvcVideo, HugeUnitsStayInsideTheWorkBuffer) {
    Bytes data;
    AppendNal(data, kAudHeader, {0x10});
    AppendNal(data, kSpsHeader, SpsRbsp({.vui = true, .aspect_info = true, .aspect_ratio_idc = 2}));
    // 0x5A bytes contain no start code, so the whole run belongs to the SPS unit and exceeds the
    // work buffer. The SPS fields stand at the front and survive the cut, and the scan must still
    // reach the IDR slice behind the run.
    data.insert(data.end(), 70000, 0x5A);  // the SPS unit runs on for 70000 more bytes
    AppendNal(data, kIdrHeader, SliceRbsp(7, 0, 0, 4));
    data.insert(data.end(), 100000, 0x01);
    AvcPlay play;
    const AvcPesInfo info = play.Run(data);
    EXPECT_EQ(info.sar_width, 12);
    EXPECT_EQ(info.au_count, 1);
    EXPECT_TRUE(info.key);
    EXPECT_LE(play.nal->size, NalBuffer::kCapacity);

    StreamInfo stream;
    VideoProbeSlot slot;
    EXPECT_EQ(Search(data, stream, slot, *play.nal), S_OK);
    EXPECT_EQ(stream.aspect_x, 12);
    EXPECT_EQ(play.nal->size, NalBuffer::kCapacity);  // the SPS unit, cut at the buffer's end
}

TEST(AvcFixture, ProbesAndAnalysesTheSmallStream) {
    const Bytes es = testing::ReadFixture("h264_small_video.h264");
    ASSERT_GT(es.size(), 10000u);
    auto nal = std::make_unique<NalBuffer>();

    StreamInfo stream;
    VideoProbeSlot slot;
    // The first transport packet's worth alone, as probing sees it.
    EXPECT_EQ(SearchAvcVideo(es.data(), es.data() + 184, stream, slot, *nal), S_OK);
    EXPECT_TRUE(stream.probed);
    EXPECT_EQ(stream.width, 352);
    EXPECT_EQ(stream.height, 288);
    EXPECT_EQ(stream.aspect_x, 16);
    EXPECT_EQ(stream.aspect_y, 11);
    EXPECT_EQ(stream.profile, 77);
    EXPECT_EQ(stream.level, 30);
    EXPECT_EQ(stream.scan_type, 0u);
    EXPECT_FALSE(slot.sps.pic_struct_present);

    // Cuts before each access unit delimiter, so every piece is one picture, as if each PES packet
    // carried a single access unit.
    const std::vector<Bytes> pes = testing::CutAt(es, testing::StartCodeOffsets(es, 0x09));
    ASSERT_EQ(pes.size(), 50u);
    AvcPlay play;
    play.slot = &slot;
    int keys = 0;
    for (std::size_t i = 0; i < pes.size(); ++i) {
        const AvcPesInfo info = play.Run(pes[i]);
        EXPECT_EQ(info.au_count, 1) << i;
        // The delimiter is the first unit in each piece and follows a four-byte start code.
        EXPECT_EQ(info.au_starts[0], 4) << i;
        if (info.key) {
            ++keys;
            EXPECT_EQ(info.key_index, 1);
            // Size and aspect ratio are compared on key pictures only, because a packet without an
            // SPS does not fill them in.
            EXPECT_EQ(info.width, 352);
            EXPECT_EQ(info.sar_width, 16);
            EXPECT_EQ(info.sar_height, 11);
        }
    }
    EXPECT_EQ(keys, 2);
    // Plays the first packet again after the last one: the picture state left by the end of the
    // stream must not hide a key.
    EXPECT_TRUE(play.Run(pes[0]).key);
}

TEST(AvcFixture, InterlacedStreamTakesScanTypeFromPicTimingAfterSps) {
    // The encoder sends SPS, PPS, then SEI pic_timing in the same access unit.
    const Bytes es = testing::ReadFixture("h264_sd_interlaced_video.h264");
    ASSERT_GT(es.size(), 1000u);
    auto nal = std::make_unique<NalBuffer>();
    StreamInfo stream;
    VideoProbeSlot slot;
    EXPECT_EQ(Search(es, stream, slot, *nal), S_OK);
    EXPECT_TRUE(stream.probed);
    EXPECT_EQ(stream.width, 720);
    EXPECT_EQ(stream.height, 576);
    EXPECT_EQ(stream.aspect_x, 16);
    // 16:15 is the sample aspect ratio, not that of the picture; 720 * 16 to 576 * 15 comes out as
    // 4:3.
    EXPECT_EQ(stream.aspect_y, 15);
    EXPECT_EQ(stream.profile, 100);
    // The scan type below depends on this flag, since pic_timing carries a pic_struct only when
    // the SPS says so.
    EXPECT_TRUE(slot.sps.pic_struct_present);
    EXPECT_EQ(stream.scan_type, 4u);  // pic_struct 3: top field, then bottom field
}

}  // namespace
}  // namespace velvica::demux
