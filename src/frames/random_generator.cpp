// The dither's pseudo-random generator: its seed, the four lanes' start and
// the state a whole picture's draws leave.
#include "frames/random_generator.h"

namespace kelvorpw {

void dither::srand(FrameSourceState& fs, std::uint32_t seed) { fs.randState = seed; }

DitherLanes ditherLanesAtSeed() { return kLanesAtSeed; }

std::uint32_t ditherStateAfterPicture() { return kStateAfterPicture; }

}  // namespace kelvorpw
