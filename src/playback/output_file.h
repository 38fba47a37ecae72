// kelvorpw-play's output files (output_file.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playback/play_failure.h"

namespace kelvorpw {

// An output file written as the run goes on (through a buffer, for the wave
// file and the sample log). A regular file, or a name that names nothing yet,
// is written as a temporary file beside it, which takes its name when the
// run ends with the file whole; a device or a FIFO is written in place.
struct PlayOutput {
    File file;
    std::string path;          // as the command line gives it
    std::string writePath;     // where the bytes go: the temporary file, or `path`
    BesideFile temp;           // no folder: written in place
    bool replacing = false;    // a regular file stood at `path`
    std::vector<std::uint8_t> buffer;
    bool failed = false;
};
// Creates the output for `path`: false after the failure, handed to `failures`.
bool playOutputCreate(PlayOutput& out, const std::string& path, const PlayFailureSink& failures);
// Ends the output: closed and, with `keep` and no failure, in its place;
// otherwise the temporary file goes and, with `keep`, a failure says what
// stands at the path. True when it was kept whole (or never opened); the
// result means nothing without `keep`.
bool playOutputEnd(PlayOutput& out, bool keep, const PlayFailureSink& failures);
// The write to `out` failed: the failure, and nothing more is written to it.
void playOutputFailed(PlayOutput& out, const PlayFailureSink& failures);

}  // namespace kelvorpw
