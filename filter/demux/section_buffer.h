#pragma once

// Gathering of one PSI section (PAT, PMT or SDT) from the payloads of transport packets: the
// fixed header is read from the packet that starts the section, the bytes after it are
// collected into a fixed body until the whole section is there.

#include <array>
#include <cstdint>

namespace velvica::demux {

enum class TableKind : std::uint8_t { kPat, kPmt, kSdt };

// Bytes from table_id to the first byte after the table's fixed header.
constexpr std::int32_t SectionHeaderLength(TableKind kind) noexcept {
    switch (kind) {
        case TableKind::kPat:
            return 8;
        case TableKind::kPmt:
            return 12;
        case TableKind::kSdt:
            return 11;
    }
    return 8;
}

struct SectionBuffer {
    static constexpr std::int32_t kBodyCapacity = 1025;

    bool complete = false;  // the table is complete (set by its parser, never cleared)
    std::uint8_t table_id = 0;
    bool collecting = false;  // a section start has been seen and bytes are being gathered
    std::array<std::uint8_t, kBodyCapacity> body{};  // the section after its fixed header
    std::int32_t collected = 0;                      // body bytes gathered so far
    std::int32_t total = 0;                          // section_length + 3
    std::uint8_t last_section_number = 0;
    std::int32_t sections_received = 0;
    // PMT only, from the header of the section being gathered.
    std::uint16_t pcr_pid = 0;
    std::uint16_t program_info_length = 0;
    std::uint16_t program_number = 0;

    // Starts a new section whose table_id is at `section`; `end` is the end of the packet.
    // Reads the fixed header, then gathers the bytes after it up to the section's or the
    // packet's end. Returns false, leaving the buffer idle, when the table_id is not the
    // table's, when the fixed header does not fit in the packet, or when the section is
    // shorter than its fixed header or longer than the body can hold.
    bool Start(TableKind kind, const std::uint8_t* section, const std::uint8_t* end) noexcept;

    // Appends bytes of [from, to) to the section being gathered, never more than it still
    // lacks.
    void Append(TableKind kind, const std::uint8_t* from, const std::uint8_t* to) noexcept;

    // The body holds the whole section (total − header length bytes).
    bool IsWhole(TableKind kind) const noexcept {
        return collecting && collected == total - SectionHeaderLength(kind);
    }

    // Empties the body so the next section starts afresh.
    void Clear() noexcept {
        collecting = false;
        collected = 0;
    }
};

}  // namespace velvica::demux
