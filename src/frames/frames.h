// Frame source: PNG pictures decoded, reduced to 256x192 four-level images,
// packed two to a frame, and the dither preview files.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

constexpr int kRgbFrameBytes = 512 * 384 * 3;    // 589824
constexpr int kDitheredBytes = 256 * 192;        // 49152
constexpr int kPackedFrameBytes = 128 * 192;     // 24576
constexpr int kPreviewPictures = 6570;           // pictures 0..6569

struct GreyLevels {
    std::int32_t levelCount;
    std::uint8_t levels[4];
};

struct DitherEntry {
    std::uint8_t baseLevel;
    std::int32_t roundUpThreshold;
};

struct FrameSettings {
    std::string imageDir = "./img";
    std::string previewDir = ".";
};

struct FrameSourceState {
    FrameSettings settings;
    // Working buffers, allocated by the driver (or a test) and not owned here.
    std::uint8_t* rgbFrame = nullptr;  // kRgbFrameBytes, blue, green, red
    std::uint8_t* ditherA = nullptr;   // kDitheredBytes
    std::uint8_t* ditherB = nullptr;   // kDitheredBytes
    DitherEntry ditherTable[256] = {};
    std::uint32_t randState = 1;
    std::uint8_t packOrder = 0;
};

FrameSourceState& frames();
void resetFrames();  // back to program start; the buffer pointers become null

std::uint8_t expandLevel(std::uint8_t v);
void buildDitherTable(const GreyLevels& levels);

// Project-own pseudo-random generator of the dither.
void srand(std::uint32_t seed);
int rand();

// "<imageDir>/img_%04d.png"
std::string picturePath(std::int32_t index);
int decodePng(const std::string& path, std::uint8_t* target);
int loadFramePicture(std::int32_t index);

void downscaleFrame(std::uint8_t* target);
void ditherImage(std::uint8_t* image);
// The one way a picture reaches the packer and the preview.
int loadDitheredImage(std::uint8_t* target, std::int32_t index);

int loadFramePair(std::int32_t n, std::uint8_t* target);

int writePreviewBmp(std::int32_t index);
int runPreview();

}  // namespace kelvorpw
