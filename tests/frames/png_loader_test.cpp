#include <sys/resource.h>
#include <zlib.h>

#include <cstring>

#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using PngLoaderTest = FrameSourceTest;

// The message kelvorpw shows before the path message of a refused picture,
// which names the failure's fault ("" for a file that does not decode).
const char kSizeMessage[] = "PNG画像サイズが(512x384)ではありません。\n";
const char kFormatMessage[] = "PNGが24bitRGBではありません。\n";

// describe() of the failure of a picture at `path` refused with `before`.
std::string refused(const char* before, const std::string& path) {
    const char* fault = std::strcmp(before, kSizeMessage) == 0     ? "wrongSize"
                        : std::strcmp(before, kFormatMessage) == 0 ? "wrongFormat"
                                                                   : "unreadable";
    return std::string(fault) + " " + path;
}

// loadFramePicture, which prints nothing: its result (0 or -1) in `result`
// and describe() of its failure.
std::string load(FrameSourceState& frames, int index, int& result) {
    PictureFailure f;
    const std::string printed = consoleOf([&] { f = loadFramePicture(frames, index); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(f.index, f.failed() ? index : 0);
    result = f.failed() ? -1 : 0;
    return describe(f);
}

TEST_F(PngLoaderTest, PicturePathHasAtLeastFourDigits) {
    frames.settings.imageDir = "./img";
    EXPECT_EQ(picturePath(frames, 0), "./img/img_0000.png");
    EXPECT_EQ(picturePath(frames, 5), "./img/img_0005.png");
    EXPECT_EQ(picturePath(frames, 10000), "./img/img_10000.png");
    EXPECT_EQ(picturePath(frames, 12345), "./img/img_12345.png");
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
    ASSERT_FALSE(loadFramePicture(frames, 10000).failed());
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
    ASSERT_FALSE(loadFramePicture(frames, 1).failed());  // interlaced: the same pixels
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
        // a file that does not decode is refused as such, whatever its header says
        {"--width 513 --variant badcrc", ""},
        {"--width 513 --variant truncated", ""},
        {"--variant alpha --kind noise --width 300 --height 200 --interlace 1", kSizeMessage},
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
    ASSERT_FALSE(loadFramePicture(frames, 0).failed());
    const std::vector<std::uint8_t> previous = rgb;
    int index = 1;
    for (const Case& c : cases) {
        if (c.fixtureArgs != nullptr) {
            ASSERT_TRUE(fixture("png " + picturePath(frames, index) + " --kind colour " + c.fixtureArgs));
        }
        int result = 0;
        std::string text = load(frames, index, result);
        EXPECT_EQ(result, -1) << (c.fixtureArgs ? c.fixtureArgs : "missing");
        EXPECT_EQ(text, refused(c.before, picturePath(frames, index)))
            << (c.fixtureArgs ? c.fixtureArgs : "missing");
        EXPECT_TRUE(rgb == previous) << (c.fixtureArgs ? c.fixtureArgs : "missing");
        ++index;
    }
}

// Chunks behind the pixel data are judged like those before it: a tRNS
// anywhere and of any length in a file that decodes refuses the pixel format;
// a PLTE or an unknown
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
        {"--variant trns-huge", PngStatus::unreadable, ""},  // the rest of the file is read as its data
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
        ASSERT_TRUE(fixture("png " + picturePath(frames, index) + " --kind colour"));
        ASSERT_FALSE(loadFramePicture(frames, index).failed());
        const std::vector<std::uint8_t> clean = rgb;
        ++index;
        for (const Case& c : cases) {
            const std::string args = std::string(c.fixtureArgs) + " --interlace " + std::to_string(interlace);
            const std::string path = picturePath(frames, index);
            ASSERT_TRUE(fixture("png " + path + " --kind colour " + args));
            EXPECT_EQ(decodePngQuiet(path, scratch.data()), c.expected) << args;
            Rows rows;
            EXPECT_EQ(decodePngRowPairs(path, scratch.data(), countRows, &rows), c.expected) << args;
            if (c.expected == PngStatus::ok) {
                EXPECT_EQ(rows.count, 192) << args;
            }

            std::fill(rgb.begin(), rgb.end(), 0x5A);
            int result = 0;
            const std::string text = load(frames, index, result);
            if (c.expected == PngStatus::ok) {
                EXPECT_EQ(result, 0) << args;
                EXPECT_EQ(text, "") << args;
                EXPECT_TRUE(rgb == clean) << args;  // all accepted cases are the colour picture
            } else {
                EXPECT_EQ(result, -1) << args;
                EXPECT_EQ(text, refused(c.before, path)) << args;
                EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](std::uint8_t b) { return b == 0x5A; })) << args;
            }
            ++index;
        }
    }
}

// A picture file made here byte by byte: the header, a PLTE of any length,
// pixel data with every row filtered "none" (or one row with the filter type
// 7, which does not exist) and IEND, then damaged as asked.
struct HandMadePng {
    std::uint32_t width = 512, height = 384;
    int bitDepth = 8, colourType = 2, interlace = 0;
    int plteBytes = -1;  // -1: no PLTE
    enum Damage { sound, badFilterInRow50, notZlib, cutInThePixelData, noIend } damage = sound;
};

void putChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    std::vector<std::uint8_t> chunk = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                       static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    png.insert(png.end(), chunk.begin(), chunk.end());
}

std::vector<std::uint8_t> handMade(const HandMadePng& m) {
    const int channels = m.colourType == 2 ? 3 : m.colourType == 6 ? 4 : m.colourType == 4 ? 2 : 1;
    const int bitsPerPixel = channels * m.bitDepth;
    // The rows of every pass (Adam7: start and step across and down).
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    const std::vector<Pass> passes = m.interlace == 0 ? std::vector<Pass>{{0, 0, 1, 1}}
                                                      : std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                                          {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                                          {0, 1, 1, 2}};
    std::vector<std::uint8_t> raw;
    int row = 0;
    for (const Pass& p : passes) {
        const std::uint64_t across = m.width > p.x0 ? (m.width - p.x0 + p.dx - 1) / p.dx : 0;
        const std::uint64_t down = m.height > p.y0 ? (m.height - p.y0 + p.dy - 1) / p.dy : 0;
        if (across == 0) continue;
        const std::uint64_t bytes = (across * bitsPerPixel + 7) / 8;
        for (std::uint64_t y = 0; y < down; ++y, ++row) {
            raw.push_back(m.damage == HandMadePng::badFilterInRow50 && row == 50 ? 7 : 0);
            for (std::uint64_t i = 0; i < bytes; ++i) raw.push_back(static_cast<std::uint8_t>(i * 7 + y));
        }
    }
    std::vector<std::uint8_t> pixels(compressBound(static_cast<uLong>(raw.size())));
    uLongf packed = static_cast<uLongf>(pixels.size());
    EXPECT_EQ(compress(pixels.data(), &packed, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    pixels.resize(packed);
    if (m.damage == HandMadePng::notZlib) {
        const std::string text = "these bytes are no zlib stream at all; ";
        pixels.clear();
        for (int i = 0; i < 20; ++i) pixels.insert(pixels.end(), text.begin(), text.end());
    }

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (const std::uint32_t v : {m.width, m.height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(v >> shift));
    header.insert(header.end(), {static_cast<std::uint8_t>(m.bitDepth), static_cast<std::uint8_t>(m.colourType), 0, 0,
                                 static_cast<std::uint8_t>(m.interlace)});
    putChunk(png, "IHDR", header);
    if (m.plteBytes >= 0) {
        std::vector<std::uint8_t> palette(static_cast<std::size_t>(m.plteBytes));
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
        putChunk(png, "PLTE", palette);
    }
    const std::size_t pixelData = png.size() + 8;
    putChunk(png, "IDAT", pixels);
    putChunk(png, "IEND", {});
    if (m.damage == HandMadePng::cutInThePixelData) png.resize(pixelData + pixels.size() / 2);
    if (m.damage == HandMadePng::noIend) png.resize(png.size() - 12);
    return png;
}

// The header's size or format message only for a file that decodes: one
// that does not (a bad filter byte, pixel data that is no zlib stream, cut
// short) gets the path message alone, whatever size or format its header
// names. So is a PLTE that is no whole number of 1 to 256 colours, also in a
// truecolour picture, where it is only a suggestion. A header naming more
// than a million pixels either way cannot be decoded here. Whole pictures,
// row pairs and loadFramePicture's failures.
TEST_F(PngLoaderTest, OnlyAFileThatDecodesGetsTheSizeOrFormatMessage) {
    using H = HandMadePng;
    struct Case {
        const char* name;
        HandMadePng png;
        PngStatus expected;
    };
    const Case cases[] = {
        {"grey", {.colourType = 0}, PngStatus::wrongFormat},
        {"grey, bad filter byte in row 50", {.colourType = 0, .damage = H::badFilterInRow50}, PngStatus::unreadable},
        {"grey, cut in the pixel data", {.colourType = 0, .damage = H::cutInThePixelData}, PngStatus::unreadable},
        {"grey, no IEND", {.colourType = 0, .damage = H::noIend}, PngStatus::unreadable},
        {"grey interlaced", {.colourType = 0, .interlace = 1}, PngStatus::wrongFormat},
        {"grey interlaced, bad filter byte", {.colourType = 0, .interlace = 1, .damage = H::badFilterInRow50},
         PngStatus::unreadable},
        {"RGBA", {.colourType = 6}, PngStatus::wrongFormat},
        {"RGBA, no zlib", {.colourType = 6, .damage = H::notZlib}, PngStatus::unreadable},
        {"511x384", {.width = 511}, PngStatus::wrongSize},
        {"511x384, no zlib", {.width = 511, .damage = H::notZlib}, PngStatus::unreadable},
        {"16-bit RGB", {.bitDepth = 16}, PngStatus::wrongFormat},
        {"16-bit RGB, bad filter byte", {.bitDepth = 16, .damage = H::badFilterInRow50}, PngStatus::unreadable},
        {"palette", {.colourType = 3, .plteBytes = 768}, PngStatus::wrongFormat},
        {"palette, bad filter byte", {.colourType = 3, .plteBytes = 768, .damage = H::badFilterInRow50},
         PngStatus::unreadable},
        {"RGB", {}, PngStatus::ok},
        {"RGB, bad filter byte", {.damage = H::badFilterInRow50}, PngStatus::unreadable},
        {"RGB, PLTE of 1 colour", {.plteBytes = 3}, PngStatus::ok},
        {"RGB, PLTE of 256 colours", {.plteBytes = 768}, PngStatus::ok},
        {"RGB, PLTE of 4 bytes", {.plteBytes = 4}, PngStatus::unreadable},
        {"RGB, PLTE of 771 bytes", {.plteBytes = 771}, PngStatus::unreadable},
        {"RGB, empty PLTE", {.plteBytes = 0}, PngStatus::unreadable},
        {"511x384, PLTE of 771 bytes", {.width = 511, .plteBytes = 771}, PngStatus::unreadable},
        {"a million pixels across", {.width = 1000000, .height = 1, .colourType = 0}, PngStatus::wrongSize},
        {"a million and one across", {.width = 1000001, .height = 1, .colourType = 0}, PngStatus::unreadable},
        {"a million pixels down", {.width = 1, .height = 1000000, .colourType = 0}, PngStatus::wrongSize},
        {"a million and one down", {.width = 1, .height = 1000001, .colourType = 0}, PngStatus::unreadable},
    };
    const RowPairSink ignoreRows = [](void*, int, const std::uint8_t*, const std::uint8_t*) {};
    std::vector<std::uint8_t> scratch(kRgbFrameBytes);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = picturePath(frames, index);
        writeFile(path, handMade(c.png));
        EXPECT_EQ(decodePngQuiet(path, scratch.data()), c.expected);
        EXPECT_EQ(decodePngRowPairs(path, scratch.data(), ignoreRows, nullptr), c.expected);

        std::fill(rgb.begin(), rgb.end(), 0x5A);
        int result = 0;
        const std::string text = load(frames, index, result);
        const char* before = c.expected == PngStatus::wrongSize     ? kSizeMessage
                             : c.expected == PngStatus::wrongFormat ? kFormatMessage
                                                                    : "";
        if (c.expected == PngStatus::ok) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(text, "");
            // byte i of row y is i * 7 + y: pixel (x, y) is red 21x + y, green 21x + 7 + y, blue 21x + 14 + y
            for (const int y : {0, 50, 383}) {
                for (const int x : {0, 1, 200, 511}) {
                    const std::uint8_t* p = &rgb[1536 * y + 3 * x];
                    EXPECT_EQ(p[0], (21 * x + 14 + y) & 255) << x << "," << y;
                    EXPECT_EQ(p[1], (21 * x + 7 + y) & 255) << x << "," << y;
                    EXPECT_EQ(p[2], (21 * x + y) & 255) << x << "," << y;
                }
            }
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(text, refused(before, path));
            EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](std::uint8_t b) { return b == 0x5A; }));
        }
        ++index;
    }
}

TEST_F(PngLoaderTest, NonPngFilesAndFoldersGiveOnlyThePathMessage) {
    { std::ofstream(picturePath(frames, 0)) << "not a picture\n"; }
    std::filesystem::create_directory(picturePath(frames, 1));
    { std::ofstream(picturePath(frames, 2)); }  // empty
    for (int index = 0; index < 3; ++index) {
        int result = 0;
        EXPECT_EQ(load(frames, index, result), "unreadable " + picturePath(frames, index));
        EXPECT_EQ(result, -1);
    }
}

// A picture with a tEXt chunk of `length` bytes right after its header: the
// comment keyword, then zeros. The chunk's data is cut after `written` bytes
// (no CRC then) unless all of it is written. Written piece by piece, so that
// this process never holds the chunk itself.
void writeWithTextChunk(const std::string& path, const std::vector<std::uint8_t>& png, std::uint32_t length,
                        std::uint32_t written) {
    std::ofstream out(path, std::ios::binary);
    const std::size_t afterIhdr = 8 + 12 + 13;
    out.write(reinterpret_cast<const char*>(png.data()), afterIhdr);
    const std::uint8_t head[8] = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                  static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                                  't', 'E', 'X', 't'};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    uLong crc = crc32(0, head + 4, 4);
    std::vector<std::uint8_t> piece(1 << 20, 0);
    std::memcpy(piece.data(), "Comment", 8);
    for (std::uint32_t done = 0; done < written;) {
        const std::uint32_t n = std::min<std::uint32_t>(written - done, static_cast<std::uint32_t>(piece.size()));
        out.write(reinterpret_cast<const char*>(piece.data()), n);
        crc = crc32(crc, piece.data(), n);
        if (done == 0) std::memset(piece.data(), 0, 8);
        done += n;
    }
    if (written < length) return;
    const std::uint8_t tail[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                  static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    out.write(reinterpret_cast<const char*>(tail), sizeof tail);
    out.write(reinterpret_cast<const char*>(png.data() + afterIhdr), static_cast<std::streamsize>(png.size() - afterIhdr));
}

long peakResidentKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// libpng allocates the length a text chunk claims before reading it, up to
// 2 GiB from a file of a few bytes (its own 8 MB limit only warns while
// reading). Nothing here uses text or colour-profile chunks, so they are
// skipped unread: neither a long one nor one that claims more than the file
// holds costs memory.
TEST_F(PngLoaderTest, LongTextChunksAreSkippedUnread) {
    ASSERT_TRUE(fixture("png " + picturePath(frames, 0) + " --kind gradient"));
    const std::vector<std::uint8_t> png = readFile(picturePath(frames, 0));
    ASSERT_FALSE(loadFramePicture(frames, 0).failed());  // the loader's own buffers are taken now
    const std::vector<std::uint8_t> plain = rgb;
    writeWithTextChunk(picturePath(frames, 1), png, 64u << 20, 64u << 20);   // 64 MiB, whole
    writeWithTextChunk(picturePath(frames, 2), png, 0x6C00000Fu, 100);       // claims 1.7 GiB, holds 100 bytes
    const long before = peakResidentKib();
    rgb.assign(rgb.size(), 0);
    EXPECT_FALSE(loadFramePicture(frames, 1).failed());
    EXPECT_TRUE(rgb == plain);
    int result = 0;
    EXPECT_EQ(load(frames, 2, result), "unreadable " + picturePath(frames, 2));
    EXPECT_LT(peakResidentKib() - before, 16 * 1024) << "KiB more at the peak";
}

// The header chunk comes first; a text chunk in front of it makes the file broken.
TEST_F(PngLoaderTest, AChunkBeforeTheHeaderGivesOnlyThePathMessage) {
    ASSERT_TRUE(fixture("png " + picturePath(frames, 0) + " --kind gradient"));
    std::vector<std::uint8_t> png = readFile(picturePath(frames, 0));
    const std::uint8_t text[] = {0, 0, 0, 9, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
    const uLong crc = crc32(0, text + 4, sizeof text - 4);
    std::vector<std::uint8_t> chunk(text, text + sizeof text);
    for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    png.insert(png.begin() + 8, chunk.begin(), chunk.end());
    writeFile(picturePath(frames, 0), png);
    int result = 0;
    EXPECT_EQ(load(frames, 0, result), "unreadable " + picturePath(frames, 0));
}

// A decode prints nothing; a picture source in place of the files that
// fails is handed on as such.
TEST_F(PngLoaderTest, DecodingPrintsNothing) {
    ASSERT_TRUE(fixture("png " + dir + "/small.png --width 10 --height 10"));
    std::vector<std::uint8_t> target(kRgbFrameBytes);
    std::string text = consoleOf([&] { EXPECT_EQ(decodePngQuiet(dir + "/small.png", target.data()), PngStatus::wrongSize); });
    EXPECT_EQ(text, "");
    text = consoleOf([&] { EXPECT_EQ(decodePngQuiet(dir + "/absent.png", target.data()), PngStatus::unreadable); });
    EXPECT_EQ(text, "");
}

TEST_F(PngLoaderTest, AFailingPictureSourceIsHandedOn) {
    frames.settings.pictureSource.rowPairs = [](void*, std::int32_t, std::uint8_t*, RowPairSink, void*) { return false; };
    frames.settings.pictureSource.load = [](void*, std::int32_t, std::uint8_t*) { return false; };
    int result = 0;
    EXPECT_EQ(load(frames, 3, result), "sourceFailed " + picturePath(frames, 3));
    EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace kelvorpw::test
