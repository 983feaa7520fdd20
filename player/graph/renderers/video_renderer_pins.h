#pragma once
// The video renderer's input pins: "VMR Input0" takes the decoded video, "VMR Input1" and
// further ones take ARGB overlay pictures (the subtitles). Both hand their work to the
// renderer; the overlay pin keeps its newest picture in a SubtitleBlender.

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/media/input_pin.h"
#include "platform/media/media_type.h"
#include "player/graph/renderers/subtitle_blend.h"
#include "player/graph/renderers/video_renderer_format.h"

namespace velvica::player::graph {

class CVideoRenderer;

// Reports the pin's connection type as it is now: the type of the last format change
// that came with a sample, else the type it connected with.
class CRendererInputPin : public CBaseInputPin {
public:
    HRESULT ConnectionMediaType(CMediaType* type) override;
    // For the streaming thread: a format change that came with a sample.
    void SetCurrentType(const CMediaType& type);
    // Lets the renderer check the streaming state.
    HRESULT StreamingState() const { return CheckStreaming(); }

protected:
    CRendererInputPin(std::string name, CVideoRenderer& renderer);
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;

    CVideoRenderer& renderer_;

private:
    std::mutex typeLock_;
    CMediaType currentType_;
};

class CVideoInputPin final : public CRendererInputPin {
public:
    explicit CVideoInputPin(CVideoRenderer& renderer);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

protected:
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
};

class COverlayInputPin final : public CRendererInputPin {
public:
    COverlayInputPin(CVideoRenderer& renderer, int stream);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT Inactive() override;

    int Stream() const { return stream_; }
    SubtitleBlender& Blender() { return blender_; }

protected:
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;

private:
    const int stream_;
    SubtitleBlender blender_;
    // The format of the pictures now coming (streaming thread, and connection changes while
    // stopped).
    OverlayPictureFormat format_;
};

}  // namespace velvica::player::graph
