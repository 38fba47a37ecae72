// The runs of an image (play_run.cpp).
#pragma once

namespace kelvorpw {

struct PlayerState;

// How a run ended. A run that ends played (kept, broken) leaves the state
// of the run to report; every failure has been handed to the options' sink.
enum class PlayOutcome {
    kept,            // the timing holds (with --recognize: the file may be an image)
    broken,          // it breaks
    stoppedAtBreak,  // stopAtBreak: it stopped at its first break
    failed,          // it could not be played, or an output failed
};

// Whole run as the command line asks for it (main.cpp calls this): with
// neither --wait nor --nowait, played with and without the VDP wait, and the
// state is left with the one whose timing holds; never stoppedAtBreak.
PlayOutcome playImage(PlayerState& s);
// One run with the options as they are. The outputs are complete in every
// case; nothing is reported.
PlayOutcome playOnce(PlayerState& s);

}  // namespace kelvorpw
