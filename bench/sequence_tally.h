#pragma once
// SequenceTally: counts numbered datagrams as a receiver saw them, for the loss figures of
// bench/receiver-rates. Numbers at or above the limit (the flush datagrams that push the
// receiver's last partly filled slot out) are not counted.

#include <algorithm>
#include <cstdint>

namespace velvica::bench {

class SequenceTally {
public:
    explicit SequenceTally(std::uint64_t limit) : limit_(limit) {}

    void Add(std::uint64_t number) {
        if (number >= limit_)
            return;
        if (number < next_) {
            ++outOfOrder_;
            return;
        }
        if (number > next_) {
            ++gaps_;
            longestGap_ = std::max(longestGap_, number - next_);
        }
        next_ = number + 1;
        ++received_;
    }

    std::uint64_t Received() const { return received_; }
    std::uint64_t Lost() const { return limit_ - received_; }
    // Datagrams that came after a later one (reordered or repeated); 0 on loopback.
    std::uint64_t OutOfOrder() const { return outOfOrder_; }
    // The places where datagrams went missing, and the most missing at one place.
    std::uint64_t Gaps() const { return gaps_; }
    std::uint64_t LongestGap() const { return longestGap_; }

private:
    std::uint64_t limit_;
    std::uint64_t next_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t outOfOrder_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t longestGap_ = 0;
};

}  // namespace velvica::bench
