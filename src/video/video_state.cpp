/*
 * Keeps one shared VideoState and hands it out by mutable reference.
 */
#include "video/video.h"

namespace kelvorpw {

namespace {
VideoState state;
}

VideoState& video() { return state; }

}  // namespace kelvorpw
