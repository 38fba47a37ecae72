// Threshold dither to four levels: each grey takes its base level, or the
// next one when its pixel's draw (the generator's, or the blue-noise map's)
// is below the threshold; alone, or in one pass with the downscale for rows
// taken as they are decoded.
#include "frames/blue_noise_map.h"
#include "frames/downscale.h"
#include "frames/frames.h"
#include "frames/random_generator.h"

namespace kelvorpw {

namespace {

// baseLevel + 1 when the draw is below roundUpThreshold: 32767 - draw added
// to threshold + 32768 carries into the level bits exactly then (thresholds
// are 0 to 32767, as buildDitherTable makes them).
std::uint8_t levelOf(const std::uint32_t* packed, unsigned grey, std::uint32_t state) {
    return static_cast<std::uint8_t>((packed[grey] + (32767u - drawOf(state))) >> 16);
}

// The same with the map's rank r as the draw 8 r + 4 (0..32767 spread evenly).
std::uint8_t mapLevelOf(const std::uint32_t* packed, unsigned grey, int x, int y) {
    return static_cast<std::uint8_t>((packed[grey] + (32767u - (8u * blueNoiseRank(x, y) + 4u))) >> 16);
}

}  // namespace

void packDitherTable(const DitherEntry* table, std::uint32_t* packed) {
    for (int v = 0; v < 256; ++v)
        packed[v] = (std::uint32_t{table[v].baseLevel} << 16) +
                    static_cast<std::uint32_t>(table[v].roundUpThreshold) + 32768u;
}

void downscaleDitherLine(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line,
                         const std::uint32_t* packed, DitherLanes& lanes, int pixelBytes) {
    if (pixelBytes == 1)
        forLine(lanes, [=](int x, std::uint32_t state) {
            line[x] = levelOf(packed, boxAverageOf<1>(top, bottom, x), state);
        });
    else
        forLine(lanes, [=](int x, std::uint32_t state) {
            line[x] = levelOf(packed, boxAverageOf<3>(top, bottom, x), state);
        });
}

void ditherWith(std::uint8_t* image, const DitherEntry* table, std::uint32_t& randState) {
    std::uint32_t packed[256];
    packDitherTable(table, packed);
    DitherLanes lanes = kLanesAtSeed;
    for (int y = 0; y < 192; ++y) {
        std::uint8_t* line = image + 256 * y;
        forLine(lanes, [&](int x, std::uint32_t state) { line[x] = levelOf(packed, line[x], state); });
    }
    randState = kStateAfterPicture;
}

namespace {

// Line y of the blue-noise dither from the downscale's greys: the map's row
// of draws, 32767 - (8 r + 4) for each of its 64 ranks r, worked out once for
// the line, so that a pixel costs its grey, a look-up and an addition (as
// mapLevelOf, the same levels).
template <int PixelBytes>
void mapDitherLine(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line, const std::uint32_t* packed,
                   int y) {
    std::uint32_t draws[64];
    for (int x = 0; x < 64; ++x) draws[x] = 32767u - (8u * blueNoiseRank(x, y) + 4u);
    for (int x0 = 0; x0 < 256; x0 += 64)
        for (int x = 0; x < 64; ++x)
            line[x0 + x] = static_cast<std::uint8_t>(
                (packed[boxAverageOf<PixelBytes>(top, bottom, x0 + x)] + draws[x]) >> 16);
}

}  // namespace

void downscaleMapDitherLine(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line,
                            const std::uint32_t* packed, int y, int pixelBytes) {
    if (pixelBytes == 1) mapDitherLine<1>(top, bottom, line, packed, y);
    else mapDitherLine<3>(top, bottom, line, packed, y);
}

void ditherWithMap(std::uint8_t* image, const DitherEntry* table) {
    std::uint32_t packed[256];
    packDitherTable(table, packed);
    for (int y = 0; y < 192; ++y) {
        std::uint8_t* line = image + 256 * y;
        for (int x = 0; x < 256; ++x) line[x] = mapLevelOf(packed, line[x], x, y);
    }
}

void ditherImage(FrameSourceState& fs, std::uint8_t* image) {
    dither::srand(fs, 0);
    if (fs.settings.dither != DitherMethod::classic) {
        if (fs.settings.dither == DitherMethod::blueNoise) ditherWithMap(image, fs.ditherTable);
        else diffuseWhole(fs.ditherTable, image);
        fs.randState = kStateAfterPicture;
        return;
    }
    ditherWith(image, fs.ditherTable, fs.randState);
}

}  // namespace kelvorpw
