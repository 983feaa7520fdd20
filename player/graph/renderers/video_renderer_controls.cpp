// CVideoRenderer: the mixer and deinterlacing controls and the diagnostics.

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/media/media_guids.h"
#include "player/graph/renderers/video_renderer.h"

namespace velvica::player::graph {

namespace {

// Nothing but (at most) the size filled in: the video is not known yet.
bool IsEmptyDesc(const VMR9VideoDesc& desc) {
    return desc.dwSampleWidth == 0 && desc.dwSampleHeight == 0 && desc.SampleFormat == 0 &&
           desc.dwFourCC == 0 && desc.InputSampleFreq.dwNumerator == 0 &&
           desc.InputSampleFreq.dwDenominator == 0 && desc.OutputFrameFreq.dwNumerator == 0 &&
           desc.OutputFrameFreq.dwDenominator == 0;
}

// Whether the modes deinterlace video of this description.
bool ModesApply(const VMR9VideoDesc& desc) {
    if (IsEmptyDesc(desc))
        return true;
    // Only the two interleaved field orders pass, so progressive video and single fields get no
    // modes.
    if (desc.SampleFormat != VMR9_SampleFieldInterleavedEvenFirst &&
        desc.SampleFormat != VMR9_SampleFieldInterleavedOddFirst)
        return false;
    // A FourCC of 0 passes as not stated. IYUV and I420 are two names for the same plane layout.
    return desc.dwFourCC == 0 || desc.dwFourCC == MakeFourCc("IYUV") ||
           desc.dwFourCC == MakeFourCc("I420");
}

}  // namespace

// --- IVMRMixerControl9 ---

HRESULT CVideoRenderer::SetOutputRect(std::uint32_t stream, const VMR9NormalizedRect* rect) {
    if (rect == nullptr)
        return E_POINTER;
    // The stream count is at most kMaxVideoStreams, the size of the settings arrays, so this test
    // also keeps the index in range.
    if (stream >= streams_.load(std::memory_order_acquire))
        return E_INVALIDARG;
    // The finite tests are needed besides the comparisons, because any comparison with NaN is
    // false and would let it through. Edges outside 0 to 1 are accepted: -0.5 to 1.5 passes, while
    // 0.2 to 0.2 is empty and refused.
    if (!std::isfinite(rect->left) || !std::isfinite(rect->top) || !std::isfinite(rect->right) ||
        !std::isfinite(rect->bottom) || rect->left >= rect->right || rect->top >= rect->bottom)
        return E_INVALIDARG;
    std::lock_guard hold(settingsLock_);
    outputRects_[stream] = *rect;
    return S_OK;
}

HRESULT CVideoRenderer::GetOutputRect(std::uint32_t stream, VMR9NormalizedRect* rect) {
    if (rect == nullptr)
        return E_POINTER;
    if (stream >= streams_.load(std::memory_order_acquire))
        return E_INVALIDARG;
    std::lock_guard hold(settingsLock_);
    *rect = outputRects_[stream];
    return S_OK;
}

HRESULT CVideoRenderer::SetMixingPrefs(std::uint32_t prefs) {
    // At most one bit may be set in each group; none is fine too. Bilinear with point filtering is
    // 0x30, two bits, and is refused, while the default's 0x10 counts as one. Bits outside both
    // groups are stored unchecked.
    if (std::popcount(prefs & MixerPref9_FilteringMask) > 1 ||
        std::popcount(prefs & MixerPref9_RenderTargetMask) > 1)
        return E_INVALIDARG;
    std::lock_guard hold(settingsLock_);
    mixingPrefs_ = prefs;
    return S_OK;
}

HRESULT CVideoRenderer::GetMixingPrefs(std::uint32_t* prefs) {
    if (prefs == nullptr)
        return E_POINTER;
    std::lock_guard hold(settingsLock_);
    *prefs = mixingPrefs_;
    return S_OK;
}

// --- IVMRDeinterlaceControl9 ---

HRESULT CVideoRenderer::GetNumberOfDeinterlaceModes(VMR9VideoDesc* desc, std::uint32_t* count,
                                                    GUID* modes) {
    if (desc == nullptr || count == nullptr)
        return E_POINTER;
    // A description with nothing but zeros may leave its size unset; one that says anything must
    // carry the right size.
    if (!IsEmptyDesc(*desc) && desc->dwSize != sizeof(VMR9VideoDesc))
        return E_INVALIDARG;
    const auto all = DeinterlaceModes();
    const std::uint32_t available = ModesApply(*desc) ? static_cast<std::uint32_t>(all.size()) : 0;
    // Callers ask twice: first without an array to learn the number, then with one, where count
    // gives its room on entry and the entries written on return. With 3 modes available and room
    // for 2, two are written and count becomes 2.
    if (modes == nullptr) {
        *count = available;
        return S_OK;
    }
    const std::uint32_t given = std::min(*count, available);
    for (std::uint32_t i = 0; i < given; ++i)
        modes[i] = all[i].mode;
    *count = given;
    return S_OK;
}

HRESULT CVideoRenderer::GetDeinterlaceModeCaps(const GUID* mode, VMR9VideoDesc* desc,
                                               VMR9DeinterlaceCaps* caps) {
    if (mode == nullptr || caps == nullptr)
        return E_POINTER;
    const DeinterlaceModeInfo* info = FindDeinterlaceMode(*mode);
    if (info == nullptr)
        return E_INVALIDARG;
    // The description is optional: without one, the mode's general abilities are reported.
    if (desc != nullptr && !ModesApply(*desc))
        return E_INVALIDARG;
    // The same figures are given for each mode: one picture before and one after the current one
    // as references.
    caps->dwSize = sizeof(VMR9DeinterlaceCaps);
    caps->dwNumPreviousOutputFrames = 0;
    caps->dwNumForwardRefSamples = 1;
    caps->dwNumBackwardRefSamples = 1;
    caps->DeinterlaceTechnology = DeinterlaceTech9_PixelAdaptive;
    return S_OK;
}

HRESULT CVideoRenderer::GetDeinterlaceMode(std::uint32_t stream, GUID* mode) {
    if (mode == nullptr)
        return E_POINTER;
    if (stream >= streams_.load(std::memory_order_acquire))
        return E_INVALIDARG;
    std::lock_guard hold(settingsLock_);
    // The optional keeps two cases apart that both read as GUID_NULL: never set gives S_FALSE,
    // switched off on purpose gives S_OK. The reference points into the array, so it is used only
    // under the lock.
    const std::optional<GUID>& set = deinterlaceModes_[stream];
    *mode = set.value_or(GUID_NULL);
    return set ? S_OK : S_FALSE;
}

HRESULT CVideoRenderer::SetDeinterlaceMode(std::uint32_t stream, const GUID* mode) {
    if (mode == nullptr)
        return E_POINTER;
    if (stream >= streams_.load(std::memory_order_acquire))
        return E_INVALIDARG;
    // GUID_NULL is let through before the lookup and stored like a mode. ModeToTry then returns it
    // instead of the default, which is how deinterlacing is switched off. No argument brings a
    // stream back to never set.
    if (*mode != GUID_NULL && FindDeinterlaceMode(*mode) == nullptr)
        return E_INVALIDARG;
    std::lock_guard hold(settingsLock_);
    deinterlaceModes_[stream] = *mode;
    return S_OK;
}

HRESULT CVideoRenderer::GetDeinterlacePrefs(std::uint32_t* prefs) {
    if (prefs == nullptr)
        return E_POINTER;
    std::lock_guard hold(settingsLock_);
    *prefs = deinterlacePrefs_;
    return S_OK;
}

HRESULT CVideoRenderer::SetDeinterlacePrefs(std::uint32_t prefs) {
    // Compared as whole values and not as bits, so just one preference can be chosen at a time.
    if (prefs != DeinterlacePref9_NextBest && prefs != DeinterlacePref9_BOB &&
        prefs != DeinterlacePref9_Weave)
        return E_INVALIDARG;
    std::lock_guard hold(settingsLock_);
    deinterlacePrefs_ = prefs;
    return S_OK;
}

HRESULT CVideoRenderer::GetActualDeinterlaceMode(std::uint32_t stream, GUID* mode) {
    if (mode == nullptr)
        return E_POINTER;
    if (stream >= streams_.load(std::memory_order_acquire))
        return E_INVALIDARG;
    *mode = GUID_NULL;
    if (stream != 0)
        return S_OK;
    // ModeToTry takes settingsLock_ while receiveLock_ is held here. Code that holds settingsLock_
    // must therefore not ask for receiveLock_, or the two could block each other.
    std::lock_guard receive(receiveLock_);
    // Until a format is known the video may still turn out interlaced, so the answer is then the
    // mode to be tried. An open deinterlacer reports its own mode, which can differ from the one
    // set when another was tried in its place.
    if (formatKnown_ && !format_.Interlaced())
        return S_OK;
    *mode = deinterlacer_.IsOpen() ? deinterlacer_.Mode() : ModeToTry();
    return S_OK;
}

GUID CVideoRenderer::ModeToTry() {
    std::lock_guard hold(settingsLock_);
    // The fallback is the first entry of DeinterlaceModes(), so that table must not be empty and
    // its order decides the default. Only stream 0 is looked at: modes set for overlay streams are
    // stored and read back, but not used here.
    return deinterlaceModes_[0].value_or(DeinterlaceModes().front().mode);
}

// --- IVideoRendererDiagnostics ---

HRESULT CVideoRenderer::GetCounts(VideoRendererCounts* counts) {
    if (counts == nullptr)
        return E_POINTER;
    // Both numbers are read under one lock, so they belong to the same moment.
    std::lock_guard hold(lock_);
    counts->presented = presented_;
    counts->dropped = dropped_;
    return S_OK;
}

HRESULT CVideoRenderer::GetPresentationOffsets(std::vector<REFERENCE_TIME>* offsets) {
    if (offsets == nullptr)
        return E_POINTER;
    // The whole list is copied under lock_, the lock that also guards the queue, so a long list
    // holds up queueing and presenting for a moment.
    std::lock_guard hold(lock_);
    *offsets = offsets_;
    return S_OK;
}

HRESULT CVideoRenderer::ResetDiagnostics() {
    // Counts and offsets start again together, so later readings cover the same stretch of
    // playback. The queue and the playing state are left alone.
    std::lock_guard hold(lock_);
    presented_ = 0;
    dropped_ = 0;
    offsets_.clear();
    return S_OK;
}

}  // namespace velvica::player::graph
