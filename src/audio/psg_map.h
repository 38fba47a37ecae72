// The sound as PSG volume codes. With tone and noise off, a PSG channel's
// volume register sets its output level directly, so one volume code per
// sample plays the sound: 4 bits, on a logarithmic scale of 3 dB a step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorpw {

constexpr int kPsgCodes = 16;               // volume codes 0 to 15
constexpr std::uint8_t kPsgSilenceCode = 13;  // level 0.5, where the 8-bit silence 80h lies

// The output level of a volume code, 0 to 1: 0 for code 0, 2^((code - 15) / 2)
// for codes 1 to 15 (as openMSX's AY-3-8910 emulation computes them).
double psgLevel(std::uint8_t code);

// An 8-bit sample's level on the same scale: sample / 256, so that silence
// (80h) is exactly the level of kPsgSilenceCode.
constexpr double psgSampleLevel(std::uint8_t sample) { return sample / 256.0; }

// Error feedback: each sample's error against the level its code gives is
// carried into the next sample, so that the played level follows the sound
// on average also where it moves by less than a step.
struct PsgMapper {
    double error = 0.0;
};
std::uint8_t psgCode(PsgMapper& mapper, std::uint8_t sample);

// The plain nearest-level code of a sample, without feedback (for comparison).
std::uint8_t psgNearestCode(std::uint8_t sample);

// Maps `count` samples in place to their codes, with a mapper of its own.
void psgMapSamples(std::uint8_t* samples, std::size_t count);

}  // namespace kelvorpw
