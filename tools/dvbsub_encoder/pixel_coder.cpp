#include "tools/dvbsub_encoder/pixel_coder.h"

#include <algorithm>
#include <stdexcept>

namespace velvica::dvbsub_encoder {
namespace {

constexpr std::uint8_t kEndOfObjectLine = 0xF0;

class BitSink {
public:
    explicit BitSink(Bytes& out) : out_(out) {}
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0)
                out_.push_back(0);
            if ((value >> i) & 1u)
                out_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // Zero bits up to the next byte boundary.
    void Align() { used_ = 0; }

private:
    Bytes& out_;
    int used_ = 0;
};

// A run of `length` pixels of `code` in the 2-bit string syntax.
void TwoBitRun(BitSink& bits, std::uint32_t code, int length) {
    while (length > 0) {
        if (length >= 29) {
            const int run = std::min(length, 284);
            bits.Put(0b0000, 4);
            bits.Put(0b11, 2);
            bits.Put(static_cast<std::uint32_t>(run - 29), 8);
            bits.Put(code, 2);
            length -= run;
        } else if (length >= 12) {
            const int run = std::min(length, 27);
            bits.Put(0b0000, 4);
            bits.Put(0b10, 2);
            bits.Put(static_cast<std::uint32_t>(run - 12), 4);
            bits.Put(code, 2);
            length -= run;
        } else if (length >= 3) {
            const int run = std::min(length, 10);
            bits.Put(0b001, 3);
            bits.Put(static_cast<std::uint32_t>(run - 3), 3);
            bits.Put(code, 2);
            length -= run;
        } else if (code == 0) {
            if (length == 2) {
                bits.Put(0b000001, 6);
            } else {
                bits.Put(0b0001, 4);
            }
            length = 0;
        } else {
            bits.Put(code, 2);
            --length;
        }
    }
}

void FourBitRun(BitSink& bits, std::uint32_t code, int length) {
    while (length > 0) {
        if (length >= 25) {
            const int run = std::min(length, 280);
            bits.Put(0b0000, 4);
            bits.Put(0b1111, 4);
            bits.Put(static_cast<std::uint32_t>(run - 25), 8);
            bits.Put(code, 4);
            length -= run;
        } else if (length >= 9) {
            bits.Put(0b0000, 4);
            bits.Put(0b1110, 4);
            bits.Put(static_cast<std::uint32_t>(length - 9), 4);
            bits.Put(code, 4);
            length = 0;
        } else if (code == 0) {
            if (length >= 3) {
                bits.Put(0b0000, 4);
                bits.Put(0, 1);
                bits.Put(static_cast<std::uint32_t>(length - 2), 3);
            } else if (length == 2) {
                bits.Put(0b0000, 4);
                bits.Put(0b1101, 4);
            } else {
                bits.Put(0b0000, 4);
                bits.Put(0b1100, 4);
            }
            length = 0;
        } else if (length >= 4) {
            const int run = std::min(length, 7);
            bits.Put(0b0000, 4);
            bits.Put(0b10, 2);
            bits.Put(static_cast<std::uint32_t>(run - 4), 2);
            bits.Put(code, 4);
            length -= run;
        } else {
            bits.Put(code, 4);
            --length;
        }
    }
}

void EightBitRun(BitSink& bits, std::uint32_t code, int length) {
    while (length > 0) {
        if (code == 0) {
            const int run = std::min(length, 127);
            bits.Put(0, 8);
            bits.Put(0, 1);
            bits.Put(static_cast<std::uint32_t>(run), 7);
            length -= run;
        } else if (length >= 3) {
            const int run = std::min(length, 127);
            bits.Put(0, 8);
            bits.Put(1, 1);
            bits.Put(static_cast<std::uint32_t>(run), 7);
            bits.Put(code, 8);
            length -= run;
        } else {
            bits.Put(code, 8);
            --length;
        }
    }
}

}  // namespace

void AppendCodeString(Bytes& out, const std::uint8_t* codes, int count, int code_bits) {
    using Run = void (*)(BitSink&, std::uint32_t, int);
    Run run = nullptr;
    std::uint8_t data_type = 0;
    switch (code_bits) {
        case 2:
            run = TwoBitRun;
            data_type = 0x10;
            break;
        case 4:
            run = FourBitRun;
            data_type = 0x11;
            break;
        case 8:
            run = EightBitRun;
            data_type = 0x12;
            break;
        default:
            throw std::invalid_argument("code_bits must be 2, 4 or 8");
    }
    out.push_back(data_type);
    BitSink bits(out);
    int at = 0;
    while (at < count) {
        int end = at + 1;
        while (end < count && codes[end] == codes[at])
            ++end;
        run(bits, codes[at], end - at);
        at = end;
    }
    // End of string, then padding to the byte boundary.
    if (code_bits == 2)
        bits.Put(0b000000, 6);
    else if (code_bits == 4)
        bits.Put(0b00000000, 8);
    else
        bits.Put(0, 16);
    bits.Align();
}

Bytes EncodeField(const IndexedImage& image, int first_line, int code_bits,
                  const std::vector<std::uint8_t>& codes) {
    Bytes out;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(image.width));
    for (int y = first_line; y < image.height; y += 2) {
        const std::uint8_t* row = image.Row(y);
        // Transparent pixels at the end of the line are left to the region's background.
        int count = image.width;
        while (count > 0 && row[count - 1] == 0)
            --count;
        for (int x = 0; x < count; ++x)
            line[static_cast<std::size_t>(x)] = codes.at(row[x]);
        AppendCodeString(out, line.data(), count, code_bits);
        out.push_back(kEndOfObjectLine);
    }
    return out;
}

}  // namespace velvica::dvbsub_encoder
