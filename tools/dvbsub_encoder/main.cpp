// velvica-dvbsub-encode: turns an SRT file into a DVB subtitle stream, either as a transport
// stream of its own or added as a new PID to an existing transport stream.
//
//   velvica-dvbsub-encode [options] SRT OUTPUT
//
// Exit status: 0 written, 1 the output could not be written, 2 bad command line, 3 an input
// cannot be read, 4 an input is malformed (SRT or transport stream), 5 no font could be
// opened or the subtitles cannot be encoded.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "filter/dvbsub/subtitle_picture.h"
#include "tools/dvbsub_encoder/drawn_picture.h"
#include "tools/dvbsub_encoder/rgba_png.h"
#include "tools/dvbsub_encoder/srt_reader.h"
#include "tools/dvbsub_encoder/subtitle_encoder.h"
#include "tools/dvbsub_encoder/ts_muxer.h"

namespace {

namespace enc = velvica::dvbsub_encoder;

constexpr int kExitOutput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;
constexpr int kExitMalformed = 4;
constexpr int kExitEncoding = 5;
// One second on the 90 kHz clock; used when neither the command line nor the input stream gives a
// start time.
constexpr std::int64_t kStandaloneStartPts = 90000;

// Hands the code back so that a caller can report and leave in one return statement.
int Fail(int code, const std::string& message) {
    std::cerr << "velvica-dvbsub-encode: " << message << "\n";
    return code;
}

// On false, the error holds the path and the reason. An empty regular file is a success with no
// bytes; whether that is acceptable is left to the parsers. The error_code overloads keep file
// system trouble from throwing.
bool ReadFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path.string() + ": " +
                (std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // A file that did not open yields no bytes, just like an empty one, so the open state has to
    // be tested to tell them apart.
    if (file.bad() || !file.is_open()) {
        error = path.string() + ": cannot be read";
        return false;
    }
    return true;
}

bool ParseColour(const std::string& text, enc::Rgba& colour) {
    std::string hex = text.starts_with('#') ? text.substr(1) : text;
    // Tested before the conversion because std::stoul throws on text without digits and would
    // accept a sign or a 0x prefix. On false the colour is left as it was.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // The casts keep the low 8 bits of each shift: FF8000 gives 255, 128 and 0, and the alpha is
    // fixed at 255.
    const unsigned long value = std::stoul(hex, nullptr, 16);
    colour =
        enc::Rgba{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value), 255};
    return true;
}

// Writes what each display set should decode to, named by its PTS like kestrane-probe does.
bool WriteBitmaps(const std::filesystem::path& dir, const std::vector<enc::SubtitlePes>& pes,
                  std::string& error) {
    std::error_code ec;
    // A directory that is already there is no error, so a second run writes into the same place.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = dir.string() + ": " + ec.message();
        return false;
    }
    std::map<std::int64_t, int> seen;
    for (const enc::SubtitlePes& one : pes) {
        // Display sets with the same PTS would overwrite each other's picture, so later ones get a
        // number: 90000.png, then 90000-2.png.
        const int count = ++seen[one.pts];
        const std::string name = std::to_string(one.pts) +
                                 (count > 1 ? "-" + std::to_string(count) : std::string()) + ".png";
        const std::vector<std::uint8_t> rgba = enc::DrawnPictureRgba(one.page);
        // The first failure ends the loop; pictures written before it stay.
        if (!velvica::png::WriteRgbaPng(dir / name, rgba.data(), velvica::dvbsub::kPictureWidth,
                                        velvica::dvbsub::kPictureHeight, error)) {
            error = (dir / name).string() + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Renders the cues of an SRT file into DVB subtitles (EN 300 743) and writes them as a "
        "transport stream of their own, or adds them as a new PID to an existing one.\n"
        "Exit status: 0 written, 1 output failed, 2 bad command line, 3 unreadable input, "
        "4 malformed input, 5 no font or cannot encode."};
    app.name("velvica-dvbsub-encode");

    std::string srt_path, output_path, into_path, bitmaps_dir;
    // Optional values keep "not given" apart from any number, because these defaults depend on the
    // input stream, which is read later.
    std::optional<std::uint16_t> pid, program;
    std::optional<std::int64_t> start_pts;
    std::string language = "eng";
    // Wider than the descriptor's single byte; the range check below limits it to 255 before it is
    // narrowed.
    unsigned subtitling_type = 0x10;
    std::uint16_t page_id = 1;
    std::optional<std::uint16_t> ancillary_page;
    enc::EncoderOptions options;
    std::string text_colour = "FFFFFF", outline_colour = "000000";

    app.add_option("SRT", srt_path, "the timed text")->required();
    app.add_option("OUTPUT", output_path, "the transport stream to write")->required();
    app.add_option("--into", into_path,
                   "add the subtitles to this transport stream instead of writing a stream of "
                   "their own");
    // The needed option is looked up by name at once, so --into has to be added before this one.
    app.add_option("--program", program, "program to add the stream to (default: the first)")
        ->needs("--into");
    // The range leaves out the low PIDs used for tables, such as the PAT on 0, and the null PID
    // 0x1FFF. It applies to a PID given by the user.
    app.add_option("--pid", pid,
                   "PID of the subtitle stream (default 0x100 on its own, else one above the "
                   "program's highest elementary PID)")
        ->check(CLI::Range(0x20, 0x1FFE));
    app.add_option("--language", language, "ISO 639 language code")->capture_default_str();
    app.add_option("--subtitling-type", subtitling_type, "subtitling_type of the descriptor")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--page", page_id, "composition page id")->capture_default_str();
    app.add_option("--ancillary-page", ancillary_page, "ancillary page id (default: --page)");
    app.add_option("--depth", options.depth_bits, "bits per pixel code: 2, 4 or 8")
        ->check(CLI::IsMember({2, 4, 8}))
        ->capture_default_str();
    app.add_option("--colours", options.colours,
                   "palette size, 4 or 16 (default: 4 for 2-bit codes, else 16)")
        ->check(CLI::IsMember({4, 16}));
    app.add_option("--font", options.style.font_family, "font family or fontconfig pattern")
        ->capture_default_str();
    app.add_option("--font-size", options.style.font_size, "pixels per em")
        ->check(CLI::Range(4, 200))
        ->capture_default_str();
    app.add_option("--outline", options.style.outline, "outline width in pixels")
        ->check(CLI::Range(0, 10))
        ->capture_default_str();
    app.add_option("--text-colour", text_colour, "RRGGBB")->capture_default_str();
    app.add_option("--outline-colour", outline_colour, "RRGGBB")->capture_default_str();
    app.add_option("--bottom-margin", options.bottom_margin,
                   "display lines between the text and the bottom of the picture")
        ->check(CLI::Range(0, 500))
        ->capture_default_str();
    // A PTS has 33 bits, so the largest value accepted is 8589934591.
    app.add_option("--start-pts", start_pts,
                   "PTS (90 kHz) of the SRT's time 0 (default: the first video PTS of the "
                   "--into stream, else 90000)")
        ->check(CLI::Range(std::int64_t{0}, (std::int64_t{1} << 33) - 1));
    app.add_option("--bitmaps", bitmaps_dir,
                   "also write the picture each display set decodes to, as PTS.png");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a help request as a parse error too. Its exit call prints the text and
        // returns 0 for help; its other codes all become status 2.
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    // The length matters because exactly three characters are copied into the stream entry further
    // down.
    if (language.size() != 3)
        return Fail(kExitUsage, "--language needs three letters");
    if (!ParseColour(text_colour, options.style.text_colour) ||
        !ParseColour(outline_colour, options.style.outline_colour)) {
        return Fail(kExitUsage, "colours are written RRGGBB in hexadecimal");
    }
    // The same id goes to the encoder and, below, into the stream entry, so the two must not be
    // set apart.
    options.page_id = page_id;

    std::string srt_text, error;
    // Both inputs are read and checked before a font is opened or the output is touched, so bad
    // input is reported with its own status first.
    if (!ReadFile(srt_path, srt_text, error))
        return Fail(kExitUnreadable, error);
    const enc::SrtResult srt = enc::ReadSrt(srt_text);
    if (!srt.error.empty())
        return Fail(kExitMalformed, srt_path + ": " + srt.error);

    std::string input_bytes;
    enc::TsInput input;
    // The bytes are kept after the analysis because the subtitles are later added to this same
    // data.
    if (!into_path.empty()) {
        if (!ReadFile(into_path, input_bytes, error))
            return Fail(kExitUnreadable, error);
        input = enc::AnalyseTs(enc::Bytes(input_bytes.begin(), input_bytes.end()), program);
        if (!input.error.empty())
            return Fail(kExitMalformed, into_path + ": " + input.error);
    }

    std::unique_ptr<enc::SubtitleEncoder> encoder = enc::SubtitleEncoder::Open(options, error);
    if (!encoder)
        return Fail(kExitEncoding, error);

    // The first source that has a value wins: --start-pts, the first video PTS, the first PTS of
    // any kind, then 90000. An explicit --start-pts 0 counts as given.
    std::int64_t zero = kStandaloneStartPts;
    if (start_pts)
        zero = *start_pts;
    else if (!into_path.empty())
        zero = input.first_video_pts.value_or(input.first_pts.value_or(kStandaloneStartPts));

    std::vector<enc::SubtitlePes> pes;
    try {
        // An exception from the encoder ends here as status 5, before anything has been written.
        pes = encoder->EncodeCues(srt.cues, zero);
    } catch (const std::exception& e) {
        return Fail(kExitEncoding, e.what());
    }

    enc::SubtitleStream stream;
    stream.entry.language = {language[0], language[1], language[2]};
    stream.entry.subtitling_type = static_cast<std::uint8_t>(subtitling_type);
    stream.entry.composition_page_id = page_id;
    // Without an ancillary page of its own, the entry names the composition page for both.
    stream.entry.ancillary_page_id = ancillary_page.value_or(page_id);
    enc::Bytes ts;
    try {
        if (into_path.empty()) {
            stream.pid = pid.value_or(0x100);
            ts = enc::WriteSubtitleTs(stream, pes);
        } else {
            // With 0x102 as the program's highest stream PID the subtitles go to 0x103.
            stream.pid = pid.value_or(static_cast<std::uint16_t>(input.highest_stream_pid + 1));
            ts = enc::AddSubtitleStream(enc::Bytes(input_bytes.begin(), input_bytes.end()), input,
                                        stream, pes, error);
            // An empty result is the failure signal, with the reason in the error text. It counts
            // as malformed input, status 4, while an exception from either writer gives 5.
            if (ts.empty())
                return Fail(kExitMalformed, into_path + ": " + error);
        }
    } catch (const std::exception& e) {
        return Fail(kExitEncoding, e.what());
    }

    // Opened only once the whole stream is in memory, because truncating destroys an existing
    // file; every failure above leaves that file as it was.
    std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    // Closing flushes what is still buffered, so a full disk shows in the state tested next;
    // without it the last bytes could fail unnoticed.
    out.close();
    if (!out)
        return Fail(kExitOutput, output_path + ": cannot be written");
    // The transport stream is already written at this point and stays, even when a picture fails
    // and the status is 1.
    if (!bitmaps_dir.empty() && !WriteBitmaps(bitmaps_dir, pes, error))
        return Fail(kExitOutput, error);

    // The summary goes to standard output and errors to standard error. It names the PID in use,
    // which may be a default chosen above.
    std::cout << output_path << ": " << srt.cues.size() << " cues, " << pes.size()
              << " display sets on PID " << stream.pid << " (" << options.depth_bits
              << "-bit codes), font " << encoder->FontFile() << "\n";
    return 0;
}
