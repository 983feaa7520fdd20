/*
 * Walks a transport stream in 188-byte steps and rebuilds the PES packets of one PID. The last
 * element of the result is the open packet: payload is appended to it until a new start arrives or
 * its announced length is reached. The IDR search works on one rebuilt payload, while the packet
 * index list applies the same PID test but also keeps packets without payload.
 */
#include "tests/filter/reference_pes.h"

#include <cstddef>

namespace velvica::testing {

namespace {

constexpr std::size_t kPacket = 188;

}  // namespace

std::vector<ReferencePes> ReassemblePes(const std::vector<std::uint8_t>& stream,
                                        std::uint16_t pid) {
    std::vector<ReferencePes> packets;
    std::size_t announced = 0;  // elementary-stream bytes the open packet announced; 0 = open end
    bool open = false;
    for (std::size_t at = 0; at + kPacket <= stream.size(); at += kPacket) {
        const std::uint8_t* p = stream.data() + at;
        if ((((p[1] & 0x1F) << 8) | p[2]) != pid)
            continue;
        const int control = (p[3] >> 4) & 0x03;
        // Control values 0 (reserved) and 2 (adaptation field only) carry no payload.
        if (control == 0 || control == 2)
            continue;
        std::size_t payload = 4;
        // The adaptation field is its length byte plus that many bytes: with p[4] = 7 the payload
        // starts at 4 + 1 + 7 = 12.
        if (control == 3)
            payload += 1 + p[4];
        if (payload >= kPacket)
            continue;
        const bool unitStart = (p[1] & 0x40) != 0;
        if (unitStart && kPacket - payload >= 9 && p[payload] == 0 && p[payload + 1] == 0 &&
            p[payload + 2] == 1) {
            if (open)
                packets.back().complete = true;
            const std::uint8_t* pes = p + payload;
            ReferencePes next;
            next.first_packet = static_cast<std::uint32_t>(at / kPacket);
            const std::size_t length = (pes[4] << 8) | pes[5];
            const std::size_t headerLength = 9 + pes[8];
            // The length field counts what follows it, including three header bytes and the
            // optional fields: 1008 with pes[8] = 5 announces 1000 payload bytes.
            announced = length == 0 ? 0 : length - 3 - pes[8];
            if ((pes[7] & 0x80) != 0) {
                next.pts_present = true;
                // Widened to 64 bits before shifting, because the 33-bit time stamp does not fit
                // an int. Its parts are 3, 8, 7, 8 and 7 bits, with marker bits between.
                auto byte = [&](int i) { return static_cast<std::uint64_t>(pes[i]); };
                next.pts = (((byte(9) >> 1) & 0x07) << 30) | (byte(10) << 22) |
                           ((byte(11) >> 1) << 15) | (byte(12) << 7) | (byte(13) >> 1);
            }
            const std::size_t from =
                payload + headerLength < kPacket ? payload + headerLength : kPacket;
            next.payload.assign(p + from, p + kPacket);
            packets.push_back(std::move(next));
            open = true;
        } else if (open) {
            packets.back().payload.insert(packets.back().payload.end(), p + payload, p + kPacket);
        }
        if (open && announced != 0 && packets.back().payload.size() >= announced) {
            packets.back().complete = true;
            open = false;
        }
    }
    return packets;
}

bool HasIdrSlice(const std::vector<std::uint8_t>& payload) {
    // Written as i + 3 < size so that payloads under four bytes cannot wrap the unsigned bound.
    for (std::size_t i = 0; i + 3 < payload.size(); ++i) {
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 &&
            (payload[i + 3] & 0x1F) == 5)
            return true;
    }
    return false;
}

std::vector<std::uint32_t> PacketsOf(const std::vector<std::uint8_t>& stream, std::uint16_t pid) {
    std::vector<std::uint32_t> indices;
    for (std::size_t at = 0; at + kPacket <= stream.size(); at += kPacket) {
        const std::uint8_t* p = stream.data() + at;
        if ((((p[1] & 0x1F) << 8) | p[2]) == pid)
            indices.push_back(static_cast<std::uint32_t>(at / kPacket));
    }
    return indices;
}

}  // namespace velvica::testing
