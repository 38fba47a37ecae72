// The sound for the device the image is for, and what the summary says of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorpw {

struct VideoOptions;

// The sound for the device the image is for (sound_device.cpp). With the
// PSG every sample becomes its volume code; for picture files (`pictures`
// >= 0, without the spare) the codes go on with the silence code as far as
// the stream of those pictures can take samples, since the converter would
// send its own 8-bit silence past the end of the wave file.
void soundForDevice(const VideoOptions& options, std::vector<std::uint8_t>& sound, std::int64_t pictures);
// The byte sent where the sound has no samples.
std::uint8_t silenceForDevice(const VideoOptions& options);
// The summary's line on the device the image's sound is for, with its
// newline; and a warning, for the error output, when it is one the player
// does not set up ("" when it sets it up).
std::string soundDeviceLine(const VideoOptions& options);
std::string soundDeviceWarning(const VideoOptions& options);

}  // namespace kelvorpw
