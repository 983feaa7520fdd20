/*
 * Turns short descriptions into the exact bytes a demuxer reads. Descriptor helpers produce tagged
 * byte strings, the table helpers lay these out in a section body, and Section adds the header and
 * the CRC. SectionPackets and PesPackets then cut a section or a PES packet into 188-byte packets
 * through Packet, and TsStream joins the packets into one buffer to scan. The builders are free
 * functions without shared state, so a test can step in at any level, for example to alter a
 * length or leave out a packet.
 */
#pragma once

// Builds transport-stream bytes for tests from small descriptions: PSI sections (PAT, PMT,
// SDT) with a correct CRC_32, their descriptors, 188-byte packets with or without adaptation
// fields, sections and PES packets cut into packets, and whole streams of packets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velvica::demux::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kPacket = 188;

// CRC_32 of ISO/IEC 13818-1 annex B: polynomial 0x04C11DB7, initial value all ones, no
// reflection, no final inversion.
inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        // The byte enters at the top because the register shifts left, highest bit first. Running
        // the function over a section together with its CRC bytes therefore gives 0.
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// The two vectors must be different objects, since inserting a vector's own range into itself is
// not allowed.
inline void AppendBytes(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Writes the high byte first, so 0x1234 becomes 12 34. Bits above the sixteenth are dropped;
// callers OR reserved bits into the value beforehand.
inline void AppendU16(Bytes& to, unsigned value) {
    to.push_back(static_cast<std::uint8_t>(value >> 8));
    to.push_back(static_cast<std::uint8_t>(value));
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A long-form section: table_id, section_length, table_id_extension, version and
// section numbers, `body`, CRC_32. `length_override` replaces the section_length field.
struct SectionLayout {
    std::uint8_t table_id = 0;
    // PmtSection puts the program number here; the PAT and SDT helpers leave the default of 1.
    std::uint16_t id_extension = 1;
    std::uint8_t section_number = 0;
    std::uint8_t last_section_number = 0;
    Bytes body;
    std::optional<unsigned> length_override;
};

inline Bytes Section(const SectionLayout& layout) {
    // The field counts what follows it: 5 header bytes, the body and 4 CRC bytes. A 9-byte body
    // gives 18, while the whole section is 3 bytes longer, 21.
    const unsigned length = static_cast<unsigned>(5 + layout.body.size() + 4);
    const unsigned field = layout.length_override.value_or(length);
    Bytes section;
    section.push_back(layout.table_id);
    // The length has 12 bits, four of them in this byte below the syntax flag and reserved bits.
    // An override of 4000, 0xFA0, is written as BF A0.
    section.push_back(static_cast<std::uint8_t>(0xB0 | ((field >> 8) & 0x0F)));
    section.push_back(static_cast<std::uint8_t>(field));
    AppendU16(section, layout.id_extension);
    section.push_back(0xC1);  // version 0, current
    section.push_back(layout.section_number);
    section.push_back(layout.last_section_number);
    AppendBytes(section, layout.body);
    // The CRC also covers an overridden length field, so it matches the bytes as written even when
    // the length is false.
    const std::uint32_t crc = Crc32(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return section;
}

struct PatProgram {
    std::uint16_t program_number;
    std::uint16_t pid;
};

inline Bytes PatSection(std::initializer_list<PatProgram> programs, std::uint8_t section = 0,
                        std::uint8_t last = 0) {
    SectionLayout layout;
    layout.table_id = 0x00;
    layout.section_number = section;
    layout.last_section_number = last;
    for (const PatProgram& program : programs) {
        AppendU16(layout.body, program.program_number);
        // A PID has 13 bits; 0xE000 sets the three reserved bits above it, so PID 0x0010 is
        // written as E0 10.
        AppendU16(layout.body, 0xE000u | program.pid);
    }
    return Section(layout);
}

inline Bytes Descriptor(std::uint8_t tag, const Bytes& body) {
    // Braces make this a two-byte vector of tag and length, not a count and a fill value. The
    // length is one byte, so the body may hold at most 255 bytes.
    Bytes descriptor{tag, static_cast<std::uint8_t>(body.size())};
    AppendBytes(descriptor, body);
    return descriptor;
}

inline Bytes LanguageDescriptor(const std::string& code) {
    Bytes body = Text(code);
    body.push_back(0x00);  // audio_type
    return Descriptor(0x0A, body);
}

// One entry takes 8 bytes when the language has three letters. The text is copied as it is, so
// another length would shift the fields behind it.
struct SubtitlingSpec {
    std::string language;
    std::uint8_t type;
    std::uint16_t composition_page;
    std::uint16_t ancillary_page;
};

inline Bytes SubtitlingDescriptor(std::initializer_list<SubtitlingSpec> entries) {
    Bytes body;
    for (const SubtitlingSpec& entry : entries) {
        AppendBytes(body, Text(entry.language));
        body.push_back(entry.type);
        AppendU16(body, entry.composition_page);
        AppendU16(body, entry.ancillary_page);
    }
    return Descriptor(0x59, body);
}

struct TeletextSpec {
    std::string language;
    std::uint8_t type;
    std::uint8_t magazine;
    std::uint8_t page;
};

inline Bytes TeletextDescriptor(std::initializer_list<TeletextSpec> entries) {
    Bytes body;
    for (const TeletextSpec& entry : entries) {
        AppendBytes(body, Text(entry.language));
        // The type takes the upper five bits and the magazine the lower three: type 1 and magazine
        // 1 give 0x09. Magazine bits above the third are masked off so that they cannot change the
        // type.
        body.push_back(static_cast<std::uint8_t>((entry.type << 3) | (entry.magazine & 0x07)));
        body.push_back(entry.page);
    }
    return Descriptor(0x56, body);
}

inline Bytes Ac3Descriptor() {
    return Descriptor(0x6A, {0x00});
}

struct PmtStream {
    std::uint8_t type;
    std::uint16_t pid;
    // Whole descriptors one after another, each with its tag and length; PmtSection measures this
    // string to fill in ES_info_length.
    Bytes descriptors;
};

inline Bytes PmtSection(std::uint16_t program_number, std::uint16_t pcr_pid,
                        const std::vector<PmtStream>& streams,
                        const Bytes& program_descriptors = {}) {
    SectionLayout layout;
    layout.table_id = 0x02;
    layout.id_extension = program_number;
    AppendU16(layout.body, 0xE000u | pcr_pid);
    // 0xF000 sets the four reserved bits above a 12-bit length. The length stands even when there
    // are no program descriptors, as F0 00, because the stream entries are found by it.
    AppendU16(layout.body, 0xF000u | program_descriptors.size());
    AppendBytes(layout.body, program_descriptors);
    for (const PmtStream& stream : streams) {
        layout.body.push_back(stream.type);
        AppendU16(layout.body, 0xE000u | stream.pid);
        AppendU16(layout.body, 0xF000u | stream.descriptors.size());
        AppendBytes(layout.body, stream.descriptors);
    }
    return Section(layout);
}

inline Bytes ServiceDescriptor(std::uint8_t type, const std::string& provider,
                               const std::string& name) {
    // Both names carry a one-byte length, and the descriptor adds 3 bytes to them. Together they
    // must stay within 252 bytes for the descriptor's own length to hold.
    Bytes body{type, static_cast<std::uint8_t>(provider.size())};
    AppendBytes(body, Text(provider));
    body.push_back(static_cast<std::uint8_t>(name.size()));
    AppendBytes(body, Text(name));
    return Descriptor(0x48, body);
}

struct SdtService {
    std::uint16_t service_id;
    Bytes descriptors;
};

inline Bytes SdtSection(const std::vector<SdtService>& services, std::uint8_t table_id = 0x42,
                        std::uint8_t section = 0, std::uint8_t last = 0) {
    SectionLayout layout;
    layout.table_id = table_id;
    layout.section_number = section;
    layout.last_section_number = last;
    AppendU16(layout.body, 8492);  // original_network_id
    layout.body.push_back(0xFF);
    for (const SdtService& service : services) {
        AppendU16(layout.body, service.service_id);
        layout.body.push_back(0xFC);                                   // no EIT
        AppendU16(layout.body, 0x8000u | service.descriptors.size());  // running
        AppendBytes(layout.body, service.descriptors);
    }
    return Section(layout);
}

// One 188-byte packet. `adaptation` is the adaptation_field_length when an adaptation field is
// present (its bytes are 0xFF stuffing), `control` overrides adaptation_field_control. The
// payload is padded with 0xFF.
struct PacketSpec {
    std::uint16_t pid = 0;
    bool unit_start = false;
    Bytes payload;
    std::uint8_t cc = 0;
    std::optional<std::uint8_t> adaptation;
    std::optional<std::uint8_t> control;
};

inline Bytes Packet(const PacketSpec& layout) {
    // Starting from 0xFF gives the adaptation stuffing and the payload padding in one step; later
    // lines write only the bytes that differ.
    Bytes packet(kPacket, 0xFF);
    packet[0] = 0x47;
    packet[1] =
        static_cast<std::uint8_t>((layout.unit_start ? 0x40 : 0x00) | ((layout.pid >> 8) & 0x1F));
    packet[2] = static_cast<std::uint8_t>(layout.pid);
    std::uint8_t control = layout.adaptation ? 3 : 1;
    // The override changes only the two header bits. The payload is still placed according to
    // `adaptation`, so a test can make the header and the layout disagree.
    if (layout.control)
        control = *layout.control;
    packet[3] = static_cast<std::uint8_t>((control << 4) | (layout.cc & 0x0F));
    std::size_t at = 4;
    if (layout.adaptation) {
        packet[4] = *layout.adaptation;
        // A length of 0 means the field is just its length byte. Index 5 is then the first payload
        // byte and must not be overwritten with flags.
        if (*layout.adaptation > 0)
            packet[5] = 0x00;  // no flags
        // The payload starts behind the length byte and the field. A length of 183 reaches 188 and
        // leaves no room; longer ones are held at the packet end, so an impossible length can be
        // written as long as the payload is empty.
        at = std::min<std::size_t>(kPacket, 5 + *layout.adaptation);
    }
    if (layout.payload.size() > kPacket - at)
        throw std::length_error("payload too long for packet");
    std::copy(layout.payload.begin(), layout.payload.end(),
              packet.begin() + static_cast<std::ptrdiff_t>(at));
    return packet;
}

inline Bytes Packet(std::uint16_t pid, bool unit_start, const Bytes& payload, std::uint8_t cc = 0) {
    PacketSpec layout;
    layout.pid = pid;
    layout.unit_start = unit_start;
    layout.payload = payload;
    layout.cc = cc;
    return Packet(layout);
}

// A section cut into packets: pointer_field 0 in the first, 0xFF stuffing after the end.
inline std::vector<Bytes> SectionPackets(std::uint16_t pid, const Bytes& section) {
    std::vector<Bytes> packets;
    std::size_t at = 0;
    std::uint8_t cc = 0;
    bool first = true;
    // The pointer_field leaves 183 bytes of room in the first packet, later ones take 184: a
    // section of 376 bytes is cut into 183, 184 and 9. The loop tests at its end, so even an empty
    // section yields one packet. The counter starts at 0 on each call.
    do {
        Bytes payload;
        if (first)
            payload.push_back(0x00);
        const std::size_t room = 184 - payload.size();
        const std::size_t count = std::min(room, section.size() - at);
        payload.insert(payload.end(), section.begin() + static_cast<std::ptrdiff_t>(at),
                       section.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
        packets.push_back(Packet(pid, first, payload, cc++));
        first = false;
    } while (at < section.size());
    return packets;
}

// The PES header of a packet start: stream_id, PES_packet_length, flags and an optional PTS
// (and DTS). `extra_header` bytes follow the time stamps inside PES_header_data_length.
struct PesLayout {
    std::uint8_t stream_id = 0xE0;
    // Written as given and not worked out from the stream data; 0 leaves the length open.
    std::uint16_t packet_length = 0;
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
    std::size_t stuffing = 0;  // header stuffing bytes
};

// The 33 bits are split into groups of 3, 15 and 15, each closed by a marker bit of 1. The value
// 90000 with prefix 2 becomes 21 00 05 BF 21.
inline void AppendTimestamp(Bytes& to, std::uint8_t prefix, std::int64_t value) {
    to.push_back(static_cast<std::uint8_t>((prefix << 4) | (((value >> 30) & 0x07) << 1) | 1));
    to.push_back(static_cast<std::uint8_t>(value >> 22));
    to.push_back(static_cast<std::uint8_t>((((value >> 15) & 0x7F) << 1) | 1));
    to.push_back(static_cast<std::uint8_t>(value >> 7));
    to.push_back(static_cast<std::uint8_t>(((value & 0x7F) << 1) | 1));
}

inline Bytes PesHeader(const PesLayout& layout) {
    Bytes header{0x00, 0x00, 0x01, layout.stream_id};
    AppendU16(header, layout.packet_length);
    header.push_back(0x80);
    const std::uint8_t flags = layout.pts ? (layout.dts ? 0xC0 : 0x80) : 0x00;
    header.push_back(flags);
    const std::size_t data_length = (layout.pts ? 5 : 0) + (layout.dts ? 5 : 0) + layout.stuffing;
    header.push_back(static_cast<std::uint8_t>(data_length));
    if (layout.pts)
        AppendTimestamp(header, layout.dts ? 0x3 : 0x2, *layout.pts);
    if (layout.pts && layout.dts)
        AppendTimestamp(header, 0x1, *layout.dts);
    header.insert(header.end(), layout.stuffing, 0xFF);
    return header;
}

// A whole PES packet (header and elementary stream) cut into packets. The last packet is
// filled up with an adaptation field so that no stuffing enters the payload.
inline std::vector<Bytes> PesPackets(std::uint16_t pid, const PesLayout& layout, const Bytes& es,
                                     std::uint8_t first_cc = 0) {
    Bytes pes = PesHeader(layout);
    AppendBytes(pes, es);
    std::vector<Bytes> packets;
    std::size_t at = 0;
    std::uint8_t cc = first_cc;
    while (at < pes.size()) {
        const std::size_t left = pes.size() - at;
        PacketSpec packet;
        packet.pid = pid;
        packet.unit_start = at == 0;
        packet.cc = cc++;
        std::size_t count = std::min<std::size_t>(184, left);
        // With 100 bytes left the field length is 83, so the payload starts at 88 and ends exactly
        // at 188. With 183 left the length is 0 and the single length byte fills the gap.
        if (left < 184) {
            // Adaptation field of 184 - 1 - left bytes after its length byte.
            packet.adaptation = static_cast<std::uint8_t>(184 - 1 - left);
            count = left;
        }
        packet.payload.assign(pes.begin() + static_cast<std::ptrdiff_t>(at),
                              pes.begin() + static_cast<std::ptrdiff_t>(at + count));
        packets.push_back(Packet(packet));
        at += count;
    }
    return packets;
}

// A run of packets, kept as one contiguous byte string.
class TsStream {
public:
    // Returns the stream itself so that calls can be chained. The bytes are appended unchecked, in
    // call order, which is the order in which the demuxer sees them.
    TsStream& Add(const Bytes& packet) {
        AppendBytes(bytes_, packet);
        return *this;
    }
    TsStream& Add(const std::vector<Bytes>& packets) {
        for (const Bytes& packet : packets)
            Add(packet);
        return *this;
    }
    TsStream& AddSection(std::uint16_t pid, const Bytes& section) {
        return Add(SectionPackets(pid, section));
    }

    // The pointer holds until the next Add, which may move the buffer.
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::int32_t size() const noexcept { return static_cast<std::int32_t>(bytes_.size()); }
    const Bytes& bytes() const noexcept { return bytes_; }
    std::size_t packet_count() const noexcept { return bytes_.size() / kPacket; }

private:
    Bytes bytes_;
};

}  // namespace velvica::demux::testing
