// From a file and a destination to a channel sender.

#include "tools/velvica_stream/channel_setup.h"

#include <cstdio>

#include "tools/velvica_stream/loop_rewriter.h"
#include "tools/velvica_stream/pacing_choice.h"
#include "tools/velvica_stream/pcr_pacer.h"
#include "tools/velvica_stream/stream_scan.h"
#include "tools/velvica_stream/ts_format.h"

namespace velvica::stream {

namespace {

// The result is cut to 255 characters when the text is longer. Strings must be passed as c_str(),
// since the values go straight to snprintf.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

// Each early return sets failure and error and leaves sender empty, which is how the caller tells
// a failed set-up from a good one. Notes gathered before a failure stay in the result.
ChannelSetup SetUpChannel(const ChannelSource& source, const SendOptions& options) {
    ChannelSetup setup;
    const std::string fileName = source.file.string();
    MappedFile file;
    std::string error;
    if (!file.Open(source.file, error)) {
        setup.failure = SetupFailure::kUnreadable;
        setup.error = "cannot read " + fileName + ": " + error;
        return setup;
    }
    const TsFormatCheck format = CheckTsFormat(file.Bytes());
    if (format.format != TsFormat::kPackets188) {
        setup.failure = SetupFailure::kNotTransportStream;
        setup.error = fileName + ": " + RefusalReason(format.format);
        return setup;
    }
    if (format.trailingBytes > 0) {
        setup.notes.push_back(
            Format("%s: the last %zu bytes are not a whole packet and are not sent",
                   fileName.c_str(), format.trailingBytes));
    }
    // The scan and the loop both work on this view of whole packets, so a partial packet at the
    // end never reaches either.
    const std::span<const std::uint8_t> packets =
        file.Bytes().first(format.packetCount * kPacketSize);
    const StreamScan scan = ScanStream(packets);

    const PacingChoice pacing = ChoosePacing(scan, options.rate);
    if (!pacing.note.empty())
        setup.notes.push_back(fileName + " " + pacing.note);
    const std::uint64_t passTicks = pacing.stampShiftTicks;
    const PcrPacer& pacer = pacing.pacer;
    // The rewriter shifts the clock fields by the same pass length that the summary reports, so a
    // file of 270,000,000 ticks shows as 10.000 s and its stamps move on by 10 s each pass.
    LoopRewriter rewriter(scan.continuity, passTicks);

    // The socket is opened only after the file has passed its checks, so an unusable file is
    // reported first and no socket is opened for it.
    MulticastSocket socket;
    if (!socket.Open(source.address, options.interfaceAddress, options.ttl, error)) {
        setup.failure = SetupFailure::kSocket;
        setup.error = error;
        return setup;
    }

    const std::string destination = source.address.Text();
    std::string label = destination;
    if (!source.name.empty())
        label += " (" + source.name + ")";
    setup.summary = Format("%s <- %s: %zu packets, %.3f s a pass, %.0f kbit/s, ", label.c_str(),
                           fileName.c_str(), scan.packetCount,
                           static_cast<double>(passTicks) / 27e6, pacer.BitsPerSecond() / 1000);
    // pcrPid is dereferenced without a test, so the pacer may say it is paced by PCR only when the
    // scan found a PCR PID.
    if (pacer.PacedByPcr())
        setup.summary += Format("paced by the PCRs of PID 0x%X", *scan.pcrPid);
    else if (options.rate)
        setup.summary += "paced at the given rate";
    else
        setup.summary += "paced evenly";
    // The loop is built from a view into the mapping before the file is moved into the sender. The
    // sender must own the file for as long as the loop reads from it.
    PacketLoop loop(packets, pacer, std::move(rewriter), options.loop);
    setup.sender.emplace(label, std::move(file), std::move(loop), std::move(socket));
    return setup;
}

}  // namespace velvica::stream
