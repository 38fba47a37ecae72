// to be written: templates and initial values belong in resetStream
#include "stream/stream.h"

namespace kelvorpw {

namespace {
StreamState state;
}

StreamState& stream() { return state; }

}  // namespace kelvorpw
