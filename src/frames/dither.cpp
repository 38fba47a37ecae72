// to be written
#include "frames/frames.h"

namespace kelvorpw {
void buildDitherTable(const GreyLevels&) {}
}  // namespace kelvorpw
