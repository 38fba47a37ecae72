// Console output: printf-style UTF-8 text on standard output, and the one
// message for working memory that cannot be had.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

TEST(Console, PrintsFormattedTextAsItIs) {
    EXPECT_EQ(test::consoleOf([] { consolePrint("frame=%d \r", 12); }), "frame=12 \r");
    EXPECT_EQ(test::consoleOf([] { consolePrint("%s%%\n", "変換完了"); }), "変換完了%\n");
}

TEST(Console, NoMemoryNamesTheBufferAndTheBytes) {
    EXPECT_EQ(test::consoleOf([] { printNoMemory("ring", 3145728); }),
              "作業メモリを確保できません: ring (3145728 バイト)\n");
    EXPECT_EQ(test::consoleOf([] { printNoMemory("rgbFrame", 4294967296LL); }),
              "作業メモリを確保できません: rgbFrame (4294967296 バイト)\n");
}

}  // namespace
}  // namespace kelvorpw
