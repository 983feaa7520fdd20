// display_bench: the time to compose one 1920 x 1080 frame with SDL's software renderer, for
// the television page with every overlay (information bar, volume bar, channel list, labels,
// DVB subtitles over a 720 x 576 picture), the video alone, the main menu and the help page.
// The peer, run in the same process on the same machine state, is the least any SDL player
// does per frame: upload the decoded picture into a YUV texture and draw it scaled into the
// same 1920 x 1080 surface. After the runs the medians are printed as ratios to that peer and
// as shares of a 25 fps frame period.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/display/display.h"

namespace {

using namespace velvica::player;
using namespace velvica::player::display;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRepetitions = 9;

// Two different 720 x 576 I420 pictures, so that every upload really changes the texture.
struct Pictures {
    std::vector<std::uint8_t> planes[2][3];
    VideoFrameView View(int which) const {
        VideoFrameView view;
        view.width = 720;
        view.height = 576;
        view.planes = {planes[which][0].data(), planes[which][1].data(), planes[which][2].data()};
        view.pitches = {720, 360, 360};
        return view;
    }
};

Pictures MakePictures() {
    Pictures p;
    for (int which = 0; which < 2; ++which) {
        p.planes[which][0].resize(720 * 576);
        p.planes[which][1].resize(360 * 288);
        p.planes[which][2].resize(360 * 288);
        for (int y = 0; y < 576; ++y) {
            for (int x = 0; x < 720; ++x) {
                p.planes[which][0][y * 720 + x] =
                    static_cast<std::uint8_t>(16 + (x + y + which * 37) % 220);
            }
        }
        for (std::size_t i = 0; i < p.planes[which][1].size(); ++i) {
            p.planes[which][1][i] = static_cast<std::uint8_t>(64 + (i + which) % 128);
            p.planes[which][2][i] = static_cast<std::uint8_t>(192 - (i + which) % 128);
        }
    }
    return p;
}

std::vector<std::uint8_t> SubtitlePicture() {
    std::vector<std::uint8_t> pixels(768 * 576 * 4, 0);
    for (int y = 480; y < 540; ++y) {
        for (int x = 150; x < 620; ++x) {
            std::uint8_t* p = &pixels[(y * 768 + x) * 4];
            const bool edge = y < 484 || y >= 536 || x < 154 || x >= 616;
            p[0] = p[1] = p[2] = edge ? 0 : 255;
            p[3] = 255;
        }
    }
    return pixels;
}

void FillTelevision(DisplayState& d) {
    d.screen = kScreenTelevision;
    d.infoVisible = d.volumeVisible = d.channelListVisible = true;
    d.aspectLabelVisible = d.zoomLabelVisible = d.recordingTextVisible = true;
    d.volumeShown = 65;
    d.zoomText = "Zoom 1.05";
    d.recordingText = "Arte HD  21:30";
    d.clockText = "20:45";
    d.numberText = "107";
    d.nameText = "Naturwelten Dokumentation – Wildnis und Abenteuer rund um die Erde HD";
    d.groupText = "Dokumentationen, Wissen & Reisen — Österreich, Schweiz und Deutschland";
    d.streamTexts = {"MPEG-1",   "2Ch ",  "48000Hz ", "eng ", "1/3",      "MPEG-2 ",
                     "720x576 ", "16:9 ", "25fps",    "AFD",  "DVB eng ", "1/2"};
    for (std::size_t i = 0; i < kListRows; ++i) {
        d.listRowNumbers[i] = std::to_string(101 + i) + "\n";
        d.listRowNames[i] = "Channel number " + std::to_string(101 + i) + "\n";
    }
    d.listHighlight = 6;
    d.listTitle = "Dokumentationen und Wissen";
    d.aspectMode = kAspect16x9;
    d.aspectWidth = 16.0f;
    d.aspectHeight = 9.0f;
    d.subtitleAspect = 16.0f / 9.0f;
}

void Present(DisplayState& d) {
    d.videoPresenting = true;
    d.videoRect = Rect{0, 0, 720, 576};
    d.videoPixelWidth = 720;
    d.videoPixelHeight = 576;
}

enum class Page { kTelevisionAllOverlays, kTelevisionVideoOnly, kMenu, kHelp };

void BM_Compose(benchmark::State& bench, Page page, bool newFrameEachTime) {
    PlayerState state;
    DisplayOptions options;
    options.textureFolder = VELVICA_TEXTURE_DIR;
    Display display(state, options);
    if (!display.InitOffscreenDisplay(kWidth, kHeight)) {
        bench.SkipWithError("no offscreen display");
        return;
    }
    const Pictures pictures = MakePictures();
    display.SubmitVideoFrame(pictures.View(0));
    state.WithDisplay([&](DisplayState& d) {
        Present(d);
        switch (page) {
            case Page::kTelevisionAllOverlays:
                FillTelevision(d);
                break;
            case Page::kTelevisionVideoOnly:
                d.screen = kScreenTelevision;
                d.aspectMode = kAspect16x9;  // the whole window, as the peer draws
                d.aspectWidth = 16.0f;
                d.aspectHeight = 9.0f;
                break;
            case Page::kMenu:
                d.screen = kScreenMenu;
                break;
            case Page::kHelp:
                d.screen = kScreenHelp;
                break;
        }
    });
    if (page == Page::kTelevisionAllOverlays) {
        const std::vector<std::uint8_t> subtitle = SubtitlePicture();
        state.UploadSubtitlePicture(subtitle.data(), true);
    }
    display.RenderFrame();  // texts, scaled pictures and the video texture are made here
    int which = 0;
    for (auto _ : bench) {
        if (newFrameEachTime) {
            which ^= 1;
            display.SubmitVideoFrame(pictures.View(which));
        }
        display.RenderFrame();
    }
}

// The peer: what any SDL player does per frame at the least.
void BM_SdlVideoPeer(benchmark::State& bench) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, 720, 576);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    const Pictures pictures = MakePictures();
    const SDL_Rect from{10, 8, 698, 558};
    const SDL_Rect to{0, 0, kWidth, kHeight};
    int which = 0;
    for (auto _ : bench) {
        which ^= 1;
        const VideoFrameView v = pictures.View(which);
        SDL_UpdateYUVTexture(texture, nullptr, v.planes[0], v.pitches[0], v.planes[1], v.pitches[1],
                             v.planes[2], v.pitches[2]);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, &from, &to);
        SDL_RenderFlush(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

// Collects the median real time of every benchmark while printing as usual.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;  // in the runs' time unit (milliseconds)
};

void Register() {
    const auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    };
    add("SdlVideoPeer", BM_SdlVideoPeer);
    add("ComposeTelevisionAllOverlaysNewFrame",
        [](benchmark::State& s) { BM_Compose(s, Page::kTelevisionAllOverlays, true); });
    add("ComposeTelevisionAllOverlays",
        [](benchmark::State& s) { BM_Compose(s, Page::kTelevisionAllOverlays, false); });
    add("ComposeTelevisionVideoOnlyNewFrame",
        [](benchmark::State& s) { BM_Compose(s, Page::kTelevisionVideoOnly, true); });
    add("ComposeMenu", [](benchmark::State& s) { BM_Compose(s, Page::kMenu, false); });
    add("ComposeHelp", [](benchmark::State& s) { BM_Compose(s, Page::kHelp, false); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Register();
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto peer = reporter.medians.find("SdlVideoPeer");
    if (peer == reporter.medians.end() || peer->second <= 0.0) {
        return 0;
    }
    std::printf(
        "\nMedian time per 1920x1080 frame (software renderer), ratio to the SDL peer "
        "(upload + scaled draw of the picture alone) and share of a 25 fps frame:\n");
    for (const auto& [name, ms] : reporter.medians) {
        std::printf("  %-40s %8.2f ms  %5.2fx peer  %5.1f %% of 40 ms\n", name.c_str(), ms,
                    ms / peer->second, ms / 40.0 * 100.0);
    }
    return 0;
}
