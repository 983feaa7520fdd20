// CTallywickObj: configuration, start and stop, and the writer thread.

#include "recorder/tallywick_obj.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "platform/debug/debug_output.h"
#include "platform/sync/waitable.h"

namespace velvica {

namespace {

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Creates the folder part of `path`, one level; an existing folder, or none at all, is fine.
void CreateFolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return;
    const std::string folder(path.substr(0, slash));
    (void)::mkdir(folder.c_str(), 0777);
}

}  // namespace

CTallywickObj::CTallywickObj() = default;

CTallywickObj::~CTallywickObj() {
    stopEvent_.Set();
    writer_.Join();
    receiver_.reset();
}

bool CTallywickObj::EnsureReceiver() {
    if (receiver_)
        return true;
    try {
        receiver_ = std::make_unique<CRecorderReceiver>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

HRESULT CTallywickObj::Start() {
    if (!receiver_)
        return E_FAIL;
    // One writer at a time: a second Start while recording changes nothing.
    if (writer_.Joinable() && writer_.Wait(0) == WAIT_TIMEOUT)
        return S_OK;
    const HRESULT hr = receiver_->StartReceiver();
    if (hr != S_OK)
        return hr;
    writer_.Join();  // the writer of an earlier, finished recording
    if (!writer_.Start([this] { WriterThread(); }, "tallywick-write")) {
        receiver_->StopReceiver();
        return E_FAIL;
    }
    OutputDebugStringA("Writter thread started.\n");
    return hr;
}

HRESULT CTallywickObj::Stop() {
    stopEvent_.Set();
    return S_OK;
}

HRESULT CTallywickObj::SetSource(std::uint32_t group, std::uint32_t port,
                                 std::uint32_t interfaceAddress, std::int32_t interfaceIndex) {
    if (!EnsureReceiver())
        return E_OUTOFMEMORY;
    receiver_->SetSource(group, htons(static_cast<std::uint16_t>(port & 0xFFFFu)), interfaceAddress,
                         interfaceIndex);
    return S_OK;
}

HRESULT CTallywickObj::SetOutputFile(const char* path) {
    if (path == nullptr)
        return E_POINTER;
    CreateFolderOf(path);
    // Opening an already open stream fails and leaves it failed: one file per object.
    output_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    return S_OK;
}

HRESULT CTallywickObj::SetStopTime(std::int32_t seconds, MessageTarget* window) {
    if (seconds > 0)
        stopTime_ = Now() + seconds;
    notifyWindow_ = window;
    return S_OK;
}

HRESULT CTallywickObj::SetNotifyParam(std::int32_t value) {
    notifyValue_ = value;
    return S_OK;
}

HRESULT CTallywickObj::SetBufferSizes(std::int32_t chunkSize, std::int32_t receiveBufferSize) {
    if (!EnsureReceiver())
        return E_OUTOFMEMORY;
    receiver_->SetBufferSizes(chunkSize, receiveBufferSize);
    return S_OK;
}

HRESULT CTallywickObj::GetByteRate(std::int32_t* bytesPerSecond) {
    if (bytesPerSecond == nullptr)
        return E_POINTER;
    AutoLock guard(lock_);
    *bytesPerSecond = byteRate_;
    return S_OK;
}

void CTallywickObj::WriteQueuedChunks() {
    for (const std::unique_ptr<RecChunk>& chunk : receiver_->Queue().TakeAll()) {
        output_.write(reinterpret_cast<const char*>(chunk->data.get()),
                      static_cast<std::streamsize>(chunk->size));
        AutoLock guard(lock_);
        byteRate_ = static_cast<std::int32_t>(
            std::min<std::uint32_t>(chunk->rate, std::numeric_limits<std::int32_t>::max()));
    }
}

void CTallywickObj::WriterThread() {
    int pass = 0;
    bool stopping = false;
    for (;;) {
        // Wakes for a chunk, for the stop request, or after the longest sleep.
        const std::uint32_t wait =
            WaitForMultiple({&receiver_->ChunkReady(), &stopEvent_}, false, kWriterWaitMs);
        WriteQueuedChunks();
        if (wait == WAIT_TIMEOUT)
            pass = kStopTimeCheckPasses;
        // This pass wrote what the receiver queued when it stopped.
        if (stopping)
            break;
        if (stopEvent_.IsSet()) {
            receiver_->StopReceiver();
            stopping = true;
        }
        const std::int64_t stopTime = stopTime_;
        if (pass % kStopTimeCheckPasses == 0 && stopTime != 0) {
            // Whole seconds: the stop time has come once the clock's second has reached it.
            if (!stopping && Now() >= stopTime) {
                receiver_->StopReceiver();
                stopping = true;
            }
            pass = 0;
        }
        ++pass;
    }
    NotifyWindow();
    output_.close();
}

void CTallywickObj::NotifyWindow() {
    MessageTarget* const window = notifyWindow_;
    if (window == nullptr)
        return;
    const auto endTime = static_cast<std::uint32_t>(Now());
    window->PostMessage(WM_USER,
                        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(notifyValue_)),
                        static_cast<std::intptr_t>(endTime));
}

}  // namespace velvica
