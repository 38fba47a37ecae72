// The frame source set-up shared by the frame source tests and the video
// picture-source tests: working buffers and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frames/frames.h"
#include "support/test_support.h"

namespace kelvorpw::test {

// A picture's failure as the tests write it: the fault and the path ("" for
// none), e.g. "wrongFormat /tmp/x/img_0004.png".
inline std::string describe(const PictureFailure& f) {
    const char* names[] = {"", "unreadable", "wrongSize", "wrongFormat", "noMemory", "sourceFailed"};
    if (!f.failed()) return "";
    return std::string(names[static_cast<int>(f.fault)]) + " " + f.path;
}

// A fresh frame source with its own buffers and the converter's dither table.
class FrameSourceTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kRgbFrameBytes, 0);
    std::vector<std::uint8_t> ditherA = std::vector<std::uint8_t>(kDitheredBytes, 0);
    std::vector<std::uint8_t> ditherB = std::vector<std::uint8_t>(kDitheredBytes, 0);
    std::string dir;
    FrameSourceState frames;

    void SetUp() override {
        frames.rgbFrame = rgb.data();
        frames.ditherA = ditherA.data();
        frames.ditherB = ditherB.data();
        frames.settings.decodeAheadWorkers = 0;
        buildDitherTable(frames, GreyLevels{{0, 3, 5, 7}});
        dir = freshDir("frames", testName());
        frames.settings.imageDir = dir;
        frames.settings.previewDir = dir;
    }

    void TearDown() override {
        stopDecodeAhead(frames);
        std::filesystem::remove_all(dir);
    }
};

}  // namespace kelvorpw::test
