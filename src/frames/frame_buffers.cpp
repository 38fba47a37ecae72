// The frame source's working buffers, allocated once for the run and held by
// its state. Their contents are not cleared.
#include "frames/frames.h"
#include "platform/platform.h"

namespace kelvorpw {

int allocateFrameBuffers(FrameSourceState& fs) {
    const struct {
        const char* name;
        std::size_t bytes;
        std::uint8_t** buffer;
    } buffers[3] = {
        {"rgbFrame", kRgbFrameBytes, &fs.rgbFrame},
        {"ditherA", kDitheredBytes, &fs.ditherA},
        {"ditherB", kDitheredBytes, &fs.ditherB},
    };
    for (int i = 0; i < 3; ++i) {
        fs.ownBuffers[i] = allocateBuffer(buffers[i].name, buffers[i].bytes);
        if (!fs.ownBuffers[i]) return -1;
        *buffers[i].buffer = fs.ownBuffers[i].get();
    }
    return 0;
}

}  // namespace kelvorpw
