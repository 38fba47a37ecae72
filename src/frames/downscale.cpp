// Downscale: 512x384 RGB to 256x192 greys, the 2x2 average of the blue bytes.
#include "frames/downscale.h"

#include "frames/frames.h"

namespace kelvorpw {

void downscaleRgb(const std::uint8_t* rgb, std::uint8_t* target) {
    constexpr int kRow = 512 * 3;
    for (int y = 0; y < 192; ++y) {
        const std::uint8_t* top = rgb + static_cast<std::size_t>(kRow) * (2 * y);
        const std::uint8_t* bottom = top + kRow;
        std::uint8_t* out = target + 256 * y;
        for (int x = 0; x < 256; ++x) out[x] = static_cast<std::uint8_t>(boxAverage(top, bottom, x));
    }
}

void downscaleFrame(const FrameSourceState& fs, std::uint8_t* target) { downscaleRgb(fs.rgbFrame, target); }

}  // namespace kelvorpw
