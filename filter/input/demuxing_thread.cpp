// The demuxing thread: passes over the demux chunk queue.

#include "filter/input/demuxing_thread.h"

#include <memory>

#include "filter/input/pes_router.h"
#include "platform/sync/waitable.h"

namespace velvica {

void RunDemuxingThread(PipelineContext& context) {
    auto router = std::make_unique<CPesRouter>(context);
    router->Clear();
    context.startGate.Wait(INFINITE);
    router->FixStreamTypes();

    bool leaving = false;
    for (;;) {
        if (context.demuxStop.IsSet()) {
            context.dataReady.Set();
            leaving = true;
        }
        context.dataReady.Wait(INFINITE);
        // Cleared before the chunks are taken: a wake-up given during the pass is for chunks
        // the pass may not see, and is kept for the next one.
        if (!leaving)
            context.dataReady.Reset();
        router->BeginPass();
        while (HeapChunk chunk = context.demuxQueue.PopHeapChunk()) {
            router->RouteChunk(chunk->data, chunk->byteCount);
            context.bytesRouted.fetch_add(static_cast<std::uint64_t>(chunk->byteCount),
                                          std::memory_order_release);
        }
        if (leaving)
            return;
    }
}

}  // namespace velvica
