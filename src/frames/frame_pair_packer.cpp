// Frame pair packer: two dithered pictures in one 4-bit-per-pixel frame.
#include "frames/frames.h"

namespace kelvorpw {

void packFrames(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t order, std::uint8_t* target) {
    const std::uint8_t* high = order == 0 ? a : b;
    const std::uint8_t* low = order == 0 ? b : a;
    for (int k = 0; k < kPackedFrameBytes; ++k) {
        unsigned left = 4u * high[2 * k] + low[2 * k];
        unsigned right = 4u * high[2 * k + 1] + low[2 * k + 1];
        target[k] = static_cast<std::uint8_t>(left * 16 + right);
    }
}

int loadFramePair(std::int32_t n, std::uint8_t* target, std::uint8_t order, std::int64_t decodeAheadLast) {
    FrameSourceState& fs = frames();
    if (loadDitheredImage(fs.ditherA, n, decodeAheadLast) != 0) return -1;
    if (loadDitheredImage(fs.ditherB, n + 1, decodeAheadLast) != 0) return -1;
    packFrames(fs.ditherA, fs.ditherB, order, target);
    return 0;
}

}  // namespace kelvorpw
