// Downscale to 256x192 and random-threshold dither to four levels.
#include "frames/frames.h"

namespace kelvorpw {

namespace {

constexpr std::uint32_t kRandMultiplier = 214013u;
constexpr std::uint32_t kRandIncrement = 2531011u;

}  // namespace

std::uint8_t expandLevel(std::uint8_t v) {
    return static_cast<std::uint8_t>((((v | (v << 3)) << 2) | (v >> 1)) & 0xFF);
}

void buildDitherTable(const GreyLevels& levels) {
    DitherEntry* table = frames().ditherTable;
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
        double c = 0.0;
        if (t >= 0.25) {
            c = (t - 0.25) * 2.0;
            if (c > 1.0) c = 1.0;
        }
        table[v].baseLevel = static_cast<std::uint8_t>(k - 1);
        table[v].roundUpThreshold = static_cast<std::int32_t>(c * 32767.0);
    }
}

void srand(std::uint32_t seed) { frames().randState = seed; }

int rand() {
    std::uint32_t& s = frames().randState;
    s = s * kRandMultiplier + kRandIncrement;
    return static_cast<int>((s >> 16) & 32767u);
}

void downscaleRowPair(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line) {
    for (int x = 0; x < 256; ++x) {
        unsigned sum = unsigned{top[6 * x]} + top[6 * x + 3] + bottom[6 * x] + bottom[6 * x + 3];
        line[x] = static_cast<std::uint8_t>(sum >> 2);
    }
}

void downscaleRgb(const std::uint8_t* rgb, std::uint8_t* target) {
    constexpr int kRow = 512 * 3;
    for (int y = 0; y < 192; ++y) {
        const std::uint8_t* top = rgb + static_cast<std::size_t>(kRow) * (2 * y);
        downscaleRowPair(top, top + kRow, target + 256 * y);
    }
}

void downscaleFrame(std::uint8_t* target) { downscaleRgb(frames().rgbFrame, target); }

void ditherWith(std::uint8_t* image, const DitherEntry* table, std::uint32_t& randState) {
    // The draws after srand(0) in four interleaved lanes: lane j gives the
    // draws of pixels j, j + 4, j + 8, ... and steps four draws at a time, so
    // the four multiplications do not wait on each other. The values are
    // those of four single steps.
    constexpr std::uint32_t a = kRandMultiplier;
    constexpr std::uint32_t c = kRandIncrement;
    constexpr std::uint32_t a4 = a * a * a * a;
    constexpr std::uint32_t c4 = c * (a * a * a + a * a + a + 1u);
    std::uint32_t s0 = c;  // the state after the first draw
    std::uint32_t s1 = s0 * a + c;
    std::uint32_t s2 = s1 * a + c;
    std::uint32_t s3 = s2 * a + c;
    auto level = [table](std::uint8_t v, std::uint32_t s) {
        const DitherEntry& e = table[v];
        std::int32_t r = static_cast<std::int32_t>((s >> 16) & 32767u);
        return static_cast<std::uint8_t>(e.baseLevel + (r < e.roundUpThreshold ? 1 : 0));
    };
    static_assert(kDitheredBytes % 4 == 0);
    for (int i = 0;; i += 4) {
        image[i] = level(image[i], s0);
        image[i + 1] = level(image[i + 1], s1);
        image[i + 2] = level(image[i + 2], s2);
        image[i + 3] = level(image[i + 3], s3);
        if (i + 4 == kDitheredBytes) break;
        s0 = s0 * a4 + c4;
        s1 = s1 * a4 + c4;
        s2 = s2 * a4 + c4;
        s3 = s3 * a4 + c4;
    }
    randState = s3;  // after the last draw
}

void ditherImage(std::uint8_t* image) {
    FrameSourceState& fs = frames();
    srand(0);
    ditherWith(image, fs.ditherTable, fs.randState);
}

int loadDitheredImage(std::uint8_t* target, std::int32_t index) {
    if (decodeAheadFetch(target, index)) return 0;
    if (loadFramePicture(index) != 0) return -1;
    downscaleFrame(target);
    ditherImage(target);
    return 0;
}

}  // namespace kelvorpw
