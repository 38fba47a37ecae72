// The working buffers: each allocated whole and held by the state it belongs
// to; a failed allocation names the buffer, and prints nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "frames/frames.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace kelvorpw {
namespace {

TEST(WorkingBuffers, EveryBufferIsHeldByItsSubsystemsState) {
    FrameSourceState frames;
    ASSERT_FALSE(allocateFrameBuffers(frames).failed());
    ASSERT_NE(frames.rgbFrame, nullptr);
    ASSERT_NE(frames.ditherA, nullptr);
    ASSERT_NE(frames.ditherB, nullptr);
    OutputRing ring;
    ASSERT_FALSE(allocateRing(ring).failed());
    ASSERT_NE(ring.ring, nullptr);
    // the whole size of each is writable (the sanitizer build checks)
    frames.rgbFrame[kRgbFrameBytes - 1] = 1;
    frames.ditherA[kDitheredBytes - 1] = 1;
    frames.ditherB[kDitheredBytes - 1] = 1;
    ring.ring[kRingBytes - 1] = 1;
}

TEST(WorkingBuffers, FailedAllocationNamesTheBuffer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stops on an impossible size instead of failing it";
#else
    const std::size_t impossible = SIZE_MAX / 2;
    BufferFailure failure;
    testing::internal::CaptureStdout();
    EXPECT_EQ(allocateBuffer("ring", impossible, failure), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(failure.name, "ring");
    EXPECT_EQ(failure.bytes, static_cast<long long>(impossible));
#endif
}

}  // namespace
}  // namespace kelvorpw
