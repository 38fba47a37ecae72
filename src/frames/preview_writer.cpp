// to be written
#include "frames/frames.h"

namespace kelvorpw {
int runPreview() { return -1; }
}  // namespace kelvorpw
