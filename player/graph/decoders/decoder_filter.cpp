// CDecoderFilter: pins and the state changes of a decoder filter.

#include "player/graph/decoders/decoder_filter.h"

#include <mutex>

namespace velvica::player::graph {

CDecoderFilter::CDecoderFilter(const CLSID& clsid)
    : CBaseFilter(clsid), input_(*this), output_(*this) {}

CDecoderFilter::~CDecoderFilter() {
    // The decoder of the derived filter is gone already; only the pins are stopped here.
    CBaseFilter::Stop();
}

CBasePin* CDecoderFilter::GetPin(int n) {
    if (n == 0)
        return &input_;
    if (n == 1)
        return &output_;
    return nullptr;
}

HRESULT CDecoderFilter::Stop() {
    // The pins first: the output's allocator is decommitted, which ends a Receive waiting
    // for a buffer, so the streaming lock comes free.
    const HRESULT hr = CBaseFilter::Stop();
    std::lock_guard hold(streamLock_);
    Reset();
    return hr;
}

HRESULT CDecoderFilter::CheckOutputType(const CMediaType& type) {
    CMediaType offered;
    if (GetOutputType(offered) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return type.majortype == offered.majortype && type.subtype == offered.subtype &&
                   type.formattype == offered.formattype
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace velvica::player::graph
