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

struct AudioTrack {
    AVCodecID codec;
    const char* language;
};

struct FixtureCase {
    const char* file;
    AVCodecID video_codec;
    int width;
    int height;
    AVRational display_aspect;
    AVFieldOrder field_order;
    std::vector<AudioTrack> audio;
    int service_id;
    const char* service_name;
};

// Names the case by its file in test listings.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

std::string Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry != nullptr ? entry->value : "";
}

class FixtureStreamsTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureStreamsTest, HoldsTheDocumentedStreams) {
    const FixtureCase& want = GetParam();
    std::string path = FixturePath(want.file);
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0) << path;
    FormatContextPtr format(raw);
    ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    EXPECT_STREQ(format->iformat->name, "mpegts");

    ASSERT_EQ(format->nb_programs, 1u);
    const AVProgram* program = format->programs[0];
    EXPECT_EQ(program->id, want.service_id);
    EXPECT_EQ(Tag(program->metadata, "service_name"), want.service_name);
    EXPECT_EQ(Tag(program->metadata, "service_provider"), "Velvica");

    std::vector<const AVStream*> videos;
    std::vector<const AVStream*> audios;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videos.push_back(stream);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audios.push_back(stream);
        }
    }

    ASSERT_EQ(videos.size(), 1u);
    const AVCodecParameters* video = videos[0]->codecpar;
    EXPECT_EQ(video->codec_id, want.video_codec) << avcodec_get_name(video->codec_id);
    EXPECT_EQ(video->width, want.width);
    EXPECT_EQ(video->height, want.height);
    EXPECT_EQ(video->field_order, want.field_order);
    AVRational aspect =
        av_mul_q(video->sample_aspect_ratio, AVRational{video->width, video->height});
    EXPECT_EQ(av_cmp_q(aspect, want.display_aspect), 0) << aspect.num << ":" << aspect.den;

    ASSERT_EQ(audios.size(), want.audio.size());
    for (size_t i = 0; i < audios.size(); ++i) {
        EXPECT_EQ(audios[i]->codecpar->codec_id, want.audio[i].codec)
            << "audio " << i << ": " << avcodec_get_name(audios[i]->codecpar->codec_id);
        EXPECT_EQ(Tag(audios[i]->metadata, "language"), want.audio[i].language) << "audio " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureStreamsTest,
                         ::testing::Values(FixtureCase{"mpeg2_sd_4x3.ts",
                                                       AV_CODEC_ID_MPEG2VIDEO,
                                                       720,
                                                       576,
                                                       {4, 3},
                                                       AV_FIELD_TT,
                                                       {{AV_CODEC_ID_MP2, "eng"},
                                                        {AV_CODEC_ID_MP2, "deu"}},
                                                       101,
                                                       "Velvica SD"},
                                           FixtureCase{"h264_small.ts",
                                                       AV_CODEC_ID_H264,
                                                       352,
                                                       288,
                                                       {16, 9},
                                                       AV_FIELD_PROGRESSIVE,
                                                       {{AV_CODEC_ID_AAC_LATM, "deu"}},
                                                       201,
                                                       "Velvica H.264"}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace velvica::test
