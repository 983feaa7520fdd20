// PIDs and PMT sections rewritten in place.

#include "tests/damage/program_change.h"

#include <set>

#include "filter/demux/ts_packet.h"
#include "tests/demux/ts_builder.h"

namespace velvica::testing {

namespace {

// The section a unit-start packet of `packet` begins, when it fits whole in the packet:
// its first byte and its length with the CRC_32; null otherwise.
std::uint8_t* WholeSection(std::uint8_t* packet, std::size_t& length) {
    const std::int32_t payload = demux::PayloadOffset(packet);
    if (payload < 0 || !demux::PayloadUnitStart(packet))
        return nullptr;
    // The payload's first byte is the pointer_field, the count of bytes to skip before the
    // section. With the payload at 4 and a pointer of 0, the section starts at 5.
    const std::size_t start = static_cast<std::size_t>(payload) + 1 + packet[payload];
    if (start + 3 > kTsPacket)
        return nullptr;
    std::uint8_t* section = packet + start;
    // The 12-bit section_length counts the bytes after itself, hence the 3 added: 0xB0 0x17 gives
    // 23, so 26 bytes in all.
    length = 3 + (((section[1] & 0x0Fu) << 8) | section[2]);
    // Table id 0x02 is a PMT. Sixteen bytes are its 12 fixed bytes and the CRC_32, so
    // ForEachPidField can read up to section[11] and `length - 4` cannot wrap.
    if (section[0] != 0x02 || length < 16 || start + length > kTsPacket)
        return nullptr;
    return section;
}

std::uint16_t Pid(const std::uint8_t* field) {
    return static_cast<std::uint16_t>(((field[0] & 0x1Fu) << 8) | field[1]);
}

// Keeps the top three bits of the first byte. In a packet header these are flags, among them the
// unit start; in a PMT they are reserved bits.
void SetPid(std::uint8_t* field, std::uint16_t pid) {
    field[0] = static_cast<std::uint8_t>((field[0] & 0xE0) | ((pid >> 8) & 0x1F));
    field[1] = static_cast<std::uint8_t>(pid);
}

// Calls `each` with the PID field of the PCR PID and of every elementary stream.
template <typename Each>
void ForEachPidField(std::uint8_t* section, std::size_t length, Each each) {
    each(section + 8);
    const std::size_t programInfo = ((section[10] & 0x0Fu) << 8) | section[11];
    std::size_t at = 12 + programInfo;
    const std::size_t end = length - 4;
    // Each entry is five bytes and its descriptors: stream type, PID, ES_info_length. `end` leaves
    // out the CRC_32, so its bytes are not taken for an entry.
    while (at + 5 <= end) {
        each(section + at + 1);
        at += 5 + (((section[at + 3] & 0x0Fu) << 8) | section[at + 4]);
    }
}

}  // namespace

std::size_t MoveProgramPids(Bytes& stream, std::size_t fromPacket, std::uint16_t pmtPid,
                            std::uint16_t shift) {
    // The programme's PIDs, from its first PMT section.
    std::set<std::uint16_t> pids;
    // Stops at the first PMT section that is whole. The set merges the PCR PID with the stream
    // that carries it.
    for (std::size_t at = 0; at + kTsPacket <= stream.size() && pids.empty(); at += kTsPacket) {
        std::uint8_t* packet = stream.data() + at;
        std::size_t length = 0;
        if (demux::PacketPid(packet) != pmtPid)
            continue;
        if (std::uint8_t* section = WholeSection(packet, length))
            ForEachPidField(section, length, [&](std::uint8_t* field) { pids.insert(Pid(field)); });
    }
    if (pids.empty())
        return 0;
    std::size_t rewritten = 0;
    for (std::size_t at = fromPacket * kTsPacket; at + kTsPacket <= stream.size();
         at += kTsPacket) {
        std::uint8_t* packet = stream.data() + at;
        const std::uint16_t pid = demux::PacketPid(packet);
        if (pids.contains(pid)) {
            SetPid(packet + 1, static_cast<std::uint16_t>(pid + shift));
            continue;
        }
        std::size_t length = 0;
        std::uint8_t* section = pid == pmtPid ? WholeSection(packet, length) : nullptr;
        if (section == nullptr)
            continue;
        // The version is five bits and wraps from 31 to 0. The mask 0xC1 keeps the reserved bits
        // and current_next_indicator: 0xC1 (version 0) becomes 0xC3 (version 1).
        const std::uint8_t version = (section[5] >> 1) & 0x1F;
        section[5] = static_cast<std::uint8_t>((section[5] & 0xC1) | (((version + 1) & 0x1F) << 1));
        ForEachPidField(section, length, [&](std::uint8_t* field) {
            SetPid(field, static_cast<std::uint16_t>(Pid(field) + shift));
        });
        // Must come after the version and the PIDs are changed, since the CRC_32 covers them. It
        // is stored with the high byte first.
        const std::uint32_t crc = demux::testing::Crc32(section, length - 4);
        for (int i = 0; i < 4; ++i)
            section[length - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        ++rewritten;
    }
    return rewritten;
}

}  // namespace velvica::testing
