// Fixture files, packet views, stream checks and hand-made packets for the streamer's tests.

#include "tests/velvica_stream/ts_test_stream.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velvica::stream::testing {

namespace {

constexpr std::size_t kPacket = 188;

// The 33 bits lie in five bytes as 3, 8, 7, 8 and 7 bits; the shifts drop the prefix and the
// marker bits between them. Bytes 21 00 05 BF 21 (hex) give 2 << 15 = 65536, 191 << 7 = 24448 and
// 16, together 90000.
std::uint64_t ReadTimeStamp(const std::uint8_t* field) {
    return (std::uint64_t((field[0] >> 1) & 0x07) << 30) | (std::uint64_t(field[1]) << 22) |
           (std::uint64_t(field[2] >> 1) << 15) | (std::uint64_t(field[3]) << 7) |
           std::uint64_t(field[4] >> 1);
}

// Inverse of ReadTimeStamp: the prefix goes into the upper four bits of the first byte, and the
// marker bit of bytes 0, 2 and 4 is set. Bits of the value above the 33rd are dropped, so a
// wrapped sum need not be reduced first.
void PutTimeStamp(std::uint8_t* field, std::uint8_t prefix, std::uint64_t value) {
    field[0] = static_cast<std::uint8_t>((prefix << 4) | (((value >> 30) & 0x07) << 1) | 1);
    field[1] = static_cast<std::uint8_t>(value >> 22);
    field[2] = static_cast<std::uint8_t>((((value >> 15) & 0x7F) << 1) | 1);
    field[3] = static_cast<std::uint8_t>(value >> 7);
    field[4] = static_cast<std::uint8_t>(((value & 0x7F) << 1) | 1);
}

// Where the PES header's time stamps are, when the packet starts one: offset of the PTS field
// and the PTS_DTS_flags.
std::optional<std::pair<std::size_t, int>> StampFields(const std::uint8_t* packet) {
    // Bit 0 of the adaptation field control means a payload, bit 1 an adaptation field. A PES
    // header can only begin in a packet with the unit start flag and a payload.
    const int control = (packet[3] >> 4) & 0x03;
    if ((packet[1] & 0x40) == 0 || (control & 0x01) == 0)
        return std::nullopt;
    // The payload follows the 4 header bytes, or with an adaptation field also its length byte and
    // its content: a length of 7 puts it at byte 12.
    const std::size_t payload = control == 3 ? 5u + packet[4] : 4u;
    // 19 bytes are the 9 fixed PES header bytes plus two stamps of 5. Requiring room for both,
    // even when fewer are present, keeps all later reads and masks inside the packet; the last
    // offset accepted is 169.
    if (payload + 19 > kPacket)
        return std::nullopt;
    const std::uint8_t* pes = packet + payload;
    // Private stream 1 (AC-3, DVB subtitles), audio and video streams.
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 ||
        (pes[3] != 0xBD && (pes[3] < 0xC0 || pes[3] > 0xEF)))
        return std::nullopt;
    // The flags are 2 for a PTS alone and 3 for PTS and DTS. A result also comes back when they
    // are 0, so callers must test them before touching the stamp bytes.
    return std::make_pair(payload + 9, pes[7] >> 6);
}

// Forward distance from `from` to `to` on a circle of `modulus`.
std::uint64_t Forward(std::uint64_t from, std::uint64_t to, std::uint64_t modulus) {
    // Both values must be below the modulus; adding it first keeps the unsigned difference from
    // going below zero. From 2^33 - 10 to 20 is 30, while one step back comes out as 2^33 - 1,
    // which is why CheckStream takes the upper half of the range as backward.
    return (to + modulus - from) % modulus;
}

}  // namespace

std::string FixturePath(const std::string& name) {
    return std::string(VELVICA_STREAM_FIXTURES) + "/" + name;
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // One test covers both steps, because a file that did not open makes the write fail too.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// Needs 188 readable bytes and does not look at the sync byte. Fields the packet does not carry
// stay empty.
PacketView ViewPacket(const std::uint8_t* packet) {
    PacketView view;
    view.pid = static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    const int control = (packet[3] >> 4) & 0x03;
    view.hasPayload = (control & 0x01) != 0;
    view.cc = packet[3] & 0x0F;
    // A PCR needs the flags byte and six more, hence a length of at least 7. The tests run in this
    // order because bytes 4 and 5 mean this only when there is an adaptation field.
    if ((control & 0x02) != 0 && packet[4] >= 7 && (packet[5] & 0x10) != 0) {
        const std::uint8_t* pcr = packet + 6;
        view.pcrBase = (std::uint64_t(pcr[0]) << 25) | (std::uint64_t(pcr[1]) << 17) |
                       (std::uint64_t(pcr[2]) << 9) | (std::uint64_t(pcr[3]) << 1) |
                       std::uint64_t(pcr[4] >> 7);
    }
    if (const auto fields = StampFields(packet)) {
        if (fields->second >= 2)
            view.pts = ReadTimeStamp(packet + fields->first);
        if (fields->second == 3)
            view.dts = ReadTimeStamp(packet + fields->first + 5);
    }
    return view;
}

// The view and the stamp positions come from the untouched packet, so clearing bits in the copy
// cannot change what is found.
Bytes MaskClockAndCounter(const std::uint8_t* packet) {
    Bytes masked(packet, packet + kPacket);
    masked[3] &= 0xF0;
    const PacketView view = ViewPacket(packet);
    if (view.pcrBase) {
        for (std::size_t i = 6; i < 10; ++i)
            masked[i] = 0;
        masked[10] &= 0x7F;  // the base's last bit; reserved bits and extension stay
    }
    if (const auto fields = StampFields(packet)) {
        const std::size_t count = fields->second == 3 ? 10 : fields->second == 2 ? 5 : 0;
        // Bytes 0, 2 and 4 of a stamp keep their marker bit, and byte 0 also its prefix; the
        // modulo restarts the pattern for the DTS, five bytes on.
        for (std::size_t i = 0; i < count; ++i)
            masked[fields->first + i] &= (i % 5 == 0)                 ? 0xF1
                                         : (i % 5 == 2 || i % 5 == 4) ? 0x01
                                                                      : 0x00;
    }
    return masked;
}

StreamCheck CheckStream(std::span<const std::uint8_t> packets) {
    StreamCheck check;
    std::map<std::uint16_t, std::uint8_t> lastCc;
    std::map<std::uint16_t, std::uint64_t> lastTime;
    std::map<std::uint16_t, std::uint64_t> lastPcr;
    const auto fault = [](std::vector<std::string>& list, std::string text) {
        // Only the texts stop at five per list; the counts and the comparisons go on.
        if (list.size() < 5)
            list.push_back(std::move(text));
    };
    for (std::size_t index = 0; index < packets.size() / kPacket; ++index) {
        const PacketView view = ViewPacket(packets.data() + index * kPacket);
        const std::string where =
            "packet " + std::to_string(index) + " PID " + std::to_string(view.pid) + ": ";
        if (view.pid != 0x1FFF) {
            if (const auto last = lastCc.find(view.pid); last != lastCc.end()) {
                // The counter steps only with a payload and goes from 15 to 0; a packet with just
                // an adaptation field repeats the last value.
                const std::uint8_t expected =
                    view.hasPayload ? static_cast<std::uint8_t>((last->second + 1) & 0x0F)
                                    : last->second;
                if (view.cc != expected) {
                    fault(check.continuityFaults, where + "counter " + std::to_string(view.cc) +
                                                      " after " + std::to_string(last->second));
                }
            }
            // Stored after a fault as well, so one gap is reported once and not again for each
            // packet behind it.
            lastCc[view.pid] = view.cc;
        }
        if (view.pcrBase) {
            ++check.pcrCount;
            if (const auto last = lastPcr.find(view.pid); last != lastPcr.end()) {
                const std::uint64_t step = Forward(last->second, *view.pcrBase, kWrap33);
                if (step == 0 || step >= kWrap33 / 2) {
                    fault(check.timeFaults, where + "PCR " + std::to_string(*view.pcrBase) +
                                                " after " + std::to_string(last->second));
                }
            }
            lastPcr[view.pid] = *view.pcrBase;
        }
        if (view.pts) {
            ++check.stampCount;
            // Pictures sent out of display order have PTS values that go back, while their DTS
            // values still rise.
            const std::uint64_t time = view.dts ? *view.dts : *view.pts;
            if (const auto last = lastTime.find(view.pid); last != lastTime.end()) {
                const std::uint64_t step = Forward(last->second, time, kWrap33);
                if (step == 0 || step >= kWrap33 / 2) {
                    fault(check.timeFaults, where + "decode time " + std::to_string(time) +
                                                " after " + std::to_string(last->second));
                }
            }
            lastTime[view.pid] = time;
        }
    }
    return check;
}

double PcrRate(std::span<const std::uint8_t> packets) {
    std::optional<std::uint16_t> pid;
    std::optional<std::pair<std::size_t, std::uint64_t>> first;
    std::pair<std::size_t, std::uint64_t> last{};
    std::uint64_t elapsed = 0;  // 90 kHz
    for (std::size_t index = 0; index < packets.size() / kPacket; ++index) {
        const PacketView view = ViewPacket(packets.data() + index * kPacket);
        // The first PID seen with a PCR is the clock for the whole run; PCRs of other PIDs are
        // passed over.
        if (!view.pcrBase || (pid && *pid != view.pid))
            continue;
        pid = view.pid;
        if (!first) {
            first = {index, *view.pcrBase};
        } else {
            // Summing the steps between neighbouring PCRs takes each wrap into account by itself,
            // which a single difference of first and last could not do over several wraps.
            elapsed += Forward(last.second, *view.pcrBase, kWrap33);
        }
        last = {index, *view.pcrBase};
    }
    // No PCR, a single one, or PCRs that all have the same value give no time to divide by, so the
    // rate is 0.
    if (!first || elapsed == 0)
        return 0;
    // Bits per second: PCRs 100 packets and 9000 ticks apart give 150400 bits in 0.1 s, so
    // 1504000. The packet of the last PCR is not counted.
    return static_cast<double>((last.first - first->first) * kPacket * 8) * 90000.0 /
           static_cast<double>(elapsed);
}

Bytes PcrPacket(std::uint16_t pid, std::uint8_t cc, std::uint64_t pcr27MHz, bool payload) {
    Bytes packet(kPacket, 0xFF);
    packet[0] = 0x47;
    packet[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
    packet[2] = static_cast<std::uint8_t>(pid);
    packet[3] = static_cast<std::uint8_t>(((payload ? 3 : 2) << 4) | (cc & 0x0F));
    // 7 covers the flags byte and the PCR, with the payload from byte 12; 183 fills the packet (4
    // + 1 + 183 = 188), and the 0xFF bytes then serve as stuffing.
    packet[4] = payload ? 7 : 183;  // adaptation_field_length
    packet[5] = 0x10;               // PCR_flag
    // The PCR is a 90 kHz base and a remainder of 0 to 299: 27000150 splits into 90000 and 150.
    const std::uint64_t base = pcr27MHz / 300;
    const std::uint64_t extension = pcr27MHz % 300;
    packet[6] = static_cast<std::uint8_t>(base >> 25);
    packet[7] = static_cast<std::uint8_t>(base >> 17);
    packet[8] = static_cast<std::uint8_t>(base >> 9);
    packet[9] = static_cast<std::uint8_t>(base >> 1);
    // This byte holds the base's lowest bit, six reserved bits set to 1, and the ninth bit of the
    // extension.
    packet[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8));
    packet[11] = static_cast<std::uint8_t>(extension);
    return packet;
}

Bytes PesStartPacket(std::uint16_t pid, std::uint8_t cc, std::optional<std::uint64_t> pts,
                     std::optional<std::uint64_t> dts) {
    Bytes packet(kPacket, 0xAB);
    packet[0] = 0x47;
    packet[1] = static_cast<std::uint8_t>(0x40 | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<std::uint8_t>(pid);
    packet[3] = static_cast<std::uint8_t>(0x10 | (cc & 0x0F));
    std::uint8_t* pes = packet.data() + 4;
    pes[0] = 0x00;
    pes[1] = 0x00;
    pes[2] = 0x01;
    pes[3] = 0xE0;
    // A PES length of 0 leaves the length open, which transport streams allow for video, the
    // stream type written above.
    pes[4] = 0x00;
    pes[5] = 0x00;
    pes[6] = 0x80;
    // A DTS given without a PTS is ignored: the flags, the header length and the stamps below all
    // depend on the PTS first.
    pes[7] = static_cast<std::uint8_t>(pts ? (dts ? 0xC0 : 0x80) : 0x00);
    pes[8] = static_cast<std::uint8_t>(pts ? (dts ? 10 : 5) : 0);
    if (pts)
        PutTimeStamp(pes + 9, dts ? 0x3 : 0x2, *pts);
    if (pts && dts)
        PutTimeStamp(pes + 14, 0x1, *dts);
    return packet;
}

// Without the unit start flag and an adaptation field, ViewPacket finds neither stamps nor a PCR
// here, only the PID and the counter.
Bytes PlainPacket(std::uint16_t pid, std::uint8_t cc) {
    Bytes packet(kPacket, 0x5A);
    packet[0] = 0x47;
    packet[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
    packet[2] = static_cast<std::uint8_t>(pid);
    packet[3] = static_cast<std::uint8_t>(0x10 | (cc & 0x0F));
    return packet;
}

Bytes Join(const std::vector<Bytes>& packets) {
    Bytes all;
    for (const Bytes& packet : packets)
        all.insert(all.end(), packet.begin(), packet.end());
    return all;
}

}  // namespace velvica::stream::testing
