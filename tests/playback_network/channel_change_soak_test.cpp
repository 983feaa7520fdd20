// A hundred channel changes in a row between two multicast channels on loopback, some left
// at once, some during the set-up, some after pictures came: the graph must come back to the
// same number of threads and descriptors each time, and memory must not grow with the
// changes.

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>

#include "platform/com/module_lock.h"
#include "tests/filter/stream_sender.h"
#include "tests/playback_network/network_playback_harness.h"
#include "tests/playback_network/process_usage.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

using namespace std::chrono_literals;
using player::graph::CPlaybackGraph;

struct Channel {
    const char* group;
    std::uint16_t port;
};
constexpr Channel kChannels[] = {{"239.62.1.1", 6411}, {"239.62.1.2", 6412}};

constexpr int kChanges = 100;
constexpr int kBaselineChange = 10;
// Threads and descriptors may differ by a few that come and go with the sound device and
// the renderers' helpers; a leak per change would show as dozens.
constexpr int kCountSlack = 3;
constexpr std::int64_t kResidentGrowthLimitKb = 30 * 1024;
// The heap in use while a channel plays varies by well under a megabyte between changes; a
// leak of even 100 kB per change would show as 9 MB.
constexpr std::int64_t kHeapGrowthLimitKb = 8 * 1024;

TEST(ChannelChangeSoak, AHundredChangesLeaveNoThreadsDescriptorsOrMemoryBehind) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    // The C library gives new threads allocation arenas of their own (up to eight per core)
    // and keeps some of each resident after the threads end; with every change starting new
    // streaming threads, the resident memory would grow with the arenas, not with what the
    // player holds. Two arenas keep the measure about the player.
    mallopt(M_ARENA_MAX, 2);
    StreamSender first(kChannels[0].group, kChannels[0].port, ChannelStream(),
                       {.bitsPerSecond = kChannelBitsPerSecond});
    StreamSender second(kChannels[1].group, kChannels[1].port, ChannelStream(),
                        {.bitsPerSecond = kChannelBitsPerSecond});
    ASSERT_TRUE(first.Ready() && second.Ready());
    PlayerParts parts;
    ASSERT_TRUE(parts.Ready());

    // The program's live component objects (the class objects, so far).
    const std::uint32_t objectsBefore = com::ModuleLockCount();
    CPlaybackGraph graph(parts.state, parts.settings);
    graph.SetDisplay(parts.display.get(), false);
    graph.channels.resize(2);
    graph.SetVolume(50);

    ProcessUsage baseline;
    ProcessUsage last;
    std::uint32_t objectsAtBaseline = 0;
    std::uint32_t objectsAtLast = 0;
    int played = 0;
    for (int change = 1; change <= kChanges; ++change) {
        const Channel& channel = kChannels[change % 2];
        parts.state.navigation.currentChannel = static_cast<std::uint32_t>(change % 2);
        ASSERT_EQ(graph.OpenChannel(&parts.window, channel.group, channel.port), S_OK)
            << "change " << change;
        if (change % 10 == 0) {
            // Played until pictures come.
            ASSERT_TRUE(parts.PumpUntil(
                graph,
                [&] {
                    return PlayerParts::Running(graph) &&
                           PlayerParts::RendererCounts(graph).presented >= 3;
                },
                20s))
                << "change " << change << ": running " << PlayerParts::Running(graph)
                << ", presented " << PlayerParts::RendererCounts(graph).presented;
            ++played;
            if (change == kBaselineChange) {
                baseline = ReadProcessUsage();
                objectsAtBaseline = com::ModuleLockCount();
            }
            if (change == kChanges) {
                last = ReadProcessUsage();
                objectsAtLast = com::ModuleLockCount();
            }
        } else if (change % 3 == 0) {
            // Left during the set-up, or soon after it.
            parts.PumpUntil(
                graph, [&] { return PlayerParts::Running(graph); }, 1500ms);
        } else {
            // Left at once (the source alone, still scanning), with whatever came meanwhile.
            parts.PumpUntil(
                graph, [] { return false; }, 20ms);
        }
    }
    EXPECT_EQ(played, kChanges / 10);

    graph.Shutdown();
    EXPECT_FALSE(graph.GraphCreated());
    std::this_thread::sleep_for(200ms);
    const ProcessUsage afterShutdown = ReadProcessUsage();

    std::cout << "change " << kBaselineChange << ": " << baseline << "\nchange " << kChanges << ": "
              << last << "\nafter shutdown: " << afterShutdown << std::endl;
    EXPECT_LE(last.threads, baseline.threads + kCountSlack);
    EXPECT_LE(last.descriptors, baseline.descriptors + kCountSlack);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers hold freed memory back and map shadow memory: resident size says nothing.
#else
    EXPECT_LT(last.residentKb - baseline.residentKb, kResidentGrowthLimitKb);
#endif
    EXPECT_LT(last.heapInUseKb - baseline.heapInUseKb, kHeapGrowthLimitKb);
    // Without a channel, the graph's threads are gone.
    EXPECT_LT(afterShutdown.threads, last.threads);
    EXPECT_LE(afterShutdown.descriptors, last.descriptors);
    // Every object of the graph went with it: no reference cycle kept one alive.
    EXPECT_EQ(objectsAtLast, objectsAtBaseline);
    EXPECT_EQ(com::ModuleLockCount(), objectsBefore);
}

}  // namespace
}  // namespace velvica::testing
