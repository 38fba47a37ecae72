// The machines an image can be made for, each with its sound device and its
// VDP wait, and the summary's line that names them.
//
// The VDP wait is the T9769 engine's: openMSX's machine configurations give
// the engine of subtype C (the turbo R, Panasonic's FS-A1WSX) one wait state
// on every VDP port access, those of subtypes A and B (Sanyo's MSX2+ and
// Panasonic's FS-A1WX and FS-A1FX) two, which the converter cannot count;
// every MSX2 and MSX2+ without the engine has none.
#include <cstdio>
#include <string>

#include "target/ports.h"
#include "video/machine_presets.h"
#include "video/video_options.h"

namespace kelvorpw {

const MachinePreset kMachinePresets[3] = {
    {Machine::msx2, "msx2", SoundDevice::psg, false, "MSX2, and MSX2+ without the T9769 engine"},
    {Machine::fsA1wsx, "fs-a1wsx", SoundDevice::psg, true, "Panasonic FS-A1WSX, or a turbo R's PSG"},
    {Machine::turboR, "turbo-r", SoundDevice::pcm, true, "turbo R"},
};

const MachinePreset& machinePreset(Machine machine) {
    for (const MachinePreset& m : kMachinePresets)
        if (m.machine == machine) return m;
    return kMachinePresets[0];
}

const MachinePreset* machinePresetNamed(const std::string& name) {
    for (const MachinePreset& m : kMachinePresets)
        if (name == m.name) return &m;
    return nullptr;
}

namespace {

// The preset whose sound and wait the options make, or nullptr.
const MachinePreset* presetOf(const VideoOptions& o) {
    for (const MachinePreset& m : kMachinePresets) {
        if (m.sound != o.sound || m.vdpWait == o.nMode || o.opllMode) continue;
        if (m.sound == SoundDevice::pcm && o.pcmPort != target::kPortPcmData) continue;
        return &m;
    }
    return nullptr;
}

}  // namespace

std::string machineLine(const VideoOptions& o) {
    const MachinePreset* m = presetOf(o);
    const char* wait = o.nMode ? "no VDP wait" : "the T9769's VDP wait";
    char line[256];
    if (m != nullptr && m->machine == Machine::msx2) {
        std::snprintf(line, sizeof line, "for: %s (PSG sound, %s); for a turbo R's PCM: --machine turbo-r\n",
                      m->machines, wait);
    } else if (m != nullptr && m->machine == Machine::fsA1wsx) {
        std::snprintf(line, sizeof line, "for: %s (PSG sound, %s); for other MSX2 and MSX2+: --machine msx2\n",
                      m->machines, wait);
    } else if (m != nullptr) {
        std::snprintf(line, sizeof line, "for: %s (PCM sound at A4h, %s); for MSX2 and MSX2+: --machine msx2\n",
                      m->machines, wait);
    } else {
        char sound[96];
        if (o.sound == SoundDevice::psg)
            std::snprintf(sound, sizeof sound, "PSG sound");
        else
            std::snprintf(sound, sizeof sound, "%s to port %02Xh", o.opllMode ? "samples mapped for the OPLL" : "8-bit samples",
                          static_cast<unsigned>(o.pcmPort));
        std::snprintf(line, sizeof line, "for: no machine preset (%s, %s); the presets: --machine msx2, fs-a1wsx or "
                      "turbo-r\n", sound, wait);
    }
    return line;
}

}  // namespace kelvorpw
