// The blue-noise threshold map of the frame source's blue-noise dither, made
// by the void-and-cluster method: a 64x64 tile (wrapping at its edges) that
// ranks every cell 0 to 4095 so that the cells below any rank are spread as
// evenly as possible, without clumps and without a regular grid. The map in
// src/frames/blue_noise_map.cpp is this function's result, written there by
// `cmake --build build --target blue-noise-map`; a test checks that they
// agree.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelvorpw {

constexpr int kBlueNoiseSide = 64;
constexpr int kBlueNoiseCells = kBlueNoiseSide * kBlueNoiseSide;

std::array<std::uint16_t, kBlueNoiseCells> makeBlueNoiseRanks();

// The C++ source of src/frames/blue_noise_map.cpp for these ranks.
std::string blueNoiseMapSource(const std::array<std::uint16_t, kBlueNoiseCells>& ranks);

}  // namespace kelvorpw
