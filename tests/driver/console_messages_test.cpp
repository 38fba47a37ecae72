// kelvorpw's rendering of the subsystems' failures: each failure value gives
// the converter's own texts, written out here by hand.
#include <gtest/gtest.h>

#include <string>

#include "driver/console_messages.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

// Sizes default to 0 for the faults whose text prints none. The path is set for each fault, yet no
// expected text below contains it.
WaveFailure wave(WaveFault fault, long long bytes = 0, long long limit = 0) {
    WaveFailure f;
    f.fault = fault;
    f.path = "./img/img.wav";
    f.bytes = bytes;
    f.limit = limit;
    return f;
}

TEST(ConsoleMessagesText, WaveFailures) {
    // The sizes are chosen beyond 32 bits on purpose: 3000000000 does not fit a signed int, and
    // 4294967296 is 2^32, which would print as 0 if it were cut to 32 bits on the way to the text.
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

// Fills in the same fields whatever the fault, so the expected texts show which of them a fault
// uses. The 589824 bytes are 512 x 384 pixels of 3 bytes.
PictureFailure picture(PictureFault fault) {
    PictureFailure f;
    f.fault = fault;
    f.index = 4;
    f.path = "./img/img_0004.png";
    f.bytes = 589824;
    return f;
}

TEST(ConsoleMessagesText, PictureFailures) {
    // The ending shared by the faults that name the picture. A wrong size or format puts its
    // reason in front of it, while lack of memory gives a line of its own without the path.
    const std::string path = "./img/img_0004.png\n画像ファイルの読み込みに失敗しました\n";
    EXPECT_EQ(pictureFailureText(picture(PictureFault::none)), "");
    EXPECT_EQ(pictureFailureText(picture(PictureFault::unreadable)), path);
    EXPECT_EQ(pictureFailureText(picture(PictureFault::wrongSize)), "PNG画像サイズが(512x384)ではありません。\n" + path);
    EXPECT_EQ(pictureFailureText(picture(PictureFault::wrongFormat)), "PNGが24bitRGBではありません。\n" + path);
    EXPECT_EQ(pictureFailureText(picture(PictureFault::noMemory)), "作業メモリを確保できません: decodeScratch (589824 バイト)\n");
}

TEST(ConsoleMessagesText, ConversionFailures) {
    const struct {
        StreamFault fault;
        std::string text;
    } cases[] = {
        {StreamFault::none, ""},
        {StreamFault::cannotCreate, "ファイルが作成できません\n"},
        {StreamFault::noMemory, "作業メモリを確保できません: frame buffers (122880 バイト)\n"},
        {StreamFault::pictures, "PNGが24bitRGBではありません。\n./img/img_0004.png\n画像ファイルの読み込みに失敗しました\n"},
        {StreamFault::segmentWrite, "Write error\n"},
        {StreamFault::finalWriteFirst, "Write error(1)\n"},
        {StreamFault::finalWriteLast, "Write error(2)\n"},
        {StreamFault::cannotSync, "Write error(2)\n"},
        {StreamFault::cannotReplace, "ファイルが作成できません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // The buffer, size and picture fields are filled for each fault, so a text that used one
        // of them for the wrong fault would differ. The picture's text, for instance, may appear
        // for StreamFault::pictures but not for segmentWrite.
        ConversionFailure f;
        f.fault = c.fault;
        f.path = "KELVORPW.IMG";
        f.buffer = "frame buffers";
        f.bytes = 122880;
        f.picture = picture(PictureFault::wrongFormat);
        EXPECT_EQ(conversionFailureText(f), c.text);
    }
}

// The end of a conversion on the console: what stopped it, or with /V the
// count of drops; nothing else.
TEST(ConsoleMessagesText, ConversionEnd) {
    // ok keeps its default values, which must count as a conversion without failure.
    ConversionFailure ok, stopped;
    stopped.fault = StreamFault::segmentWrite;
    EXPECT_EQ(test::consoleOf([&] { printConversionEnd(ok, true, 6); }), "6 frame(s) drop.\n");
    EXPECT_EQ(test::consoleOf([&] { printConversionEnd(ok, false, 6); }), "");
    // A failure takes the place of the drop count even with the verbose flag set.
    EXPECT_EQ(test::consoleOf([&] { printConversionEnd(stopped, true, 6); }), "Write error\n");
    // The text ends in a carriage return without a newline, so on a terminal the next attempt
    // overwrites this one. The last argument, 3, does not show in it.
    EXPECT_EQ(test::consoleOf([&] { printConversionAttempt(nullptr, 12, 3); }), "frame=12 \r");
}

TEST(ConsoleMessagesText, BufferFailures) {
    EXPECT_EQ(bufferFailureText(BufferFailure{}), "");
    EXPECT_EQ(bufferFailureText(BufferFailure{"ring", 3145728}), "作業メモリを確保できません: ring (3145728 バイト)\n");
    // 2^32 bytes again, to show that the size keeps its upper bits.
    EXPECT_EQ(bufferFailureText(BufferFailure{"rgbFrame", 4294967296LL}),
              "作業メモリを確保できません: rgbFrame (4294967296 バイト)\n");
}

TEST(ConsoleMessagesText, FormatFillsInLongTexts) {
    // 3000 characters and the 2 after them must come out whole, so formatText may not cut its
    // result to a small fixed buffer.
    const std::string path(3000, 'p');
    EXPECT_EQ(formatText("%s\n%d", path.c_str(), 7), path + "\n7");
    EXPECT_EQ(formatText("%s", ""), "");
}

}  // namespace
}  // namespace kelvorpw
