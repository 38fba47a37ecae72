// The working buffers, allocated once before the command line is read and
// released only by process exit. Their contents are not cleared.
#include "driver/driver.h"

#include <new>

#include "driver/message_list.h"
#include "frames/frames.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace kelvorpw {

std::uint8_t* allocateBuffer(const char* name, std::size_t bytes) {
    std::uint8_t* buffer = new (std::nothrow) std::uint8_t[bytes];
    if (buffer == nullptr) consolePrint(msg::noMemory, name, static_cast<long long>(bytes));
    return buffer;
}

int allocateWorkingBuffers() {
    FrameSourceState& f = frames();
    f.rgbFrame = allocateBuffer("rgbFrame", kRgbFrameBytes);
    if (f.rgbFrame == nullptr) return -1;
    f.ditherA = allocateBuffer("ditherA", kDitheredBytes);
    if (f.ditherA == nullptr) return -1;
    f.ditherB = allocateBuffer("ditherB", kDitheredBytes);
    if (f.ditherB == nullptr) return -1;
    stream().ring.ring = allocateBuffer("ring", kRingBytes);
    if (stream().ring.ring == nullptr) return -1;
    return 0;
}

}  // namespace kelvorpw
