/*
 * Feeds a regular file to a demultiplexer in chunks and reports how that went. ScanFile first
 * rules out paths that cannot be scanned, then configures the demultiplexer, and only then reads.
 * The tables found stay in the caller's demultiplexer; the returned outcome carries just a status,
 * an error text and byte counts.
 */
#include "tools/kestrane_probe/scan_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace velvica::probe {
namespace {

// Leaves bytes_read and file_size at 0, even when part of the file had already been read.
ScanOutcome Failure(ScanStatus status, std::string error) {
    ScanOutcome outcome;
    outcome.status = status;
    outcome.error = std::move(error);
    return outcome;
}

std::string ErrnoText() {
    return std::generic_category().message(errno);
}

}  // namespace

ScanOutcome ScanFile(const std::filesystem::path& path, demux::CTsDemuxer& demuxer) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Tested before ec, because a missing path can set ec too and would then be reported as
    // kUnreadable.
    if (status.type() == std::filesystem::file_type::not_found) {
        return Failure(ScanStatus::kMissing, "no such file");
    }
    if (ec) {
        return Failure(ScanStatus::kUnreadable, ec.message());
    }
    if (std::filesystem::is_directory(status)) {
        return Failure(ScanStatus::kUnreadable, "is a directory");
    }
    // The scan's byte limit is the file's size, which only a regular file has.
    if (!std::filesystem::is_regular_file(status)) {
        return Failure(ScanStatus::kUnreadable, "not a regular file");
    }

    // Cleared so that a failed open does not report an error left by an earlier call.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Failure(ScanStatus::kUnreadable, ErrnoText());
    }
    ScanOutcome outcome;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return Failure(ScanStatus::kUnreadable, ec.message());
    }
    outcome.file_size = static_cast<std::uint64_t>(size);

    demuxer.SetRunMode(demux::CTsDemuxer::kRunModePlay);
    demuxer.SetSourceKind(demux::CTsDemuxer::kSourceFile);
    demuxer.SetByteLimit(outcome.file_size);

    std::vector<std::uint8_t> chunk(kScanChunkSize);
    while (!demuxer.AreTablesComplete()) {
        errno = 0;
        file.read(reinterpret_cast<char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size()));
        auto got = static_cast<std::size_t>(file.gcount());
        // The short read at the end of the file sets eofbit and failbit, so only badbit tells a
        // real read error from the normal end.
        if (file.bad()) {
            return Failure(ScanStatus::kUnreadable, "read error: " + ErrnoText());
        }
        // Reached when the file size is an exact multiple of the chunk size: the last full chunk
        // gives no sign of the end.
        if (got == 0) {
            break;
        }
        outcome.bytes_read += got;
        if (!demuxer.ScanBuffer(chunk.data(), static_cast<std::int32_t>(got))) {
            return Failure(ScanStatus::kNotTransportStream,
                           "not a transport stream (the first chunk must start with the sync "
                           "byte 0x47 and hold whole 188-byte packets)");
        }
        if (got < chunk.size()) {
            break;
        }
    }
    if (outcome.bytes_read == 0) {
        return Failure(ScanStatus::kNotTransportStream, "not a transport stream (empty file)");
    }
    return outcome;
}

}  // namespace velvica::probe
