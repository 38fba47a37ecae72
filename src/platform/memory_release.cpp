// glibc's allocator: its mmap threshold, and malloc_trim for what the heaps keep.
#include <malloc.h>

#include "platform/platform.h"

namespace kelvorpw {

void allocateOwnPagesFrom(std::size_t bytes) { mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)); }

void releaseFreedMemory() { malloc_trim(0); }

}  // namespace kelvorpw
