// kelvorpw's rendering of the subsystems' failures: each failure value gives
// the converter's own texts, written out here by hand.
#include <gtest/gtest.h>

#include <string>

#include "driver/console_messages.h"

namespace kelvorpw {
namespace {

WaveFailure wave(WaveFault fault, long long bytes = 0, long long limit = 0) {
    WaveFailure f;
    f.fault = fault;
    f.path = "./img/img.wav";
    f.bytes = bytes;
    f.limit = limit;
    return f;
}

TEST(ConsoleMessagesText, WaveFailures) {
    const struct {
        WaveFailure failure;
        std::string text;
    } cases[] = {
        {wave(WaveFault::none), ""},
        {wave(WaveFault::notRegular), "wavファイルが通常のファイルではありません\n"},
        {wave(WaveFault::cannotOpen), "wavファイルが開けません\n"},
        {wave(WaveFault::tooLarge, 3000000000LL, 2147418112LL),
         "wavファイルが大きすぎます (3000000000 バイト、最大 2147418112 バイト)\n"},
        {wave(WaveFault::nothingRead), "wavファイル読み込みエラー\n"},
        {wave(WaveFault::badFormat), "wave形式エラー\n"},
        {wave(WaveFault::noMemory, 4294967296LL), "作業メモリを確保できません: WaveBuffer (4294967296 バイト)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure.fault));
        EXPECT_EQ(waveFailureText(c.failure), c.text);
    }
}

TEST(ConsoleMessagesText, FormatFillsInLongTexts) {
    const std::string path(3000, 'p');
    EXPECT_EQ(formatMessage("%s\n%d", path.c_str(), 7), path + "\n7");
    EXPECT_EQ(formatMessage("%s", ""), "");
}

}  // namespace
}  // namespace kelvorpw
