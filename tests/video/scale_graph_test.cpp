// The scale graphs of a conversion: for pictures that need no bars the pad
// step is left out, and the graph without it gives the same grey pictures as
// the whole chain of the classic route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "video/failure_messages.h"
#include "video/filter_chains.h"
#include "video/filter_graph.h"
#include "video/video_options.h"

namespace kelvorpw::test {
namespace {

std::string sourceArgs(int w, int h, int sarNum, int sarDen) {
    return "video_size=" + std::to_string(w) + "x" + std::to_string(h) + ":pix_fmt=" +
           std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=1/30:pixel_aspect=" + std::to_string(sarNum) + "/" +
           std::to_string(sarDen) + ":frame_rate=30/1";
}

// A studio-range picture with detail in every plane, so that a scale of
// anything but these very pixels would show.
AVFrame* makePicture(int w, int h) {
    AVFrame* f = av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    f->color_range = AVCOL_RANGE_MPEG;
    f->pts = 0;
    if (av_frame_get_buffer(f, 0) < 0) return nullptr;
    std::uint32_t noise = 99;
    for (int p = 0; p < 3; ++p) {
        const int pw = p == 0 ? w : w / 2;
        const int ph = p == 0 ? h : h / 2;
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                noise = noise * 1664525u + 1013904223u;
                f->data[p][y * f->linesize[p] + x] = static_cast<std::uint8_t>(16 + (x * 7 + y * 3 + (noise >> 28)) % 220);
            }
        }
    }
    return f;
}

std::vector<std::uint8_t> scaled(const std::string& chain, const std::string& args, AVFrame* picture) {
    FilterGraph g;
    VideoFailure failure;
    EXPECT_TRUE(filterGraphOpen(g, chain, args, true, failure)) << videoFailureText(failure, VideoOptions{});
    AVFrame* out = av_frame_alloc();
    EXPECT_TRUE(filterGraphRun(g, picture, out, failure)) << videoFailureText(failure, VideoOptions{});
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < out->height; ++y)
        bytes.insert(bytes.end(), out->data[0] + y * out->linesize[0], out->data[0] + y * out->linesize[0] + out->width);
    EXPECT_EQ(out->width, 512);
    EXPECT_EQ(out->height, 384);
    av_frame_free(&out);
    filterGraphClose(g);
    return bytes;
}

TEST(ScaleGraph, ThePadStepChangesNothingOnlyForPicturesOfTheTargetsShape) {
    VideoOptions bars;
    VideoOptions stretch;
    stretch.stretch = true;
    struct Case {
        int w, h, sarNum, sarDen;
        bool padChangesNothing;
    } cases[] = {
        {640, 480, 1, 1, true},     // 4:3
        {512, 384, 1, 1, true},     // 4:3, the target's size
        {640, 360, 1, 1, false},    // 16:9: bars above and below
        {480, 480, 1, 1, false},    // square: bars at the sides
        {720, 480, 8, 9, true},     // 4:3 through its pixel aspect
        {720, 480, 32, 27, false},  // 16:9 through its pixel aspect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " sar " + std::to_string(c.sarNum) + "/" +
                     std::to_string(c.sarDen));
        const std::string args = sourceArgs(c.w, c.h, c.sarNum, c.sarDen);
        FilterGraph g;
        VideoFailure failure;
        ASSERT_TRUE(filterGraphOpen(g, pictureScaleChain(bars), args, true, failure))
            << videoFailureText(failure, VideoOptions{});
        EXPECT_EQ(filterGraphStepChangesNothing(g, "pad"), c.padChangesNothing);
        filterGraphClose(g);
        ASSERT_TRUE(filterGraphOpen(g, pictureScaleChain(stretch), args, true, failure))
            << videoFailureText(failure, VideoOptions{});
        EXPECT_FALSE(filterGraphStepChangesNothing(g, "pad"));  // there is none
        filterGraphClose(g);
    }
}

TEST(ScaleGraph, WithoutTheEmptyBarsTheGreyPictureIsTheSame) {
    VideoOptions bars;
    VideoOptions stretch;
    stretch.stretch = true;
    for (int w : {640, 512}) {
        const int h = w * 3 / 4;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        AVFrame* picture = makePicture(w, h);
        ASSERT_NE(picture, nullptr);
        const std::string args = sourceArgs(w, h, 1, 1);
        const std::vector<std::uint8_t> whole = scaled(pictureScaleChain(bars), args, picture);
        const std::vector<std::uint8_t> plain = scaled(pictureScaleChain(stretch), args, picture);
        ASSERT_EQ(whole.size(), 512u * 384u);
        EXPECT_TRUE(whole == plain);
        av_frame_free(&picture);
    }
}

TEST(ScaleGraph, TheToneTableGivesWhatTheToneChainsLutStepGives) {
    // Every grey 0 to 255 through the tone chain's lut step in a graph of
    // libavfilter's (the command line's route), against the table.
    struct Case {
        int black, white;  // --levels
    } cases[] = {{16, 200}, {0, 100}, {254, 255}, {0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.black) + ":" + std::to_string(c.white));
        VideoOptions o;
        o.levelsBlack = c.black;
        o.levelsWhite = c.white;
        AVFrame* greys = av_frame_alloc();
        greys->width = 256;
        greys->height = 2;
        greys->format = AV_PIX_FMT_GRAY8;
        greys->pts = 0;
        ASSERT_GE(av_frame_get_buffer(greys, 0), 0);
        for (int y = 0; y < 2; ++y)
            for (int v = 0; v < 256; ++v) greys->data[0][y * greys->linesize[0] + v] = static_cast<std::uint8_t>(v);
        FilterGraph g;
        VideoFailure failure;
        const std::string args = "video_size=256x2:pix_fmt=" + std::to_string(AV_PIX_FMT_GRAY8) +
                                 ":time_base=1/30:pixel_aspect=1/1:frame_rate=30/1";
        ASSERT_TRUE(filterGraphOpen(g, pictureToneChain(o), args, true, failure))
            << videoFailureText(failure, VideoOptions{});
        AVFrame* out = av_frame_alloc();
        ASSERT_TRUE(filterGraphRun(g, greys, out, failure)) << videoFailureText(failure, VideoOptions{});
        std::uint8_t table[256];
        EXPECT_TRUE(pictureToneTable(o, table));
        for (int v = 0; v < 256; ++v) EXPECT_EQ(out->data[0][v], table[v]) << "grey " << v;
        av_frame_free(&out);
        av_frame_free(&greys);
        filterGraphClose(g);
    }
    // Hand-worked: 16:200 takes 16 and below to 0, 200 and above to 255, and
    // 108 to (108 - 16) x 255 / 184 = 127.5, rounded up.
    VideoOptions levels;
    levels.levelsBlack = 16;
    levels.levelsWhite = 200;
    std::uint8_t table[256];
    pictureToneTable(levels, table);
    EXPECT_EQ(table[10], 0);
    EXPECT_EQ(table[16], 0);
    EXPECT_EQ(table[108], 128);
    EXPECT_EQ(table[200], 255);
    // Without --levels there is no step, and the table changes nothing.
    VideoOptions none;
    EXPECT_EQ(pictureToneChain(none), "");
    EXPECT_FALSE(pictureToneTable(none, table));
    for (int v = 0; v < 256; ++v) EXPECT_EQ(table[v], v);
}

}  // namespace
}  // namespace kelvorpw::test
