// The downscale's 2x2 box average, inside the frame source: inline, for the
// separate downscale and for the one-pass downscale and dither.
#pragma once

#include <cstdint>

namespace kelvorpw {

// The grey of downscaled pixel x: the 2x2 average of the blue bytes of input
// pixels 2x and 2x + 1 in the two rows (3 bytes a pixel), cut toward zero.
inline unsigned boxAverage(const std::uint8_t* top, const std::uint8_t* bottom, int x) {
    const unsigned sum = unsigned{top[6 * x]} + top[6 * x + 3] + bottom[6 * x] + bottom[6 * x + 3];
    return sum >> 2;
}

}  // namespace kelvorpw
