// The blue-noise dither's threshold map (blue_noise_map.cpp, made by
// tools/blue_noise_map): a 64x64 tile of the ranks 0 to 4095, row by row,
// laid over the picture from its top left corner and repeated.
#pragma once

#include <cstdint>

namespace kelvorpw {

extern const std::uint16_t kBlueNoiseRanks[4096];

// The rank of pixel (x, y).
inline std::uint16_t blueNoiseRank(int x, int y) { return kBlueNoiseRanks[(y & 63) * 64 + (x & 63)]; }

}  // namespace kelvorpw
