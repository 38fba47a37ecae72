// The audio source's state for the run.
#include "audio/audio.h"

namespace kelvorpw {

namespace {
AudioState state;
}

AudioState& audio() { return state; }

void resetAudio() { state = {}; }

}  // namespace kelvorpw
