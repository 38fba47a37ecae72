// The simulator's one state record.
#include "playback/playback.h"

namespace kelvorpw {

void resetPlayer(PlayerState& s) {
    machineStop(s);
    // Outputs not put in place by now are removed (a run that stopped early).
    displayEnd(s, false);
    soundEnd(s, false);
    streamClose(s);
    s = {};
}

}  // namespace kelvorpw
