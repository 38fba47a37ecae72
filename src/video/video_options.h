// kelvorpw-video's command line: its options, their parsing and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frames/frames.h"
#include "target/ports.h"
#include "video/machine_presets.h"
#include "video/video_times.h"

namespace kelvorpw {

// --tone: none (the default), or auto: a curve fitted to each scene (tone_curve.h).
enum class ToneMode { none, autoFit };

struct VideoOptions {
    std::string input;         // the one converted: the first given, or in a run of several the one at hand
    std::vector<std::string> inputs;  // every input given (videos or folders of videos)
    bool outputGiven = false;  // -o given: for several inputs the images' folder
    std::string output;        // -o; default: the input's name with ".img", in the current folder
    std::string picturesDir;   // --pictures
    RangeBound start;          // --start
    RangeBound end;            // --end (exclusive); with --duration, the end it gives
    RangeBound duration;       // -t, --duration
    RangeBound preview;        // --preview: the one picture of a preview
    bool stretch = false;
    bool autorotate = true;    // --no-autorotate: the pictures as stored
    // Picture controls, as the text given (a plain number; empty: the
    // default), for libavfilter's eq step on the grey picture.
    std::string brightness;    // --brightness, -1 to 1
    std::string contrast;      // --contrast, -1000 to 1000
    std::string gamma;         // --gamma, 0.1 to 10
    std::string userChain;     // --filter: the user's chain, first after the decoder
    bool noSync = false;
    Machine machine = Machine::msx2;  // --machine; the sound and the wait below follow it
    bool machineGiven = false;
    bool nMode = false;                // no VDP wait: --n, or the machine's
    bool opllMode = false;
    std::uint8_t pcmPort = target::kPortPcmData;
    SoundDevice sound = SoundDevice::pcm;  // --sound
    bool forceName = false;    // --force-name: an image name that ends as a video's is taken all the same
    int videoTrack = -1;       // --video-track N, -map 0:v:N; -1: ffmpeg's choice
    int audioTrack = -1;       // --audio-track N, -map 0:a:N
    bool noSound = false;      // --no-sound, -an: silence in the image
    DitherMethod dither = DitherMethod::blueNoise;  // --dither; classic with --pictures
    ToneMode tone = ToneMode::none;  // --tone
    // --levels BLACK:WHITE: the grey BLACK to 0, WHITE to 255, the greys
    // between stretched evenly; -1: not given.
    int levelsBlack = -1;
    int levelsWhite = -1;
    std::int64_t splitBytes = 0;  // --split: the most bytes of each part; 0: one image
};
// The name --dither takes for a method ("classic", "blue-noise").
const char* ditherName(DitherMethod method);
// Whether `name` ends in the extension of a video file (".mp4", ".MKV", ...).
bool hasVideoExtension(const std::string& name);

enum class ParseResult { run, help, version, usageError };
// Parses argv; on usageError `message` says what is wrong, with its newline.
ParseResult parseVideoOptions(int argc, const char* const* argv, VideoOptions& options, std::string& message);
extern const char kVideoUsage[];

}  // namespace kelvorpw
