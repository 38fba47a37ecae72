// The Windows heap hands large blocks back by itself (they are allocated
// with VirtualAlloc) and decommits what is freed: nothing to tune.
#include "platform/platform.h"

namespace kelvorpw {

void allocateOwnPagesFrom(std::size_t) {}

void releaseFreedMemory() {}

}  // namespace kelvorpw
