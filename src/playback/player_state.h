// The simulator's one state record (player_state.cpp): the simulated machine
// with its chips, its outputs and what the report says. It is owned by the
// caller (main, or a test) and passed to every procedure; the z80ex callbacks
// get it through the core's user data.
#pragma once

#include "playback/card_model.h"
#include "playback/display_output.h"
#include "playback/image_machine.h"
#include "playback/image_stream.h"
#include "playback/pcm_capture.h"
#include "playback/play_options.h"
#include "playback/stream_run.h"
#include "playback/timing_verdict.h"
#include "playback/vdp_model.h"
#include "playback/z80_machine.h"

namespace kelvorpw {

struct PlayerState {
    PlaybackOptions options;
    PlayDetection detection;
    PlayCard card;
    PlayStream stream;
    PlayCpu cpu;
    PlayPlainHistory check;
    PlayVdp vdp;
    PlaySound sound;
    PlayVerdict verdict;
    PlayDisplay display;
};

void resetPlayer(PlayerState& s);  // frees the Z80 core and the buffers; options back to defaults

}  // namespace kelvorpw
