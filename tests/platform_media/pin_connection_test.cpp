// Connecting an output pin to an input pin: which media type is agreed, which refusals end a
// connection, and how the allocator is agreed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/media/format_blocks.h"
#include "tests/platform_media/media_test_filters.h"

namespace velvica::testing {
namespace {

// Both pins unconnected, as after a refused connection.
void ExpectUnconnected(Chain& chain) {
    ComPtr<IPin> other;
    EXPECT_EQ(chain.source->Pin().ConnectedTo(other.Put()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(chain.sink->Pin().ConnectedTo(other.Put()), VFW_E_NOT_CONNECTED);
    // Filled in beforehand, so the comparison below shows that a failed ConnectionMediaType clears
    // what it was given.
    CMediaType type = VideoType(MEDIASUBTYPE_H264);
    EXPECT_EQ(chain.sink->Pin().ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(type, CMediaType{});
    // A refused connection must not leave the sink holding an allocator either.
    EXPECT_EQ(chain.sink->Pin().ConnectionAllocator(), nullptr);
}

// One row of the negotiation table. An empty `given` makes Connect receive a null type, which
// leaves the choice to the pins; `agreed` is not looked at when `result` is a failure.
struct NegotiationCase {
    const char* name;
    std::vector<CMediaType> sourceOffers;
    std::vector<GUID> sourceAccepts;
    std::vector<CMediaType> sinkOffers;
    std::vector<GUID> sinkAccepts;
    std::optional<CMediaType> given;
    HRESULT result;
    CMediaType agreed;  // when connected
};

// Builds a type without a format block. Fields left as GUID_NULL match anything, so such a type
// filters the pins' offers instead of being proposed itself.
CMediaType Partial(const GUID& major, const GUID& subtype, const GUID& format) {
    CMediaType type;
    type.majortype = major;
    type.subtype = subtype;
    type.formattype = format;
    return type;
}

TEST(PinConnectionTest, AgreesOnAMediaType) {
    const CMediaType h264 = VideoType(MEDIASUBTYPE_H264);
    const CMediaType mpeg2 = VideoType(MEDIASUBTYPE_MPEG2_VIDEO);
    const CMediaType argb = VideoType(MEDIASUBTYPE_ARGB32);
    // Differs from `mpeg2` in the format block's width alone, so comparing subtypes cannot tell
    // the two apart.
    const CMediaType wideMpeg2 = VideoType(MEDIASUBTYPE_MPEG2_VIDEO, 1920);
    const std::vector<GUID> both = {MEDIASUBTYPE_H264, MEDIASUBTYPE_MPEG2_VIDEO};
    // The source's offers are tried in order, then the sink's, and the first that both pins accept
    // wins. In the third row ARGB32 is in neither accept list, so MPEG2 is agreed although H264
    // follows. A complete given type is tried alone, and its refusal is VFW_E_TYPE_NOT_ACCEPTED; a
    // search that runs dry ends in VFW_E_NO_ACCEPTABLE_TYPES.
    const NegotiationCase cases[] = {
        {"the pin's own type comes first", {h264}, both, {mpeg2}, both, {}, S_OK, h264},
        {"then the receiver's types", {argb}, both, {argb, mpeg2}, both, {}, S_OK, mpeg2},
        {"the first own type both accept", {argb, mpeg2, h264}, both, {}, both, {}, S_OK, mpeg2},
        {"a partial type picks among them",
         {h264, mpeg2},
         both,
         {},
         both,
         Partial(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, GUID_NULL),
         S_OK,
         mpeg2},
        {"a partial format block must match",
         {mpeg2, wideMpeg2},
         both,
         {},
         both,
         [&] {
             // Without its subtype the type is partial but keeps the block of width 1920, so the
             // 720 wide offer is passed over and the second one is agreed.
             CMediaType type = wideMpeg2;
             type.subtype = GUID_NULL;
             return type;
         }(),
         S_OK,
         wideMpeg2},
        {"a complete type is tried alone", {h264}, both, {}, both, mpeg2, S_OK, mpeg2},
        {"a complete type the receiver refuses",
         {h264},
         both,
         {},
         {MEDIASUBTYPE_H264},
         mpeg2,
         VFW_E_TYPE_NOT_ACCEPTED,
         {}},
        {"a complete type the pin refuses",
         {h264},
         {MEDIASUBTYPE_H264},
         {},
         both,
         mpeg2,
         VFW_E_TYPE_NOT_ACCEPTED,
         {}},
        {"nothing in common",
         {h264},
         both,
         {mpeg2},
         {MEDIASUBTYPE_ARGB32},
         {},
         VFW_E_NO_ACCEPTABLE_TYPES,
         {}},
        {"a partial type nobody offers",
         {h264},
         both,
         {mpeg2},
         both,
         Partial(MEDIATYPE_Audio, GUID_NULL, GUID_NULL),
         VFW_E_NO_ACCEPTABLE_TYPES,
         {}},
        {"no types at all", {}, both, {}, both, {}, VFW_E_NO_ACCEPTABLE_TYPES, {}},
    };
    for (const NegotiationCase& c : cases) {
        SCOPED_TRACE(c.name);
        SourceScript source;
        source.offered = c.sourceOffers;
        source.accepted = c.sourceAccepts;
        SinkScript sink;
        sink.offered = c.sinkOffers;
        sink.accepted = c.sinkAccepts;
        // New filters for each row, so a connection from one case cannot influence the next.
        Chain chain(source, sink);
        // The pointer refers into the `cases` table, which outlives the call.
        EXPECT_EQ(chain.Connect(c.given ? &*c.given : nullptr), c.result);
        if (FAILED(c.result)) {
            ExpectUnconnected(chain);
            continue;
        }
        CMediaType onSource;
        CMediaType onSink;
        EXPECT_EQ(chain.source->Pin().ConnectionMediaType(&onSource), S_OK);
        EXPECT_EQ(chain.sink->Pin().ConnectionMediaType(&onSink), S_OK);
        // Compares whole types, format block included, so agreeing on the wrong width would fail
        // here. Both pins must have stored the same type.
        EXPECT_EQ(onSource, c.agreed);
        EXPECT_EQ(onSink, c.agreed);
        ComPtr<IPin> other;
        ASSERT_EQ(chain.sink->Pin().ConnectedTo(other.Put()), S_OK);
        // Compared as IPin pointers, since that is the interface ConnectedTo hands out.
        EXPECT_EQ(other.Get(), static_cast<IPin*>(&chain.source->Pin()));
    }
}

TEST(PinConnectionTest, SingleTypeSourceOffersAndAcceptsExactlyItsType) {
    SourceScript source;
    // One offer and no accept list: CNumberStream then leaves listing and checking to
    // CSourceStream, and it is that behaviour which is tested here.
    source.offered = {VideoType(MEDIASUBTYPE_H264)};
    Chain chain(source, {});
    CNumberStream& pin = chain.source->Pin();
    CMediaType type;
    EXPECT_EQ(pin.EnumMediaType(0, &type), S_OK);
    EXPECT_EQ(type, VideoType(MEDIASUBTYPE_H264));
    // A success code, so FAILED() does not detect the end of the list; callers have to compare
    // with S_OK.
    EXPECT_EQ(pin.EnumMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin.EnumMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(pin.EnumMediaType(0, nullptr), E_POINTER);
    // `type` still holds what position 0 gave: the calls for positions 1 and -1 must not have
    // changed it.
    EXPECT_EQ(pin.QueryAccept(&type), S_OK);
    const CMediaType wider = VideoType(MEDIASUBTYPE_H264, 1920);
    EXPECT_EQ(pin.QueryAccept(&wider), S_FALSE);
    EXPECT_EQ(pin.QueryAccept(nullptr), E_POINTER);

    // A pin without a type of its own offers none and accepts none.
    Chain bare({}, {});
    EXPECT_EQ(bare.source->Pin().EnumMediaType(0, &type), E_UNEXPECTED);
    EXPECT_EQ(bare.source->Pin().QueryAccept(&type), S_FALSE);
    // The E_UNEXPECTED from the source's list does not reach the caller. The sink offers nothing
    // either, so the search ends without a type.
    EXPECT_EQ(bare.Connect(), VFW_E_NO_ACCEPTABLE_TYPES);
}

TEST(PinConnectionTest, RefusesWhenConnectedOrNotStopped) {
    SourceScript source;
    source.offered = {VideoType(MEDIASUBTYPE_H264)};
    Chain chain(source, {});
    ASSERT_EQ(chain.Connect(), S_OK);
    EXPECT_EQ(chain.Connect(), VFW_E_ALREADY_CONNECTED);
    const CMediaType type = VideoType(MEDIASUBTYPE_H264);
    // The sink refuses by itself, even when the offer comes from the pin it is already connected
    // to.
    EXPECT_EQ(chain.sink->Pin().ReceiveConnection(&chain.source->Pin(), &type),
              VFW_E_ALREADY_CONNECTED);

    ASSERT_EQ(chain.Pause(), S_OK);
    // Neither side may leave while its filter is paused, and both stay connected after the
    // refusal.
    EXPECT_EQ(chain.source->Pin().Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(chain.sink->Pin().Disconnect(), VFW_E_NOT_STOPPED);
    chain.Stop();
    EXPECT_EQ(chain.source->Pin().Disconnect(), S_OK);
    // Each pin drops its own side: the source's disconnect above left the sink connected, so this
    // is still S_OK. The repeat finds nothing to undo and answers S_FALSE.
    EXPECT_EQ(chain.sink->Pin().Disconnect(), S_OK);
    EXPECT_EQ(chain.sink->Pin().Disconnect(), S_FALSE);

    // A paused source cannot connect; a paused sink refuses what it is offered.
    ASSERT_EQ(chain.source->Pause(), S_OK);
    EXPECT_EQ(chain.Connect(), VFW_E_NOT_STOPPED);
    chain.source->Stop();
    ASSERT_EQ(chain.sink->Pause(), S_OK);
    // With a given type the sink's own error reaches the caller, unlike a refused type, which is
    // reported as VFW_E_TYPE_NOT_ACCEPTED.
    EXPECT_EQ(chain.Connect(&type), VFW_E_NOT_STOPPED);
    chain.sink->Stop();
    ExpectUnconnected(chain);
}

TEST(PinConnectionTest, DirectionsAndTransportsMustFit) {
    SourceScript script;
    script.offered = {VideoType(MEDIASUBTYPE_H264)};
    Chain chain(script, {});
    const CMediaType type = VideoType(MEDIASUBTYPE_H264);

    // Output to output.
    Chain second(script, {});
    // The type would suit both sources, so the direction is the sole reason for the refusal.
    EXPECT_EQ(chain.source->Pin().Connect(&second.source->Pin(), &type), VFW_E_INVALID_DIRECTION);
    // Input pins neither start connections nor do output pins accept them.
    EXPECT_EQ(chain.sink->Pin().Connect(&chain.source->Pin(), &type), E_UNEXPECTED);
    EXPECT_EQ(chain.source->Pin().ReceiveConnection(&second.source->Pin(), &type), E_UNEXPECTED);
    // Input to input, offered to the input pin.
    EXPECT_EQ(chain.sink->Pin().ReceiveConnection(&second.sink->Pin(), &type),
              VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(chain.source->Pin().Connect(nullptr, &type), E_POINTER);
    // None of the attempts may leave half a connection behind in either chain.
    ExpectUnconnected(chain);
    ExpectUnconnected(second);
}

// An input pin without IMemInputPin: nothing to push samples into.
class CPlainInputPin final : public CBasePin {
public:
    explicit CPlainInputPin(CFilterCore& filter) : CBasePin("Plain", PINDIR_INPUT, filter) {}
    HRESULT Connect(IPin*, const CMediaType*) override { return E_UNEXPECTED; }
    // Would accept whatever is offered and counts the attempts, so a count of 0 proves that the
    // source gave up before it asked.
    HRESULT ReceiveConnection(IPin* connector, const CMediaType*) override {
        ++offers;
        SetConnectedPin(connector);
        return S_OK;
    }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    int offers = 0;

protected:
    // Accepts any type, which rules out the media type as the cause of a refusal.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

class CPlainSink final : public CBaseFilter<> {
public:
    // The base class is constructed before `pin_`, so the filter can already be handed to its pin
    // here.
    CPlainSink() : CBaseFilter(GUID{7, 7, 7, {}}), pin_(*this) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    CPlainInputPin& Pin() { return pin_; }

private:
    // Private, so the filter cannot live on the stack or be deleted directly; it goes when its
    // last reference is released.
    ~CPlainSink() override = default;
    CPlainInputPin pin_;
};

TEST(PinConnectionTest, AReceiverWithoutTheSamplePathIsRefused) {
    SourceScript script;
    script.offered = {VideoType(MEDIASUBTYPE_H264)};
    Chain chain(script, {});
    ComPtr<CPlainSink> plain(new CPlainSink);
    const CMediaType type = VideoType(MEDIASUBTYPE_H264);
    // Tried with a given type and with null: the missing sample path is found before types matter,
    // so both give the same error and `offers` stays 0.
    EXPECT_EQ(chain.source->Pin().Connect(&plain->Pin(), &type), VFW_E_NO_TRANSPORT);
    EXPECT_EQ(chain.source->Pin().Connect(&plain->Pin(), nullptr), VFW_E_NO_TRANSPORT);
    EXPECT_EQ(plain->Pin().offers, 0);
    EXPECT_FALSE(chain.source->Pin().IsConnected());
}

TEST(PinConnectionTest, BufferSizeIsDecidedFromTheReceiversRequirements) {
    struct Case {
        const char* name;
        std::optional<ALLOCATOR_PROPERTIES> requirements;
        bool sinkHasAllocator;
        ALLOCATOR_PROPERTIES request;  // what DecideBufferSize is asked for
        ALLOCATOR_PROPERTIES granted;
    };
    // `request` is what the sink's requirements turn into, and `granted` is what the source and
    // the allocator make of it. Without requirements, {0, 0, 1, 0} gets the script's defaults of 2
    // buffers and 64 bytes. The second row asks for 100 bytes, which alignment 16 rounds up to
    // 112. In the last two, 10 and 32 bytes are raised to the script's minimum of 64.
    const Case cases[] = {
        {"no requirements", {}, true, {0, 0, 1, 0}, {2, 64, 1, 0}},
        {"the receiver's count, size and alignment",
         ALLOCATOR_PROPERTIES{3, 100, 16, 0},
         true,
         {3, 100, 16, 0},
         {3, 112, 16, 0}},
        {"a zero alignment counts as 1",
         ALLOCATOR_PROPERTIES{5, 10, 0, 4},
         true,
         {5, 10, 1, 4},
         {5, 64, 1, 4}},
        {"an allocator of the pin's own",
         ALLOCATOR_PROPERTIES{4, 32, 8, 0},
         false,
         {4, 32, 8, 0},
         {4, 64, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceScript source;
        source.offered = {VideoType(MEDIASUBTYPE_H264)};
        SinkScript sink;
        sink.requirements = c.requirements;
        // Without an allocator from the sink, the source pin has to supply one, and the same
        // requirements must still reach DecideBufferSize.
        sink.noAllocator = !c.sinkHasAllocator;
        Chain chain(source, sink);
        ASSERT_EQ(chain.Connect(), S_OK);
        // Fatal on purpose: the next line dereferences the optional.
        ASSERT_TRUE(chain.source->Pin().request.has_value());
        const ALLOCATOR_PROPERTIES& asked = *chain.source->Pin().request;
        EXPECT_EQ(asked.cBuffers, c.request.cBuffers);
        EXPECT_EQ(asked.cbBuffer, c.request.cbBuffer);
        EXPECT_EQ(asked.cbAlign, c.request.cbAlign);
        EXPECT_EQ(asked.cbPrefix, c.request.cbPrefix);

        IMemAllocator* allocator = chain.sink->Pin().ConnectionAllocator();
        ASSERT_NE(allocator, nullptr);
        ComPtr<IMemAllocator> own;
        // Asking the sink again tells whose allocator is in use: its own must be the very object
        // agreed on, while VFW_E_NO_ALLOCATOR means the one in use came from the source.
        const HRESULT hasOwn = chain.sink->Pin().GetAllocator(own.Put());
        if (c.sinkHasAllocator)
            EXPECT_EQ(own.Get(), allocator);
        else
            EXPECT_EQ(hasOwn, VFW_E_NO_ALLOCATOR);
        ALLOCATOR_PROPERTIES properties;
        ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
        EXPECT_EQ(properties.cBuffers, c.granted.cBuffers);
        EXPECT_EQ(properties.cbBuffer, c.granted.cbBuffer);
        EXPECT_EQ(properties.cbAlign, c.granted.cbAlign);
        EXPECT_EQ(properties.cbPrefix, c.granted.cbPrefix);
    }
}

TEST(PinConnectionTest, ARefusedBufferSizeUndoesTheConnectionOnBothSides) {
    SourceScript source;
    source.offered = {VideoType(MEDIASUBTYPE_H264)};
    // Makes DecideBufferSize fail after the media type has suited both pins, so there is a
    // connection to take back.
    source.refuseBuffers = true;
    Chain chain(source, {});
    const CMediaType type = VideoType(MEDIASUBTYPE_H264);
    // The E_FAIL from DecideBufferSize is not passed on: the type counts as refused.
    EXPECT_EQ(chain.Connect(&type), VFW_E_TYPE_NOT_ACCEPTED);
    ExpectUnconnected(chain);
    // The same pins are used again, which works only if the first failure left them unconnected.
    // Without a given type the failed offer is skipped, and the search ends with no type left.
    EXPECT_EQ(chain.Connect(), VFW_E_NO_ACCEPTABLE_TYPES);
    ExpectUnconnected(chain);
}

}  // namespace
}  // namespace velvica::testing
