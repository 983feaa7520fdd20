/*
 * Builds PSI sections, descriptors and PES packets as byte vectors, then cuts them into 188-byte
 * transport packets. The PAT, PMT and SDT builders write only a section body and hand it to
 * LongSection, which adds the header and lets SealSection fill in the CRC. The finished bytes then
 * go to TsPacketizer, whose two cutting methods append to the caller's buffer. Its table of
 * continuity counters is the only state kept between calls, so one packetizer has to serve a whole
 * output stream.
 */
#include "tools/dvbsub_encoder/ts_writer.h"

#include <algorithm>
#include <stdexcept>

namespace velvica::dvbsub_encoder {
namespace {

void PutU16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// A long-form section: table_id, lengths, table_id_extension, version 0 current, section 0
// of 0, the body and the CRC_32. `second_byte_flags` are the bits above section_length.
Bytes LongSection(std::uint8_t table_id, std::uint8_t second_byte_flags, std::uint16_t extension,
                  const Bytes& body) {
    // section_length counts what follows the length field: 5 header bytes, the body and 4 CRC
    // bytes. A PAT with one program has a 4-byte body, so the length is 13 and the whole section
    // 16 bytes.
    const std::size_t length = 5 + body.size() + 4;
    if (length > 1021)
        throw std::length_error("section longer than 1021 bytes");
    Bytes section;
    section.push_back(table_id);
    section.push_back(static_cast<std::uint8_t>(second_byte_flags | ((length >> 8) & 0x0F)));
    section.push_back(static_cast<std::uint8_t>(length));
    PutU16(section, extension);
    section.push_back(0xC1);  // version 0, current_next_indicator 1
    section.push_back(0x00);
    section.push_back(0x00);
    section.insert(section.end(), body.begin(), body.end());
    // Room for the CRC_32. It must be there before SealSection runs, which takes the last four
    // bytes as the CRC's place and leaves them out of the sum.
    section.insert(section.end(), 4, 0x00);
    SealSection(section);
    return section;
}

// Spreads 33 bits over five bytes as groups of 3, 15 and 15 bits, each closed by a marker bit of
// 1. With prefix 2, the value 90000 (one second) becomes 21 00 05 BF 21 in hex.
void PutTimestamp(Bytes& out, std::uint8_t prefix, std::int64_t value) {
    out.push_back(static_cast<std::uint8_t>((prefix << 4) | (((value >> 30) & 0x07) << 1) | 1));
    out.push_back(static_cast<std::uint8_t>(value >> 22));
    out.push_back(static_cast<std::uint8_t>((((value >> 15) & 0x7F) << 1) | 1));
    out.push_back(static_cast<std::uint8_t>(value >> 7));
    out.push_back(static_cast<std::uint8_t>(((value & 0x7F) << 1) | 1));
}

}  // namespace

// Works bit by bit with the highest bit first, starts from all ones and does not invert the
// result. Running it over a sealed section, CRC included, therefore gives 0.
std::uint32_t Crc32Mpeg(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void SealSection(Bytes& section) {
    // Without this check the unsigned size() - 4 below would wrap around for a section too short
    // to hold a CRC.
    if (section.size() < 4)
        return;
    const std::uint32_t crc = Crc32Mpeg(section.data(), section.size() - 4);
    for (int i = 0; i < 4; ++i)
        section[section.size() - 4 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

Bytes PatSection(std::uint16_t transport_stream_id, const std::vector<PatProgram>& programs) {
    Bytes body;
    for (const PatProgram& program : programs) {
        PutU16(body, program.program_number);
        // The three reserved bits above the 13-bit PID are set to 1: PID 0x0100 is written as
        // 0xE100.
        PutU16(body, 0xE000u | program.pmt_pid);
    }
    return LongSection(0x00, 0xB0, transport_stream_id, body);
}

Bytes PmtSection(std::uint16_t program_number, std::uint16_t pcr_pid,
                 const std::vector<PmtStream>& streams) {
    Bytes body;
    PutU16(body, 0xE000u | pcr_pid);
    PutU16(body, 0xF000u);  // no program descriptors
    for (const PmtStream& stream : streams) {
        body.push_back(stream.stream_type);
        PutU16(body, 0xE000u | stream.pid);
        // The length shares its 16 bits with four reserved ones. Descriptors too long for its 12
        // bits never get out, because LongSection throws for a body of that size.
        PutU16(body, 0xF000u | static_cast<unsigned>(stream.descriptors.size()));
        body.insert(body.end(), stream.descriptors.begin(), stream.descriptors.end());
    }
    return LongSection(0x02, 0xB0, program_number, body);
}

Bytes SdtSection(std::uint16_t transport_stream_id, std::uint16_t original_network_id,
                 std::uint16_t service_id, const std::string& provider, const std::string& name) {
    Bytes service;
    service.push_back(0x01);  // digital television
    // The names have one-byte lengths, and so has the descriptor around them, which leaves
    // provider and name at most 252 bytes together.
    service.push_back(static_cast<std::uint8_t>(provider.size()));
    service.insert(service.end(), provider.begin(), provider.end());
    service.push_back(static_cast<std::uint8_t>(name.size()));
    service.insert(service.end(), name.begin(), name.end());

    Bytes body;
    PutU16(body, original_network_id);
    body.push_back(0xFF);
    PutU16(body, service_id);
    body.push_back(0xFC);                                               // no EIT
    // The 2 added are the descriptor's tag and length bytes. A two-letter provider and a
    // three-letter name make 8 service bytes, so the loop length is 10 and the field reads 0x800A.
    PutU16(body, 0x8000u | static_cast<unsigned>(service.size() + 2));  // running
    body.push_back(0x48);
    body.push_back(static_cast<std::uint8_t>(service.size()));
    body.insert(body.end(), service.begin(), service.end());
    return LongSection(0x42, 0xF0, transport_stream_id, body);
}

Bytes SubtitlingDescriptor(const SubtitlingEntry& entry) {
    Bytes descriptor;
    descriptor.reserve(10);
    descriptor.push_back(0x59);
    // Three language letters, one type byte and two 16-bit page ids; the tag and this length byte
    // are not counted.
    descriptor.push_back(8);
    for (char letter : entry.language)
        descriptor.push_back(static_cast<std::uint8_t>(letter));
    descriptor.push_back(entry.subtitling_type);
    PutU16(descriptor, entry.composition_page_id);
    PutU16(descriptor, entry.ancillary_page_id);
    return descriptor;
}

Bytes LanguageDescriptor(const std::array<char, 3>& language) {
    Bytes descriptor;
    descriptor.reserve(6);
    descriptor.push_back(0x0A);
    descriptor.push_back(4);
    for (char letter : language)
        descriptor.push_back(static_cast<std::uint8_t>(letter));
    descriptor.push_back(0x00);  // audio_type: undefined
    return descriptor;
}

Bytes SubtitleStreamDescriptors(const SubtitlingEntry& entry) {
    Bytes descriptors = LanguageDescriptor(entry.language);
    const Bytes subtitling = SubtitlingDescriptor(entry);
    descriptors.insert(descriptors.end(), subtitling.begin(), subtitling.end());
    return descriptors;
}

Bytes PesPacket(std::uint8_t stream_id, std::int64_t pts, const Bytes& payload) {
    // The bytes between PES_packet_length and the payload: two flag bytes, the header length byte
    // and the five PTS bytes. They count towards the 16-bit length, hence the payload limit of
    // 65535 - 8 = 65527.
    constexpr std::size_t kHeaderAfterLength = 3 + 5;
    if (payload.size() + kHeaderAfterLength > 0xFFFF)
        throw std::length_error("subtitle PES payload longer than 65527 bytes");
    Bytes pes{0x00, 0x00, 0x01, stream_id};
    PutU16(pes, static_cast<unsigned>(payload.size() + kHeaderAfterLength));
    pes.push_back(0x84);  // '10', data_alignment_indicator
    pes.push_back(0x80);  // PTS only
    pes.push_back(5);
    // The mask makes time stamps wrap at 33 bits; a PTS of -1 is written as the highest value,
    // 2^33 - 1.
    PutTimestamp(pes, 0x2, pts & kPtsMask);
    pes.insert(pes.end(), payload.begin(), payload.end());
    return pes;
}

// To carry on after a packet that had counter 7, pass 8: the value is used as it is for the next
// packet of the PID.
void TsPacketizer::SetContinuity(std::uint16_t pid, std::uint8_t cc) {
    cc_[pid & 0x1FFF] = cc & 0x0F;
}

// Hands out the stored counter and then advances it, so 15 is followed by 0.
std::uint8_t TsPacketizer::NextCc(std::uint16_t pid) {
    std::uint8_t& cc = cc_[pid & 0x1FFF];
    const std::uint8_t current = cc;
    cc = static_cast<std::uint8_t>((cc + 1) & 0x0F);
    return current;
}

void TsPacketizer::Section(std::uint16_t pid, const Bytes& section, Bytes& out) {
    std::size_t at = 0;
    bool first = true;
    // The first packet carries 183 section bytes behind the pointer_field, later ones 184. A
    // section of 200 bytes is cut into 183 and 17. The `first` test also makes an empty section
    // yield one packet of stuffing.
    while (first || at < section.size()) {
        Bytes packet(kTsPacketSize, 0xFF);
        packet[0] = 0x47;
        packet[1] = static_cast<std::uint8_t>((first ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
        packet[2] = static_cast<std::uint8_t>(pid);
        packet[3] = static_cast<std::uint8_t>(0x10 | NextCc(pid));
        std::size_t write = 4;
        if (first)
            packet[write++] = 0x00;  // pointer_field
        const std::size_t count = std::min(kTsPacketSize - write, section.size() - at);
        std::copy_n(section.begin() + static_cast<std::ptrdiff_t>(at), count,
                    packet.begin() + static_cast<std::ptrdiff_t>(write));
        at += count;
        first = false;
        out.insert(out.end(), packet.begin(), packet.end());
    }
}

void TsPacketizer::Pes(std::uint16_t pid, const Bytes& pes, Bytes& out) {
    std::size_t at = 0;
    while (at < pes.size()) {
        const std::size_t left = pes.size() - at;
        Bytes packet(kTsPacketSize, 0xFF);
        packet[0] = 0x47;
        packet[1] = static_cast<std::uint8_t>((at == 0 ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
        packet[2] = static_cast<std::uint8_t>(pid);
        std::size_t write = 4;
        std::size_t count = std::min<std::size_t>(184, left);
        // A short rest cannot be followed by 0xFF as in a section, since those bytes would count
        // as PES data. With 100 bytes left the field takes 84: a length byte of 83, the flags and
        // 82 stuffing bytes, and the payload starts at byte 88. With 183 left the field is the
        // length byte alone, holding 0.
        if (left < 184) {
            // Adaptation field of stuffing so that the payload ends the packet.
            const std::size_t field = 184 - left;  // bytes taken, length byte included
            packet[3] = static_cast<std::uint8_t>(0x30 | NextCc(pid));
            packet[4] = static_cast<std::uint8_t>(field - 1);
            if (field > 1)
                packet[5] = 0x00;  // no flags
            write = 4 + field;
        } else {
            packet[3] = static_cast<std::uint8_t>(0x10 | NextCc(pid));
        }
        std::copy_n(pes.begin() + static_cast<std::ptrdiff_t>(at), count,
                    packet.begin() + static_cast<std::ptrdiff_t>(write));
        at += count;
        out.insert(out.end(), packet.begin(), packet.end());
    }
}

}  // namespace velvica::dvbsub_encoder
