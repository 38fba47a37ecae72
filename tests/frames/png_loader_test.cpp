#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using PngLoaderTest = FrameSourceTest;

const char kSizeMessage[] = "PNG画像サイズが(512x384)ではありません。\n";
const char kFormatMessage[] = "PNGが24bitRGBではありません。\n";

TEST_F(PngLoaderTest, PicturePathHasAtLeastFourDigits) {
    frames().settings.imageDir = "./img";
    EXPECT_EQ(picturePath(0), "./img/img_0000.png");
    EXPECT_EQ(picturePath(5), "./img/img_0005.png");
    EXPECT_EQ(picturePath(10000), "./img/img_10000.png");
    EXPECT_EQ(picturePath(12345), "./img/img_12345.png");
    std::string reused = "a longer string that was there before";
    picturePathInto(reused, "./img", 7);
    EXPECT_EQ(reused, "./img/img_0007.png");
    picturePathInto(reused, "pictures", 123456);
    EXPECT_EQ(reused, "pictures/img_123456.png");
}

TEST_F(PngLoaderTest, StoresBlueGreenRedTopRowFirst) {
    // colour: red = x & 255, green = y & 255, blue = (x + y + 128) & 255
    ASSERT_TRUE(fixture("png " + dir + "/img_10000.png --kind colour"));
    ASSERT_TRUE(fixture("png " + dir + "/img_0001.png --kind colour --variant interlaced"));
    ASSERT_EQ(loadFramePicture(10000), 0);
    for (int y = 0; y < 384; y += 7) {
        for (int x = 0; x < 512; x += 5) {
            const std::uint8_t* p = &rgb[1536 * y + 3 * x];
            ASSERT_EQ(p[0], (x + y + 128) & 255) << x << "," << y;
            ASSERT_EQ(p[1], y & 255) << x << "," << y;
            ASSERT_EQ(p[2], x & 255) << x << "," << y;
        }
    }
    EXPECT_EQ(rgb.front(), 128);  // blue of the top-left pixel
    EXPECT_EQ(rgb.back(), 255);   // red of the bottom-right pixel
    std::vector<std::uint8_t> plain = rgb;
    rgb.assign(rgb.size(), 0);
    ASSERT_EQ(loadFramePicture(1), 0);  // interlaced: the same pixels
    EXPECT_EQ(rgb, plain);
}

TEST_F(PngLoaderTest, RefusedPicturesGetTheirMessagesAndLeaveTheFrame) {
    struct Case {
        const char* fixtureArgs;  // nullptr: no file at all
        const char* before;       // printed before the path message
    };
    const Case cases[] = {
        {nullptr, ""},
        {"--width 513", kSizeMessage},
        {"--height 383", kSizeMessage},
        {"--width 256 --height 192", kSizeMessage},
        {"--width 513 --variant alpha", kSizeMessage},  // size is judged before format
        // refused from the header alone: the broken pixel data is never inflated
        {"--width 513 --variant badcrc", kSizeMessage},
        {"--width 513 --variant truncated", kSizeMessage},
        {"--variant alpha", kFormatMessage},
        {"--variant palette", kFormatMessage},
        {"--variant grey", kFormatMessage},
        {"--variant 16bit", kFormatMessage},
        {"--variant trns", kFormatMessage},
        {"--variant truncated", ""},
        {"--variant badcrc", ""},
        {"--kind noise --variant truncated", ""},
        {"--kind noise --variant badcrc", ""},
        // a bad CRC in an ancillary chunk, before or after the pixel data, is a broken file too
        {"--variant badcrc-text", ""},
        {"--variant badcrc-end", ""},
    };
    ASSERT_TRUE(fixture("png " + dir + "/img_0000.png --kind noise --seed 3"));
    ASSERT_EQ(loadFramePicture(0), 0);
    const std::vector<std::uint8_t> previous = rgb;
    int index = 1;
    for (const Case& c : cases) {
        if (c.fixtureArgs != nullptr) {
            ASSERT_TRUE(fixture("png " + picturePath(index) + " --kind colour " + c.fixtureArgs));
        }
        int result = 0;
        std::string text = consoleOf([&] { result = loadFramePicture(index); });
        EXPECT_EQ(result, -1) << (c.fixtureArgs ? c.fixtureArgs : "missing");
        EXPECT_EQ(text, std::string(c.before) + picturePath(index) + "\n画像ファイルの読み込みに失敗しました\n")
            << (c.fixtureArgs ? c.fixtureArgs : "missing");
        EXPECT_TRUE(rgb == previous) << (c.fixtureArgs ? c.fixtureArgs : "missing");
        ++index;
    }
}

// Chunks behind the pixel data are judged like those before it: a tRNS
// anywhere and of any length refuses the pixel format; a PLTE or an unknown
// critical chunk after the pixel data, or pixel data resumed after another
// chunk, make the file broken. Both ways through the decoder (whole pictures
// for loadFramePicture and interlaced files, row pairs for decode-ahead), with
// and without interlacing.
TEST_F(PngLoaderTest, ChunksBehindThePixelDataAreJudgedLikeThoseBefore) {
    struct Case {
        const char* fixtureArgs;
        PngStatus expected;
        const char* before;  // printed before the path message
    };
    const Case cases[] = {
        {"--variant trns", PngStatus::wrongFormat, kFormatMessage},
        {"--variant trns-short", PngStatus::wrongFormat, kFormatMessage},  // libpng drops it with a warning
        {"--variant trns-empty", PngStatus::wrongFormat, kFormatMessage},
        {"--variant trns-huge", PngStatus::wrongFormat, kFormatMessage},  // libpng refuses the length
        {"--variant trns-end", PngStatus::wrongFormat, kFormatMessage},
        {"--variant trns-end-short", PngStatus::wrongFormat, kFormatMessage},
        {"--width 513 --variant trns-end", PngStatus::wrongSize, kSizeMessage},  // size first, as ever
        {"--variant plte-end", PngStatus::unreadable, ""},
        {"--variant critical", PngStatus::unreadable, ""},
        {"--variant critical-end", PngStatus::unreadable, ""},
        {"--variant idat-after-text", PngStatus::unreadable, ""},
        {"--variant idat-split-text", PngStatus::unreadable, ""},  // the pixel data cut short
        // sound files of the same shapes
        {"--variant text-end", PngStatus::ok, ""},
        {"--variant idat-split", PngStatus::ok, ""},
    };
    struct Rows {
        int count = 0;
    };
    const RowPairSink countRows = [](void* context, int, const std::uint8_t*, const std::uint8_t*) {
        ++static_cast<Rows*>(context)->count;
    };
    std::vector<std::uint8_t> scratch(kRgbFrameBytes);
    int index = 0;
    for (int interlace : {0, 1}) {
        ASSERT_TRUE(fixture("png " + picturePath(index) + " --kind colour"));
        ASSERT_EQ(loadFramePicture(index), 0);
        const std::vector<std::uint8_t> clean = rgb;
        ++index;
        for (const Case& c : cases) {
            const std::string args = std::string(c.fixtureArgs) + " --interlace " + std::to_string(interlace);
            const std::string path = picturePath(index);
            ASSERT_TRUE(fixture("png " + path + " --kind colour " + args));
            EXPECT_EQ(decodePngQuiet(path, scratch.data()), c.expected) << args;
            Rows rows;
            EXPECT_EQ(decodePngRowPairs(path, scratch.data(), countRows, &rows), c.expected) << args;
            if (c.expected == PngStatus::ok) {
                EXPECT_EQ(rows.count, 192) << args;
            }

            std::fill(rgb.begin(), rgb.end(), 0x5A);
            int result = 0;
            const std::string text = consoleOf([&] { result = loadFramePicture(index); });
            if (c.expected == PngStatus::ok) {
                EXPECT_EQ(result, 0) << args;
                EXPECT_EQ(text, "") << args;
                EXPECT_TRUE(rgb == clean) << args;  // all accepted cases are the colour picture
            } else {
                EXPECT_EQ(result, -1) << args;
                EXPECT_EQ(text, std::string(c.before) + path + "\n画像ファイルの読み込みに失敗しました\n") << args;
                EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](std::uint8_t b) { return b == 0x5A; })) << args;
            }
            ++index;
        }
    }
}

TEST_F(PngLoaderTest, NonPngFilesAndFoldersGiveOnlyThePathMessage) {
    { std::ofstream(picturePath(0)) << "not a picture\n"; }
    std::filesystem::create_directory(picturePath(1));
    { std::ofstream(picturePath(2)); }  // empty
    for (int index = 0; index < 3; ++index) {
        std::string text = consoleOf([&] { EXPECT_EQ(loadFramePicture(index), -1); });
        EXPECT_EQ(text, picturePath(index) + "\n画像ファイルの読み込みに失敗しました\n");
    }
}

TEST_F(PngLoaderTest, DecodePngPrintsOnlyItsOwnMessage) {
    ASSERT_TRUE(fixture("png " + dir + "/small.png --width 10 --height 10"));
    std::vector<std::uint8_t> target(kRgbFrameBytes);
    std::string text = consoleOf([&] { EXPECT_EQ(decodePng(dir + "/small.png", target.data()), -1); });
    EXPECT_EQ(text, kSizeMessage);
    text = consoleOf([&] { EXPECT_EQ(decodePng(dir + "/absent.png", target.data()), -1); });
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace kelvorpw::test
