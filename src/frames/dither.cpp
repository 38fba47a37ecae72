// Downscale to 256x192 and random-threshold dither to four levels.
#include "frames/frames.h"

namespace kelvorpw {

namespace {

constexpr std::uint32_t kRandMultiplier = 214013u;
constexpr std::uint32_t kRandIncrement = 2531011u;

// The grey of downscaled pixel x: the 2x2 average of the blue bytes of input
// pixels 2x and 2x + 1 in the two rows (3 bytes a pixel), cut toward zero.
inline unsigned boxAverage(const std::uint8_t* top, const std::uint8_t* bottom, int x) {
    const unsigned sum = unsigned{top[6 * x]} + top[6 * x + 3] + bottom[6 * x] + bottom[6 * x + 3];
    return sum >> 2;
}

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

void downscaleRgb(const std::uint8_t* rgb, std::uint8_t* target) {
    constexpr int kRow = 512 * 3;
    for (int y = 0; y < 192; ++y) {
        const std::uint8_t* top = rgb + static_cast<std::size_t>(kRow) * (2 * y);
        const std::uint8_t* bottom = top + kRow;
        std::uint8_t* out = target + 256 * y;
        for (int x = 0; x < 256; ++x) out[x] = static_cast<std::uint8_t>(boxAverage(top, bottom, x));
    }
}

void downscaleFrame(std::uint8_t* target) { downscaleRgb(frames().rgbFrame, target); }

namespace {

// The draws after srand(0) in four interleaved lanes: lane j gives the draws
// of pixels j, j + 4, j + 8, ... of a line and steps four draws at a time, so
// the four multiplications do not wait on each other. The values are those of
// four single steps.
constexpr std::uint32_t kMultiplier4 = kRandMultiplier * kRandMultiplier * kRandMultiplier * kRandMultiplier;
constexpr std::uint32_t kIncrement4 =
    kRandIncrement * (kRandMultiplier * kRandMultiplier * kRandMultiplier + kRandMultiplier * kRandMultiplier +
                      kRandMultiplier + 1u);

// Every picture takes 49152 draws from the seed 0, so it leaves the same state.
constexpr std::uint32_t kStateAfterPicture = [] {
    std::uint32_t s = 0;
    for (int i = 0; i < kDitheredBytes; ++i) s = s * kRandMultiplier + kRandIncrement;
    return s;
}();

// baseLevel + 1 when the draw is below roundUpThreshold: 32767 - draw added
// to threshold + 32768 carries into the level bits exactly then (thresholds
// are 0 to 32767, as buildDitherTable makes them).
std::uint8_t levelOf(const std::uint32_t* packed, unsigned grey, std::uint32_t state) {
    std::uint32_t draw = (state >> 16) & 32767u;
    return static_cast<std::uint8_t>((packed[grey] + (32767u - draw)) >> 16);
}

// Calls pixel(x, state) for x = 0..255 with the generator state of that
// pixel's draw.
template <class Pixel>
void forLine(DitherLanes& lanes, Pixel pixel) {
    std::uint32_t s0 = lanes.state[0], s1 = lanes.state[1], s2 = lanes.state[2], s3 = lanes.state[3];
    for (int x = 0; x < 256; x += 4) {
        pixel(x, s0);
        pixel(x + 1, s1);
        pixel(x + 2, s2);
        pixel(x + 3, s3);
        s0 = s0 * kMultiplier4 + kIncrement4;
        s1 = s1 * kMultiplier4 + kIncrement4;
        s2 = s2 * kMultiplier4 + kIncrement4;
        s3 = s3 * kMultiplier4 + kIncrement4;
    }
    lanes = {{s0, s1, s2, s3}};
}

}  // namespace

void packDitherTable(const DitherEntry* table, std::uint32_t* packed) {
    for (int v = 0; v < 256; ++v)
        packed[v] = (std::uint32_t{table[v].baseLevel} << 16) +
                    static_cast<std::uint32_t>(table[v].roundUpThreshold) + 32768u;
}

DitherLanes ditherLanesAtSeed() {
    std::uint32_t s0 = kRandIncrement;  // after the first draw from srand(0)
    std::uint32_t s1 = s0 * kRandMultiplier + kRandIncrement;
    std::uint32_t s2 = s1 * kRandMultiplier + kRandIncrement;
    std::uint32_t s3 = s2 * kRandMultiplier + kRandIncrement;
    return {{s0, s1, s2, s3}};
}

std::uint32_t ditherStateAfterPicture() { return kStateAfterPicture; }

void downscaleDitherLine(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line,
                         const std::uint32_t* packed, DitherLanes& lanes) {
    forLine(lanes, [=](int x, std::uint32_t state) { line[x] = levelOf(packed, boxAverage(top, bottom, x), state); });
}

void ditherWith(std::uint8_t* image, const DitherEntry* table, std::uint32_t& randState) {
    std::uint32_t packed[256];
    packDitherTable(table, packed);
    DitherLanes lanes = ditherLanesAtSeed();
    for (int y = 0; y < 192; ++y) {
        std::uint8_t* line = image + 256 * y;
        forLine(lanes, [&](int x, std::uint32_t state) { line[x] = levelOf(packed, line[x], state); });
    }
    randState = kStateAfterPicture;
}

void ditherImage(std::uint8_t* image) {
    FrameSourceState& fs = frames();
    srand(0);
    ditherWith(image, fs.ditherTable, fs.randState);
}

int loadDitheredImage(std::uint8_t* target, std::int32_t index, std::int64_t decodeAheadLast) {
    if (decodeAheadFetch(target, index, decodeAheadLast)) return 0;
    if (loadFramePicture(index) != 0) return -1;
    downscaleFrame(target);
    ditherImage(target);
    return 0;
}

}  // namespace kelvorpw
