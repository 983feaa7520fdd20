// CSampleQueue: an intrusive FIFO of frames under a lock, and the trimming of a group of
// queues to their memory bound.

#include "filter/input/sample_queue.h"

#include <utility>

namespace velvica {

CSampleQueue::~CSampleQueue() {
    Destroy();
}

void CSampleQueue::Push(PesFramePtr frame) {
    if (!frame)
        return;
    // The size is read here because release() leaves `frame` empty; Pop works out the same
    // footprint from the node, so size must not change while the frame is queued.
    const std::int64_t footprint = PesFrameFootprint(frame->size);
    PesFrame* node = frame.release();
    node->next = nullptr;
    AutoLock hold(lock_);
    // The number is drawn under lock_, so numbering and linking cannot be interleaved by another
    // Push on this queue.
    if (bound_ != nullptr) {
        node->sequence = bound_->NextSequence();
        bound_->Add(footprint);
    }
    if (tail_ == nullptr)
        head_ = node;
    else
        tail_->next = node;
    tail_ = node;
    ++count_;
    bytes_ += footprint;
}

PesFramePtr CSampleQueue::Pop() {
    AutoLock hold(lock_);
    if (count_ <= 0)
        return nullptr;
    PesFrame* node = head_;
    head_ = node->next;
    // Push recognises an empty queue by a null tail_, so a stale tail here would link the next
    // frame behind one already handed out.
    if (head_ == nullptr)
        tail_ = nullptr;
    node->next = nullptr;
    --count_;
    const std::int64_t footprint = PesFrameFootprint(node->size);
    bytes_ -= footprint;
    if (bound_ != nullptr)
        bound_->Remove(footprint);
    return PesFramePtr(node);
}

std::int32_t CSampleQueue::Count() const {
    AutoLock hold(lock_);
    return count_;
}

std::int64_t CSampleQueue::Bytes() const {
    AutoLock hold(lock_);
    return bytes_;
}

std::optional<CSampleQueue::Head> CSampleQueue::Peek() const {
    AutoLock hold(lock_);
    if (head_ == nullptr)
        return std::nullopt;
    return Head{head_->sequence, head_->pts, head_->pts_present, head_->size};
}

bool CSampleQueue::DropOldest(std::uint64_t sequence) {
    PesFramePtr dropped;
    {
        AutoLock hold(lock_);
        if (head_ == nullptr || head_->sequence != sequence)
            return false;
        // Pop enters lock_ again on this thread, so the lock must be re-entrant. Holding it since
        // the check keeps a consumer from taking the matched frame in between.
        dropped = Pop();
        if (head_ != nullptr)
            head_->discontinuity = 1;
    }
    // Pop already took the footprint off the bound; this only records the drop. The frame itself
    // is freed on return, outside the lock.
    if (bound_ != nullptr)
        bound_->CountDrop(PesFrameFootprint(dropped->size));
    return true;
}

void CSampleQueue::Destroy() {
    while (Pop()) {
    }
}

std::uint64_t TrimOldestFrames(FrameMemoryBound& bound, std::span<CSampleQueue* const> queues) {
    std::uint64_t dropped = 0;
    while (bound.Exceeded()) {
        CSampleQueue* oldest = nullptr;
        std::uint64_t oldestSequence = 0;
        for (CSampleQueue* queue : queues) {
            if (queue == nullptr)
                continue;
            // The copy may be stale once Peek returns. With heads 7, 4 and 9, the queue holding 4
            // is chosen; if its consumer takes 4 first, DropOldest returns false and the loop
            // compares the heads again.
            const std::optional<CSampleQueue::Head> head = queue->Peek();
            if (head && (oldest == nullptr || head->sequence < oldestSequence)) {
                oldest = queue;
                oldestSequence = head->sequence;
            }
        }
        if (oldest == nullptr)
            break;  // nothing queued (the consumers took it meanwhile)
        if (oldest->DropOldest(oldestSequence))
            ++dropped;
    }
    return dropped;
}

}  // namespace velvica
