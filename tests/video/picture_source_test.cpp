// The picture-source seam of the frame source: pictures handed over by a
// source in place of the picture files reach the packer through the same
// decode-ahead and give the images of the sequential path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "support/frame_source_fixture.h"
#include "frames/frames.h"

namespace kelvorpw::test {
namespace {

// Picture `index` as rows of blue, green, red: a diagonal ramp in blue that
// moves with the index, and noise in green and red that must not matter.
void drawPicture(std::int32_t index, std::uint8_t* rgb) {
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(index);
    for (int y = 0; y < 384; ++y) {
        for (int x = 0; x < 512; ++x) {
            std::uint8_t* p = rgb + 1536 * y + 3 * x;
            noise = noise * 1664525u + 1013904223u;
            p[0] = static_cast<std::uint8_t>((x + 2 * y + 7 * index) & 0xFF);
            p[1] = static_cast<std::uint8_t>(noise >> 24);
            p[2] = static_cast<std::uint8_t>(noise >> 16);
        }
    }
}

struct FakeSource {
    std::int32_t missing = -1;  // this picture cannot be had
    std::atomic<int> rowCalls{0};
    std::atomic<int> loadCalls{0};
};

bool fakeRowPairs(void* context, std::int32_t index, std::uint8_t* scratch, RowPairSink sink, void* sinkContext) {
    auto* fake = static_cast<FakeSource*>(context);
    ++fake->rowCalls;
    if (index == fake->missing) return false;
    drawPicture(index, scratch);
    for (int line = 0; line < 192; ++line)
        sink(sinkContext, line, scratch + 1536 * (2 * line), scratch + 1536 * (2 * line + 1));
    return true;
}

// The same pictures as grey rows (the blue bytes alone, 512 a row), as a
// source of grey pictures hands them over.
bool fakeGreyRowPairs(void* context, std::int32_t index, std::uint8_t* scratch, RowPairSink sink, void* sinkContext) {
    auto* fake = static_cast<FakeSource*>(context);
    ++fake->rowCalls;
    if (index == fake->missing) return false;
    std::vector<std::uint8_t> rgb(kRgbFrameBytes);
    drawPicture(index, rgb.data());
    for (int p = 0; p < 512 * 384; ++p) scratch[p] = rgb[3 * p];
    for (int line = 0; line < 192; ++line) sink(sinkContext, line, scratch + 512 * (2 * line), scratch + 512 * (2 * line + 1));
    return true;
}

bool fakeLoad(void* context, std::int32_t index, std::uint8_t* target) {
    auto* fake = static_cast<FakeSource*>(context);
    ++fake->loadCalls;
    if (index == fake->missing) {
        std::printf("picture %d is missing\n", static_cast<int>(index));
        return false;
    }
    drawPicture(index, target);
    return true;
}

// The frame source's own test set-up, with the stand-in source in place of
// the picture files.
class PictureSourceTest : public FrameSourceTest {
protected:
    FakeSource fake;

    void SetUp() override {
        FrameSourceTest::SetUp();
        frames.settings.pictureSource = PictureSource{fakeRowPairs, fakeLoad, &fake};  // the folder stays empty
    }

    // The dithered image by the plain steps, from the drawn picture.
    std::vector<std::uint8_t> expected(std::int32_t index) const {
        std::vector<std::uint8_t> picture(kRgbFrameBytes);
        drawPicture(index, picture.data());
        std::vector<std::uint8_t> image(kDitheredBytes);
        downscaleRgb(picture.data(), image.data());
        std::uint32_t state = 0;
        ditherWith(image.data(), frames.ditherTable, state);
        return image;
    }
};

TEST_F(PictureSourceTest, ImagesEqualThePlainStepsWithAndWithoutDecodeAhead) {
    for (int workers : {0, 1, 3}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        frames.settings.decodeAheadWorkers = workers;
        std::vector<std::uint8_t> target(kDitheredBytes);
        for (std::int32_t index : {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}) {
            ASSERT_FALSE(loadDitheredImage(frames, target.data(), index).failed());
            EXPECT_EQ(target, expected(index)) << "picture " << index;
        }
        stopDecodeAhead(frames);
    }
    EXPECT_GT(fake.loadCalls.load(), 0);  // the sequential path used `load`
    EXPECT_GT(fake.rowCalls.load(), 0);   // the workers used the row pairs
}

TEST_F(PictureSourceTest, AGreySourcesRowsGiveTheImagesOfItsPicturesInEveryDither) {
    PictureSource grey{fakeGreyRowPairs, fakeLoad, &fake};
    grey.rowPixelBytes = 1;
    frames.settings.pictureSource = grey;
    frames.settings.decodeAheadWorkers = 2;
    for (DitherMethod method : {DitherMethod::classic, DitherMethod::blueNoise, DitherMethod::diffusion}) {
        SCOPED_TRACE(static_cast<int>(method));
        frames.settings.dither = method;
        buildDitherTable(frames, GreyLevels{{0, 3, 5, 7}});
        // The same pictures from the 24-bit rows, with decode-ahead off:
        // the sequential path, which takes `load`.
        std::vector<std::vector<std::uint8_t>> want;
        frames.settings.decodeAheadWorkers = 0;
        std::vector<std::uint8_t> target(kDitheredBytes);
        for (std::int32_t index = 0; index < 6; ++index) {
            ASSERT_FALSE(loadDitheredImage(frames, target.data(), index).failed());
            want.push_back(target);
        }
        if (method == DitherMethod::classic) {
            EXPECT_EQ(want[2], expected(2));
        }
        frames.settings.decodeAheadWorkers = 2;
        const int rowsBefore = fake.rowCalls.load();
        for (std::int32_t index = 0; index < 6; ++index) {
            ASSERT_FALSE(loadDitheredImage(frames, target.data(), index).failed());
            EXPECT_EQ(target, want[static_cast<std::size_t>(index)]) << "picture " << index;
        }
        EXPECT_GT(fake.rowCalls.load(), rowsBefore);  // the workers took the grey rows
        stopDecodeAhead(frames);
    }
}

TEST_F(PictureSourceTest, APictureTheSourceCannotGiveFailsWithTheSourcesMessageOnce) {
    fake.missing = 4;
    for (int workers : {0, 2}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        frames.settings.decodeAheadWorkers = workers;
        std::vector<std::uint8_t> target(kDitheredBytes, 0xEE);
        ASSERT_FALSE(loadDitheredImage(frames, target.data(), 3).failed());
        const std::vector<std::uint8_t> before = target;
        PictureFailure failure;
        const std::string console = consoleOf([&] { failure = loadDitheredImage(frames, target.data(), 4); });
        EXPECT_EQ(failure.fault, PictureFault::sourceFailed);
        EXPECT_EQ(console, "picture 4 is missing\n");  // the source's own message
        EXPECT_EQ(target, before);  // a failed load leaves the target alone
        stopDecodeAhead(frames);
    }
}

TEST_F(PictureSourceTest, PairsArePackedFromTheSourcesPictures) {
    frames.settings.decodeAheadWorkers = 2;
    std::vector<std::uint8_t> packed(kPackedFrameBytes), want(kPackedFrameBytes);
    ASSERT_FALSE(loadFramePair(frames, 6, packed.data(), PackOrder::firstHigh, kDecodeAheadUnlimited).failed());
    packPair(expected(6).data(), expected(7).data(), PackOrder::firstHigh, want.data());
    EXPECT_EQ(packed, want);
}

}  // namespace
}  // namespace kelvorpw::test
