#pragma once

// Bit reader for stream headers: most significant bit first, a byte index and a bit index
// 0-7. Reading never touches memory outside the given range; bits past its end read as
// zero and set the overrun flag, which parsers check before trusting what they read.

#include <cstddef>
#include <cstdint>

namespace velvica::demux {

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    // Reads one bit; 0 past the end.
    std::uint32_t Bit() noexcept {
        if (byte_index_ >= size_) {
            overrun_ = true;
            return 0;
        }
        const std::uint32_t bit = (data_[byte_index_] >> (7 - bit_index_)) & 1u;
        if (++bit_index_ == 8) {
            bit_index_ = 0;
            ++byte_index_;
        }
        return bit;
    }

    // u(n): n bits (0-32), big-endian.
    std::uint32_t U(int n) noexcept {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | Bit();
        return value;
    }

    // ue(v): leading zero bits (at most 31) up to the first 1 bit, then that many bits;
    // value = 2^zeros - 1 + bits. More than 31 zeros is not a valid code: the overrun flag
    // is set and 0 returned, so no parser takes the value.
    std::uint32_t Ue() noexcept {
        int zeros = 0;
        while (Bit() == 0) {
            if (overrun_)
                return 0;
            if (++zeros > 31) {
                overrun_ = true;
                return 0;
            }
        }
        if (zeros == 0)
            return 0;
        const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + U(zeros);
        return static_cast<std::uint32_t>(value);
    }

    // se(v): ue(v) mapped to 0, 1, -1, 2, -2, ...
    std::int32_t Se() noexcept {
        const std::uint32_t k = Ue();
        const auto magnitude = static_cast<std::int64_t>((std::uint64_t{k} + 1) / 2);
        return static_cast<std::int32_t>((k & 1u) != 0 ? magnitude : -magnitude);
    }

    // Steps over n bits; past the end it stops there and flags the overrun.
    void Skip(std::size_t n) noexcept {
        if (n > bits_left()) {
            overrun_ = true;
            byte_index_ = size_;
            bit_index_ = 0;
            return;
        }
        const std::size_t total = static_cast<std::size_t>(bit_index_) + n;
        byte_index_ += total / 8;
        bit_index_ = static_cast<int>(total % 8);
    }

    // Steps to the next byte boundary (no-op when already on one).
    void AlignToByte() noexcept {
        if (bit_index_ != 0)
            Skip(static_cast<std::size_t>(8 - bit_index_));
    }

    bool overrun() const noexcept { return overrun_; }
    std::size_t byte_index() const noexcept { return byte_index_; }
    int bit_index() const noexcept { return bit_index_; }
    // Bits left before the end of the range.
    std::size_t bits_left() const noexcept {
        return byte_index_ >= size_
                   ? 0
                   : (size_ - byte_index_) * 8 - static_cast<std::size_t>(bit_index_);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t byte_index_ = 0;
    int bit_index_ = 0;
    bool overrun_ = false;
};

}  // namespace velvica::demux
