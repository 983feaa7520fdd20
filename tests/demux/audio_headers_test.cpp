/*
 * Feeds hand-built MPEG audio, AC-3 and LATM headers to the three audio probe functions and
 * compares the StreamInfo each one fills in with expected values. One helper per format writes a
 * header bit by bit from the fields of a table row, and the probe gets a begin and end pointer
 * over those bytes. Other tests pass cut, shifted or empty ranges, where sync_seen and probed must
 * be judged apart: a sync word may be found while the header behind it is refused. Two fixture
 * files repeat the check on encoded streams.
 */
#include "filter/demux/audio_headers.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/demux/bit_writer.h"
#include "tests/demux/es_fixture.h"

namespace velvica::demux {
namespace {

using testing::BitWriter;

// Expected probe result for one table row. The rows are aggregates in member order, so {false}
// leaves the other members zero, and the LATM rows that stop after channels expect a bit rate of
// 0. The unit of audio_bit_rate differs by format: the MPEG rows hold kbit/s times 8, the AC-3
// rows kbit/s times 16.
struct AudioFacts {
    bool probed;
    std::uint16_t layer;
    std::uint16_t version;
    std::uint32_t sample_rate;
    std::uint16_t channels;
    std::uint32_t audio_bit_rate;
};

// Compares layer, version and bit rate for a probed stream only. A refused header must have left
// sample rate and channel count at zero, so callers pass a stream whose two fields were not
// preset.
void ExpectFacts(const StreamInfo& stream, const AudioFacts& want) {
    EXPECT_EQ(stream.probed, want.probed);
    if (!want.probed) {
        EXPECT_EQ(stream.sample_rate, 0u);
        EXPECT_EQ(stream.channels, 0u);
        return;
    }
    EXPECT_EQ(stream.layer, want.layer);
    EXPECT_EQ(stream.version, want.version);
    EXPECT_EQ(stream.sample_rate, want.sample_rate);
    EXPECT_EQ(stream.channels, want.channels);
    EXPECT_EQ(stream.audio_bit_rate, want.audio_bit_rate);
}

// ---- MPEG audio ----

std::vector<std::uint8_t> MpegAudioHeader(unsigned version_id, unsigned layer_bits,
                                          unsigned bitrate_index, unsigned sampling_index,
                                          unsigned mode) {
    // Writes 20 bits, then 12 more, which makes the four bytes of one frame header with no audio
    // data after it. layer_bits counts backwards as in the standard: 3 is Layer I, 2 is Layer II,
    // 1 is Layer III.
    BitWriter w;
    w.U(11, 0x7FF).U(2, version_id).U(2, layer_bits).U(1, 1).U(4, bitrate_index);
    w.U(2, sampling_index).U(1, 0).U(1, 0).U(2, mode).U(2, 0).U(1, 0).U(1, 1).U(2, 0);
    return w.Take();
}

TEST(ProbeMpegAudio, HeaderTable) {
    struct Case {
        const char* name;
        unsigned version_id, layer_bits, bitrate_index, sampling_index, mode;
        AudioFacts want;
    };
    // The expected version is the raw version_id, so MPEG-1 is 3, MPEG-2 is 2 and MPEG-2.5 is 0.
    // Bit rate index 10 in MPEG-1 Layer II is 192 kbit/s, giving 192 * 8 = 1536. Indexes 0 and 15
    // name no rate and yield 0, yet the stream still counts as probed; a reserved version, layer
    // or sampling index refuses the header.
    const Case cases[] = {
        // MPEG-1 Layer II, 48 kHz, 192 kbit/s, joint stereo.
        {"mpeg1_layer2_192k", 3, 2, 10, 1, 1, {true, 2, 3, 48000, 2, 1536}},
        {"mode3_single_channel", 3, 2, 10, 1, 3, {true, 2, 3, 48000, 1, 1536}},
        {"mpeg1_layer1_448k", 3, 3, 14, 0, 0, {true, 1, 3, 44100, 2, 3584}},
        {"mpeg1_layer3_128k", 3, 1, 9, 2, 2, {true, 3, 3, 32000, 2, 1024}},
        {"mpeg1_layer2_32k", 3, 2, 1, 1, 0, {true, 2, 3, 48000, 2, 256}},
        {"mpeg1_free_format", 3, 2, 0, 1, 0, {true, 2, 3, 48000, 2, 0}},
        {"mpeg1_bad_bitrate", 3, 2, 15, 1, 0, {true, 2, 3, 48000, 2, 0}},
        {"mpeg2_layer1_192k", 2, 3, 12, 1, 0, {true, 1, 2, 24000, 2, 1536}},
        {"mpeg2_layer2_160k", 2, 2, 14, 0, 0, {true, 2, 2, 22050, 2, 1280}},
        {"mpeg2_layer3_64k", 2, 1, 8, 2, 3, {true, 3, 2, 16000, 1, 512}},
        {"mpeg25_layer3_8k", 0, 1, 1, 2, 0, {true, 3, 0, 8000, 2, 64}},
        {"mpeg25_rates", 0, 1, 5, 0, 0, {true, 3, 0, 11025, 2, 320}},
        {"mpeg25_12k", 0, 1, 5, 1, 0, {true, 3, 0, 12000, 2, 320}},
        {"reserved_version", 1, 2, 10, 1, 0, {false, 0, 0, 0, 0, 0}},
        {"reserved_layer", 3, 0, 10, 1, 0, {false, 0, 0, 0, 0, 0}},
        {"reserved_sampling", 3, 2, 10, 3, 0, {false, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header =
            MpegAudioHeader(c.version_id, c.layer_bits, c.bitrate_index, c.sampling_index, c.mode);
        StreamInfo stream;
        ProbeMpegAudio(header.data(), header.data() + header.size(), stream);
        // Holds for the reserved rows too: the sync word is noted before the fields behind it are
        // judged.
        EXPECT_TRUE(stream.sync_seen);
        ExpectFacts(stream, c.want);
    }
}

TEST(ProbeMpegAudio, FindsTheSyncWordAfterOtherBytes) {
    std::vector<std::uint8_t> data{0x12, 0xFF, 0x1F, 0x00};  // 0xFF 0x1F is no sync word
    testing::Append(data, MpegAudioHeader(3, 2, 10, 1, 1));
    StreamInfo stream;
    ProbeMpegAudio(data.data(), data.data() + data.size(), stream);
    ExpectFacts(stream, {true, 2, 3, 48000, 2, 1536});
}

TEST(ProbeMpegAudio, NoSyncOrCutOffHeaderLeavesStreamUnprobed) {
    // 0xFF 0xDF has ten leading one bits and then a zero, one short of the 11-bit sync word. The
    // closing 0xFF has no byte after it to complete a match, and the probe must not look past the
    // end for one.
    const std::vector<std::uint8_t> no_sync{0x00, 0xFF, 0xDF, 0xFE, 0xFF};
    StreamInfo stream;
    ProbeMpegAudio(no_sync.data(), no_sync.data() + no_sync.size(), stream);
    EXPECT_FALSE(stream.sync_seen);
    EXPECT_FALSE(stream.probed);

    const auto header = MpegAudioHeader(3, 2, 10, 1, 1);
    StreamInfo cut;
    ProbeMpegAudio(header.data(), header.data() + 3, cut);  // the range ends inside the header
    EXPECT_TRUE(cut.sync_seen);
    EXPECT_FALSE(cut.probed);

    StreamInfo empty;
    // Begin equals end, so there is no byte to read although the pointer itself is valid.
    ProbeMpegAudio(header.data(), header.data(), empty);
    EXPECT_FALSE(empty.sync_seen);
}

TEST(ProbeMpegAudio, ProbedStreamIsNotRewritten) {
    const auto header = MpegAudioHeader(3, 2, 10, 1, 1);
    StreamInfo stream;
    // With probed already set the call must return before it searches, which is why sync_seen
    // stays false and the 44100 is not replaced by the header's 48000.
    stream.probed = true;
    stream.sample_rate = 44100;
    ProbeMpegAudio(header.data(), header.data() + header.size(), stream);
    EXPECT_EQ(stream.sample_rate, 44100u);
    EXPECT_FALSE(stream.sync_seen);
}

TEST(ProbeMpegAudio, FixtureLayerIIStream) {
    const auto data = testing::ReadFixture("mpeg2_sd_4x3_audio.mp2");
    // Guards the fixed 184-byte range below, the payload of one transport packet without an
    // adaptation field.
    ASSERT_GT(data.size(), 184u);
    StreamInfo stream;
    ProbeMpegAudio(data.data(), data.data() + 184, stream);
    ExpectFacts(stream, {true, 2, 3, 48000, 2, 96 * 8});
}

// ---- AC-3 ----

std::vector<std::uint8_t> Ac3Header(unsigned fscod, unsigned frmsizecod, unsigned acmod) {
    // Writes 64 bits. The zeros after acmod cover the optional mix level fields and the LFE flag,
    // so the LFE channel is off whichever acmod is chosen.
    BitWriter w;
    w.U(16, 0x0B77).U(16, 0x1234).U(2, fscod).U(6, frmsizecod).U(5, 8).U(3, 0).U(3, acmod);
    w.U(5, 0).U(8, 0);
    return w.Take();
}

TEST(ProbeAc3, HeaderTable) {
    struct Case {
        const char* name;
        unsigned fscod, frmsizecod, acmod;
        AudioFacts want;
    };
    // Two neighbouring frmsizecod values share a bit rate: code 28 is entry 14, 384 kbit/s, and
    // 384 * 16 = 6144. Code 37 is the last with a rate; 38 and 63 give 0 but stay probed. The
    // reserved fscod 3 is expected as 44100 rather than as a refusal. Channels follow acmod, where
    // 0 (dual mono) means two and 7 means five.
    const Case cases[] = {
        {"48k_384k_3_2", 0, 28, 7, {true, 0, 0, 48000, 5, 6144}},
        {"44k_32k_mono", 1, 0, 1, {true, 0, 0, 44100, 1, 512}},
        {"32k_dual_mono", 2, 1, 0, {true, 0, 0, 32000, 2, 512}},
        {"reserved_fscod", 3, 2, 2, {true, 0, 0, 44100, 2, 640}},
        {"acmod3", 0, 9, 3, {true, 0, 0, 48000, 3, 1024}},
        {"acmod4", 0, 10, 4, {true, 0, 0, 48000, 3, 1280}},
        {"acmod5", 0, 20, 5, {true, 0, 0, 48000, 4, 3072}},
        {"acmod6", 0, 30, 6, {true, 0, 0, 48000, 4, 7168}},
        {"last_code", 0, 37, 2, {true, 0, 0, 48000, 2, 10240}},
        {"code_38", 0, 38, 2, {true, 0, 0, 48000, 2, 0}},
        {"code_63", 0, 63, 2, {true, 0, 0, 48000, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = Ac3Header(c.fscod, c.frmsizecod, c.acmod);
        StreamInfo stream;
        // A leftover value that ExpectFacts wants back as 0, so the probe has to clear the layer
        // itself.
        stream.layer = 9;
        ProbeAc3(header.data(), header.data() + header.size(), stream);
        EXPECT_TRUE(stream.sync_seen);
        ExpectFacts(stream, c.want);
    }
}

TEST(ProbeAc3, SyncWordMustOpenThePayload) {
    std::vector<std::uint8_t> data{0x00};
    testing::Append(data, Ac3Header(0, 28, 7));
    StreamInfo stream;
    ProbeAc3(data.data(), data.data() + data.size(), stream);  // no search is made
    EXPECT_FALSE(stream.sync_seen);
    EXPECT_FALSE(stream.probed);

    const auto header = Ac3Header(0, 28, 7);
    StreamInfo cut;
    // Six bytes are 48 bits and end just before acmod, the field that gives the channel count. The
    // sync word is complete, the header is not.
    ProbeAc3(header.data(), header.data() + 6, cut);
    EXPECT_TRUE(cut.sync_seen);
    EXPECT_FALSE(cut.probed);
}

// ---- AAC in LATM ----

struct LatmConfig {
    // With the defaults LatmFrame writes a plain AAC-LC configuration, so a table row names just
    // the fields it changes. audio_mux_version_a reaches the frame only when audio_mux_version is
    // 1.
    unsigned use_same_stream_mux = 0;
    unsigned audio_mux_version = 0;
    unsigned audio_mux_version_a = 0;
    unsigned object_type = 2;  // AAC-LC
    // Index 3 is 48 kHz; 15 is the escape that puts explicit_rate into the stream.
    unsigned sampling_index = 3;
    unsigned explicit_rate = 0;
    unsigned channel_configuration = 2;
    // Both extension fields are written for object type 5 only. An extension index of 15 uses the
    // same explicit_rate as the core index.
    unsigned extension_sampling_index = 6;
    unsigned extension_object_type = 2;
};

void WriteObjectType(BitWriter& w, unsigned type) {
    // Types above 30 take the escape 31 followed by six bits holding type - 32, so 42 becomes 31,
    // 10. The value 31 is the escape itself and must not be passed in.
    if (type >= 31) {
        w.U(5, 31).U(6, type - 32);
    } else {
        w.U(5, type);
    }
}

void WriteSamplingIndex(BitWriter& w, unsigned index, unsigned explicit_rate) {
    w.U(4, index);
    if (index == 15)
        w.U(24, explicit_rate);
}

void WriteLatmValue(BitWriter& w, unsigned value) {
    // The leading two bits hold the byte count minus one.
    w.U(2, 1).U(16, value);  // two bytes
}

std::vector<std::uint8_t> LatmFrame(const LatmConfig& c) {
    BitWriter w;
    // LOAS sync word and a 13-bit length. The length is always 40 and does not follow the real
    // size of the frame, so a reader cannot use it to find the end of these bytes.
    w.U(11, 0x2B7).U(13, 40);
    w.U(1, c.use_same_stream_mux);
    // With use_same_stream_mux set no configuration is written at all, and the payload bytes
    // follow the flag directly.
    if (c.use_same_stream_mux == 0) {
        w.U(1, c.audio_mux_version);
        if (c.audio_mux_version == 1) {
            w.U(1, c.audio_mux_version_a);
            WriteLatmValue(w, 0xFF);  // taraBufferFullness
        }
        w.U(1, 1).U(6, 0).U(4, 0).U(3, 0);
        if (c.audio_mux_version == 1)
            WriteLatmValue(w, 5);  // ascLen
        WriteObjectType(w, c.object_type);
        WriteSamplingIndex(w, c.sampling_index, c.explicit_rate);
        w.U(4, c.channel_configuration);
        // For SBR the extension rate and the underlying object type come after the channel
        // configuration, so the first sampling index is the core rate.
        if (c.object_type == 5) {
            WriteSamplingIndex(w, c.extension_sampling_index, c.explicit_rate);
            WriteObjectType(w, c.extension_object_type);
        }
        w.U(3, 0).U(3, 0).U(8, 0xFF);  // frameLengthType, bufferFullness
    }
    w.Bytes({0x21, 0x10, 0x05});
    return w.Take();
}

TEST(ProbeLatm, ConfigurationTable) {
    struct Case {
        const char* name;
        LatmConfig config;
        AudioFacts want;
    };
    // The expected rate is twice the coded core rate: index 3 is 48000 and gives 96000, index 12
    // is 7350 and gives 14700, the explicit 44056 gives 88112. The SBR rows double the core rate
    // as well, 24000 to 48000. Channel configuration 7 stands for eight channels.
    const Case cases[] = {
        {"lc_48k_stereo", {}, {true, 0, 0, 96000, 2}},
        {"lc_44k_mono", {.sampling_index = 4, .channel_configuration = 1}, {true, 0, 0, 88200, 1}},
        {"channels_6", {.channel_configuration = 6}, {true, 0, 0, 96000, 6}},
        {"channels_7_means_8", {.channel_configuration = 7}, {true, 0, 0, 96000, 8}},
        {"explicit_rate", {.sampling_index = 15, .explicit_rate = 44056}, {true, 0, 0, 88112, 2}},
        {"rate_7350", {.sampling_index = 12}, {true, 0, 0, 14700, 2}},
        {"sbr_core_rate_kept", {.object_type = 5, .sampling_index = 6}, {true, 0, 0, 48000, 2}},
        {"sbr_escaped",
         {.object_type = 5,
          .sampling_index = 15,
          .explicit_rate = 24000,
          .extension_sampling_index = 15,
          .extension_object_type = 33},
         {true, 0, 0, 48000, 2}},
        {"escaped_object_type", {.object_type = 42}, {true, 0, 0, 96000, 2}},
        {"mux_version_1", {.audio_mux_version = 1, .sampling_index = 5}, {true, 0, 0, 64000, 2}},
        {"mux_version_a", {.audio_mux_version = 1, .audio_mux_version_a = 1}, {false}},
        {"same_stream_mux", {.use_same_stream_mux = 1}, {false}},
        {"reserved_rate_13", {.sampling_index = 13}, {false}},
        {"reserved_rate_14", {.sampling_index = 14}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = LatmFrame(c.config);
        StreamInfo stream;
        // A nonzero start value shows that a successful probe resets the bit rate to 0.
        stream.audio_bit_rate = 77;
        ProbeLatm(frame.data(), frame.data() + frame.size(), stream);
        EXPECT_TRUE(stream.sync_seen);
        EXPECT_EQ(stream.probed, c.want.probed);
        if (c.want.probed) {
            EXPECT_EQ(stream.sample_rate, c.want.sample_rate);
            EXPECT_EQ(stream.channels, c.want.channels);
            EXPECT_EQ(stream.layer, 0u);
            EXPECT_EQ(stream.version, 0u);
            EXPECT_EQ(stream.audio_bit_rate, 0u);
        }
    }
}

TEST(ProbeLatm, SyncWordAndCutOffConfiguration) {
    auto frame = LatmFrame({});
    // The low three bits of the sync word are the top three bits of the second byte; clearing them
    // turns 0x2B7 into 0x2B0.
    frame[1] &= 0x1F;  // 0x2B0: not the LOAS sync word
    StreamInfo stream;
    ProbeLatm(frame.data(), frame.data() + frame.size(), stream);
    EXPECT_FALSE(stream.sync_seen);
    EXPECT_FALSE(stream.probed);

    const auto whole = LatmFrame({});
    // In the default frame the channel configuration occupies bits 49 to 52, inside the seventh
    // byte. Ranges of up to six bytes therefore lack it and must leave the stream unprobed.
    for (std::size_t size = 0; size < 7; ++size) {
        StreamInfo cut;
        ProbeLatm(whole.data(), whole.data() + size, cut);
        EXPECT_FALSE(cut.probed) << size;
    }
}

TEST(ProbeLatm, FixtureStreamReportsTwiceTheRate) {
    const auto data = testing::ReadFixture("h264_small_audio.latm");
    ASSERT_GT(data.size(), 16u);
    StreamInfo stream;
    // The range is capped at one packet payload but shrinks to the file size if the fixture is
    // shorter.
    ProbeLatm(data.data(), data.data() + std::min<std::size_t>(data.size(), 184), stream);
    ExpectFacts(stream, {true, 0, 0, 96000, 2, 0});
}

}  // namespace
}  // namespace velvica::demux
