#include "frames/frames.h"

namespace kelvorpw {

namespace {
FrameSourceState state;
}

FrameSourceState& frames() { return state; }

void resetFrames() { state = {}; }

}  // namespace kelvorpw
