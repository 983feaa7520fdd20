/*
 * Gathers one table section that may span several transport packets. Start reads the fixed header,
 * checks it and sets the expected total, then hands the rest of the packet to Append, which later
 * packets feed until IsWhole holds. Both work on the same collected and total fields, so Append
 * has an effect only after a successful Start.
 */
#include "filter/demux/section_buffer.h"

#include <algorithm>
#include <cstring>

namespace velvica::demux {

namespace {

constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kSdtActualTableId = 0x42;

}  // namespace

bool SectionBuffer::Start(TableKind kind, const std::uint8_t* section,
                          const std::uint8_t* end) noexcept {
    // Runs before any check, so each failed return leaves the buffer idle and a half-gathered
    // section is dropped.
    Clear();
    const std::int32_t header_length = SectionHeaderLength(kind);
    if (end - section < header_length)
        return false;

    const std::uint8_t id = section[0];
    if (kind == TableKind::kPat && id != kPatTableId)
        return false;
    if (kind == TableKind::kSdt && id != kSdtActualTableId)
        return false;

    const std::int32_t section_length = ((section[1] & 0x0F) << 8) | section[2];
    const std::int32_t section_total = section_length + 3;
    // A PMT section_length of 18 gives a total of 21 and a body of 21 - 12 = 9 bytes, CRC
    // included.
    const std::int32_t body_length = section_total - header_length;
    if (body_length < 0 || body_length > kBodyCapacity)
        return false;

    table_id = id;
    total = section_total;
    last_section_number = section[7];
    if (kind == TableKind::kPmt) {
        program_number = static_cast<std::uint16_t>((section[3] << 8) | section[4]);
        pcr_pid = static_cast<std::uint16_t>(((section[8] & 0x1F) << 8) | section[9]);
        program_info_length = static_cast<std::uint16_t>(((section[10] & 0x0F) << 8) | section[11]);
    }
    // Must be set before the call below, as Append ignores bytes while it is false.
    collecting = true;
    Append(kind, section + header_length, end);
    return true;
}

void SectionBuffer::Append(TableKind kind, const std::uint8_t* from,
                           const std::uint8_t* to) noexcept {
    if (!collecting || to <= from)
        return;
    // Bytes after the section's end, such as stuffing, are left out by this limit, which also
    // keeps the copy within the capacity Start checked.
    const std::int32_t missing = total - SectionHeaderLength(kind) - collected;
    const std::int32_t count =
        static_cast<std::int32_t>(std::min<std::ptrdiff_t>(to - from, missing));
    if (count <= 0)
        return;
    std::memcpy(body.data() + collected, from, static_cast<std::size_t>(count));
    collected += count;
}

}  // namespace velvica::demux
