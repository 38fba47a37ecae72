// The downscale's 2x2 box average, inside the frame source: inline, for the
// separate downscale and for the one-pass downscale and dither.
#pragma once

#include <cstdint>

namespace kelvorpw {

// The grey of downscaled pixel x: the 2x2 average of input pixels 2x and
// 2x + 1 in the two rows, cut toward zero; the rows' pixels are PixelBytes
// apart: 3 for the blue bytes of 24-bit pixels, 1 for rows of grey bytes.
template <int PixelBytes>
inline unsigned boxAverageOf(const std::uint8_t* top, const std::uint8_t* bottom, int x) {
    constexpr int k = PixelBytes;
    const unsigned sum = unsigned{top[2 * k * x]} + top[2 * k * x + k] + bottom[2 * k * x] + bottom[2 * k * x + k];
    return sum >> 2;
}

// Of the blue bytes of 24-bit pixels.
inline unsigned boxAverage(const std::uint8_t* top, const std::uint8_t* bottom, int x) {
    return boxAverageOf<3>(top, bottom, x);
}

}  // namespace kelvorpw
