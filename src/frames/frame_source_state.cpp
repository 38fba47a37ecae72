#include "frames/frames.h"

namespace kelvorpw {

namespace {
// Destroyed at process exit, which stops and joins the decode-ahead workers.
FrameSourceState state;
}

FrameSourceState& frames() { return state; }

void resetFrames() { state = {}; }

}  // namespace kelvorpw
