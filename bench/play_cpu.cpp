// play_cpu: the CPU time the real `velvica` takes to play a stream for a minute in a 1280 x 720
// window, next to mpv and ffplay playing the same stream the same way, one after the other in
// one run.
//
// Inside a private network namespace that it creates (only loopback, multicast through
// 127.0.0.1, TTL 0), ffmpeg sends the stream to a multicast group, looping at its own rate, and
// each player in turn plays it from there under one Xvfb (1920 x 1080 screen):
//
//   velvica  a one-channel list; its window (724 x 600 at start) is resized to 1280 x 720 and
//            Enter on "TV" plays the channel; playing once the presenter writes
//            "CAllocator::StartPresenting" (debug output on a pipe). It deinterlaces, as it
//            always does, with bwdif to a picture per field (50 pictures/s for 1080i25).
//   mpv      `mpv --no-config --ao=null --vo=sdl --sdl-sw --hwdec=no --geometry=1280x720 URL`:
//            SDL's renderer, the same kind as the other two; playing at its log line "first
//            video frame after restart shown".
//   ffplay   `ffplay -x 1280 -y 720 URL`; playing once its window shows.
//
// All three draw through SDL's renderer of the same kind (SDL_RENDER_DRIVER;
// "software" by default, "opengl" is Mesa's llvmpipe under Xvfb) and send audio to a null
// output (SDL's "dummy" driver; mpv --ao=null). With --peer-deinterlace, mpv and ffplay run
// velvica's deinterlacing filter too (bwdif=mode=send_field:parity=auto:deint=all); without
// it they show the interlaced frames as they are (25 a second).
//
// After --warmup seconds of playing, the CPU time (utime + stime, /proc) of the player's
// process tree and of the X server is read over --seconds. Dropped frames over the same
// seconds: mpv's frame-drop-count and decoder-frame-drop-count (JSON IPC), ffplay's "fd="
// of its status line; velvica does not report its count to the outside.
//
//   play_cpu --program-folder DIR --file STREAM [--seconds 60] [--warmup 5]
//            [--players velvica,mpv,ffplay] [--render-driver software|opengl] [--peer-deinterlace]
//
// The last line reads
//   play-cpu: velvica X s, mpv Y s, ffplay Z s; velvica/mpv R1, velvica/ffplay R2; goal ...

#include <CLI/CLI.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/process_cpu.h"
#include "tests/player_e2e/child_process.h"
#include "tests/player_e2e/looping_sender.h"
#include "tests/player_e2e/player_launch.h"
#include "tests/player_e2e/private_x_server.h"
#include "tests/player_e2e/stamped_output.h"
#include "tests/player_e2e/x_client.h"
#include "tests/support/network_namespace.h"

using velvica::bench::LoadAverage;

namespace velvica::bench {
namespace {

using namespace velvica::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr const char* kDeinterlace = "bwdif=mode=send_field:parity=auto:deint=all";
const PlayerChannel kChannel{"1", "Play CPU", "Bench", "239.255.61.1", 6100};

struct Options {
    std::string programFolder;
    std::string file;
    double seconds = 60;
    double warmup = 5;
    std::vector<std::string> players = {"velvica", "mpv", "ffplay"};
    std::string renderDriver = "software";
    bool peerDeinterlace = false;
};

// Reads the command line into `options`; false (after CLI11's message) when it is not usable.
bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
    CLI::App app{"play_cpu: CPU time of velvica playing a stream next to mpv's and ffplay's"};
    app.add_option("--program-folder", options.programFolder, "the player's program folder");
    app.add_option("--file", options.file, "the stream to play")->required();
    app.add_option("--seconds", options.seconds, "seconds measured per player")
        ->check(CLI::PositiveNumber);
    app.add_option("--warmup", options.warmup, "seconds played before measuring")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--players", options.players, "velvica, mpv, ffplay")->delimiter(',');
    app.add_option("--render-driver", options.renderDriver, "SDL_RENDER_DRIVER for all three");
    app.add_flag("--peer-deinterlace", options.peerDeinterlace,
                 "mpv and ffplay deinterlace with velvica's filter");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = app.exit(error) == 0 ? 0 : 2;
        return false;
    }
    return true;
}

// The same SDL renderer for all three. SDL's software renderer presents straight to the window
// (XShm), without the OpenGL texture SDL otherwise puts behind a window's surface.
std::vector<std::string> RendererEnvironment(const Options& options) {
    std::vector<std::string> environment = {"SDL_RENDER_DRIVER=" + options.renderDriver};
    if (options.renderDriver == "software")
        environment.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
    return environment;
}

// A note when the player's window is not 1280 x 720.
std::string WindowNote(XClient& x, std::string_view title) {
    const std::optional<XWindowId> window = x.FindWindow(title);
    const std::optional<std::pair<int, int>> size = window ? x.WindowSize(*window) : std::nullopt;
    if (!size)
        return "window not found";
    if (*size == std::make_pair(kWidth, kHeight))
        return {};
    return "window " + std::to_string(size->first) + "x" + std::to_string(size->second);
}

struct Measurement {
    std::string player;
    std::string output;  // what draws the picture
    bool played = false;
    double cpuSeconds = 0;
    double xServerSeconds = 0;
    std::string dropped = "n/a";
    std::string note;
};

// Waits the warm-up, then reads the CPU of the player's tree and of the X server over the
// measuring seconds.
void MeasureCpu(const Options& options, pid_t player, pid_t xServer, Measurement& result) {
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    const double playerBefore = ProcessTreeCpuSeconds(player);
    const double serverBefore = ProcessTreeCpuSeconds(xServer);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    result.cpuSeconds = ProcessTreeCpuSeconds(player) - playerBefore;
    result.xServerSeconds = ProcessTreeCpuSeconds(xServer) - serverBefore;
}

Measurement PlayVelvica(const Options& options, const PrivateXServer& xServer, XClient& x) {
    Measurement result{
        "velvica", "SDL renderer \"" + options.renderDriver + "\"", false, 0, 0, "n/a", ""};
    char folderTemplate[] = "/tmp/velvica-play-cpu-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        result.note = "cannot create a temporary folder";
        return result;
    }
    const std::filesystem::path folder = folderTemplate;
    WritePlayerConfig((folder / "config").string(),
                      {"mip=127.0.0.1", "recfolder=" + folder.string() + "/"}, {kChannel});
    PlayerStart start;
    start.programFolder = options.programFolder;
    start.display = xServer.Display();
    start.configHome = (folder / "config").string();
    start.environment = RendererEnvironment(options);
    std::unique_ptr<ChildProcess> player = StartPlayer(start);
    {
        StampedOutput output(player->StderrFd());
        std::optional<XWindowId> window = x.WaitForWindow("Velvica", seconds(30));
        // Resized to 1280 x 720, and Enter on "TV"; again when SDL replaced the first window
        // while setting up its renderer (Enter on the playing channel does nothing more).
        bool playing = false;
        for (int attempt = 0; window && !playing && attempt < 3; ++attempt) {
            const auto deadline = Clock::now() + seconds(10);
            while ((window = x.Refresh(*window, "Velvica", seconds(10))) &&
                   x.WindowSize(*window) != std::make_pair(kWidth, kHeight) &&
                   Clock::now() < deadline) {
                x.Resize(*window, kWidth, kHeight);
                std::this_thread::sleep_for(milliseconds(100));
            }
            if (!window)
                break;
            x.Focus(*window);
            const std::size_t mark = output.Size();
            x.PressKey("Return");
            playing = output.WaitFor("CAllocator::StartPresenting", mark, seconds(15)).has_value();
        }
        if (!window) {
            result.note = "no window";
        } else if (!playing) {
            result.note = "no picture";
        } else {
            MeasureCpu(options, player->Pid(), xServer.Pid(), result);
            result.played = player->Running();
            window = x.Refresh(*window, "Velvica", seconds(10));
            const std::optional<std::pair<int, int>> size =
                window ? x.WindowSize(*window) : std::nullopt;
            if (size && *size != std::make_pair(kWidth, kHeight))
                result.note =
                    "window " + std::to_string(size->first) + "x" + std::to_string(size->second);
        }
        if (window)
            x.RequestClose(*window);
        if (!player->WaitExit(seconds(10)))
            player->Stop(seconds(3));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

// One request to mpv's JSON IPC socket; the "data" of its answer.
std::optional<nlohmann::json> AskMpv(const std::string& socketPath, const nlohmann::json& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    std::optional<nlohmann::json> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = nlohmann::json{{"command", command}}.dump() + "\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            std::string received;
            char buffer[4096];
            // Answers are single lines; events may come first.
            while (!answer) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                received.append(buffer, static_cast<std::size_t>(got));
                for (std::size_t end;
                     !answer && (end = received.find('\n')) != std::string::npos;) {
                    const nlohmann::json line =
                        nlohmann::json::parse(received.substr(0, end), nullptr, false);
                    received.erase(0, end + 1);
                    if (line.is_object() && line.contains("error"))
                        answer = line.value("data", nlohmann::json());
                }
            }
        }
    }
    ::close(fd);
    return answer;
}

long MpvCounter(const std::string& socketPath, const char* property) {
    const std::optional<nlohmann::json> value =
        AskMpv(socketPath, nlohmann::json::array({"get_property", property}));
    return value && value->is_number_integer() ? value->get<long>() : -1;
}

Measurement PlayMpv(const Options& options, const PrivateXServer& xServer, XClient& x,
                    const LoopingSender& sender) {
    Measurement result{
        "mpv", "--vo=sdl, SDL renderer \"" + options.renderDriver + "\"", false, 0, 0, "n/a", ""};
    const std::string socketPath =
        "/tmp/velvica-play-cpu-mpv-" + std::to_string(::getpid()) + ".socket";
    ChildOptions child;
    child.argv = {"mpv", "--no-config", "--ao=null", "--vo=sdl",
                  // Goes on with SDL's software renderer too (it is chosen by SDL_RENDER_DRIVER).
                  "--sdl-sw", "--hwdec=no",
                  "--geometry=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                  "--title=play-cpu mpv", "--input-ipc-server=" + socketPath,
                  "--msg-level=all=error,cplayer=v"};
    if (options.peerDeinterlace)
        child.argv.push_back(std::string("--vf=lavfi=[") + kDeinterlace + "]");
    child.argv.push_back(sender.ReceiverUrl());
    child.environment = RendererEnvironment(options);
    child.environment.push_back("DISPLAY=" + xServer.Display());
    child.pipeStderr = true;
    child.stdoutToPipe = true;
    ChildProcess mpv(child);
    {
        StampedOutput output(mpv.StderrFd());
        if (!output.WaitFor("first video frame after restart shown", 0, seconds(30))) {
            result.note = "no picture";
        } else {
            const long droppedBefore = MpvCounter(socketPath, "frame-drop-count");
            const long decoderBefore = MpvCounter(socketPath, "decoder-frame-drop-count");
            MeasureCpu(options, mpv.Pid(), xServer.Pid(), result);
            result.note = WindowNote(x, "play-cpu mpv");
            result.played = mpv.Running();
            const long dropped = MpvCounter(socketPath, "frame-drop-count");
            const long decoder = MpvCounter(socketPath, "decoder-frame-drop-count");
            if (dropped >= 0 && decoder >= 0)
                result.dropped = std::to_string(dropped - droppedBefore) + " output, " +
                                 std::to_string(decoder - decoderBefore) + " decoder";
            AskMpv(socketPath, nlohmann::json::array({"quit"}));
        }
        if (!mpv.WaitExit(seconds(10)))
            mpv.Stop(seconds(3));
    }
    ::unlink(socketPath.c_str());
    return result;
}

// The last "fd=" figure of ffplay's status lines, or -1.
long FfplayDropped(const std::string& text) {
    const std::size_t at = text.rfind("fd=");
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + 3, nullptr, 10);
}

Measurement PlayFfplay(const Options& options, const PrivateXServer& xServer, XClient& x,
                       const LoopingSender& sender) {
    Measurement result{
        "ffplay", "SDL renderer \"" + options.renderDriver + "\"", false, 0, 0, "n/a", ""};
    const std::string title = "play-cpu ffplay";
    ChildOptions child;
    child.argv = {
        "ffplay", "-hide_banner",          "-loglevel",     "verbose", "-x", std::to_string(kWidth),
        "-y",     std::to_string(kHeight), "-window_title", title};
    if (options.peerDeinterlace) {
        child.argv.push_back("-vf");
        child.argv.push_back(kDeinterlace);
    }
    child.argv.push_back(sender.ReceiverUrl());
    child.environment = RendererEnvironment(options);
    child.environment.push_back("DISPLAY=" + xServer.Display());
    child.environment.push_back("SDL_AUDIODRIVER=dummy");
    child.pipeStderr = true;
    child.stdoutToPipe = true;
    ChildProcess ffplay(child);
    {
        StampedOutput output(ffplay.StderrFd());
        const std::optional<XWindowId> window = x.WaitForWindow(title, seconds(30));
        if (!window) {
            result.note = "no window";
        } else {
            // The renderer SDL gave it, from its own log.
            if (const auto match = output.Find(" renderer.", 0)) {
                const std::string text = output.Text().substr(0, match->end);
                const std::size_t start = text.rfind("Initialized ");
                if (start != std::string::npos)
                    result.output = "SDL renderer \"" +
                                    text.substr(start + 12, match->end - start - 12 - 10) + "\"";
            }
            const long before = FfplayDropped(output.Text());
            MeasureCpu(options, ffplay.Pid(), xServer.Pid(), result);
            result.note = WindowNote(x, title);
            result.played = ffplay.Running();
            const long after = FfplayDropped(output.Text());
            if (before >= 0 && after >= 0)
                result.dropped = std::to_string(after - before);
            if (const std::optional<XWindowId> current = x.Refresh(*window, title, seconds(5))) {
                x.Focus(*current);
                x.PressKey("q");
            }
        }
        if (!ffplay.WaitExit(seconds(10)))
            ffplay.Stop(seconds(3));
    }
    return result;
}

bool Wants(const Options& options, const std::string& player) {
    for (const std::string& wanted : options.players)
        if (wanted == player)
            return true;
    return false;
}

int Run(const Options& options) {
    if (!EnterPrivateNetwork()) {
        std::fprintf(stderr, "play-cpu: no private network namespace: %s\n",
                     PrivateNetworkProblem().c_str());
        return 1;
    }
    if (Wants(options, "velvica")) {
        if (const std::string problem = ProgramFolderProblem(options.programFolder);
            !problem.empty()) {
            std::fprintf(stderr, "play-cpu: %s\n", problem.c_str());
            return 1;
        }
    }
    std::printf(
        "play-cpu: %s, %.0f s each after %.0f s of playing, %dx%d window, SDL renderer "
        "\"%s\", peers %s; load average before: %s\n",
        options.file.c_str(), options.seconds, options.warmup, kWidth, kHeight,
        options.renderDriver.c_str(),
        options.peerDeinterlace ? "deinterlacing with bwdif" : "not deinterlacing",
        LoadAverage().c_str());
    std::fflush(stdout);

    PrivateXServer xServer(1920, 1080);
    XClient x(xServer.Display());
    x.MovePointer(1919, 1079);
    LoopingSender sender(options.file, kChannel.address, kChannel.port);
    std::this_thread::sleep_for(seconds(1));

    std::vector<Measurement> results;
    if (Wants(options, "velvica"))
        results.push_back(PlayVelvica(options, xServer, x));
    if (Wants(options, "mpv"))
        results.push_back(PlayMpv(options, xServer, x, sender));
    if (Wants(options, "ffplay"))
        results.push_back(PlayFfplay(options, xServer, x, sender));

    std::printf("\n%-8s %-36s %8s %10s %10s  %s\n", "player", "video output", "CPU s", "% of core",
                "X server s", "dropped frames");
    for (const Measurement& m : results) {
        std::printf("%-8s %-36s %8.2f %10.1f %10.2f  %s%s%s\n", m.player.c_str(), m.output.c_str(),
                    m.cpuSeconds, 100.0 * m.cpuSeconds / options.seconds, m.xServerSeconds,
                    m.dropped.c_str(), m.note.empty() ? "" : "  ", m.note.c_str());
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());

    auto find = [&](const std::string& name) -> const Measurement* {
        for (const Measurement& m : results)
            if (m.player == name && m.played)
                return &m;
        return nullptr;
    };
    const Measurement* velvica = find("velvica");
    const Measurement* mpv = find("mpv");
    const Measurement* ffplay = find("ffplay");
    std::printf("play-cpu:");
    for (const Measurement& m : results)
        std::printf(" %s %.2f s%s", m.player.c_str(), m.cpuSeconds, m.played ? "," : " (failed),");
    if (velvica && mpv)
        std::printf(" velvica/mpv %.2f,", velvica->cpuSeconds / mpv->cpuSeconds);
    if (velvica && ffplay)
        std::printf(" velvica/ffplay %.2f,", velvica->cpuSeconds / ffplay->cpuSeconds);
    if (velvica && mpv)
        std::printf(" goal velvica/mpv at most 1.0: %s",
                    velvica->cpuSeconds <= mpv->cpuSeconds ? "met" : "not met");
    std::printf("\n");
    for (const Measurement& m : results)
        if (!m.played)
            return 1;
    return 0;
}

}  // namespace
}  // namespace velvica::bench

int main(int argc, char** argv) {
    velvica::bench::Options options;
    int exitCode = 0;
    if (!velvica::bench::ParseOptions(argc, argv, options, exitCode))
        return exitCode;
    try {
        return velvica::bench::Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "play-cpu: %s\n", error.what());
        return 1;
    }
}
