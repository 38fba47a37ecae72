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

int loadFramePair(std::int32_t n, std::uint8_t* target) {
    FrameSourceState& fs = frames();
    if (loadDitheredImage(fs.ditherA, n) != 0) return -1;
    if (loadDitheredImage(fs.ditherB, n + 1) != 0) return -1;
    packFrames(fs.ditherA, fs.ditherB, fs.packOrder, target);
    fs.packOrder = static_cast<std::uint8_t>(1 - fs.packOrder);
    return 0;
}

}  // namespace kelvorpw
