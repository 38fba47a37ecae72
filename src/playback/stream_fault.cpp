// Where the simulator calls a stream faulty: every check that refuses the
// stream prints its reason here, with the file offset, the sector and the byte
// in the sector, and the run ends with exit status 1. The checks are made in
// stream_templates.cpp (what the stream may hold, and the registers each
// template needs), playback_routines.cpp (the routines' hand-over) and
// stream_run.cpp (what the core read and where execution went). A stream that
// plays but breaks the timing is no fault: timing_verdict.cpp judges that.
#include <cstdarg>
#include <cstdio>

#include "playback/stream_fault.h"
#include "playback/play_progress.h"
#include "playback/player_state.h"
#include "target/target.h"

namespace kelvorpw {

int streamFault(const PlayerState& s, std::size_t offset, const char* format, ...) {
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    progressClear(s);
    consoleError("kelvorpw-play: %s: offset %zu (sector %zu, byte %zu): %s\n", s.options.imagePath.c_str(),
                 offset, offset / target::kSectorBytes, offset % target::kSectorBytes, what);
    return -1;
}

}  // namespace kelvorpw
