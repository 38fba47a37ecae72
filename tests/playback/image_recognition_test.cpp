// Files that are no kelvorpw image are told apart from images, damaged ones
// included, by their first sector.
#include <cstring>

#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays the characters of text over a copy of b from byte at and returns the copy. The length comes
// from strlen, so the closing NUL is not written and a text cannot carry a zero byte of its own;
// zero bytes have to come from sector() underneath.
Bytes withText(Bytes b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    // Only ever grows the buffer: "ftypisom" at 4 in a 512-byte sector replaces bytes 4 to 11 and
    // the size stays 512, while "ID3\x04" put into an empty buffer gives a file of exactly 4
    // bytes.
    if (b.size() < at + n) b.resize(at + n);
    std::memcpy(b.data() + at, text, n);
    return b;
}

// The head is written without a bounds check, so it must not be longer than size. Taking ints lets
// a row mix characters such as 'B' with values above 7Fh without narrowing errors.
Bytes sector(std::initializer_list<int> head, std::size_t size = 512) {
    Bytes b(size, 0x00);
    std::size_t i = 0;
    for (int v : head) b[i++] = static_cast<std::uint8_t>(v);
    return b;
}

// Unlike withText this never grows the buffer: at plus the tail's length must stay within b. Four
// bytes at 508 or two at 510 end exactly at a 512-byte sector's end.
Bytes withTail(Bytes b, std::initializer_list<int> tail, std::size_t at) {
    for (int v : tail) b[at++] = static_cast<std::uint8_t>(v);
    return b;
}

// One file and the answer expected for it. A file can be foreign with no kind named, when it is
// refused but matches no known signature; the rows that count as images have no kind and media
// false.
struct KindCase {
    const char* name;
    Bytes bytes;
    bool foreign;
    const char* kind;  // nullptr: none named
    bool media;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages, in
// place of a dump of the struct's bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Packets of 188 bytes, each a sync byte 47h followed by FFh. Three packets make 564 bytes with
// syncs at 0, 188 and 376, all inside the first 512; two make 376 bytes with syncs at 0 and 188
// only, which the table expects to stay unnamed.
Bytes transportPackets(int packets) {
    Bytes b(188 * static_cast<std::size_t>(packets), 0xFF);
    for (int p = 0; p < packets; ++p) b[188 * static_cast<std::size_t>(p)] = 0x47;
    return b;
}

const char kMp4[] = "an MP4, QuickTime or 3GP file";
const char kNone[] = "";

class ImageRecognitionTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ImageRecognitionTest, Kind) {
    const KindCase& c = GetParam();
    // The function gets at most one sector but also the whole file's size: the 4096 zeros go in as
    // 512 bytes with size 4096, a 7-byte image as 7 and 7. The BMP rows depend on that size, as
    // their header gives 0200h = 512, which matches, or 0201h = 513, which does not.
    const std::size_t n = c.bytes.size() < 512 ? c.bytes.size() : 512;
    const ForeignFile f = foreignFileKind(c.bytes.data(), n, c.bytes.size());
    EXPECT_EQ(f.foreign, c.foreign);
    // A null kind is turned into an empty string on both sides, because building a std::string
    // from a null pointer is undefined.
    EXPECT_EQ(std::string(f.kind ? f.kind : ""), std::string(c.kind ? c.kind : ""));
    EXPECT_EQ(f.media, c.media);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageRecognitionTest,
    ::testing::Values(
        // What a stream may begin with.
        KindCase{"image", sector({0x3E, 0x20, 0xD3, 0xA4, 0x3E, 0x00, 0xD3, 0x99}), false, nullptr, false},
        KindCase{"image for another port", sector({0x3E, 0x80, 0xD3, 0xA5}), false, nullptr, false},
        KindCase{"short image", Bytes{0x3E, 0x80, 0xD3, 0xA4, 0xC3, 0x03, 0x90}, false, nullptr, false},
        KindCase{"image cut inside its first form", Bytes{0x3E, 0x80}, false, nullptr, false},
        KindCase{"damaged start, plain trailer", withTail(sector({0x01, 0x02}), {0x00, 0xC3, 0x00, 0x94}, 508), false,
                 nullptr, false},
        KindCase{"damaged start, trailer with a sample",
                 withTail(sector({0xFF, 0xFF}), {0xC3, 0x00, 0x95, 0x80}, 508), false, nullptr, false},
        // Known signatures.
        KindCase{"MP4", withText(sector({0x00, 0x00, 0x00, 0x20}), 4, "ftypisom"), true, kMp4, true},
        KindCase{"QuickTime", withText(sector({0x00, 0x00, 0x00, 0x08}), 4, "wide"), true, kMp4, true},
        KindCase{"Matroska", sector({0x1A, 0x45, 0xDF, 0xA3, 0xA3}), true, "a Matroska or WebM file", true},
        KindCase{"AVI", withText(withText(sector({}), 0, "RIFF"), 8, "AVI LIST"), true, "an AVI file", true},
        KindCase{"wave", withText(withText(sector({}), 0, "RIFF"), 8, "WAVEfmt "), true, "a wave file", true},
        KindCase{"transport stream", transportPackets(3), true, "an MPEG transport stream (TS, M2TS, MTS)", true},
        KindCase{"two packets are not enough", transportPackets(2), true, nullptr, false},
        KindCase{"MPEG program stream", sector({0x00, 0x00, 0x01, 0xBA}), true, "an MPEG program stream (MPEG, VOB)",
                 true},
        KindCase{"YUV4MPEG2", withText({}, 0, "YUV4MPEG2 W256 H192 F30:1\n"), true, "a YUV4MPEG2 video", true},
        KindCase{"MP3", withText({}, 0, "ID3\x04"), true, "an MPEG audio file (MP3, AAC)", true},
        KindCase{"MP3 without a tag", sector({0xFF, 0xFB, 0x90, 0x64}), true, "an MPEG audio file (MP3, AAC)", true},
        KindCase{"PNG", withText({}, 0, "\x89PNG\r\n\x1A\n"), true, "a PNG picture", false},
        KindCase{"BMP", sector({'B', 'M', 0x00, 0x02, 0x00, 0x00}), true, "a BMP picture", false},
        KindCase{"BM without its size", sector({'B', 'M', 0x01, 0x02, 0x00, 0x00}), true, nullptr, false},
        KindCase{"player cartridge", withText(sector({'A', 'B'}), 16, "KELVORPW SECTOR:"), true, "the player cartridge",
                 false},
        KindCase{"FAT card image", withTail(withText(sector({0xEB, 0x3C, 0x90}), 54, "FAT16   "), {0x55, 0xAA}, 510),
                 true, "a disk image with a FAT or exFAT file system", false},
        KindCase{"partitioned card image", withTail(sector({0xFA, 0x33}), {0x55, 0xAA}, 510), true,
                 "a disk image with a partition table or a boot sector", false},
        // Neither a sample at the start nor a trailer at byte 508.
        KindCase{"text", withText({}, 0, "# notes\nnothing to play here\n"), true, nullptr, false},
        KindCase{"zeros", Bytes(4096, 0x00), true, nullptr, false},
        KindCase{"an empty first sector cut short", Bytes(100, 0x00), true, nullptr, false}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "damaged
        // start, plain trailer" becomes damaged_start__plain_trailer. Two rows must still differ
        // after this replacement. The cast matters because isalnum is undefined for negative char
        // values.
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Through the binary: a real video from ffmpeg, and a file that holds no
// stream, each get the one line, exit status 1; a damaged image still gets
// the offset of its damage.
class ForeignFileRunTest : public PlayTest {};

TEST_F(ForeignFileRunTest, Messages) {
    const std::string mp4 = dir + "/clip.mp4";
    const RunResult made = runProgram("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                          "testsrc2=s=64x48:r=10:d=0.3", "-c:v", "mpeg4", mp4});
    // Fatal on purpose: without the clip the checks below would compare messages about a file that
    // does not exist.
    ASSERT_EQ(made.status, 0) << made.err;
    const RunResult video = runBinary(KELVORPW_PLAY, mp4);
    EXPECT_EQ(video.status, 1);
    // Joining both outputs shows that this line is printed once and that nothing else appears on
    // either of them; it does not pin which of the two carries it.
    EXPECT_EQ(video.out + video.err, "kelvorpw-play: " + mp4 +
                                         ": not a kelvorpw image: it is an MP4, QuickTime or 3GP file (convert it "
                                         "with kelvorpw-video)\n");

    writeFile(dir + "/notes.txt", withText({}, 0, "nothing to play\n"));
    // Even with a report asked for, the refusal is the whole output.
    const RunResult text = runBinary(KELVORPW_PLAY, dir + "/notes.txt --report-kv");
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out + text.err, "kelvorpw-play: " + dir +
                                       "/notes.txt: not a kelvorpw image: its first sector holds none of the stream's "
                                       "instruction forms\n");

    // 18h FEh is a JR at offset 0, which no stream starts with, but the plain trailer at byte 508
    // still marks the sector as an image's. The file therefore gets past recognition and fails in
    // the run itself, with an offset.
    writeFile(dir + "/damaged.img", withTail(sector({0x18, 0xFE}, 1024), {0x00, 0xC3, 0x00, 0x94}, 508));
    const RunResult damaged = runBinary(KELVORPW_PLAY, dir + "/damaged.img");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out + damaged.err, "kelvorpw-play: " + dir +
                                             "/damaged.img: offset 0 (sector 0, byte 0): JR: a jump elsewhere than "
                                             "the playback routines\n");

    // --recognize: the same verdict on the first sector, nothing played (the
    // damaged image passes, as its first sector begins as a stream does).
    const RunResult videoOnly = runBinary(KELVORPW_PLAY, "--recognize " + mp4);
    EXPECT_EQ(videoOnly.status, 1);
    // Compared with the output of the full run above, not with a second copy of the text, so the
    // two ways of running cannot drift apart.
    EXPECT_EQ(videoOnly.out + videoOnly.err, video.out + video.err);
    const RunResult textOnly = runBinary(KELVORPW_PLAY, dir + "/notes.txt --recognize");
    EXPECT_EQ(textOnly.status, 1);
    EXPECT_EQ(textOnly.out + textOnly.err, text.out + text.err);
    const RunResult damagedOnly = runBinary(KELVORPW_PLAY, dir + "/damaged.img --recognize");
    EXPECT_EQ(damagedOnly.status, 0);
    EXPECT_EQ(damagedOnly.out + damagedOnly.err, "");
}

}  // namespace
}  // namespace kelvorpw::test
