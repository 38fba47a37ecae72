// The working buffers reach the subsystems that use them; a failed allocation
// names the buffer.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/driver.h"
#include "frames/frames.h"
#include "stream/stream.h"

namespace kelvorpw {
namespace {

TEST(WorkingBuffers, EveryBufferIsHandedToItsSubsystem) {
    ASSERT_EQ(allocateWorkingBuffers(), 0);
    ASSERT_NE(frames().rgbFrame, nullptr);
    ASSERT_NE(frames().ditherA, nullptr);
    ASSERT_NE(frames().ditherB, nullptr);
    ASSERT_NE(stream().ring.ring, nullptr);
    // the whole size of each is writable
    frames().rgbFrame[kRgbFrameBytes - 1] = 1;
    frames().ditherA[kDitheredBytes - 1] = 1;
    frames().ditherB[kDitheredBytes - 1] = 1;
    stream().ring.ring[kRingBytes - 1] = 1;
}

TEST(WorkingBuffers, FailedAllocationNamesTheBuffer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stops on an impossible size instead of failing it";
#else
    const std::size_t impossible = SIZE_MAX / 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(allocateBuffer("ring", impossible), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "作業メモリを確保できません: ring (" + std::to_string(impossible) + " バイト)\n");
#endif
}

}  // namespace
}  // namespace kelvorpw
