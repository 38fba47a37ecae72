// The machines an image is made for (--machine), and the summary's line on them.
#pragma once

#include <string>

namespace kelvorpw {

struct VideoOptions;

// The sound device the image's samples are for: the PCM (8-bit samples to
// --pcmport, A4h by default) or the PSG (volume codes to A1h).
enum class SoundDevice { pcm, psg };

// The machines an image is made for (--machine): each sets the sound device
// and the VDP wait together. Which machines have which VDP wait is in
// docs/kelvorpw-video.md (openMSX's machine configurations, measured).
enum class Machine { msx2, fsA1wsx, turboR };
struct MachinePreset {
    Machine machine;
    const char* name;      // as --machine takes it
    SoundDevice sound;
    bool vdpWait;          // one wait state on every VDP port write (the converter without /N)
    const char* machines;  // the machines it is for, in the summary's words
};
// msx2 (the default), fs-a1wsx, turbo-r, in that order.
extern const MachinePreset kMachinePresets[3];
const MachinePreset& machinePreset(Machine machine);
// The preset of that name; nullptr when there is none.
const MachinePreset* machinePresetNamed(const std::string& name);

// The summary's first line: the machines the image is for (the preset its
// sound and VDP wait make, or what they are when they make none) and how to
// choose another, with its newline.
std::string machineLine(const VideoOptions& options);

}  // namespace kelvorpw
