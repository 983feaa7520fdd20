// The video renderer's input pins.

#include "player/graph/renderers/video_renderer_pins.h"

#include <string>
#include <utility>

#include "player/graph/renderers/video_renderer.h"

namespace velvica::player::graph {

CRendererInputPin::CRendererInputPin(std::string name, CVideoRenderer& renderer)
    : CBaseInputPin(std::move(name), renderer), renderer_(renderer) {}

HRESULT CRendererInputPin::ConnectionMediaType(CMediaType* type) {
    // The base class decides whether there is a type to report. Only its S_OK answer is
    // overwritten, with the type that a later format change may have set.
    const HRESULT hr = CBaseInputPin::ConnectionMediaType(type);
    if (hr != S_OK)
        return hr;
    std::lock_guard hold(typeLock_);
    *type = currentType_;
    return S_OK;
}

void CRendererInputPin::SetCurrentType(const CMediaType& type) {
    std::lock_guard hold(typeLock_);
    currentType_ = type;
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    // Recorded only once the base class has taken the type, so a refused one leaves currentType_
    // as it was.
    if (SUCCEEDED(hr))
        SetCurrentType(*type);
    return hr;
}

HRESULT CRendererInputPin::BreakConnect() {
    SetCurrentType(CMediaType{});
    return CBaseInputPin::BreakConnect();
}

// --- video ---

CVideoInputPin::CVideoInputPin(CVideoRenderer& renderer)
    : CRendererInputPin("VMR Input0", renderer) {}

HRESULT CVideoInputPin::CheckMediaType(const CMediaType* type) {
    // The parsed format is thrown away here; the renderer reads it again in VideoConnected, once
    // the connection stands.
    VideoPictureFormat format;
    return type != nullptr && ParseVideoPictureFormat(*type, format) ? S_OK
                                                                     : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoInputPin::CompleteConnect(IPin* pin) {
    const HRESULT hr = CRendererInputPin::CompleteConnect(pin);
    // The renderer sets up its format and asks for surfaces here, so it is told only of a
    // connection that was completed.
    if (SUCCEEDED(hr))
        renderer_.VideoConnected(CurrentMediaType());
    return hr;
}

HRESULT CVideoInputPin::BreakConnect() {
    renderer_.VideoDisconnected();
    return CRendererInputPin::BreakConnect();
}

HRESULT CVideoInputPin::Receive(IMediaSample* sample) {
    return renderer_.ReceiveVideo(sample);
}

HRESULT CVideoInputPin::EndOfStream() {
    // This only queues an end marker behind the last pictures; EC_COMPLETE goes out when the
    // presenting thread reaches it while running.
    return renderer_.VideoEndOfStream();
}

HRESULT CVideoInputPin::BeginFlush() {
    // The base class goes first because Enqueue tests IsFlushing when it is woken. In the other
    // order it could wake, see no flush and go back to waiting.
    CRendererInputPin::BeginFlush();
    renderer_.VideoBeginFlush();
    return S_OK;
}

HRESULT CVideoInputPin::EndFlush() {
    return CRendererInputPin::EndFlush();
}

// --- overlays ---

COverlayInputPin::COverlayInputPin(CVideoRenderer& renderer, int stream)
    : CRendererInputPin("VMR Input" + std::to_string(stream), renderer), stream_(stream) {}

HRESULT COverlayInputPin::CheckMediaType(const CMediaType* type) {
    OverlayPictureFormat format;
    return type != nullptr && ParseOverlayPictureFormat(*type, format) ? S_OK
                                                                       : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT COverlayInputPin::CompleteConnect(IPin* pin) {
    const HRESULT hr = CRendererInputPin::CompleteConnect(pin);
    if (SUCCEEDED(hr))
        ParseOverlayPictureFormat(CurrentMediaType(), format_);
    return hr;
}

HRESULT COverlayInputPin::BreakConnect() {
    // Without this the last overlay picture would stay in the blender after its source is gone.
    blender_.Clear();
    format_ = OverlayPictureFormat{};
    return CRendererInputPin::BreakConnect();
}

HRESULT COverlayInputPin::Receive(IMediaSample* sample) {
    const HRESULT state = CheckStreaming();
    if (state != S_OK)
        return state;
    if (sample == nullptr)
        return E_POINTER;
    CMediaType changed;
    // S_OK means that the sample brings a new type. It is parsed into a local first, so a refused
    // type leaves format_ describing the pictures as before.
    if (sample->GetMediaType(&changed) == S_OK) {
        OverlayPictureFormat format;
        if (!ParseOverlayPictureFormat(changed, format))
            return VFW_E_TYPE_NOT_ACCEPTED;
        format_ = format;
        SetCurrentType(changed);
    }
    std::uint8_t* data = nullptr;
    const std::int64_t pitch = static_cast<std::int64_t>(format_.width) * 4;
    // This is 0 while no format is known, which the test below treats like a short picture. For
    // 720x480 the pitch is 2880 and 1382400 bytes are needed.
    const std::int64_t needed = pitch * format_.height;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr || needed == 0 ||
        sample->GetActualDataLength() < needed) {
        // A short picture is not shown; the one before stays.
        return S_OK;
    }
    // For a bottom-up picture of 4x3 the pitch is 16 and the size 48, so reading starts at byte 32
    // and steps back 16 bytes a row.
    if (format_.topDown) {
        blender_.SetPicture(data, static_cast<std::int32_t>(pitch), format_.width, format_.height,
                            format_.visible);
    } else {
        // Bottom-up rows: start at the last row in memory, which is the top one.
        blender_.SetPicture(data + (needed - pitch), static_cast<std::int32_t>(-pitch),
                            format_.width, format_.height, format_.visible);
    }
    // Comes after SetPicture, so the video can already show the new picture while this thread is
    // held for about one frame.
    renderer_.PaceOverlay(*this);
    return S_OK;
}

HRESULT COverlayInputPin::BeginFlush() {
    CRendererInputPin::BeginFlush();
    blender_.Clear();
    // Releases a Receive that is held in PaceOverlay, which looks at this pin's flushing state;
    // the base call above must therefore come first.
    renderer_.WakeWaiters();
    return S_OK;
}

HRESULT COverlayInputPin::Inactive() {
    // Keeps an old subtitle from being blended into the first pictures after a restart.
    blender_.Clear();
    return CRendererInputPin::Inactive();
}

}  // namespace velvica::player::graph
