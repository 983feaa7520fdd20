#pragma once

// The video stream-header readers' state: the per-stream probe slot filled while the tables
// are scanned, the state kept for the stream being played, the NAL work buffer, and the
// per-PES records that the play-time analysers fill for the demuxing thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velvica::demux {

// Facts of an H.264 sequence parameter set that later SEI and slice headers depend on.
struct AvcSpsFacts {
    bool nal_hrd_parameters_present = false;
    bool vcl_hrd_parameters_present = false;
    bool pic_struct_present = false;
    bool separate_colour_plane = false;
    std::int32_t log2_max_frame_num = 0;
    std::int32_t cpb_removal_delay_length = 0;  // bits
    std::int32_t dpb_output_delay_length = 0;   // bits
};

// Probe scratch of one (program, stream): the first 20 programs and the first 50 streams of
// each have one. Every stream has its own slot.
struct VideoProbeSlot {
    static constexpr std::size_t kSavedPictureSize = 45;
    static constexpr std::size_t kSavedPicTimingSize = 900;

    // MPEG video.
    bool picture_saved = false;  // a picture header met before the sequence header
    std::array<std::uint8_t, kSavedPictureSize> saved_picture{};
    std::size_t saved_picture_length = 0;  // bytes of saved_picture held (45 or fewer)
    bool progressive_sequence = false;
    bool progressive_sequence_recorded = false;
    std::uint8_t picture_fields = 0;  // field count of the first picture coding extension
    bool picture_fields_recorded = false;

    // H.264.
    bool sps_recorded = false;
    AvcSpsFacts sps;
    bool pic_timing_saved = false;  // a pic_timing SEI met before the SPS
    std::array<std::uint8_t, kSavedPicTimingSize> saved_pic_timing{};  // zero-filled
    bool pic_struct_recorded = false;
};

// The demuxer's state for the video stream being played. Replace it with a fresh value
// when another stream is selected.
struct VideoPlayState {
    // MPEG video.
    bool progressive_sequence = false;
    std::uint8_t picture_fields = 2;          // fields of the current picture
    bool progressive_sequence_known = false;  // taken over from the slot or a sequence header
    bool picture_fields_taken = false;        // the slot's recorded field count was looked at

    // H.264.
    AvcSpsFacts sps;
    bool sps_known = false;
    std::int32_t last_pic_parameter_set_id = -1;
    std::int32_t last_frame_num = -1;
};

// One NAL unit at a time, emulation-prevention bytes removed. A longer unit keeps only its
// first kCapacity bytes (only the beginnings of units are read).
struct NalBuffer {
    static constexpr std::size_t kCapacity = 65535;
    std::array<std::uint8_t, kCapacity> data{};
    std::size_t size = 0;
};

// Filled by AnalyzeMpegVideo for one PES packet.
struct MpegVideoPesInfo {
    std::int32_t fields = 0;             // fields of the pictures whose coding extension was read
    bool key = false;                    // an I picture or a GOP header was met
    std::int32_t fields_before_key = 0;  // fields before the first key picture
    std::int32_t aspect_x = 0;           // from a sequence header, else left as set by the caller
    std::int32_t aspect_y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t afd = 0;  // from AFD user data, else left as set by the caller
};

// Filled by AnalyzeAvcVideo for one PES packet. The caller clears au_count and key first.
struct AvcPesInfo {
    static constexpr std::size_t kMaxAuStarts = 50;
    std::int32_t key_index = 0;  // access unit of the key picture: 0 or 1 when it is the first
    bool key = false;            // an I or SI slice was met
    std::array<std::int32_t, kMaxAuStarts> au_starts{};  // payload offsets after the start codes
    std::int32_t au_count = 0;
    std::int32_t sar_width = 0;  // from an SPS, else left as set by the caller
    std::int32_t sar_height = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t afd = 0;  // from an AFD SEI, else left as set by the caller
};

}  // namespace velvica::demux
