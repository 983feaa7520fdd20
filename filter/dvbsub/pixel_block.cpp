/*
 * Decodes one field's block of pixel-coded data into colours and draws them line by line.
 * DecodePixelBlock reads a data type byte and hands the shared BitReader either to one of the
 * three string readers or to ReadMapTable. The string readers send pixels through a StringSink,
 * which turns codes into colours and appends them to the ObjectLine, so several strings in a row
 * build up one line. An end-of-object-line code then writes that line to the picture. Map tables
 * are stored in the caller's ObjectDraw, so a definition affects the strings that come after it
 * and lasts beyond the call.
 */
#include "filter/dvbsub/pixel_block.h"

#include <algorithm>

#include "filter/demux/bit_reader.h"

namespace velvica::dvbsub {
namespace {

using demux::BitReader;

constexpr std::uint8_t kTwoBitString = 0x10;
constexpr std::uint8_t kFourBitString = 0x11;
constexpr std::uint8_t kEightBitString = 0x12;
constexpr std::uint8_t kTwoToFourMap = 0x20;
constexpr std::uint8_t kTwoToEightMap = 0x21;
constexpr std::uint8_t kFourToEightMap = 0x22;
constexpr std::uint8_t kEndOfObjectLine = 0xF0;
constexpr std::uint8_t kSkippedType = 0x00;

// Adds pixels of a code or of colour 0 (pixel code 0) to the line; the string readers check
// every read for the block's end before anything is added, so a code cut off by the end adds
// nothing. Map tables change only between strings, so colour 0 is found once per string.
class StringSink {
public:
    // Keeps references to `draw` and `line`, so both must outlive the sink. DecodePixelBlock makes
    // a new sink for each string, which is how a map table read just before takes effect.
    StringSink(const ObjectDraw& draw, ObjectLine& line, int code_bits) noexcept
        : draw_(draw),
          line_(line),
          code_bits_(code_bits),
          zero_(CodeColour(draw.clut, 0, code_bits, draw.maps)) {}

    // `code` must fit in the `code_bits` given to the constructor; the readers ensure this by
    // reading exactly that many bits.
    void Code(std::uint32_t code, std::size_t count) noexcept {
        line_.Add(CodeColour(draw_.clut, static_cast<std::uint8_t>(code), code_bits_, draw_.maps),
                  count);
    }
    void Zero(std::size_t count) noexcept { line_.Add(zero_, count); }

private:
    const ObjectDraw& draw_;
    ObjectLine& line_;
    int code_bits_;
    Colour zero_;
};

// 2-bit/pixel code string; returns at its end code or the block's end.
void TwoBitString(BitReader& bits, StringSink& sink) noexcept {
    for (;;) {
        const std::uint32_t code = bits.U(2);
        if (bits.overrun())
            return;
        if (code != 0) {
            sink.Code(code, 1);
            continue;
        }
        if (bits.Bit() == 1) {
            // Runs of 3 to 10 pixels: the bits 00 1 010 11 give a run of 2 + 3 = 5 pixels of code
            // 3. The overrun test after the last read also covers the reads before it, which
            // relies on overrun() staying set.
            const std::uint32_t run = bits.U(3) + 3;
            const std::uint32_t colour = bits.U(2);
            if (bits.overrun())
                return;
            sink.Code(colour, run);
            continue;
        }
        if (bits.Bit() == 1) {
            if (bits.overrun())
                return;
            sink.Zero(1);
            continue;
        }
        const std::uint32_t choice = bits.U(2);
        if (bits.overrun())
            return;
        switch (choice) {
            case 0:
                return;  // end of string
            case 1:
                sink.Zero(2);
                break;
            case 2: {
                // Runs of 12 to 27 pixels.
                const std::uint32_t run = bits.U(4) + 12;
                const std::uint32_t colour = bits.U(2);
                if (bits.overrun())
                    return;
                sink.Code(colour, run);
                break;
            }
            default: {
                // Runs of 29 to 284 pixels.
                const std::uint32_t run = bits.U(8) + 29;
                const std::uint32_t colour = bits.U(2);
                if (bits.overrun())
                    return;
                sink.Code(colour, run);
                break;
            }
        }
    }
}

// 4-bit/pixel code string.
void FourBitString(BitReader& bits, StringSink& sink) noexcept {
    for (;;) {
        const std::uint32_t code = bits.U(4);
        if (bits.overrun())
            return;
        if (code != 0) {
            sink.Code(code, 1);
            continue;
        }
        if (bits.Bit() == 0) {
            const std::uint32_t run = bits.U(3);
            if (bits.overrun() || run == 0)
                return;  // cut off, or end of string
            // Lengths 1 to 7 stand for 3 to 9 pixels, as runs of one and two have their own codes
            // below. For example 0000 0 011 adds 5 pixels of colour 0.
            sink.Zero(run + 2);
            continue;
        }
        if (bits.Bit() == 0) {
            // Runs of 4 to 7 pixels in any colour.
            const std::uint32_t run = bits.U(2) + 4;
            const std::uint32_t colour = bits.U(4);
            if (bits.overrun())
                return;
            sink.Code(colour, run);
            continue;
        }
        const std::uint32_t choice = bits.U(2);
        if (bits.overrun())
            return;
        switch (choice) {
            case 0:
                sink.Zero(1);
                break;
            case 1:
                sink.Zero(2);
                break;
            case 2: {
                // Runs of 9 to 24 pixels.
                const std::uint32_t run = bits.U(4) + 9;
                const std::uint32_t colour = bits.U(4);
                if (bits.overrun())
                    return;
                sink.Code(colour, run);
                break;
            }
            default: {
                // Runs of 25 to 280 pixels.
                const std::uint32_t run = bits.U(8) + 25;
                const std::uint32_t colour = bits.U(4);
                if (bits.overrun())
                    return;
                sink.Code(colour, run);
                break;
            }
        }
    }
}

// 8-bit/pixel code string.
void EightBitString(BitReader& bits, StringSink& sink) noexcept {
    for (;;) {
        const std::uint32_t code = bits.U(8);
        if (bits.overrun())
            return;
        if (code != 0) {
            sink.Code(code, 1);
            continue;
        }
        if (bits.Bit() == 0) {
            const std::uint32_t run = bits.U(7);
            if (bits.overrun() || run == 0)
                return;  // cut off, or end of string
            sink.Zero(run);
            continue;
        }
        const std::uint32_t run = bits.U(7);
        const std::uint32_t colour = bits.U(8);
        if (bits.overrun())
            return;
        sink.Code(colour, run);
    }
}

// Reads a map table of `N` entries of `entry_bits` each. A table cut off by the block's end
// is not used.
template <std::size_t N>
bool ReadMapTable(BitReader& bits, int entry_bits, std::array<std::uint8_t, N>& table) noexcept {
    // The length is checked before the first entry is written, so a short table leaves the old one
    // whole. Skipping the remaining bits also ends the loop in DecodePixelBlock.
    if (bits.bits_left() < N * static_cast<std::size_t>(entry_bits)) {
        bits.Skip(bits.bits_left());
        return false;
    }
    for (std::uint8_t& entry : table)
        entry = static_cast<std::uint8_t>(bits.U(entry_bits));
    return true;
}

}  // namespace

void ObjectLine::Add(Colour colour, std::size_t count) noexcept {
    // Only the part that fits is stored, but the full count is added: with 760 pixels decoded, a
    // run of 20 stores 8 and leaves decoded() at 780.
    if (decoded_ < kCapacity) {
        const std::size_t kept = std::min(count, kCapacity - decoded_);
        std::fill_n(colours_.begin() + static_cast<std::ptrdiff_t>(decoded_), kept, colour);
    }
    decoded_ += count;
}

void DecodePixelBlock(const std::uint8_t* block, std::size_t length, int first_line,
                      ObjectDraw& draw, ObjectLine& line) noexcept {
    BitReader bits(block, length);
    std::int64_t line_number = first_line;
    // Drops whatever an earlier call left in the line. Likewise, pixels with no end-of-object-line
    // code after them are not drawn by this call.
    line.Clear();
    // Every data type starts on a byte boundary.
    while (bits.bits_left() >= 8) {
        const std::uint32_t data_type = bits.U(8);
        switch (data_type) {
            case kTwoBitString: {
                StringSink sink(draw, line, 2);
                TwoBitString(bits, sink);
                // The codes of this string need not fill whole bytes, so the padding bits must be
                // skipped before the next data type is read.
                bits.AlignToByte();
                break;
            }
            case kFourBitString: {
                StringSink sink(draw, line, 4);
                FourBitString(bits, sink);
                bits.AlignToByte();
                break;
            }
            case kEightBitString: {
                StringSink sink(draw, line, 8);
                EightBitString(bits, sink);
                break;
            }
            case kTwoToFourMap:
                ReadMapTable(bits, 4, draw.maps.two_to_four);
                break;
            case kTwoToEightMap:
                ReadMapTable(bits, 8, draw.maps.two_to_eight);
                break;
            case kFourToEightMap:
                ReadMapTable(bits, 8, draw.maps.four_to_eight);
                break;
            case kEndOfObjectLine:
                // Below capacity, every counted pixel is also stored, so WriteLine never reads
                // past the colours. A line that is not written still moves the position down.
                if (line.decoded() < ObjectLine::kCapacity && draw.picture != nullptr) {
                    draw.picture->WriteLine(draw.display_x, draw.line + line_number, line.colours(),
                                            line.decoded());
                }
                line.Clear();
                line_number += 2;
                break;
            case kSkippedType:
                break;
            default:
                return;  // an unknown data type ends the block
        }
    }
}

}  // namespace velvica::dvbsub
