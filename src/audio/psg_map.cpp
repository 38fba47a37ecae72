// 8-bit samples to PSG volume codes: the nearest level to the sample's level
// plus the error carried from the samples before. Nothing is allocated; each
// sample costs one pass over the 15 thresholds between the levels.
#include "audio/psg_map.h"

namespace kelvorpw {

namespace {

// 2^((code - 15) / 2): every other one a power of two, the rest those times
// the square root of one half.
constexpr double kLevels[kPsgCodes] = {
    0.0,
    0.0078125,
    0.011048543456039805,
    0.015625,
    0.022097086912079610,
    0.03125,
    0.044194173824159220,
    0.0625,
    0.088388347648318441,
    0.125,
    0.17677669529663688,
    0.25,
    0.35355339059327376,
    0.5,
    0.70710678118654752,
    1.0,
};

struct Thresholds {
    double between[kPsgCodes - 1];  // halfway from code i to code i + 1
};

constexpr Thresholds makeThresholds() {
    Thresholds t{};
    for (int i = 0; i + 1 < kPsgCodes; ++i) t.between[i] = (kLevels[i] + kLevels[i + 1]) / 2.0;
    return t;
}

constexpr Thresholds kThresholds = makeThresholds();

// The code whose level is nearest to `level`; halfway goes to the lower one.
std::uint8_t nearestCode(double level) {
    std::uint8_t code = 0;
    for (int i = 0; i + 1 < kPsgCodes; ++i) code += level > kThresholds.between[i] ? 1 : 0;
    return code;
}

}  // namespace

double psgLevel(std::uint8_t code) { return kLevels[code & 0x0F]; }

std::uint8_t psgCode(PsgMapper& mapper, std::uint8_t sample) {
    const double wanted = psgSampleLevel(sample) + mapper.error;
    const std::uint8_t code = nearestCode(wanted);
    mapper.error = wanted - kLevels[code];
    return code;
}

std::uint8_t psgNearestCode(std::uint8_t sample) { return nearestCode(psgSampleLevel(sample)); }

void psgMapSamples(std::uint8_t* samples, std::size_t count) {
    PsgMapper mapper;
    for (std::size_t i = 0; i < count; ++i) samples[i] = psgCode(mapper, samples[i]);
}

}  // namespace kelvorpw
