/*
 * Prints scan results as aligned text columns. The overload that takes a demultiplexer only builds
 * the amount text and a ProbeTables and passes them to the other, so both sources share one
 * layout. For each stream a row is put together from small helpers, with Format choosing what the
 * last, free-width column says. The services follow as the last section.
 */
#include "tools/kestrane_probe/table_report.h"

#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "tools/kestrane_probe/dvb_text.h"

namespace velvica::probe {
namespace {

// The width is a minimum and nothing is cut: 0x1B with two digits gives "0x1b", 0x1234 with two
// digits gives "0x1234".
std::string Hex(unsigned value, int digits) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setfill('0') << std::setw(digits) << value;
    return text.str();
}

const char* TypeName(std::uint16_t stream_type) {
    switch (stream_type) {
        case 0x01:
            return "MPEG-1 video";
        case 0x02:
            return "MPEG-2 video";
        case 0x03:
            return "MPEG-1 audio";
        case 0x04:
            return "MPEG-2 audio";
        case 0x06:
            return "private data";
        case 0x0F:
            return "AAC ADTS";
        case 0x11:
            return "AAC LATM";
        case 0x1B:
            return "H.264";
        case 0x24:
            return "HEVC";
        case 0x81:
            return "AC-3";
        default:
            return "other";
    }
}

bool IsVideo(std::uint16_t stream_type) {
    return stream_type == 0x01 || stream_type == 0x02 || stream_type == 0x1B;
}

std::string VideoFormat(const demux::StreamInfo& s) {
    std::ostringstream text;
    text << s.width << "x" << s.height << ", aspect " << s.aspect_x << ":" << s.aspect_y;
    // A numerator of 0 means the field duration is unknown, so it is left out. As an example,
    // 200000/1 x 100 ns is 20 ms, or 50 fields a second.
    if (s.field_duration_num != 0) {
        text << ", field " << s.field_duration_num << "/" << s.field_duration_den << " x 100 ns";
    }
    // The cast makes AFD print as a number even if its type is a character type.
    text << ", profile " << s.profile << ", level " << s.level << ", bit rate " << s.bit_rate
         << ", scan " << s.scan_type << ", AFD " << static_cast<int>(s.afd);
    return text.str();
}

std::string AudioFormat(const demux::StreamInfo& s) {
    std::ostringstream text;
    text << s.channels << " ch, " << s.sample_rate << " Hz";
    // Layer and version are printed together or not at all; layer 0 stands for a stream that has
    // none.
    if (s.layer != 0) {
        text << ", layer " << s.layer << ", version " << s.version;
    }
    text << ", bit rate " << s.audio_bit_rate;
    return text.str();
}

std::string Descriptors(const demux::StreamInfo& s) {
    std::ostringstream text;
    for (const demux::SubtitlingEntry& e : s.subtitling) {
        // tellp is above 0 once something has been written, so the separator goes between entries,
        // including between the last subtitle and the first teletext entry, but not in front of
        // the first.
        text << (text.tellp() > 0 ? "; " : "") << "subtitles " << LanguageToUtf8(e.language)
             << " type " << Hex(e.subtitling_type, 2) << " pages " << e.composition_page_id << "/"
             << e.ancillary_page_id;
    }
    for (const demux::TeletextEntry& e : s.teletext) {
        // Magazine 8 is coded as 0 in the descriptor. The page number holds its two digits in
        // hexadecimal form, so it is printed as hex without the "0x": magazine 0 with page 0x88
        // reads 888, magazine 1 with page 0x00 reads 100.
        text << (text.tellp() > 0 ? "; " : "") << "teletext " << LanguageToUtf8(e.language)
             << " type " << e.teletext_type << " page "
             << (e.magazine_number == 0 ? 8 : static_cast<int>(e.magazine_number))
             << Hex(e.page_number, 2).substr(2);
    }
    return text.str();
}

// Descriptor text wins over the probed format, so a subtitle or teletext stream shows its
// languages and pages even when it was not probed. A dash marks a stream with neither.
std::string Format(const demux::StreamInfo& s) {
    std::string descriptors = Descriptors(s);
    if (!descriptors.empty()) {
        return descriptors;
    }
    if (!s.probed) {
        return "-";
    }
    return IsVideo(s.stream_type) ? VideoFormat(s) : AudioFormat(s);
}

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

}  // namespace

void WriteProbeTable(std::ostream& out, const std::string& source, const std::string& amount,
                     const ProbeTables& tables) {
    // The demultiplexer also calls its tables complete when a scan limit ends the scan.
    out << source << ": " << amount << ", "
        << (tables.found_all ? "tables complete, every playable stream probed"
                             : "scan ended before the tables were complete")
        << "\n";

    for (std::size_t p = 0; p < tables.programs.size(); ++p) {
        const demux::ProgramInfo& program = tables.programs[p];
        // Programs and PMT PIDs are matched by index; a list that is too short gives 0, printed as
        // 0x0000, instead of a read past its end.
        const unsigned pmt_pid = p < tables.pmt_pids.size() ? tables.pmt_pids[p] : 0;
        out << "\nProgram " << program.program_number << " (PMT PID " << Hex(pmt_pid, 4) << ")\n";
        // std::left stays set on the stream for the rows below, while each setw holds for one item
        // only. The widths here must match those of the stream rows.
        out << std::left << "  " << std::setw(8) << "PID" << std::setw(6) << "Type" << std::setw(14)
            << "Codec" << std::setw(10) << "Declared" << std::setw(5) << "Sel" << std::setw(8)
            << "Probed" << std::setw(6) << "Lang"
            << "Format\n";
        for (const demux::StreamInfo& s : program.streams) {
            // setw pads but does not cut, so a value longer than its column pushes the rest of the
            // row to the right.
            out << "  " << std::setw(8) << Hex(s.pid, 4) << std::setw(6) << Hex(s.stream_type, 2)
                << std::setw(14) << TypeName(s.stream_type) << std::setw(10)
                << (s.declared_type != 0 ? Hex(s.declared_type, 2) : "-") << std::setw(5)
                << YesNo(s.selectable) << std::setw(8) << YesNo(s.probed) << std::setw(6)
                << LanguageToUtf8(s.language) << Format(s) << "\n";
        }
    }
    if (tables.programs.empty()) {
        out << "\nNo program found.\n";
    }

    out << "\nServices\n";
    if (tables.services.empty()) {
        out << "  none found\n";
        // Nothing may be printed after the services without changing this early return.
        return;
    }
    out << "  " << std::setw(8) << "ID" << std::setw(24) << "Provider"
        << "Name\n";
    for (const demux::ServiceInfo& service : tables.services) {
        out << "  " << std::setw(8) << service.service_id << std::setw(24)
            << DvbNameToUtf8(service.provider_name) << DvbNameToUtf8(service.service_name) << "\n";
    }
}

// Builds the amount from the scan's counts, for example "1880000 bytes, 940000 read"; the second
// number is smaller when the tables were complete before the end of the file.
void WriteProbeTable(std::ostream& out, const std::string& file_name, const ScanOutcome& scan,
                     const demux::CTsDemuxer& demuxer) {
    WriteProbeTable(
        out, file_name,
        std::to_string(scan.file_size) + " bytes, " + std::to_string(scan.bytes_read) + " read",
        TablesOf(demuxer));
}

}  // namespace velvica::probe
