// The sound for the device the image is for: 8-bit samples for the PCM as
// they come, or PSG volume codes; and what the summary says about the device.
#include <cstdio>

#include "audio/audio.h"
#include "audio/psg_map.h"
#include "target/ports.h"
#include "video/machine_presets.h"
#include "video/sound_device.h"
#include "video/video_options.h"
#include "video/video_state.h"
#include "video/video_times.h"

namespace kelvorpw {

namespace {

constexpr std::uint8_t kPcmSilence = 0x80;
// Samples a stream of `slots` picture slots can take, with room to spare: a
// slot is 525.67 samples, and the last frame pair starts before the end slot.
constexpr std::int64_t kSamplesPerSlotAtMost = 526;
constexpr std::int64_t kSlotsPastTheEnd = 4;

}  // namespace

void soundForDevice(const VideoOptions& o, std::vector<std::uint8_t>& sound, std::int64_t pictures) {
    if (o.sound != SoundDevice::psg) return;
    PsgMapper mapper;
    for (std::uint8_t& b : sound) b = psgCode(mapper, b);
    if (pictures < 0) return;
    // After the sound, as a conversion sends it: silence gliding to its rest.
    const std::int64_t reach = (static_cast<std::int64_t>(endSlotFor(pictures)) + kSlotsPastTheEnd) * kSamplesPerSlotAtMost;
    while (static_cast<std::int64_t>(sound.size()) < reach) sound.push_back(psgRest(mapper));
}

std::uint8_t silenceForDevice(const VideoOptions& o) {
    if (o.sound == SoundDevice::psg) return kPsgSilenceCode;
    return o.opllMode ? opllMap()[kPcmSilence] : kPcmSilence;
}

void printSoundDevice(VideoState& v, const VideoOptions& o) {
    const unsigned port = o.pcmPort;
    if (o.sound == SoundDevice::psg) {
        std::fprintf(v.results, "sound: for the PSG (port A1h, every MSX), as 4-bit volume codes\n");
        return;
    }
    if (o.opllMode) {
        std::fprintf(v.results, "sound: mapped for the OPLL, to port %02Xh\n", port);
        std::fprintf(stderr, "kelvorpw-video: warning: the player does not set up the OPLL: the samples mapped for it "
                             "go to port %02Xh as they are\n", port);
        return;
    }
    if (o.pcmPort == target::kPortPcmData) {
        std::fprintf(v.results, "sound: for the PCM at A4h (turbo R)\n");
        return;
    }
    std::fprintf(v.results, "sound: to port %02Xh (--pcmport %u)\n", port, port);
    if (o.pcmPort == target::kPsgDataPort)
        std::fprintf(stderr, "kelvorpw-video: warning: port A1h is the PSG's, but these are 8-bit samples, not its "
                             "volume codes: make PSG images with --sound psg\n");
    else
        std::fprintf(stderr, "kelvorpw-video: warning: the player sets up only the PCM at A4h and the PSG: the samples "
                             "sent to port %02Xh play only where something else set up a device there\n", port);
}

}  // namespace kelvorpw
