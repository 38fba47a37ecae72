// The dither table: per grey value the lower of its two neighbouring levels
// and the threshold below which a draw rounds it up to the next one: the
// classic table's dead quarters, or the blue-noise dither's proportional
// share.
#include <algorithm>
#include <cmath>

#include "frames/frames.h"

namespace kelvorpw {

std::uint8_t expandLevel(std::uint8_t v) {
    return static_cast<std::uint8_t>((((v | (v << 3)) << 2) | (v >> 1)) & 0xFF);
}

void buildDitherTable(FrameSourceState& fs, const GreyLevels& levels) {
    DitherEntry* table = fs.ditherTable;
    int lower = 0;
    int k = 1;
    int upper = expandLevel(levels.levels[1]);
    for (int v = 0; v < 256; ++v) {
        if (v == upper) {
            lower = expandLevel(levels.levels[k]);
            k = k + 1;
            upper = k < 4 ? expandLevel(levels.levels[k]) : 256;
        }
        int span = upper - lower;
        if (span == 0) span = 1;
        double t = static_cast<double>(v - lower) / static_cast<double>(span);
        table[v].baseLevel = static_cast<std::uint8_t>(k - 1);
        if (fs.settings.dither != DitherMethod::classic) {
            // The share t of the map's ranks: 8 r + 4 < t x 32768 for
            // r < t x 4096 (rounded up).
            table[v].roundUpThreshold = std::min(32767, static_cast<std::int32_t>(std::lround(t * 32768.0)));
            continue;
        }
        double c = 0.0;
        if (t >= 0.25) {
            c = (t - 0.25) * 2.0;
            if (c > 1.0) c = 1.0;
        }
        table[v].roundUpThreshold = static_cast<std::int32_t>(c * 32767.0);
    }
}

}  // namespace kelvorpw
