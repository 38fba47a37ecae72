#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using PreviewTest = FrameSourceTest;

std::vector<std::uint8_t> expectedHeader() {
    return {0x42, 0x4D, 0x36, 0x40, 0x02, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,     // file header
            40, 0, 0, 0, 0x00, 0x01, 0, 0, 0xC0, 0, 0, 0, 1, 0, 24, 0,        // size, 256, 192, planes, bits
            0, 0, 0, 0, 0x00, 0x40, 0x02, 0x00, 0x12, 0x0B, 0, 0, 0x12, 0x0B, 0, 0,  // rgb, 147456, 2834, 2834
            0, 0, 0, 0, 0, 0, 0, 0};
}

TEST_F(PreviewTest, BmpLayout) {
    for (int i = 0; i < kDitheredBytes; ++i) ditherA[i] = static_cast<std::uint8_t>((i * 7 + i / 256) % 4);
    ditherA[0] = 3;                // top-left
    ditherA[256 * 191] = 2;        // bottom-left
    ditherA[256 * 191 + 255] = 1;  // bottom-right
    std::string path = dir + "/d_0042.bmp";
    { std::ofstream(path) << std::string(200000, 'x'); }  // replaced, not appended to
    ASSERT_EQ(consoleOf([&] { EXPECT_EQ(writePreviewBmp(frames, 42), 0); }), "");
    std::vector<std::uint8_t> file = readFile(path);
    ASSERT_EQ(file.size(), 147510u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 54), expectedHeader());
    const std::uint8_t grey[4] = {0, 36, 73, 109};
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(file[54 + 768 * (191 - y) + 3 * x + c], grey[ditherA[256 * y + x]]) << x << "," << y;
    EXPECT_EQ(file[146742], 0x6D);
    EXPECT_EQ(file[146743], 0x6D);
    EXPECT_EQ(file[146744], 0x6D);
    EXPECT_EQ(file[54], 73);
    EXPECT_EQ(file[54 + 765], 36);
    // the rows were assembled in rgbFrame
    EXPECT_TRUE(std::equal(file.begin() + 54, file.end(), rgb.begin()));
}

TEST_F(PreviewTest, MissingFolderCannotBeCreated) {
    frames.settings.previewDir = dir + "/absent";
    std::string text = consoleOf([&] { EXPECT_EQ(writePreviewBmp(frames, 0), -1); });
    EXPECT_EQ(text, "ファイルが作成できません\n");
}

TEST_F(PreviewTest, RunStopsAtTheFirstPictureThatFails) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 3"));
    ASSERT_TRUE(fixture("png " + dir + "/img_0004.png"));  // after the gap: never reached
    int result = 0;
    std::string text = consoleOf([&] { result = runPreview(frames); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(text, "frame=0\rframe=1\rframe=2\rframe=3\r" + picturePath(frames, 3) +
                        "\n画像ファイルの読み込みに失敗しました\n\n画像の読み込みに失敗しました\n");
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> file = readFile(dir + "/d_000" + std::to_string(i) + ".bmp");
        ASSERT_EQ(file.size(), 147510u) << i;
        std::vector<std::uint8_t> picture(kDitheredBytes);
        ASSERT_EQ(loadDitheredImage(frames, picture.data(), i), 0);
        for (int p = 0; p < kDitheredBytes; ++p)
            ASSERT_EQ(file[54 + 768 * (191 - p / 256) + 3 * (p % 256)], expandLevel(picture[p])) << p;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/d_0003.bmp"));
}

TEST_F(PreviewTest, RunStopsWhenAFileCannotBeCreated) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 2"));
    frames.settings.previewDir = dir + "/absent";
    std::string text = consoleOf([&] { EXPECT_EQ(runPreview(frames), -1); });
    EXPECT_EQ(text, "frame=0\rファイルが作成できません\n\nbmpの書き込みに失敗しました\n");
}

}  // namespace
}  // namespace kelvorpw::test
