// The emission allocates nothing: a whole pair's encoding and its delay
// fill, with its samples from a sample buffer or from a sample source, while
// every operator new of this test binary is counted.
#include <cstdlib>
#include <cstring>
#include <new>

#include "frames/frames.h"
#include "stream_fixture.h"

namespace {

long allocations = 0;
bool counting = false;

void* allocate(std::size_t n) {
    if (counting) ++allocations;
    return std::malloc(n != 0 ? n : 1);
}

}  // namespace

// The replacements pair malloc with free themselves, which GCC's check of
// new against free cannot tell from a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kelvorpw::test {
namespace {

class Allocation : public StreamFixture {};

// Sample k of the source is k x 3; it is asked for a block at a time.
bool rampFill(void*, Samples first, std::uint8_t* out, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((first.count() + i) * 3);
    return true;
}

TEST_F(Allocation, APairAndItsFillAllocateNothing) {
    // Every byte changes, so that the pair takes several sample blocks.
    std::vector<std::uint8_t> before(kPackedFrameBytes, 0), after(kPackedFrameBytes);
    for (std::size_t i = 0; i < after.size(); ++i) after[i] = static_cast<std::uint8_t>(1 + (i * 7) % 250);
    for (bool source : {false, true}) {
        SCOPED_TRACE(source ? "a sample source" : "a sample buffer");
        fresh();
        if (source) {
            ASSERT_FALSE(useSampleSource(audio_, SampleSource{rampFill, nullptr}).failed());
        }
        allocations = 0;
        counting = true;
        encodeFramePair(stream, before.data(), after.data());
        fillToBudget(stream, stream.clock.frameSamples.count() + 3000);
        counting = false;
        EXPECT_GT(stream.clock.samplesOut.count(), 2 * kSampleBlock);  // three blocks
        EXPECT_EQ(allocations, 0);
    }
}

}  // namespace
}  // namespace kelvorpw::test
