// PesFrame blocks: the record followed by its payload, from one allocation.

#include "filter/input/pes_frame.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace velvica {

namespace {

// Keeps a frame record and its payload in one raw allocation; building, measuring and freeing all
// rely on the offset kHeader. It is the record size rounded up to the strictest standard
// alignment: with 16, a 100-byte record would give 112.
constexpr std::size_t kHeader = (sizeof(PesFrame) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

}  // namespace

void FreePesFrame(PesFrame* frame) noexcept {
    if (frame == nullptr)
        return;
    // The record was built by placement new in raw memory, so its destructor must be called by
    // hand before the block is released.
    frame->~PesFrame();
    ::operator delete(static_cast<void*>(frame));
}

PesFramePtr NewPesFrame(const std::uint8_t* payload, std::int32_t size) {
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    auto* block = static_cast<std::uint8_t*>(::operator new(kHeader + bytes));
    auto* frame = new (block) PesFrame{};
    frame->data = block + kHeader;
    frame->size = static_cast<std::int32_t>(bytes);
    if (payload != nullptr && bytes > 0)
        std::memcpy(frame->data, payload, bytes);
    return PesFramePtr(frame);
}

std::int64_t PesFrameFootprint(std::int32_t size) noexcept {
    return static_cast<std::int64_t>(kHeader) + (size > 0 ? size : 0);
}

}  // namespace velvica
