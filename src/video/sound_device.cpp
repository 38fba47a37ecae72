// The sound for the device the image is for: 8-bit samples for the PCM as
// they come, or PSG volume codes; and what the summary says about the device.
#include <cstdio>

#include "audio/audio.h"
#include "audio/psg_map.h"
#include "target/ports.h"
#include "video/machine_presets.h"
#include "video/sound_device.h"
#include "video/video_options.h"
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

std::string soundDeviceLine(const VideoOptions& o) {
    const unsigned port = o.pcmPort;
    char line[128];
    if (o.sound == SoundDevice::psg) return "sound: for the PSG (port A1h, every MSX), as 4-bit volume codes\n";
    if (o.opllMode) {
        std::snprintf(line, sizeof line, "sound: mapped for the OPLL, to port %02Xh\n", port);
        return line;
    }
    if (o.pcmPort == target::kPortPcmData) return "sound: for the PCM at A4h (turbo R)\n";
    std::snprintf(line, sizeof line, "sound: to port %02Xh (--pcmport %u)\n", port, port);
    return line;
}

std::string soundDeviceWarning(const VideoOptions& o) {
    const unsigned port = o.pcmPort;
    char line[256];
    if (o.sound == SoundDevice::psg || (!o.opllMode && o.pcmPort == target::kPortPcmData)) return "";
    if (o.opllMode) {
        std::snprintf(line, sizeof line,
                      "kelvorpw-video: warning: the player does not set up the OPLL: the samples mapped for it go to "
                      "port %02Xh as they are\n", port);
    } else if (o.pcmPort == target::kPsgDataPort) {
        return "kelvorpw-video: warning: port A1h is the PSG's, but these are 8-bit samples, not its volume codes: "
               "make PSG images with --sound psg\n";
    } else {
        std::snprintf(line, sizeof line,
                      "kelvorpw-video: warning: the player sets up only the PCM at A4h and the PSG: the samples sent "
                      "to port %02Xh play only where something else set up a device there\n", port);
    }
    return line;
}

}  // namespace kelvorpw
