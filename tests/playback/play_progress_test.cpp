// The progress line of kelvorpw-play on a terminal.
#include <gtest/gtest.h>

#include "playback/play_progress.h"

namespace kelvorpw::test {
namespace {

// The progress line fits the terminal: the bar's words go first, then the
// time left, then the seconds played.
TEST(PlayProgressLine, FitsTheWidth) {
    struct Case {
        int columns;
        const char* line;
    } cases[] = {
        // the whole line is 58 characters, and one column stays free
        {0, "kelvorpw-play: 25 % of the image, 45.0 s played, 0:03 left"},
        {80, "kelvorpw-play: 25 % of the image, 45.0 s played, 0:03 left"},
        {59, "kelvorpw-play: 25 % of the image, 45.0 s played, 0:03 left"},
        {58, "25 % of the image, 45.0 s played, 0:03 left"},
        {44, "25 % of the image, 45.0 s played, 0:03 left"},
        {43, "25 %, 45.0 s played"},
        {20, "25 %, 45.0 s played"},
        {19, "25 %"},
        {5, "25 %"},
        {4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playProgressLine(250, 1000, 45.0, 1.0, c.columns), c.line) << c.columns << " columns";
}

}  // namespace
}  // namespace kelvorpw::test
