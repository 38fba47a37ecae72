// The runs of an image (play_run.cpp).
#pragma once

namespace kelvorpw {

struct PlayerState;

// Whole run as the command line asks for it (main.cpp calls this): with
// neither --wait nor --nowait, played with and without the VDP wait, and the
// report is for the one whose timing holds. 0 when it holds; -1 when it
// breaks or after a message.
int playImage(PlayerState& s);
// One run with the options as they are: 0 when the timing holds, 1 when it
// breaks, 2 when it stopped at its first break (stopAtBreak), -1 after a
// message. The outputs are complete in every case; nothing is reported.
int playOnce(PlayerState& s);

}  // namespace kelvorpw
