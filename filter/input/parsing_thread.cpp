// The parsing thread: chunks from the receiver to the scan and to the demuxing thread.

#include "filter/input/parsing_thread.h"

#include <new>
#include <utility>

#include "filter/input/graph_events.h"
#include "platform/sync/sleep.h"
#include "platform/sync/waitable.h"

namespace velvica {

namespace {

// Play mode: wait for received chunks this long before looking at the stop event again.
constexpr std::uint32_t kPlayWaitMs = 500;
constexpr std::uint32_t kScanOnlyWaitMs = 100;
// File source: chunks waiting for the demuxing thread beyond which no more are moved.
constexpr std::int32_t kFileBacklogChunks = 15;
// Chunks that must wait before the demuxing thread is first woken.
constexpr std::int32_t kFirstWakeChunks = 3;

class ParsingThread {
public:
    explicit ParsingThread(PipelineContext& context) : context_(context) {}

    void Run() {
        if (context_.runMode.load() == PipelineContext::kRunModeScanOnly) {
            ScanOnly();
        } else if (Scan()) {
            Play();
        }
        context_.parseFinished.Set();
    }

private:
    bool Stopping() const { return context_.parseStop.IsSet(); }

    // The oldest received chunk as a heap copy; its slot is free again on return. Null when
    // none waits (or the copy could not be made: the chunk is lost then).
    HeapChunk TakeChunk() {
        CChunkQueue& received = context_.receiver.Queue();
        const CChunkQueue::PeekResult head = received.Peek();
        if (head.head == nullptr)
            return nullptr;
        HeapChunk copy;
        try {
            copy.reset(NewHeapChunk(head.head->data, head.head->byteCount));
        } catch (const std::bad_alloc&) {
        }
        const std::int32_t bytes = head.head->byteCount;
        received.Pop();
        context_.bytesTaken.fetch_add(static_cast<std::uint64_t>(bytes > 0 ? bytes : 0),
                                      std::memory_order_relaxed);
        return copy;
    }

    void Forward(HeapChunk chunk) {
        try {
            context_.demuxQueue.Push(std::move(chunk));
        } catch (const std::bad_alloc&) {
            // The chunk is freed with `chunk`.
        }
    }

    // File source: true once every byte of the file was taken (or there is no file).
    void NoteDrained() {
        if (!context_.IsFileSource() || context_.sourceDrained.load())
            return;
        const std::int64_t size = context_.receiver.FileSize();
        if (size <= 0 ||
            context_.bytesTaken.load(std::memory_order_relaxed) >= static_cast<std::uint64_t>(size))
            context_.sourceDrained.store(true);
    }

    bool TablesComplete() {
        AutoLock hold(context_.tablesLock);
        return context_.demuxer.AreTablesComplete();
    }

    void ScanOnly() {
        context_.Post(kEventScanOnlyStarted, 0, 0);
        bool firstChunkPosted = false;
        bool tablesPosted = false;
        bool servicesPosted = false;
        while (!Stopping()) {
            context_.receiver.Queue().DataEvent().Wait(kScanOnlyWaitMs);
            const std::int32_t waiting = context_.receiver.Queue().Peek().count;
            for (std::int32_t i = 0; i < waiting; ++i) {
                HeapChunk chunk = TakeChunk();
                if (!chunk)
                    continue;
                if (!Stopping()) {
                    AutoLock hold(context_.tablesLock);
                    context_.demuxer.ScanBuffer(chunk->data, chunk->byteCount);
                }
                if (!firstChunkPosted) {
                    firstChunkPosted = true;
                    context_.Post(kEventFirstChunkScanned, 0, 0);
                }
            }
            NoteDrained();
            bool tables = false;
            bool services = false;
            {
                AutoLock hold(context_.tablesLock);
                tables = context_.demuxer.AreTablesComplete();
                services = context_.demuxer.IsSdtComplete();
            }
            if (tables && !tablesPosted) {
                tablesPosted = true;
                context_.Post(kEventTablesComplete, 0, 0);
            }
            if (services && !servicesPosted) {
                servicesPosted = true;
                context_.Post(kEventServiceFound, 0, 0);
            }
        }
    }

    // The scanning phase of play mode; false when the thread is to end.
    bool Scan() {
        bool accepted = true;
        for (;;) {
            if (Stopping())
                return false;
            context_.receiver.Queue().DataEvent().Wait(kPlayWaitMs);
            const std::int32_t waiting = context_.receiver.Queue().Peek().count;
            for (std::int32_t i = 0; i < waiting; ++i) {
                HeapChunk chunk = TakeChunk();
                if (!chunk)
                    continue;
                {
                    AutoLock hold(context_.tablesLock);
                    accepted = context_.demuxer.ScanBuffer(chunk->data, chunk->byteCount);
                }
                Forward(std::move(chunk));
            }
            NoteDrained();
            if (TablesComplete())
                break;
        }
        if (!accepted) {
            // Not a transport stream: nothing is played.
            context_.demuxQueue.Destroy();
            return false;
        }
        return true;
    }

    void Play() {
        context_.playPhase.store(true);
        context_.Post(kEventTablesComplete, 0, 0);
        bool serviceFound = false;
        {
            AutoLock hold(context_.tablesLock);
            serviceFound = context_.demuxer.IsServiceFound();
        }
        if (serviceFound)
            context_.Post(kEventServiceFound, 0, 0);

        const bool file = context_.IsFileSource();
        bool woken = false;
        while (!Stopping()) {
            context_.receiver.Queue().DataEvent().Wait(kPlayWaitMs);
            if (file) {
                WaitForMultiple({&context_.throttle, &context_.parseStop}, false, INFINITE);
                if (Stopping())
                    break;
                if (context_.demuxQueue.Count() > kFileBacklogChunks) {
                    context_.dataReady.Set();
                    Sleep(1);
                    continue;
                }
            }
            const std::int32_t waiting = context_.receiver.Queue().Peek().count;
            for (std::int32_t i = 0; i < waiting; ++i) {
                if (HeapChunk chunk = TakeChunk())
                    Forward(std::move(chunk));
            }
            NoteDrained();
            // The first wake-up waits for a few chunks, so that the demuxing thread starts
            // with some stream in hand; a file that has no more to give is not waited for.
            if (woken || context_.demuxQueue.Count() > kFirstWakeChunks ||
                context_.sourceDrained.load()) {
                woken = true;
                context_.dataReady.Set();
            }
        }
    }

    PipelineContext& context_;
};

}  // namespace

void RunParsingThread(PipelineContext& context) {
    ParsingThread(context).Run();
}

}  // namespace velvica
