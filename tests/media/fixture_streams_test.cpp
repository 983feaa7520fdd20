// The checked-in transport streams hold what tests/fixtures/README.md promises: other tests
// rely on their codecs, picture sizes, aspect ratios, languages and service data, so a
// regenerated fixture that drifts is caught here rather than as a puzzling failure there.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/media/av_handles.h"
#include "tests/media/fixture_path.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/rational.h>
}

namespace velvica::test {
namespace {

// The table at the end fills these structs by position. Width and height are both int, so swapping
// them or reordering the fields would still compile and check the wrong values.
struct VideoTrack {
    AVCodecID codec;
    int width;
    int height;
    // Shape of the whole picture on screen, not of one pixel; ExpectProgram derives it from the
    // coded size and the sample aspect ratio.
    AVRational display_aspect;
    // AV_FIELD_TT means interlaced with the top field first; the MPEG-1 case expects
    // AV_FIELD_UNKNOWN.
    AVFieldOrder field_order;
};

struct AudioTrack {
    AVCodecID codec;
    const char* language;
    // Counts the low-frequency channel too, so 5.1 sound is 6.
    int channels;
    int sample_rate;
};

// One service: its video and its audio tracks in PMT order.
struct ProgramCase {
    int service_id;
    // Compared byte for byte with FFmpeg's metadata. One name in the two_programs.ts case has
    // characters outside ASCII, so that case also depends on the text encoding.
    const char* service_name;
    VideoTrack video;
    std::vector<AudioTrack> audio;
};

struct FixtureCase {
    const char* file;
    std::vector<ProgramCase> programs;
};

// Names the case by its file in test listings.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

// Returns std::string rather than the raw pointer so that EXPECT_EQ compares text, not addresses.
// The null check matters because a std::string must not be built from a null pointer.
std::string Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry != nullptr ? entry->value : "";
}

// Splits the program's streams by type and compares them with the expected tracks by position. The
// ASSERTs here leave only this function, so the caller still goes on to the next program after a
// mismatch.
void ExpectProgram(const AVFormatContext& format, const AVProgram& program,
                   const ProgramCase& want) {
    EXPECT_EQ(program.id, want.service_id);
    EXPECT_EQ(Tag(program.metadata, "service_name"), want.service_name);
    EXPECT_EQ(Tag(program.metadata, "service_provider"), "Velvica");

    std::vector<const AVStream*> videos;
    std::vector<const AVStream*> audios;
    for (unsigned i = 0; i < program.nb_stream_indexes; ++i) {
        // A program lists indexes into the file-wide stream array, which is how streams of another
        // service in the same file are kept out. Streams that are neither video nor audio are
        // ignored.
        const AVStream* stream = format.streams[program.stream_index[i]];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videos.push_back(stream);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audios.push_back(stream);
        }
    }

    // Must stop here on a mismatch, since videos[0] is read next.
    ASSERT_EQ(videos.size(), 1u);
    const AVCodecParameters* video = videos[0]->codecpar;
    EXPECT_EQ(video->codec_id, want.video.codec) << avcodec_get_name(video->codec_id);
    EXPECT_EQ(video->width, want.video.width);
    EXPECT_EQ(video->height, want.video.height);
    EXPECT_EQ(video->field_order, want.video.field_order);
    // Display aspect is sample aspect times width over height: 720x576 with 16:15 samples gives
    // 11520:8640, which reduces to 4:3. An unset sample aspect of 0:1 gives 0 and so fails the
    // comparison.
    AVRational aspect =
        av_mul_q(video->sample_aspect_ratio, AVRational{video->width, video->height});
    // av_cmp_q compares the values of the fractions and returns 0 when they are equal, so the two
    // sides need not be written in the same terms.
    EXPECT_EQ(av_cmp_q(aspect, want.video.display_aspect), 0) << aspect.num << ":" << aspect.den;

    // Guards the loop below, which uses one index for both lists. Two tracks in swapped order fail
    // on codec or language even when the set of tracks is right.
    ASSERT_EQ(audios.size(), want.audio.size());
    for (size_t i = 0; i < audios.size(); ++i) {
        const AVCodecParameters* audio = audios[i]->codecpar;
        EXPECT_EQ(audio->codec_id, want.audio[i].codec)
            << "audio " << i << ": " << avcodec_get_name(audio->codec_id);
        EXPECT_EQ(Tag(audios[i]->metadata, "language"), want.audio[i].language) << "audio " << i;
        EXPECT_EQ(audio->ch_layout.nb_channels, want.audio[i].channels) << "audio " << i;
        EXPECT_EQ(audio->sample_rate, want.audio[i].sample_rate) << "audio " << i;
    }
}

class FixtureStreamsTest : public ::testing::TestWithParam<FixtureCase> {};

// Runs once for each file in the table: opens it, lets FFmpeg analyse the streams, then compares
// program by program.
TEST_P(FixtureStreamsTest, HoldsTheDocumentedStreams) {
    const FixtureCase& want = GetParam();
    std::string path = FixturePath(want.file);
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0) << path;
    // Wrapped only after the open succeeded; from here on an ASSERT that returns early still
    // closes the file.
    FormatContextPtr format(raw);
    // The transport stream's tables do not carry picture sizes or sample rates. This call reads
    // packets to fill them in, so the codecpar checks depend on it.
    ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    EXPECT_STREQ(format->iformat->name, "mpegts");

    // Has to be fatal, because the loop indexes format->programs by the expected count. Programs
    // are matched by position, so the table must list them in FFmpeg's order.
    ASSERT_EQ(format->nb_programs, want.programs.size());
    for (size_t i = 0; i < want.programs.size(); ++i) {
        // Adds the program's index to each failure reported inside ExpectProgram, which would
        // otherwise not say which service it was checking.
        SCOPED_TRACE("program " + std::to_string(i));
        ExpectProgram(*format, *format->programs[i], want.programs[i]);
    }
}

constexpr AVCodecID kMpeg1 = AV_CODEC_ID_MPEG1VIDEO;
constexpr AVCodecID kMpeg2 = AV_CODEC_ID_MPEG2VIDEO;
constexpr AVCodecID kH264 = AV_CODEC_ID_H264;
constexpr AVCodecID kMp2 = AV_CODEC_ID_MP2;
constexpr AVCodecID kAc3 = AV_CODEC_ID_AC3;
// FFmpeg has a separate id for AAC in LATM framing, so a fixture made with plain AV_CODEC_ID_AAC
// audio would fail.
constexpr AVCodecID kLatm = AV_CODEC_ID_AAC_LATM;

// Each program reads: service id, name, video, audio tracks. Aspects follow from the pixel shape:
// 352x288 is 11:9 with square pixels, but 16:9 in h264_small.ts, where the samples are 16:11. A
// new file needs only a new entry here.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureStreamsTest,
    ::testing::Values(FixtureCase{"mpeg2_sd_4x3.ts",
                                  {{101,
                                    "Velvica SD",
                                    {kMpeg2, 720, 576, {4, 3}, AV_FIELD_TT},
                                    {{kMp2, "eng", 2, 48000}, {kMp2, "deu", 2, 48000}}}}},
                      FixtureCase{"mpeg2_sd_16x9_ac3.ts",
                                  {{102,
                                    "Velvica SD 16:9",
                                    {kMpeg2, 720, 576, {16, 9}, AV_FIELD_TT},
                                    {{kMp2, "fra", 2, 48000}, {kAc3, "eng", 2, 48000}}}}},
                      FixtureCase{"mpeg1_sif.ts",
                                  {{103,
                                    "Velvica MPEG-1",
                                    {kMpeg1, 352, 240, {22, 15}, AV_FIELD_UNKNOWN},
                                    {{kMp2, "ita", 2, 44100}}}}},
                      FixtureCase{"h264_small.ts",
                                  {{201,
                                    "Velvica H.264",
                                    {kH264, 352, 288, {16, 9}, AV_FIELD_PROGRESSIVE},
                                    {{kLatm, "deu", 2, 48000}}}}},
                      FixtureCase{"h264_sd_interlaced_ac3.ts",
                                  {{202,
                                    "Velvica H.264 SD",
                                    {kH264, 720, 576, {4, 3}, AV_FIELD_TT},
                                    {{kAc3, "eng", 6, 48000}}}}},
                      FixtureCase{"h264_cropped.ts",
                                  {{203,
                                    "Velvica H.264 crop",
                                    {kH264, 340, 270, {136, 99}, AV_FIELD_PROGRESSIVE},
                                    {{kMp2, "spa", 1, 24000}}}}},
                      FixtureCase{"two_programs.ts",
                                  {{301,
                                    "Velvica Eins",
                                    {kMpeg2, 480, 576, {4, 3}, AV_FIELD_TT},
                                    {{kMp2, "eng", 2, 48000}}},
                                   {302,
                                    "Velvica Zwei \u00b7 \u00dc",
                                    {kH264, 352, 288, {11, 9}, AV_FIELD_PROGRESSIVE},
                                    {{kLatm, "deu", 2, 48000}}}}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique: "mpeg1_sif.ts" becomes "mpeg1_sif_ts". Two files differing only in
        // punctuation would collide.
        std::string name = info.param.file;
        for (char& c : name) {
            // The cast keeps negative char values out of isalnum, where they are undefined
            // behaviour.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

}  // namespace
}  // namespace velvica::test
