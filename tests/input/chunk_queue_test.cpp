// CChunkQueue: order, the busy map and the free-slot answers of ten-slot mode, ownership in
// heap mode, Destroy, and a producer and a consumer on two threads.

#include "filter/input/chunk_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/waitable.h"

namespace velvica {
namespace {

// Ten slots with their own bytes, as the receiver has them.
class TenSlotQueueTest : public ::testing::Test {
protected:
    // Slot i refers to buffer i and carries i as its slotIndex, so an index, its bytes and its
    // busy flag belong together. The byte count stays 0 until Push sets it.
    TenSlotQueueTest() {
        for (int i = 0; i < CChunkQueue::kSlotCount; ++i)
            slots_[i] = ChunkRef{buffers_[i].data(), 0, i};
    }

    // Passes on the queue's answer: the lowest slot free after the push, or -1. The queue keeps
    // the slot's address, and Pop gives the same address back, so the slot must stay in place
    // while queued.
    int Push(int index, std::int32_t bytes = 100) {
        slots_[index].byteCount = bytes;
        return queue_.Push(&slots_[index]);
    }

    std::vector<bool> BusyMap() const {
        std::vector<bool> busy;
        for (int i = 0; i < CChunkQueue::kSlotCount; ++i)
            busy.push_back(queue_.IsBusy(i));
        return busy;
    }

    // The queue is declared last and so destroyed first, while the slots and bytes it may still
    // refer to exist.
    std::array<std::array<std::uint8_t, 16>, CChunkQueue::kSlotCount> buffers_{};
    std::array<ChunkRef, CChunkQueue::kSlotCount> slots_{};
    CChunkQueue queue_{CChunkQueue::Mode::kTenSlot};
};

TEST_F(TenSlotQueueTest, EmptyQueueHasAllSlotsFree) {
    EXPECT_EQ(queue_.Count(), 0);
    EXPECT_EQ(queue_.FirstFree(), 0);
    EXPECT_EQ(queue_.Peek().head, nullptr);
    EXPECT_EQ(queue_.Pop(), nullptr);
    EXPECT_EQ(BusyMap(), std::vector<bool>(10, false));
    // A wait of 0 polls the event: WAIT_TIMEOUT means that it is not signalled.
    EXPECT_EQ(queue_.DataEvent().Wait(0), WAIT_TIMEOUT);
}

TEST_F(TenSlotQueueTest, PopsInPushOrderAndFreesEachSlotAsItGoes) {
    // With slot 3 busy the lowest free one is 0; with 0 busy too it is 1; with 1 busy as well it
    // is 2.
    EXPECT_EQ(Push(3), 0);
    EXPECT_EQ(Push(0), 1);
    EXPECT_EQ(Push(1), 2);
    EXPECT_EQ(BusyMap(), (std::vector<bool>{true, true, false, true, false, false, false, false,
                                            false, false}));
    const CChunkQueue::PeekResult peek = queue_.Peek();
    EXPECT_EQ(peek.head, &slots_[3]);
    EXPECT_EQ(peek.count, 3);

    std::vector<int> order;
    std::vector<int> firstFree;
    // Pop clears the busy flag before it returns. After slot 3 goes, 0 and 1 are still busy, so
    // the first free slot is 2; after slot 0 goes it is 0, and it stays 0 when slot 1 follows.
    while (ChunkRef* chunk = queue_.Pop()) {
        order.push_back(chunk->slotIndex);
        EXPECT_FALSE(queue_.IsBusy(chunk->slotIndex));
        firstFree.push_back(queue_.FirstFree());
    }
    EXPECT_EQ(order, (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(firstFree, (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(queue_.Count(), 0);
    // The referenced bytes are left alone.
    EXPECT_EQ(slots_[3].data, buffers_[3].data());
    EXPECT_EQ(slots_[3].byteCount, 100);
}

TEST_F(TenSlotQueueTest, PushAnswersTheLowestFreeSlotAndMinusOneWhenAllAreBusy) {
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Push(i), i + 1);
    // The tenth push is accepted, as the count of 10 shows. Here -1 says that no slot is left to
    // fill next, not that the push failed.
    EXPECT_EQ(Push(9), -1);
    EXPECT_EQ(queue_.FirstFree(), -1);
    EXPECT_EQ(queue_.Count(), 10);

    queue_.Pop();  // slot 0
    EXPECT_EQ(queue_.FirstFree(), 0);
    EXPECT_EQ(Push(0), -1);
}

TEST_F(TenSlotQueueTest, ASlotIsQueuedOnlyOnceAndBadIndicesAreRefused) {
    Push(2);
    EXPECT_EQ(Push(2), 0);  // already busy: refused, the answer is still the first free slot
    EXPECT_EQ(queue_.Count(), 1);

    // Valid indices run from 0 to 9, so these two lie just outside either end.
    ChunkRef outside{buffers_[0].data(), 10, 10};
    ChunkRef negative{buffers_[0].data(), 10, -1};
    // A refused push answers the first free slot just as an accepted one does, here 0 because slot
    // 2 is busy. The answer cannot tell the two apart, but the count can.
    EXPECT_EQ(queue_.Push(&outside), 0);
    EXPECT_EQ(queue_.Push(&negative), 0);
    EXPECT_EQ(queue_.Push(nullptr), 0);
    EXPECT_EQ(queue_.Count(), 1);
    EXPECT_EQ(queue_.Pop(), &slots_[2]);
    EXPECT_EQ(queue_.Pop(), nullptr);
}

TEST_F(TenSlotQueueTest, EveryPushSignalsTheAutoResetDataEvent) {
    Push(0);
    EXPECT_EQ(queue_.DataEvent().Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(queue_.DataEvent().Wait(0), WAIT_TIMEOUT);
    Push(1);
    Push(2);
    // Two pushes with no wait between them leave a single signal. A consumer must therefore empty
    // the queue after a wake-up instead of taking one chunk per signal.
    EXPECT_EQ(queue_.DataEvent().Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(queue_.DataEvent().Wait(0), WAIT_TIMEOUT);
    queue_.Pop();
    EXPECT_EQ(queue_.DataEvent().Wait(0), WAIT_TIMEOUT);
}

TEST_F(TenSlotQueueTest, DestroyEmptiesTheQueueAndClearsTheBusyMap) {
    for (int i = 0; i < 10; ++i)
        Push(i);
    queue_.Destroy();
    EXPECT_EQ(queue_.Count(), 0);
    EXPECT_EQ(queue_.Peek().head, nullptr);
    // A flag left set would make the queue refuse slot 5 below as already busy.
    EXPECT_EQ(BusyMap(), std::vector<bool>(10, false));
    // Still usable, with the pool nodes back.
    EXPECT_EQ(Push(5), 0);
    EXPECT_EQ(queue_.Pop(), &slots_[5]);
}

TEST(HeapChunkTest, NewHeapChunkCopiesTheBytes) {
    const std::string text = "\x47\x01\x00\x10 not a packet";
    HeapChunk chunk(NewHeapChunk(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::int32_t>(text.size())));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->byteCount, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(chunk->slotIndex, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->data), text.size()), text);

    // No bytes still give a chunk, not null, and a negative length counts as 0.
    HeapChunk empty(NewHeapChunk(nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->byteCount, 0);
    HeapChunk negative(NewHeapChunk(nullptr, -5));
    EXPECT_EQ(negative->byteCount, 0);
}

// The bytes are copied, so the text may be a temporary. The HeapChunk frees its chunk unless a
// push or release() passes the ownership on.
HeapChunk MakeChunk(const std::string& text) {
    return HeapChunk(NewHeapChunk(reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::int32_t>(text.size())));
}

std::string Text(const ChunkRef& chunk) {
    return std::string(reinterpret_cast<const char*>(chunk.data),
                       static_cast<std::size_t>(chunk.byteCount));
}

TEST(HeapQueueTest, PopHandsTheChunksOverInOrder) {
    CChunkQueue queue(CChunkQueue::Mode::kHeap);
    queue.Push(MakeChunk("first"));
    queue.Push(MakeChunk("second"));
    queue.Push(MakeChunk("third").release());  // a raw push passes ownership too
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(Text(*queue.Peek().head), "first");
    // The busy map is not used: every slot stays free.
    EXPECT_EQ(queue.FirstFree(), 0);
    EXPECT_FALSE(queue.IsBusy(0));

    std::vector<std::string> popped;
    // An empty queue gives a null HeapChunk, which ends the loop; a popped chunk is freed at the
    // end of its round.
    while (HeapChunk chunk = queue.PopHeapChunk())
        popped.push_back(Text(*chunk));
    EXPECT_EQ(popped, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(queue.Count(), 0);
}

TEST(HeapQueueTest, DestroyFreesTheQueuedChunks) {
    // Run under the address sanitizer, a chunk left unfreed shows as a leak.
    CChunkQueue queue(CChunkQueue::Mode::kHeap);
    // Twenty chunks are twice the number of slots, with lengths from 1000 to 1019 bytes.
    for (int i = 0; i < 20; ++i)
        queue.Push(MakeChunk(std::string(1000 + i, 'x')));
    queue.Destroy();
    EXPECT_EQ(queue.Count(), 0);
    queue.Push(MakeChunk("again"));
    // The destructor frees what is still queued.
}

TEST(HeapQueueTest, TenSlotQueueHasNoHeapChunksToHandOver) {
    CChunkQueue queue(CChunkQueue::Mode::kTenSlot);
    queue.Push(MakeChunk("refused"));  // freed by the HeapChunk, never queued
    EXPECT_EQ(queue.Count(), 0);
    std::uint8_t byte = 0;
    ChunkRef slot{&byte, 1, 4};
    queue.Push(&slot);
    // The slot's memory belongs to the caller, here a byte on the stack. Handed over as a
    // HeapChunk it would be freed, so the call gives null and leaves the slot queued.
    EXPECT_EQ(queue.PopHeapChunk(), nullptr);
    EXPECT_EQ(queue.Count(), 1);
}

// One producer filling slots and one consumer copying and popping them, as the receive and
// parsing threads do: every chunk arrives once, in order, and no slot is written while busy.
TEST(ChunkQueueThreadsTest, ProducerNeverWritesABusySlot) {
    // With ten slots for 20000 chunks the buffers are reused about 2000 times each, which gives
    // the two threads many chances to collide.
    constexpr int kChunks = 20000;
    constexpr std::size_t kSize = 64;
    std::array<std::array<std::uint8_t, kSize>, CChunkQueue::kSlotCount> buffers{};
    std::array<ChunkRef, CChunkQueue::kSlotCount> slots{};
    for (int i = 0; i < CChunkQueue::kSlotCount; ++i)
        slots[i] = ChunkRef{buffers[i].data(), static_cast<std::int32_t>(kSize), i};
    CChunkQueue queue(CChunkQueue::Mode::kTenSlot);
    std::atomic<bool> writeToBusySlot{false};

    std::thread producer([&] {
        // The slot to fill next, or -1 while none is known to be free.
        int current = 0;
        for (int n = 0; n < kChunks;) {
            // The last push found the slots full. The producer asks again until the consumer has
            // popped one; n stays the same meanwhile, so no number is skipped.
            if (current < 0) {
                current = queue.FirstFree();
                if (current < 0) {
                    std::this_thread::yield();
                    continue;
                }
            }
            if (queue.IsBusy(current))
                writeToBusySlot = true;
            // The buffer is filled with the low byte of n, then its start is overwritten with n
            // itself. For n = 300 the start holds 300 and the last byte 44 (300 & 0xFF), so a
            // buffer rewritten while being copied can show as a mismatch between the two.
            std::memset(buffers[current].data(), n & 0xFF, kSize);
            std::memcpy(buffers[current].data(), &n, sizeof n);
            current = queue.Push(&slots[current]);
            ++n;
        }
    });

    int expected = 0;
    bool inOrder = true;
    while (expected < kChunks) {
        // The wait ends after 10 ms even without a signal, and the inner loop runs until the queue
        // is empty, because one signal may stand for several pushes.
        queue.DataEvent().Wait(10);
        for (CChunkQueue::PeekResult peek = queue.Peek(); peek.head != nullptr;
             peek = queue.Peek()) {
            std::array<std::uint8_t, kSize> copy{};
            // The bytes are copied before Pop, since popping frees the slot and the producer may
            // overwrite it at once.
            std::memcpy(copy.data(), peek.head->data, kSize);
            queue.Pop();
            int n = 0;
            std::memcpy(&n, copy.data(), sizeof n);
            inOrder = inOrder && n == expected && copy[kSize - 1] == (n & 0xFF);
            ++expected;
        }
    }
    // The producer uses the queue and the buffers by reference, so it must have ended before they
    // go out of scope.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(writeToBusySlot);
    EXPECT_EQ(queue.Count(), 0);
}

}  // namespace
}  // namespace velvica
