// The dither's pseudo-random generator, inside the frame source: the step
// constants and the walk of one line's draws in four interleaved lanes. Kept
// inline so that the dither loops compile into one body with it.
#pragma once

#include <cstdint>

#include "frames/frames.h"

namespace kelvorpw {

// rand(): state = state * 214013 + 2531011 (mod 2^32), the draw bits 30..16.
constexpr std::uint32_t kRandMultiplier = 214013u;
constexpr std::uint32_t kRandIncrement = 2531011u;

// Lane j gives the draws of pixels j, j + 4, j + 8, ... of a line and steps
// four draws at a time, so the four multiplications do not wait on each
// other. The values are those of four single steps.
constexpr std::uint32_t kMultiplier4 = kRandMultiplier * kRandMultiplier * kRandMultiplier * kRandMultiplier;
constexpr std::uint32_t kIncrement4 =
    kRandIncrement * (kRandMultiplier * kRandMultiplier * kRandMultiplier + kRandMultiplier * kRandMultiplier +
                      kRandMultiplier + 1u);

// The lanes' states at the first four draws after dither::srand(0).
constexpr DitherLanes kLanesAtSeed = [] {
    DitherLanes lanes{};
    std::uint32_t s = 0;
    for (std::uint32_t& lane : lanes.state) lane = s = s * kRandMultiplier + kRandIncrement;
    return lanes;
}();

// Every picture takes 49152 draws from the seed 0, so it leaves the same state.
constexpr std::uint32_t kStateAfterPicture = [] {
    std::uint32_t s = 0;
    for (int i = 0; i < kDitheredBytes; ++i) s = s * kRandMultiplier + kRandIncrement;
    return s;
}();

// The draw of a generator state.
inline std::uint32_t drawOf(std::uint32_t state) { return (state >> 16) & 32767u; }

// Calls pixel(x, state) for x = 0..255 with the generator state of that
// pixel's draw, and leaves the lanes at the next line's first draws.
template <class Pixel>
inline void forLine(DitherLanes& lanes, Pixel pixel) {
    std::uint32_t s0 = lanes.state[0], s1 = lanes.state[1], s2 = lanes.state[2], s3 = lanes.state[3];
    for (int x = 0; x < 256; x += 4) {
        pixel(x, s0);
        pixel(x + 1, s1);
        pixel(x + 2, s2);
        pixel(x + 3, s3);
        s0 = s0 * kMultiplier4 + kIncrement4;
        s1 = s1 * kMultiplier4 + kIncrement4;
        s2 = s2 * kMultiplier4 + kIncrement4;
        s3 = s3 * kMultiplier4 + kIncrement4;
    }
    lanes = {{s0, s1, s2, s3}};
}

}  // namespace kelvorpw
