// The rates of kelvorpw-video's pictures and sound, and the sound's delay.
#pragma once

#include "stream/time_base.h"
#include "target/machine_clock.h"

namespace kelvorpw {

constexpr int kVideoPictureRate = 30;        // pictures per second into the frame source
constexpr int kVideoSampleRate = static_cast<int>(target::kSampleHz);  // sound samples per second
constexpr int kSamplesPerPicture = kVideoSampleRate / kVideoPictureRate;  // exactly 525
static_assert(kSamplesPerPicture * kVideoPictureRate == kVideoSampleRate && kSamplesPerPicture == 525);
// The sound is delayed by the time from a frame pair's start to the showing
// of its first picture: the pair is drawn during its two slots and shown by
// the page flip at their end (and its second picture one slot after that by
// the palette rewrite, again two slots after its own time).
// Two slots of 525.67 samples, cut toward zero.
constexpr int kSyncDelaySamples = static_cast<int>(kPairSamples);
static_assert(kSyncDelaySamples == 1051);

// The sample rates that sound is read at. Real sound files lie between 8000
// Hz (telephone) and 768000 Hz (the highest rate that audio interfaces offer); the
// margin below keeps the few older formats at 4000 to 6000 Hz. Outside, a
// rate is a damaged header, and a costly one: libswresample builds its
// filter from the ratio of the rates, so 369106752 Hz took 17 s and 620 MB
// to set up for 0.2 s of sound, and below 1000 Hz each sample would become
// more than 16 of the 15750 Hz sound.
constexpr int kLowestSoundRate = 1000;
constexpr int kHighestSoundRate = 768000;

}  // namespace kelvorpw
