// The preview run of the real converter on a generated clip.
#include <filesystem>

#include "e2e/harness.h"
#include "frames/frames.h"

namespace kelvorpw::test {
namespace {

using PreviewEndToEndTest = EndToEndTest;

// The preview file of a dithered image, assembled independently of the writer.
std::vector<std::uint8_t> expectedBmp(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> file = {0x42, 0x4D, 0x36, 0x40, 0x02, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,
                                      40, 0, 0, 0, 0, 1, 0, 0, 192, 0, 0, 0, 1, 0, 24, 0,
                                      0, 0, 0, 0, 0x00, 0x40, 0x02, 0x00, 0x12, 0x0B, 0, 0, 0x12, 0x0B, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0};
    // 54 header bytes plus 256 x 192 x 3 pixel bytes, the same 0x24036 as in header bytes 2 to 5.
    // A row is 768 bytes, a multiple of 4, so BMP needs no row padding.
    file.resize(147510);
    // Indexed by the dither level, which must stay within 0 to 3.
    const std::uint8_t grey[4] = {0, 36, 73, 109};
    // BMP rows run bottom-up: picture row 0 starts at 54 + 768 x 191 = 146742, and the last row
    // right after the header.
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c) file[54 + 768 * (191 - y) + 3 * x + c] = grey[image[256 * y + x]];
    return file;
}

TEST_F(PreviewEndToEndTest, FiveClipPictures) {
    std::string clip = dir + "/clip", out = dir + "/out";
    ASSERT_TRUE(fixture("clip " + clip + " --pictures 5 --seed 3"));
    // Needed before the run: the converter does not create this folder, as MissingPreviewFolder
    // shows.
    std::filesystem::create_directories(out);
    RunResult run = runBinary(KELVORPW_BIN, "/I " + clip + " /W img.wav /DeclaseTest " + out);
    // Without /END the run goes on past img_0004.png, so it ends in failure even though all five
    // previews are written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "frame=0\rframe=1\rframe=2\rframe=3\rframe=4\rframe=5\r" + clip +
                               "/img_0005.png\n画像ファイルの読み込みに失敗しました\n"
                               "\n画像の読み込みに失敗しました\n"
                               "変換に失敗しました\n");
    InProcessConverter converter;
    converter.readPicturesFrom(clip);
    for (int i = 0; i < 5; ++i) {
        std::vector<std::uint8_t> image(kDitheredBytes);
        ASSERT_FALSE(loadDitheredImage(converter.frames, image.data(), i).failed());
        std::vector<std::uint8_t> file = readFile(out + "/d_000" + std::to_string(i) + ".bmp");
        EXPECT_TRUE(file == expectedBmp(image)) << "d_000" << i << ".bmp";
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/d_0005.bmp"));
}

// The first write fails, so the output stops at frame=0 although the clip has two pictures.
TEST_F(PreviewEndToEndTest, MissingPreviewFolder) {
    std::string clip = dir + "/clip";
    ASSERT_TRUE(fixture("clip " + clip + " --pictures 2"));
    RunResult run = runBinary(KELVORPW_BIN, "/I " + clip + " /DeclaseTest " + dir + "/absent");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "frame=0\rファイルが作成できません\n\nbmpの書き込みに失敗しました\n変換に失敗しました\n");
}

}  // namespace
}  // namespace kelvorpw::test
