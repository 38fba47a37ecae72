// The frame source's working buffers, allocated once for the run and held by
// its state. Their contents are not cleared.
#include "frames/frames.h"
#include "platform/platform.h"

namespace kelvorpw {

BufferFailure allocateFrameBuffers(FrameSourceState& fs) {
    BufferFailure failure;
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
        fs.ownBuffers[i] = allocateBuffer(buffers[i].name, buffers[i].bytes, failure);
        if (failure.failed()) return failure;
        *buffers[i].buffer = fs.ownBuffers[i].get();
    }
    return failure;
}

}  // namespace kelvorpw
