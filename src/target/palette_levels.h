// The four grey levels a picture is dithered to, as 3-bit palette
// intensities, and how the palette takes a grey: two bytes, 0RRR0BBB, then
// 00000GGG, with red, green and blue all at the level.
#pragma once

#include <cstdint>

namespace kelvorpw::target {

constexpr std::uint8_t kGreyLevels[4] = {0, 3, 5, 7};

constexpr std::uint8_t paletteRedBlue(std::uint8_t intensity) {
    return static_cast<std::uint8_t>((intensity << 4) | intensity);
}
constexpr std::uint8_t paletteGreen(std::uint8_t intensity) { return intensity; }

}  // namespace kelvorpw::target
