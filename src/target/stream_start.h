// The machine as the player leaves it for the stream's first byte, and the
// display page register the stream flips.
#pragma once

#include <cstdint>

#include "target/ports.h"

namespace kelvorpw::target {

constexpr std::uint8_t kInitialC = kPortVramData;  // C = 98h

// R#2 picks the page shown: 1Fh page 0, 3Fh page 1 (bit 5). The player starts
// with page 0 shown; the stream flips the bit at the end of every frame pair.
constexpr std::uint8_t kR2ShowPage0 = 0x1F;
constexpr std::uint8_t kR2PageBit = 0x20;
static_assert((kR2ShowPage0 ^ kR2PageBit) == 0x3F);
constexpr std::uint32_t kPage1Base = 32768;  // page 0 at VRAM 0

// Both pages hold zeros in their first 24576 bytes; R#17 points at R#2 for
// every port 9Bh write; the palette pointer R#16 is at entry 0; R#14 changes
// only through the stream and the address auto-increment.

}  // namespace kelvorpw::target
