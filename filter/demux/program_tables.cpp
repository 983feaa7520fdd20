/*
 * Turns gathered PAT, PMT and SDT sections into program, stream and service records. Each parser
 * gets its limit from LoopEnd and walks the body with a position that advances by the lengths the
 * section declares, while descriptor contents are read through DescriptorBody, which hides bytes
 * that are not there. ParsePat and ParseSdt also count sections in the buffer and set its complete
 * flag; ParsePmt leaves its buffer untouched. The parsers expect a buffer whose header fields and
 * body were already filled by SectionBuffer.
 */
#include "filter/demux/program_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace velvica::demux {

namespace {

constexpr std::uint8_t kLanguageTag = 0x0A;
constexpr std::uint8_t kServiceTag = 0x48;
constexpr std::uint8_t kTeletextTag = 0x56;
constexpr std::uint8_t kSubtitlingTag = 0x59;
constexpr std::uint8_t kAc3Tag = 0x6A;

constexpr std::uint16_t kPrivateDataType = 0x06;
constexpr std::uint16_t kAc3Type = 0x81;

// Three language bytes, one byte shared by type and magazine, and one page byte.
constexpr std::size_t kTeletextEntrySize = 5;
// Three language bytes, one type byte and two 16-bit page ids.
constexpr std::size_t kSubtitlingEntrySize = 8;

// CRC_32 after the loops of every table.
constexpr std::int32_t kCrcLength = 4;

// The body of one descriptor, cut to the bytes the section really holds; bytes past that
// read as zero.
class DescriptorBody {
public:
    // A negative count becomes an empty body, because the cast to an unsigned size would otherwise
    // make it huge.
    DescriptorBody(const std::uint8_t* data, std::int32_t available)
        : data_(data), size_(available > 0 ? static_cast<std::size_t>(available) : 0) {}

    std::size_t size() const noexcept { return size_; }
    // Callers may index past the end freely; this is what lets a partial last loop entry be read
    // with the same code as a full one.
    std::uint8_t operator[](std::size_t i) const noexcept { return i < size_ ? data_[i] : 0; }

    std::array<char, 4> Language(std::size_t at) const noexcept {
        return {static_cast<char>((*this)[at]), static_cast<char>((*this)[at + 1]),
                static_cast<char>((*this)[at + 2]), '\0'};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Number of loop entries, a partial last entry counting as one.
std::size_t EntryCount(std::size_t body_size, std::size_t entry_size) noexcept {
    // Rounds up: 7 bytes of 5-byte entries give (7 + 4) / 5 = 2, and an empty body gives 0.
    return (body_size + entry_size - 1) / entry_size;
}

void ReadStreamDescriptor(std::uint8_t tag, const DescriptorBody& body, StreamInfo& stream) {
    switch (tag) {
        case kLanguageTag:
            stream.language = body.Language(0);
            break;
        case kTeletextTag:
            for (std::size_t i = 0; i < EntryCount(body.size(), kTeletextEntrySize); ++i) {
                const std::size_t at = i * kTeletextEntrySize;
                TeletextEntry entry;
                entry.language = body.Language(at);
                // The upper five bits are the type and the lower three the magazine: 0x11 gives
                // type 2, magazine 1.
                entry.teletext_type = static_cast<std::uint16_t>(body[at + 3] >> 3);
                entry.magazine_number = static_cast<std::uint8_t>(body[at + 3] & 0x07);
                entry.page_number = body[at + 4];
                stream.teletext.push_back(entry);
            }
            break;
        case kSubtitlingTag:
            for (std::size_t i = 0; i < EntryCount(body.size(), kSubtitlingEntrySize); ++i) {
                const std::size_t at = i * kSubtitlingEntrySize;
                SubtitlingEntry entry;
                entry.language = body.Language(at);
                entry.subtitling_type = body[at + 3];
                entry.composition_page_id =
                    static_cast<std::uint16_t>((body[at + 4] << 8) | body[at + 5]);
                entry.ancillary_page_id =
                    static_cast<std::uint16_t>((body[at + 6] << 8) | body[at + 7]);
                stream.subtitling.push_back(entry);
            }
            break;
        case kAc3Tag:
            // The descriptor counts only for private data. stream_type itself stays 0x06, and the
            // AC-3 finding goes into declared_type, which IsSelectableStream checks.
            if (stream.stream_type == kPrivateDataType)
                stream.declared_type = kAc3Type;
            break;
        default:
            break;
    }
}

// Copies a length-prefixed name starting at `at` (the length byte) into `name`: at most 100
// bytes, zero-filled. Returns the position after the name as the descriptor declares it.
std::size_t ReadName(const DescriptorBody& body, std::size_t at, std::array<char, 100>& name) {
    name.fill('\0');
    // No length byte is present, so the name stays empty; the returned position is past the end
    // too, and a following ReadName also yields an empty name.
    if (at >= body.size())
        return at + 1;
    const std::size_t length = body[at];
    const std::size_t first = at + 1;
    const std::size_t present = first < body.size() ? body.size() - first : 0;
    // Three limits apply: the declared length, the 100-byte field and the bytes present. A name
    // that fills all 100 bytes has no terminating zero.
    const std::size_t count = std::min({length, name.size(), present});
    for (std::size_t i = 0; i < count; ++i)
        name[i] = static_cast<char>(body[first + i]);
    // Uses the declared length rather than the copied count, so a 120-byte name is cut to 100 yet
    // the next field is still found 120 bytes on.
    return first + length;
}

// End of a table's loop inside the body: the section's bytes before the CRC, and never past
// what was gathered.
std::int32_t LoopEnd(const SectionBuffer& buffer, TableKind kind) noexcept {
    // A PAT with total 16 has 16 - 8 - 4 = 4 loop bytes, which is one entry.
    const std::int32_t loop = buffer.total - SectionHeaderLength(kind) - kCrcLength;
    // A section too short for its CRC gives a negative value, which becomes 0 so that the loops do
    // not run.
    return std::clamp(loop, 0, buffer.collected);
}

}  // namespace

bool IsSelectableStream(std::uint16_t stream_type, std::uint16_t declared_type) noexcept {
    switch (stream_type) {
        case 0x01:  // MPEG-1 video
        case 0x02:  // MPEG-2 video
        case 0x03:  // MPEG-1 audio
        case 0x04:  // MPEG-2 audio
        case 0x11:  // AAC in LATM
        case 0x1B:  // H.264
        case kAc3Type:
            return true;
        default:
            return declared_type == kAc3Type;
    }
}

bool IsVideoStream(std::uint16_t stream_type) noexcept {
    return stream_type == 0x01 || stream_type == 0x02 || stream_type == 0x1B;
}

void ParsePat(SectionBuffer& pat, std::vector<PatEntry>& entries) {
    const std::uint8_t* body = pat.body.data();
    const std::int32_t end = LoopEnd(pat, TableKind::kPat);
    // Each entry is a 16-bit program number and a 13-bit PID whose top three bits are masked off.
    // A tail shorter than four bytes is ignored.
    for (std::int32_t pos = 0; end - pos >= 4; pos += 4) {
        PatEntry entry;
        entry.program_number = static_cast<std::uint16_t>((body[pos] << 8) | body[pos + 1]);
        entry.pmt_pid = static_cast<std::uint16_t>(((body[pos + 2] & 0x1F) << 8) | body[pos + 3]);
        entries.push_back(entry);
    }
    ++pat.sections_received;
    // Section numbers start at 0, so a last number of 0 is satisfied by one section and a last
    // number of 2 by three.
    if (pat.sections_received > pat.last_section_number)
        pat.complete = true;
}

ProgramInfo ParsePmt(const SectionBuffer& pmt) {
    ProgramInfo program;
    program.program_number = pmt.program_number;
    const std::uint8_t* body = pmt.body.data();
    const std::int32_t end = LoopEnd(pmt, TableKind::kPmt);

    // Program descriptors are stepped over, not read.
    std::int32_t pos = 0;
    while (pos < pmt.program_info_length) {
        if (end - pos < 2) {
            // Fewer than two bytes cannot hold a tag and a length, so moving to the end also stops
            // the stream loop below.
            pos = end;
            break;
        }
        pos += 2 + body[pos + 1];
    }

    while (end - pos >= 5) {
        StreamInfo stream;
        stream.stream_type = body[pos];
        stream.pid = static_cast<std::uint16_t>(((body[pos + 1] & 0x1F) << 8) | body[pos + 2]);
        stream.pcr_pid = pmt.pcr_pid;
        // A 12-bit length: the upper four bits of the first byte are not part of it.
        const std::int32_t es_info_length = ((body[pos + 3] & 0x0F) << 8) | body[pos + 4];
        pos += 5;
        const std::int32_t es_info_end = pos + es_info_length;
        while (pos < es_info_end) {
            if (end - pos < 2) {
                pos = end;
                break;
            }
            const std::uint8_t tag = body[pos];
            const std::int32_t length = body[pos + 1];
            // The subtraction cannot go negative, since at least two bytes were just found to
            // remain. Only the view is shortened; the step below still uses the declared length,
            // and a position beyond the end finishes the loops.
            const DescriptorBody descriptor(body + pos + 2, std::min(length, end - pos - 2));
            ReadStreamDescriptor(tag, descriptor, stream);
            pos += 2 + length;
        }
        // Has to follow the descriptor loop, which may have set declared_type.
        stream.selectable = IsSelectableStream(stream.stream_type, stream.declared_type);
        program.streams.push_back(std::move(stream));
    }
    return program;
}

void ParseSdt(SectionBuffer& sdt, bool& service_found, std::vector<ServiceInfo>& services) {
    const std::uint8_t* body = sdt.body.data();
    const std::int32_t end = LoopEnd(sdt, TableKind::kSdt);
    // Kept apart from service_found so that the first section with a service contributes all of
    // its services; raising service_found at once would stop after the first.
    bool recorded = false;

    std::int32_t pos = 0;
    while (end - pos >= 5) {
        const auto service_id = static_cast<std::uint16_t>((body[pos] << 8) | body[pos + 1]);
        const std::int32_t loop_length = ((body[pos + 3] & 0x0F) << 8) | body[pos + 4];
        pos += 5;
        const std::int32_t loop_end = pos + loop_length;
        while (pos < loop_end) {
            if (end - pos < 2) {
                pos = end;
                break;
            }
            const std::uint8_t tag = body[pos];
            const std::int32_t length = body[pos + 1];
            // Once an earlier section gave a service, descriptors are only stepped over, but the
            // section is still counted below.
            if (tag == kServiceTag && !service_found) {
                const DescriptorBody descriptor(body + pos + 2, std::min(length, end - pos - 2));
                ServiceInfo service;
                service.service_id = service_id;
                // Byte 0 is the service type; the provider name's length follows.
                const std::size_t next = ReadName(descriptor, 1, service.provider_name);
                ReadName(descriptor, next, service.service_name);
                services.push_back(service);
                recorded = true;
            }
            pos += 2 + length;
        }
    }

    ++sdt.sections_received;
    if (recorded)
        service_found = true;
    if (sdt.sections_received > sdt.last_section_number)
        sdt.complete = true;
}

}  // namespace velvica::demux
