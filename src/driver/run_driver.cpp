// to be written
#include "driver/driver.h"

namespace kelvorpw {
int runDriver(int, const char* const*) { return 1; }
}  // namespace kelvorpw
