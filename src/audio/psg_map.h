// The sound as PSG volume codes. With tone and noise off, a PSG channel's
// volume register sets its output level directly, so one volume code per
// sample plays the sound: 4 bits, on a logarithmic scale of 3 dB a step.
//
// The steps are fine near the bottom of the scale (0.008 of full level
// between codes 1 and 3) and coarse near the top (0.29 between 14 and 15), so
// where the sound's silence lies decides how finely it is played. The mapper
// moves its silence point with the sound's loudness: down to code 5 in a
// quiet passage, up to code 13 (level 0.5, the middle of the range) for sound
// that needs the whole range. It moves slowly enough not to click (at most
// half the full level in 40 ms up and in 400 ms down: below what the output's
// coupling passes as more than a soft thump), and the output's coupling takes
// away the level it rests on, so only the finer steps are heard. The error of
// each code is fed back through a third-order filter with zeros at 0 Hz and
// near 3 kHz, which moves the error above 4 kHz.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorpw {

constexpr int kPsgCodes = 16;                 // volume codes 0 to 15
constexpr std::uint8_t kPsgSilenceCode = 13;  // level 0.5, where the 8-bit silence 80h lies
constexpr std::uint8_t kPsgRestCode = 5;      // level 1/32: where a long silence comes to rest
// Calls of psgRest that bring any mapper to kPsgRestCode for good: the silence
// point falls from 0.5 to 1/32 in 5907 samples, the fed-back error has died
// away well within the rest.
constexpr std::size_t kPsgRestSamples = 8192;

// The output level of a volume code, 0 to 1: 0 for code 0, 2^((code - 15) / 2)
// for codes 1 to 15 (as openMSX's AY-3-8910 emulation computes them).
double psgLevel(std::uint8_t code);

// An 8-bit sample's level on the same scale: sample / 256, so that silence
// (80h) is exactly the level of kPsgSilenceCode.
constexpr double psgSampleLevel(std::uint8_t sample) { return sample / 256.0; }

// The mapper's state between samples. A new one starts with its silence point
// on kPsgSilenceCode, where the player leaves the channel before the stream.
struct PsgMapper {
    double loudness = 0.0;           // the sound's recent peak distance from its silence
    double silencePoint = 0.5;       // the level the sound's silence is played at now
    double error[3] = {0.0, 0.0, 0.0};  // the last three codes' errors, the latest first
};

// The code for the next sample of the sound.
std::uint8_t psgCode(PsgMapper& mapper, std::uint8_t sample);

// The code for the next sample after the sound has ended: silence whose point
// glides to rest, so that the sound's end does not click. After
// kPsgRestSamples calls it gives kPsgRestCode every time.
std::uint8_t psgRest(PsgMapper& mapper);

// The plain nearest-level code of a sample, without feedback (for comparison).
std::uint8_t psgNearestCode(std::uint8_t sample);

// Maps `count` samples in place to their codes, with a mapper of its own.
void psgMapSamples(std::uint8_t* samples, std::size_t count);

}  // namespace kelvorpw
