// Samples: times, flags, data length bounds and the media type a sample carries.

#include <gtest/gtest.h>

#include <limits>

#include "platform/com/com_ptr.h"
#include "platform/media/media_guids.h"
#include "platform/media/mem_allocator.h"

namespace velvica::testing {
namespace {

// Checks what one media sample reports after its times, flags, data length and media type are set,
// and which interfaces it answers for. The fixture builds a fresh allocator per test in the order
// the allocator needs: set the properties, commit, then take the buffer that becomes `sample`. The
// tests call setters on that sample and compare the getters' results and output values, refused
// and null input included. On the way out the sample goes back before the allocator is
// decommitted.
class MediaSampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CMemAllocator::Create(allocator), S_OK);
        // One buffer of 100 bytes, alignment 1 and no prefix: nothing is rounded up, so the
        // sample's size is exactly the 100 that the length cases count on.
        ALLOCATOR_PROPERTIES request{1, 100, 1, 0};
        ALLOCATOR_PROPERTIES actual;
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
    }
    void TearDown() override {
        // Assigning null drops the reference, so no buffer is outstanding when Decommit runs.
        sample = nullptr;
        allocator->Decommit();
    }

    ComPtr<IMemAllocator> allocator;
    ComPtr<IMediaSample> sample;
};

TEST_F(MediaSampleTest, TimesAsSetReadBack) {
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    const REFERENCE_TIME from = 400'000;
    const REFERENCE_TIME to = 800'000;
    EXPECT_EQ(sample->SetTime(&from, &to), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, from);
    EXPECT_EQ(stop, to);

    // A start time only: the stop time reads as start + 1.
    EXPECT_EQ(sample->SetTime(&to, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, to);
    EXPECT_EQ(stop, to + 1);

    // A null start clears the times even though a stop is passed; the start of 800'000 set before
    // is gone too.
    EXPECT_EQ(sample->SetTime(nullptr, &to), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    // No time is set at this point, so E_POINTER shows that the pointers are tested before the
    // time state.
    EXPECT_EQ(sample->GetTime(nullptr, &stop), E_POINTER);
}

TEST_F(MediaSampleTest, FlagsAnswerOkWhenSetAndFalseWhenNot) {
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    sample->SetSyncPoint(true);
    sample->SetPreroll(true);
    sample->SetDiscontinuity(true);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->IsPreroll(), S_OK);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    sample->SetSyncPoint(false);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
}

TEST_F(MediaSampleTest, DataLengthStaysWithinTheBuffer) {
    EXPECT_EQ(sample->GetSize(), 100);
    EXPECT_EQ(sample->GetActualDataLength(), 100);
    struct Case {
        std::int32_t length;
        HRESULT result;
        std::int32_t after;
    };
    // The cases share one sample and run in order, so `after` depends on the row before. The
    // second row sets 100; the three refused lengths (101, -1 and the largest int32) must leave
    // that 100 in place, and 37 then replaces it.
    const Case cases[] = {
        {0, S_OK, 0},
        {100, S_OK, 100},
        {101, VFW_E_BUFFER_OVERFLOW, 100},
        {-1, E_INVALIDARG, 100},
        {std::numeric_limits<std::int32_t>::max(), VFW_E_BUFFER_OVERFLOW, 100},
        {37, S_OK, 37},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sample->SetActualDataLength(c.length), c.result) << c.length;
        EXPECT_EQ(sample->GetActualDataLength(), c.after) << c.length;
    }
}

TEST_F(MediaSampleTest, CarriesACopyOfAChangedMediaType) {
    CMediaType read;
    // Filled in beforehand so that the reset shows: with no type on the sample, GetMediaType
    // answers S_FALSE and leaves `read` equal to an empty type.
    read.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(sample->GetMediaType(&read), S_FALSE);
    EXPECT_EQ(read, CMediaType{});

    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_H264;
    type.SetFormat(FORMAT_VideoInfo2, nullptr, 112);
    EXPECT_EQ(sample->SetMediaType(&type), S_OK);
    type.subtype = MEDIASUBTYPE_AVC1;  // the sample kept its own copy
    ASSERT_EQ(sample->GetMediaType(&read), S_OK);
    EXPECT_EQ(read.subtype, MEDIASUBTYPE_H264);
    EXPECT_EQ(read.FormatSize(), 112u);

    // Null takes the type off the sample again, so the next read is back to S_FALSE.
    EXPECT_EQ(sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaType(&read), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);
}

TEST_F(MediaSampleTest, AnswersForItsInterfacesOnly) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(sample->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    ComPtr<IMediaSample> again;
    EXPECT_EQ(sample.As(&again), S_OK);
    EXPECT_EQ(again.Get(), sample.Get());
    ComPtr<IMemAllocator> notASample;
    // A refused query must also leave the pointer empty, or the ComPtr would release something it
    // does not own.
    EXPECT_EQ(sample.As(&notASample), E_NOINTERFACE);
    EXPECT_FALSE(notASample);
}

}  // namespace
}  // namespace velvica::testing
