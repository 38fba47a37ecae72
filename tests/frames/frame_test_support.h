// Shared set-up of the frame source tests: working buffers, temporary folders,
// the fixture tool and console capture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "frames/frames.h"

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
        buildDitherTable(GreyLevels{4, {0, 3, 5, 7}});
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        // the process id keeps runs of several build folders at once apart
        dir = ::testing::TempDir() + "kelvorpw_frames_" + name + "_" + std::to_string(::getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        fs.settings.imageDir = dir;
        fs.settings.previewDir = dir;
    }

    void TearDown() override {
        resetFrames();
        std::filesystem::remove_all(dir);
    }
};

// Runs kelvorpw-fixture with the given arguments; true when it succeeded.
inline bool fixture(const std::string& args) {
    std::string command = std::string("\"") + KELVORPW_FIXTURE + "\" " + args;
    return std::system(command.c_str()) == 0;
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Console text printed while `body` runs.
template <typename F>
std::string consoleOf(F&& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace kelvorpw::test
