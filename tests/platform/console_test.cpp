// Console output: printf-style UTF-8 text on standard output.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

TEST(Console, PrintsFormattedTextAsItIs) {
    EXPECT_EQ(test::consoleOf([] { consolePrint("frame=%d \r", 12); }), "frame=12 \r");
    EXPECT_EQ(test::consoleOf([] { consolePrint("%s%%\n", "変換完了"); }), "変換完了%\n");
}

}  // namespace
}  // namespace kelvorpw
