// Where the simulator calls a stream faulty: every check that refuses the
// stream hands its fault on here, with the file offset, and the run ends
// with exit status 1 (play_messages.cpp says it with the sector and the byte
// in the sector). The checks are made in stream_templates.cpp (what the
// stream may hold, and the registers each template needs), psg_output.cpp,
// playback_routines.cpp and player_routines.cpp (the routines' hand-over) and
// stream_run.cpp (what the core read and where execution went). A stream that
// plays but breaks the timing is no fault: timing_verdict.cpp judges that.
#include "playback/stream_fault.h"

#include "playback/player_state.h"

namespace kelvorpw {

PlayFailure streamFault(const PlayerState& s, std::size_t offset, PlayStreamFault fault) {
    PlayFailure f;
    f.fault = PlayFault::stream;
    f.path = s.options.imagePath;
    f.offset = offset;
    f.stream = fault;
    return f;
}

bool streamFailed(const PlayerState& s, const PlayFailure& failure) {
    s.options.failures(failure);
    return false;
}

bool streamFailed(const PlayerState& s, std::size_t offset, PlayStreamFault fault, std::int64_t value,
                  std::int64_t bound) {
    PlayFailure f = streamFault(s, offset, fault);
    f.value = value;
    f.bound = bound;
    return streamFailed(s, f);
}

}  // namespace kelvorpw
