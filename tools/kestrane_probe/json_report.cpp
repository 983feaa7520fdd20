/*
 * Turns the probe's tables into a JSON tree from the inside out: entries become objects, these go
 * into the arrays of their stream, streams into their program, and programs and services into the
 * root object. The ordered JSON type keeps keys in the order in which they are written here, so
 * reordering the initializers changes the printed report. Language codes and DVB names pass
 * through the text converters on the way, because JSON strings have to be UTF-8.
 */
#include "tools/kestrane_probe/json_report.h"

#include "tools/kestrane_probe/dvb_text.h"

namespace velvica::probe {
namespace {

using json = nlohmann::ordered_json;

json SubtitlingJson(const demux::SubtitlingEntry& entry) {
    // A braced list made up only of pairs that begin with a string becomes a JSON object. One
    // element of another shape would turn the whole list into an array.
    return {{"language", LanguageToUtf8(entry.language)},
            {"subtitling_type", entry.subtitling_type},
            {"composition_page_id", entry.composition_page_id},
            {"ancillary_page_id", entry.ancillary_page_id}};
}

json TeletextJson(const demux::TeletextEntry& entry) {
    return {{"language", LanguageToUtf8(entry.language)},
            {"teletext_type", entry.teletext_type},
            {"magazine_number", entry.magazine_number},
            {"page_number", entry.page_number}};
}

json StreamJson(const demux::StreamInfo& stream) {
    // Starting from json::array() makes a stream without entries print [], where a
    // default-constructed value would print null.
    json subtitling = json::array();
    for (const demux::SubtitlingEntry& entry : stream.subtitling) {
        subtitling.push_back(SubtitlingJson(entry));
    }
    json teletext = json::array();
    for (const demux::TeletextEntry& entry : stream.teletext) {
        teletext.push_back(TeletextJson(entry));
    }
    // Fields are copied without interpretation, so a video stream also carries the audio keys and
    // the reverse. A reader can count on the same keys in every stream. The two arrays are moved,
    // as they are not used again.
    return {{"pid", stream.pid},
            {"stream_type", stream.stream_type},
            {"declared_type", stream.declared_type},
            {"selectable", stream.selectable},
            {"probed", stream.probed},
            {"language", LanguageToUtf8(stream.language)},
            {"width", stream.width},
            {"height", stream.height},
            {"aspect_x", stream.aspect_x},
            {"aspect_y", stream.aspect_y},
            {"afd", stream.afd},
            {"field_duration_num", stream.field_duration_num},
            {"field_duration_den", stream.field_duration_den},
            {"profile", stream.profile},
            {"level", stream.level},
            {"bit_rate", stream.bit_rate},
            {"scan_type", stream.scan_type},
            {"channels", stream.channels},
            {"layer", stream.layer},
            {"version", stream.version},
            {"sample_rate", stream.sample_rate},
            {"audio_bit_rate", stream.audio_bit_rate},
            {"subtitling", std::move(subtitling)},
            {"teletext", std::move(teletext)}};
}

}  // namespace

json ProbeReportJson(const ProbeTables& tables) {
    json programs = json::array();
    for (std::size_t p = 0; p < tables.programs.size(); ++p) {
        const demux::ProgramInfo& program = tables.programs[p];
        json streams = json::array();
        for (const demux::StreamInfo& stream : program.streams) {
            streams.push_back(StreamJson(stream));
        }
        // Because programs is already an array, the braced pairs are appended as one object. The
        // index check guards against a pmt_pids list shorter than programs: with two programs and
        // one PID, the second gets pmt_pid 0.
        programs.push_back({{"program_number", program.program_number},
                            {"pmt_pid", p < tables.pmt_pids.size() ? tables.pmt_pids[p] : 0},
                            {"streams", std::move(streams)}});
    }
    json services = json::array();
    for (const demux::ServiceInfo& service : tables.services) {
        services.push_back({{"service_id", service.service_id},
                            {"provider_name", DvbNameToUtf8(service.provider_name)},
                            {"service_name", DvbNameToUtf8(service.service_name)}});
    }
    return {{"programs", std::move(programs)}, {"services", std::move(services)}};
}

// Copies the demultiplexer's state into the same tables first, so both overloads produce one
// format.
json ProbeReportJson(const demux::CTsDemuxer& demuxer) {
    return ProbeReportJson(TablesOf(demuxer));
}

}  // namespace velvica::probe
