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

}  // namespace kelvorpw
