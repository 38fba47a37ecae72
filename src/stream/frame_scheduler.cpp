// to be written
#include "stream/stream.h"

namespace kelvorpw {
int runConversion() { return -1; }
}  // namespace kelvorpw
