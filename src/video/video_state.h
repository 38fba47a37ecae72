// kelvorpw-video: a video file that the FFmpeg libraries read, turned into
// the image that the converter writes for the same pictures and sound, with
// the pictures decoded straight into the frame source and the sound into the
// wave buffer. Or, with --pictures, the picture files and wave file of the
// classic route.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "video/image_limit.h"
#include "video/media_input.h"
#include "video/picture_store.h"
#include "video/progress.h"
#include "video/sound_track.h"
#include "video/video_options.h"
#include "video/video_run.h"

namespace kelvorpw {

// kelvorpw-video's state for one run, owned by runVideo and handed to every
// step (the C callbacks of the frame source, the sample source and the
// attempt report get it as their context).
struct VideoState {
    VideoOptions options;
    // The progress and the results. Standard output, or during a run a copy
    // of it: the console (where the converter's modules print their
    // messages) then goes to the error output with this program's own.
    std::FILE* results = stdout;
    PictureStore store;
    // The sound's own opening of the input, when the pictures' seek past its
    // start: the sound's chain counts its samples from the first one.
    MediaInput soundInput;
    SoundWindow sound;
    bool hasSound = false;
    VideoProgress progress;
    // Where the image goes and its name in messages: the output, or for
    // "-o -" the standard output (the copy of it that `results` had).
    std::string outputPath;
    std::string outputName;
    // In a run of several videos: the progress line's label ("[2/10] b.mkv"),
    // and what the table at the end gives; the summary is not printed.
    bool batch = false;
    std::string progressLabel;
    VideoOutcome outcome;
    ImageSizeEstimate sizeEstimate;
};

}  // namespace kelvorpw
