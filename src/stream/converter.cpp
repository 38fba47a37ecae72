/*
 * Fills the converter's dither table, then allocates its working buffers, leaving out the ring if
 * the frame buffers fail.
 */
#include "stream/converter.h"

namespace kelvorpw {

BufferFailure prepareConverter(Converter& c) {
    const GreyLevels levels = kPaletteGreyLevels;
    buildDitherTable(c.frames, levels);
    BufferFailure buffers = allocateFrameBuffers(c.frames);
    if (!buffers.failed()) buffers = allocateRing(c.stream.ring);
    return buffers;
}

}  // namespace kelvorpw
