#pragma once
// Small filters for driving the graph engine: a source whose output pins each push a number
// of samples of a given type, a pass-through decoder, renderers that report the end of their
// streams, an audio renderer with a volume, and a clock. Each logs its state changes as
// "label:Call" into one shared log, so the order a graph calls them in can be checked.
// Default-constructible kinds stand for the classes the graph creates by class identifier
// (ScopedClass registers them for a test).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/media/base_filter.h"
#include "platform/media/input_pin.h"
#include "platform/media/media_guids.h"
#include "platform/media/output_pin.h"
#include "platform/media/source_stream.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph::fakes {

// The state changes of every fake filter, in call order.
class CallLog {
public:
    static CallLog& Instance();
    void Add(const std::string& entry);
    std::vector<std::string> Entries() const;
    // The entries that end in ":" + call.
    std::vector<std::string> Calls(const std::string& call) const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
};

// A media type with only the GUIDs set (and a small format block, so that it is complete).
CMediaType TypeOf(const GUID& major, const GUID& subtype);

inline constexpr CLSID kFakeSourceClsid = MakeGuid("{6C1E2A40-8D3B-4F57-9A61-0B2C3D4E5F01}");
inline constexpr CLSID kFakeSinkClsid = MakeGuid("{6C1E2A40-8D3B-4F57-9A61-0B2C3D4E5F02}");
inline constexpr CLSID kFakeClockClsid = MakeGuid("{6C1E2A40-8D3B-4F57-9A61-0B2C3D4E5F03}");
inline constexpr CLSID kFakeTransformClsid = MakeGuid("{6C1E2A40-8D3B-4F57-9A61-0B2C3D4E5F04}");

// The state changes logged and the start times of Run kept.
template <typename... Extra>
class FakeFilter : public CBaseFilter<Extra...> {
public:
    HRESULT Stop() override {
        CallLog::Instance().Add(label_ + ":Stop");
        return CBaseFilter<Extra...>::Stop();
    }
    HRESULT Pause() override {
        CallLog::Instance().Add(label_ + ":Pause");
        return CBaseFilter<Extra...>::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        CallLog::Instance().Add(label_ + ":Run");
        {
            std::lock_guard hold(startsLock_);
            starts_.push_back(start);
        }
        return CBaseFilter<Extra...>::Run(start);
    }

    const std::string& Label() const { return label_; }
    std::vector<REFERENCE_TIME> RunStarts() const {
        std::lock_guard hold(startsLock_);
        return starts_;
    }

protected:
    FakeFilter(const CLSID& clsid, std::string label)
        : CBaseFilter<Extra...>(clsid), label_(std::move(label)) {}

private:
    const std::string label_;
    mutable std::mutex startsLock_;
    std::vector<REFERENCE_TIME> starts_;
};

// One output pin of a FakeSource.
struct SourcePinLayout {
    std::string name;
    CMediaType type;
    // Samples pushed once active, then end-of-stream (or, with `holdAtEnd`, nothing more
    // until stopped).
    int samples = 0;
    bool holdAtEnd = false;
};

class FakeSource final : public FakeFilter<> {
public:
    FakeSource(std::string label, std::vector<SourcePinLayout> pins);

    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override;
    IPin* Pin(int n) { return static_cast<IPin*>(GetPin(n)); }

private:
    ~FakeSource() override;

    class OutPin final : public CSourceStream {
    public:
        OutPin(FakeSource& filter, SourcePinLayout layout);

    protected:
        HRESULT GetMediaType(CMediaType* type) override;
        using CSourceStream::GetMediaType;
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
        HRESULT FillBuffer(IMediaSample* sample) override;
        HRESULT OnThreadCreate() override;

    private:
        SourcePinLayout layout_;
        int sent_ = 0;
    };

    std::vector<std::unique_ptr<OutPin>> pins_;
};

// Which types an input pin of a fake accepts.
using TypeFilter = std::function<bool(const CMediaType&)>;
TypeFilter AcceptSubtypes(std::vector<GUID> subtypes);
TypeFilter AcceptMajor(const GUID& major);

// One input pin to one output pin; samples go straight through (with the output's type).
class FakeTransform : public FakeFilter<> {
public:
    FakeTransform(const CLSID& clsid, std::string label, TypeFilter accepts, CMediaType output);

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    std::atomic<int> received{0};

protected:
    ~FakeTransform() override;

private:
    class InPin final : public CBaseInputPin {
    public:
        InPin(FakeTransform& filter, TypeFilter accepts);
        HRESULT CheckMediaType(const CMediaType* type) override;
        HRESULT Receive(IMediaSample* sample) override;
        HRESULT EndOfStream() override;

    private:
        FakeTransform& filter_;
        TypeFilter accepts_;
    };
    class OutPin final : public CBaseOutputPin {
    public:
        OutPin(FakeTransform& filter, CMediaType type);
        HRESULT CheckMediaType(const CMediaType* type) override;
        HRESULT GetMediaType(int position, CMediaType* type) override;
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    private:
        CMediaType type_;
    };

    InPin input_;
    OutPin output_;
};

// The stand-ins for the decoders the graph picks by subtype.
class FakeVideoDecoder final : public FakeTransform {
public:
    FakeVideoDecoder();
};
class FakeAudioDecoder final : public FakeTransform {
public:
    FakeAudioDecoder();
};
class FakeAacDecoder final : public FakeTransform {
public:
    FakeAacDecoder();
};

// Input pins only. Posts EC_COMPLETE once every connected input got end-of-stream while not
// stopped. Paused with connected inputs and no sample yet, GetState waits for the first one
// and answers VFW_S_STATE_INTERMEDIATE if none came.
template <typename... Extra>
class FakeRendererBase : public FakeFilter<Extra...> {
public:
    struct InputLayout {
        std::string name;
        TypeFilter accepts;
    };

    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? pins_[static_cast<std::size_t>(n)].get() : nullptr;
    }
    IPin* Input(int n) { return static_cast<IPin*>(static_cast<CBaseInputPin*>(pins_[n].get())); }

    HRESULT Stop() override {
        const HRESULT hr = FakeFilter<Extra...>::Stop();
        std::lock_guard hold(lock_);
        ended_ = 0;
        firstSample_ = false;
        return hr;
    }

    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override {
        const HRESULT hr = FakeFilter<Extra...>::GetState(timeoutMs, state);
        if (hr != S_OK || *state != State_Paused || !AnyConnected())
            return hr;
        std::unique_lock hold(lock_);
        const bool ready = sampled_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                             [this] { return firstSample_ || ended_ > 0; });
        return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
    }

    int Samples() const { return samples_.load(); }

protected:
    FakeRendererBase(const CLSID& clsid, std::string label, std::vector<InputLayout> inputs)
        : FakeFilter<Extra...>(clsid, std::move(label)) {
        for (InputLayout& layout : inputs)
            pins_.push_back(std::make_unique<InPin>(*this, std::move(layout)));
    }
    ~FakeRendererBase() override { this->Stop(); }

private:
    class InPin final : public CBaseInputPin {
    public:
        InPin(FakeRendererBase& filter, InputLayout layout)
            : CBaseInputPin(layout.name, filter),
              filter_(filter),
              accepts_(std::move(layout.accepts)) {}
        HRESULT CheckMediaType(const CMediaType* type) override {
            return type != nullptr && accepts_(*type) ? S_OK : S_FALSE;
        }
        HRESULT Receive(IMediaSample*) override {
            const HRESULT hr = CheckStreaming();
            if (hr != S_OK)
                return hr;
            ++filter_.samples_;
            {
                std::lock_guard hold(filter_.lock_);
                filter_.firstSample_ = true;
            }
            filter_.sampled_.notify_all();
            return S_OK;
        }
        HRESULT EndOfStream() override {
            if (IsStopped() || IsFlushing())
                return S_OK;
            filter_.InputEnded();
            return S_OK;
        }

    private:
        FakeRendererBase& filter_;
        TypeFilter accepts_;
    };

    bool AnyConnected() {
        for (const auto& pin : pins_) {
            if (pin->IsConnected())
                return true;
        }
        return false;
    }

    void InputEnded() {
        int connected = 0;
        for (const auto& pin : pins_)
            connected += pin->IsConnected() ? 1 : 0;
        bool complete = false;
        {
            std::lock_guard hold(lock_);
            complete = ++ended_ == connected;
        }
        sampled_.notify_all();
        if (complete)
            this->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }

    std::vector<std::unique_ptr<InPin>> pins_;
    std::atomic<int> samples_{0};
    std::mutex lock_;
    std::condition_variable sampled_;
    int ended_ = 0;
    bool firstSample_ = false;
};

// A renderer with the given inputs.
class FakeSink final : public FakeRendererBase<> {
public:
    FakeSink(std::string label, std::vector<InputLayout> inputs);
};

// The stand-in for the video renderer: "VMR Input0" and "VMR Input1", taking decoded
// pictures and subtitle pictures.
class FakeVideoRenderer final : public FakeRendererBase<> {
public:
    FakeVideoRenderer();
};

// The stand-in for the audio renderer: decoded sound, with a volume.
class FakeAudioRenderer final : public FakeRendererBase<IBasicAudio> {
public:
    FakeAudioRenderer();
    HRESULT put_Volume(std::int32_t volume) override;
    HRESULT get_Volume(std::int32_t* volume) override;

private:
    std::atomic<std::int32_t> volume_{0};
};

// A filter without pins that is a clock the test sets.
class FakeClock final : public FakeFilter<IReferenceClock> {
public:
    FakeClock() : FakeFilter(kFakeClockClsid, "clock") {}
    HRESULT GetTime(REFERENCE_TIME* time) override;
    std::atomic<REFERENCE_TIME> now{1'000'000};

private:
    ~FakeClock() override = default;
};

// Registers T's class factory under `clsid` for the life of the object.
template <typename T>
class ScopedClass {
public:
    explicit ScopedClass(const CLSID& clsid) {
        ok_ = SUCCEEDED(CoRegisterClassObject(clsid, new ClassFactory<T>, &cookie_));
    }
    ~ScopedClass() { Revoke(); }
    // Ends the registration early.
    void Revoke() {
        if (ok_)
            CoRevokeClassObject(cookie_);
        ok_ = false;
    }
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;
    bool Ok() const { return ok_; }

private:
    std::uint32_t cookie_ = 0;
    bool ok_ = false;
};

// The class identifier of a filter.
CLSID ClassOf(IBaseFilter* filter);
// The class identifiers of the graph's filters in their order.
std::vector<CLSID> FilterClasses(IGraphBuilder* graph);
// The type of a pin's connection (empty when not connected).
CMediaType ConnectionType(IPin* pin);
bool Connected(IPin* pin);

}  // namespace velvica::player::graph::fakes
