// Working buffers: one allocation each, and the failure that names the
// buffer when the memory cannot be had.
#include <new>

#include "platform/platform.h"

namespace kelvorpw {

std::unique_ptr<std::uint8_t[]> allocateBuffer(const char* name, std::size_t bytes, BufferFailure& failure) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bytes]);
    if (!buffer) {
        failure.name = name;
        failure.bytes = static_cast<long long>(bytes);
    }
    return buffer;
}

}  // namespace kelvorpw
