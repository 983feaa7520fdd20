#pragma once
// ITallywick: the recorder's interface, shared by the recorder library and the player. The
// player creates the recorder by CLSID_Tallywick, configures it, starts it, and stops and
// releases it when the recording ends:
//
//     ComPtr<ITallywick> recorder;
//     CoCreateInstance(CLSID_Tallywick, nullptr, CLSCTX_INPROC_SERVER, &recorder);
//     recorder->SetOutputFile(path);
//     recorder->SetSource(group, port, interfaceAddress, -1);
//     recorder->Start();
//     ...
//     recorder->Stop();
//     recorder = nullptr;  // the last Release returns once the file is complete and closed

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/window/message_target.h"

namespace velvica {

inline constexpr CLSID CLSID_Tallywick = MakeGuid("{A623756B-161D-11E0-2A0A-414AE0D72085}");
// The recorder's type library, listed in the manifest beside the class.
inline constexpr GUID LIBID_Tallywick = MakeGuid("{B4020BE8-1E1E-11E0-A95A-984CE0D72085}");

class ITallywick : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{8643452E-1E1D-11E0-BF0A-624BE0D72085}");

    // Slot 3. Joins the source and starts receiving and writing. E_FAIL when no source was
    // set (neither SetSource nor SetBufferSizes called); otherwise S_OK or the receiver's
    // error: an errno HRESULT of a socket step, 0x801 when the socket cannot be bound.
    virtual HRESULT Start() = 0;
    // Slot 4. Asks the recording to end: what was received is written, the window given to
    // SetStopTime is notified and the file is closed, on the recorder's own thread.
    virtual HRESULT Stop() = 0;
    // Slot 5. The multicast group (network byte order), the port (host byte order, low 16
    // bits), the receiving interface's address (network byte order; 0 = any) and index
    // (-1 = none; the address is used then).
    virtual HRESULT SetSource(std::uint32_t group, std::uint32_t port,
                              std::uint32_t interfaceAddress, std::int32_t interfaceIndex) = 0;
    // Slot 6. Creates the file's folder (one level) and opens the file, replacing an existing
    // one. S_OK also when the file cannot be opened; nothing is written then.
    virtual HRESULT SetOutputFile(const char* path) = 0;
    // Slot 7. With seconds > 0 the recording ends by itself that many seconds from now. The
    // window (may be null) gets WM_USER with the notify value and the end time (seconds since
    // 1970, low 32 bits) when the recording ends; it must outlive the recording.
    virtual HRESULT SetStopTime(std::int32_t seconds, MessageTarget* window) = 0;
    // Slot 8. The wparam of the end-of-recording message.
    virtual HRESULT SetNotifyParam(std::int32_t value) = 0;
    // Slot 9. Bytes gathered before a write (default 65800) and the socket's receive buffer
    // (default 5264000).
    virtual HRESULT SetBufferSizes(std::int32_t chunkSize, std::int32_t receiveBufferSize) = 0;
    // Slot 10. The receive rate of the last chunk written, in bytes per second.
    virtual HRESULT GetByteRate(std::int32_t* bytesPerSecond) = 0;

protected:
    ~ITallywick() = default;
};

inline constexpr IID IID_ITallywick = ITallywick::kIid;

}  // namespace velvica
