// kelvorpw-video's progress line on a terminal: fitted to its width, the bar
// and then the words given up first.
#include <gtest/gtest.h>

#include <string>

#include "video/progress.h"

namespace kelvorpw::test {
namespace {

TEST(ProgressLine, FitsTheTerminalWidth) {
    // 90 of 180 pictures after 3 s, 3 s left, 4 dropped; the words alone are 51 characters.
    const std::string words = "90/180 pictures  0:03 elapsed  0:03 left  4 dropped";
    struct Case {
        int width;  // 0: not known
        std::string line;
    } cases[] = {
        {0, "[############-------------] " + words},  // 79 characters at most
        {80, "[############-------------] " + words},
        {120, "[###############---------------] " + words},  // the bar at its longest
        {65, "[#####-----] " + words},                      // the shortest bar
        {64, words},
        {52, words},
        {51, "90/180  0:03 elapsed  0:03 left  4 dropped"},
        {30, "90/180  0:03 left  4 dropped"},
        {20, "90/180  0:03 left"},
        {8, "90/180"},
        {6, "90/18"},
    };
    for (const Case& c : cases) {
        const std::string line = progressLine(90, 180, true, 3.0, 3.0, 4, c.width);
        EXPECT_EQ(line, c.line) << c.width << " columns";
        EXPECT_LE(line.size(), static_cast<std::size_t>(c.width > 0 ? c.width - 1 : 79)) << c.width << " columns";
    }
}

TEST(ProgressLine, OnePictureAndAnEstimatedTotal) {
    EXPECT_EQ(progressLine(0, 1, true, 0.0, -1.0, 0, 200), "[------------------------------] 0/1 picture  0:00 elapsed  -:-- left  0 dropped");
    EXPECT_EQ(progressLine(20, 182, false, 1.0, 8.1, 0, 40), "20/~182  0:08 left  0 dropped");
}

}  // namespace
}  // namespace kelvorpw::test
