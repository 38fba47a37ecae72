/*
 * Checks the preview BMP byte by byte, the failure values that come back, and where a run over
 * numbered pictures ends. Each test works under the fixture's `dir`, makes its call inside
 * consoleOf and requires that nothing was printed, so a failure shows only in the returned
 * PreviewFailure. The pixel checks share one mapping: a 54-byte header, then 768-byte rows with
 * the bottom row first.
 */
#include <cerrno>

#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using PreviewTest = FrameSourceTest;

// Multi-byte fields are little-endian: 0x36, 0x40, 0x02, 0x00 reads as 0x00024036 = 147510, the 54
// header bytes plus 256 * 192 * 3 = 147456 pixel bytes.
std::vector<std::uint8_t> expectedHeader() {
    return {0x42, 0x4D, 0x36, 0x40, 0x02, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,     // file header
            40, 0, 0, 0, 0x00, 0x01, 0, 0, 0xC0, 0, 0, 0, 1, 0, 24, 0,        // size, 256, 192, planes, bits
            0, 0, 0, 0, 0x00, 0x40, 0x02, 0x00, 0x12, 0x0B, 0, 0, 0x12, 0x0B, 0, 0,  // rgb, 147456, 2834, 2834
            0, 0, 0, 0, 0, 0, 0, 0};
}

TEST_F(PreviewTest, BmpLayout) {
    // The i / 256 term shifts the pattern by one level per row, so neighbouring rows differ and a
    // wrong row order is caught.
    for (int i = 0; i < kDitheredBytes; ++i) ditherA[i] = static_cast<std::uint8_t>((i * 7 + i / 256) % 4);
    ditherA[0] = 3;                // top-left
    ditherA[256 * 191] = 2;        // bottom-left
    ditherA[256 * 191 + 255] = 1;  // bottom-right
    std::string path = dir + "/d_0042.bmp";
    { std::ofstream(path) << std::string(200000, 'x'); }  // replaced, not appended to
    ASSERT_EQ(consoleOf([&] { EXPECT_FALSE(writePreviewBmp(frames, 42).failed()); }), "");
    std::vector<std::uint8_t> file = readFile(path);
    // The old content was 200000 bytes, longer than the picture, so a tail left behind would fail
    // here.
    ASSERT_EQ(file.size(), 147510u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 54), expectedHeader());
    const std::uint8_t grey[4] = {0, 36, 73, 109};
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(file[54 + 768 * (191 - y) + 3 * x + c], grey[ditherA[256 * y + x]]) << x << "," << y;
    // Row 0 is stored last: its first pixel is at 54 + 768 * 191 = 146742, and level 3 maps to
    // 109, or 0x6D.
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
    PreviewFailure failure;
    std::string text = consoleOf([&] { failure = writePreviewBmp(frames, 0); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(failure.fault, PreviewFault::cannotCreate);
    EXPECT_EQ(failure.path, dir + "/absent/d_0000.bmp");
    EXPECT_EQ(failure.error, ENOENT);
}

TEST_F(PreviewTest, RunStopsAtTheFirstPictureThatFails) {
    // Gives pictures 0 to 2, which makes 3 the first one that cannot be loaded.
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 3"));
    ASSERT_TRUE(fixture("png " + dir + "/img_0004.png"));  // after the gap: never reached
    PreviewFailure failure;
    std::vector<std::int32_t> reported;
    const PreviewReport report = [](void* context, std::int32_t picture) {
        static_cast<std::vector<std::int32_t>*>(context)->push_back(picture);
    };
    std::string text = consoleOf([&] { failure = runPreview(frames, report, &reported); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(reported, (std::vector<std::int32_t>{0, 1, 2, 3}));  // each before it is loaded
    EXPECT_EQ(failure.fault, PreviewFault::picture);
    EXPECT_EQ(failure.index, 3);
    EXPECT_EQ(describe(failure.picture), "unreadable " + picturePath(frames, 3));
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> file = readFile(dir + "/d_000" + std::to_string(i) + ".bmp");
        ASSERT_EQ(file.size(), 147510u) << i;
        std::vector<std::uint8_t> picture(kDitheredBytes);
        // Loaded again into a local buffer, so the comparison does not depend on what the run left
        // in the frame buffers.
        ASSERT_FALSE(loadDitheredImage(frames, picture.data(), i).failed());
        for (int p = 0; p < kDitheredBytes; ++p)
            ASSERT_EQ(file[54 + 768 * (191 - p / 256) + 3 * (p % 256)], expandLevel(picture[p])) << p;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/d_0003.bmp"));
}

TEST_F(PreviewTest, RunStopsWhenAFileCannotBeCreated) {
    // The pictures exist, so the failure at index 0 comes from creating the output, not from
    // loading.
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 2"));
    frames.settings.previewDir = dir + "/absent";
    PreviewFailure failure;
    std::string text = consoleOf([&] { failure = runPreview(frames); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(failure.fault, PreviewFault::cannotCreate);
    EXPECT_EQ(failure.index, 0);
}

}  // namespace
}  // namespace kelvorpw::test
