// 8-bit samples to PSG volume codes: the nearest level to the sample's level
// around the moving silence point, plus the shaped error of the codes before.
// Nothing is allocated; each sample costs one pass over the 15 thresholds
// between the levels.
#include "audio/psg_map.h"

#include <algorithm>
#include <cmath>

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

constexpr double kSilence = 0.5;                   // the level of 80h
constexpr double kRest = kLevels[kPsgRestCode];    // the lowest silence point
// The silence point lies this far above the sound's recent peak below silence
// (about 2 codes' steps at the bottom), so that the sound's troughs keep
// clear of level 0.
constexpr double kHeadroom = 0.03;
// The loudness follows a louder sample half the way at once and falls by
// 1/5000 a sample (to a third in 0.32 s).
constexpr double kLoudnessRise = 0.5;
constexpr double kLoudnessFall = 1.0 - 0.0002;
// The silence point moves at most half the full level in 40 ms (630 samples)
// up and in 400 ms (6300 samples) down.
constexpr double kPointUp = 0.5 / 630.0;
constexpr double kPointDown = 0.5 / 6300.0;
// The error's filter: (1 - z^-1) (1 - 2 r cos(w) z^-1 + r^2 z^-2), a zero at
// 0 Hz (the level follows the sound on average, as with plain feedback) and
// two at r = 0.6 around the angle w of 3000 Hz at 15750 Hz (2 pi 3000 /
// 15750), inside the unit circle so that the loop stays stable on the coarse
// steps. Multiplied out: 1 - k1 z^-1 - k2 z^-2 - k3 z^-3.
constexpr double kShape1 = 1.438409229239674;   // 1 + 2 r cos(w)
constexpr double kShape2 = -0.798409229239674;  // -(2 r cos(w) + r^2)
constexpr double kShape3 = 0.36;                // r^2
// An error larger than this (only where the wanted level lies outside 0..1)
// is cut, so that the loop does not wind up.
constexpr double kErrorLimit = 0.3;

// The code whose level is nearest to `level`; halfway goes to the lower one.
std::uint8_t nearestCode(double level) {
    std::uint8_t code = 0;
    for (int i = 0; i + 1 < kPsgCodes; ++i) code += level > kThresholds.between[i] ? 1 : 0;
    return code;
}

void moveSilencePoint(PsgMapper& m, double target) {
    if (target > m.silencePoint) m.silencePoint = std::min(target, m.silencePoint + kPointUp);
    else m.silencePoint = std::max(target, m.silencePoint - kPointDown);
}

// The code for `level` with the errors before fed back.
std::uint8_t shapedCode(PsgMapper& m, double level) {
    const double wanted = level - kShape1 * m.error[0] - kShape2 * m.error[1] - kShape3 * m.error[2];
    const std::uint8_t code = nearestCode(wanted);
    m.error[2] = m.error[1];
    m.error[1] = m.error[0];
    m.error[0] = std::clamp(kLevels[code] - wanted, -kErrorLimit, kErrorLimit);
    return code;
}

}  // namespace

double psgLevel(std::uint8_t code) { return kLevels[code & 0x0F]; }

std::uint8_t psgCode(PsgMapper& m, std::uint8_t sample) {
    const double sound = psgSampleLevel(sample) - kSilence;
    const double distance = std::fabs(sound);
    m.loudness = distance > m.loudness ? m.loudness + (distance - m.loudness) * kLoudnessRise : m.loudness * kLoudnessFall;
    moveSilencePoint(m, std::clamp(m.loudness + kHeadroom, kRest, kSilence));
    return shapedCode(m, m.silencePoint + sound);
}

std::uint8_t psgRest(PsgMapper& m) {
    m.loudness = 0.0;
    moveSilencePoint(m, kRest);
    return shapedCode(m, m.silencePoint);
}

std::uint8_t psgNearestCode(std::uint8_t sample) { return nearestCode(psgSampleLevel(sample)); }

void psgMapSamples(std::uint8_t* samples, std::size_t count) {
    PsgMapper mapper;
    for (std::size_t i = 0; i < count; ++i) samples[i] = psgCode(mapper, samples[i]);
}

}  // namespace kelvorpw
