// The simulator's one state record.
#include "playback/player_state.h"
#include "playback/display_output.h"
#include "playback/image_stream.h"
#include "playback/pcm_capture.h"
#include "playback/z80_machine.h"

namespace kelvorpw {

void resetPlayer(PlayerState& s) {
    machineStop(s.cpu);
    // Outputs not put in place by now are removed (a run that stopped early).
    displayEnd(s, false);
    soundEnd(s, false);
    streamClose(s);
    s = {};
}

}  // namespace kelvorpw
