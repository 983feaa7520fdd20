#pragma once
// CTallywickObj: the recorder object behind ITallywick. It owns the receiver (created by
// SetSource or SetBufferSizes), the output file and the writer thread, which writes every
// chunk in arrival order, ends the recording on Stop, at the stop time or at the object's
// destruction, notifies the window and closes the file.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>

#include "platform/com/com_object.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/window/message_target.h"
#include "recorder/recorder_receiver.h"
#include "recorder/tallywick_interface.h"

namespace velvica {

class CTallywickObj final : public ComObject<ITallywick> {
public:
    // The writer's longest sleep; the stop time is checked at least this often.
    static constexpr std::uint32_t kWriterWaitMs = 1000;
    // Passes of the writer loop between two looks at the stop time while data flow.
    static constexpr int kStopTimeCheckPasses = 5;

    CTallywickObj();
    // Ends a running recording as Stop does and waits for it to be written and closed.
    ~CTallywickObj() override;

    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT SetSource(std::uint32_t group, std::uint32_t port, std::uint32_t interfaceAddress,
                      std::int32_t interfaceIndex) override;
    HRESULT SetOutputFile(const char* path) override;
    HRESULT SetStopTime(std::int32_t seconds, MessageTarget* window) override;
    HRESULT SetNotifyParam(std::int32_t value) override;
    HRESULT SetBufferSizes(std::int32_t chunkSize, std::int32_t receiveBufferSize) override;
    HRESULT GetByteRate(std::int32_t* bytesPerSecond) override;

private:
    // Creates the receiver when there is none; false when it cannot be allocated.
    bool EnsureReceiver();
    void WriterThread();
    // Writes every queued chunk and records the rate of the last one.
    void WriteQueuedChunks();
    void NotifyWindow();

    std::int32_t byteRate_ = 0;  // under lock_
    CriticalSection lock_;
    Event stopEvent_{EventReset::Manual, false};
    std::unique_ptr<CRecorderReceiver> receiver_;
    std::ofstream output_;
    Thread writer_;
    std::atomic<std::int64_t> stopTime_{0};  // seconds since 1970; 0 = none
    std::atomic<MessageTarget*> notifyWindow_{nullptr};
    std::atomic<std::int32_t> notifyValue_{0};
};

}  // namespace velvica
