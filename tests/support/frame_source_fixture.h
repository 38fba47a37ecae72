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

// A fresh frame source with its own buffers and the converter's dither table.
class FrameSourceTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kRgbFrameBytes, 0);
    std::vector<std::uint8_t> ditherA = std::vector<std::uint8_t>(kDitheredBytes, 0);
    std::vector<std::uint8_t> ditherB = std::vector<std::uint8_t>(kDitheredBytes, 0);
    std::string dir;

    void SetUp() override {
        resetFrames();
        FrameSourceState& fs = frames();
        fs.rgbFrame = rgb.data();
        fs.ditherA = ditherA.data();
        fs.ditherB = ditherB.data();
        fs.settings.decodeAheadWorkers = 0;
        buildDitherTable(GreyLevels{{0, 3, 5, 7}});
        dir = freshDir("frames", testName());
        fs.settings.imageDir = dir;
        fs.settings.previewDir = dir;
    }

    void TearDown() override {
        resetFrames();
        std::filesystem::remove_all(dir);
    }
};

}  // namespace kelvorpw::test
