#pragma once

// Builds bit strings for hand-made stream headers: u(n), ue(v), se(v), most significant bit
// first, plus the byte-stream helpers the H.264 tests need (emulation prevention, start codes).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace velvica::demux::testing {

class BitWriter {
public:
    BitWriter& U(int n, std::uint64_t value) {
        for (int i = n - 1; i >= 0; --i)
            PutBit(static_cast<int>((value >> i) & 1u));
        return *this;
    }
    BitWriter& Flag(bool value) { return U(1, value ? 1 : 0); }
    BitWriter& Ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int bits = 0;
        while ((code >> bits) > 1)
            ++bits;
        U(bits, 0);
        return U(bits + 1, code);
    }
    BitWriter& Se(std::int64_t value) {
        return Ue(value > 0 ? static_cast<std::uint64_t>(2 * value - 1)
                            : static_cast<std::uint64_t>(-2 * value));
    }
    BitWriter& Bytes(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t byte : bytes)
            U(8, byte);
        return *this;
    }
    BitWriter& Text(std::string_view text) {
        for (char c : text)
            U(8, static_cast<std::uint8_t>(c));
        return *this;
    }
    // Pads with zero bits to the next byte boundary.
    BitWriter& Align() {
        while (bit_ != 0)
            PutBit(0);
        return *this;
    }
    // rbsp_trailing_bits: a stop bit and zero bits to the byte boundary.
    BitWriter& Trailing() {
        PutBit(1);
        return Align();
    }
    std::vector<std::uint8_t> Take() {
        Align();
        return bytes_;
    }

private:
    void PutBit(int bit) {
        if (bit_ == 0)
            bytes_.push_back(0);
        if (bit != 0)
            bytes_.back() |= static_cast<std::uint8_t>(0x80 >> bit_);
        bit_ = (bit_ + 1) % 8;
    }

    std::vector<std::uint8_t> bytes_;
    int bit_ = 0;
};

// Inserts emulation-prevention bytes: 00 00 followed by 00-03 becomes 00 00 03 xx.
inline std::vector<std::uint8_t> Escape(const std::vector<std::uint8_t>& rbsp) {
    std::vector<std::uint8_t> out;
    int zeros = 0;
    for (std::uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Appends a 4-byte start code and the escaped NAL unit (header byte + RBSP) to a stream.
inline void AppendNal(std::vector<std::uint8_t>& stream, std::uint8_t header,
                      const std::vector<std::uint8_t>& rbsp) {
    stream.insert(stream.end(), {0, 0, 0, 1, header});
    const std::vector<std::uint8_t> escaped = Escape(rbsp);
    stream.insert(stream.end(), escaped.begin(), escaped.end());
}

inline void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace velvica::demux::testing
