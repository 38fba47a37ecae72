// A stream assembled by hand with every kind of template the converter
// writes, its T-state total worked out from the Z80's documented timings, and
// what it leaves in VRAM, the palette, R#2 and at the PCM port.
#include <algorithm>
#include <filesystem>

#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

// Three sectors.
//
// Sector 0                                   bytes  T-states (M1 waits included, +1 per VDP port write)
//   0  3E 80 D3 A4  LD A,80h ; OUT (A4h),A     4    (4+1)+3 + (4+1)+3+4            = 20
//   4  3E FE D3 99  address low byte FEh       4    (4+1)+3 + (4+1)+3+4 + 1        = 21
//   8  3E 7F D3 99  3Fh + 40h (write)          4    21
//  12  3E 02 D3 99  R#14 value 2               4    21
//  16  3E 8E D3 99  register 14                4    21     -> next write at 2 x 4000h + 3FFEh = BFFEh
//  20  1E 5A        LD E,5Ah                   2    (4+1)+3                        = 8
//  22  ED 59        OUT (C),E   -> BFFEh       2    (4+1)+(4+1)+4 + 1              = 15
//  24  00           NOP                        1    4+1                            = 5
//  25  ED 59        OUT (C),E   -> BFFFh       2    15   -> the low 14 bits wrap, R#14 becomes 3
//  27  ED A3 C3     OUTI, data C3h -> C000h    3    (4+1)+(5+1)+3+4 + 1            = 19
//  30  7B D3 98     LD A,E ; OUT (98h),A -> C001h 3 (4+1) + (4+1)+3+4 + 1           = 18
//  33  3E 81 D3 A4  sample 81h                 4    20
//  37..507          471 NOPs                  471   471 x 5                        = 2355
// 508  00 C3 00 94  NOP ; JP 9400h             4    5 + (4+1)+3+3 + 151 in 9400h   = 167
//                                                   sector 0: 204 + 2355 + 167     = 2726
// Sector 1
//   0  0E 9A        LD C,9Ah                   2    8
//   2  16 x (ED A3 l1 ED AB l2)  palette      96    32 x 19                        = 608
//  98  0E 98        LD C,98h                   2    8
// 100  CD 80 95     CALL 9580h                 3    (4+1)+3+4+3+3 + 171 in 9580h   = 189
// 103  E3 E3        EX (SP),HL twice           2    2 x ((4+1)+3+4+3+5)            = 40
// 105  DD 09        ADD IX,BC                  2    (4+1)+(4+1)+4+3                = 17
// 107  3E 3F D3 9B  R#2 = 3Fh through R#17     4    21
// 111  C3 00 96     JP 9600h                   3    11 + 42 in 9600h               = 53
// 114..507          394 NOPs                  394   1970
// 508  C3 00 95 77  JP 9500h, sample 77h       4    11 + 171 in 9500h              = 182
//                                                   sector 1: 944 + 1970 + 182     = 3096
// Sector 2
//   0  3E 82 D3 A4  sample 82h                 4    20
//   4  C3 03 90     JP 9003h                   3    11
//                                                   total 2726 + 3096 + 31         = 5853
// With --nowait the 8 VDP writes of sector 0 and the 33 of sector 1 cost one
// T-state less each: 5853 - 41 = 5812.
std::vector<std::uint8_t> handStream() {
    HandStream s;
    s.add({0x3E, 0x80, 0xD3, 0xA4});
    s.add({0x3E, 0xFE, 0xD3, 0x99, 0x3E, 0x7F, 0xD3, 0x99, 0x3E, 0x02, 0xD3, 0x99, 0x3E, 0x8E, 0xD3, 0x99});
    s.add({0x1E, 0x5A, 0xED, 0x59, 0x00, 0xED, 0x59, 0xED, 0xA3, 0xC3, 0x7B, 0xD3, 0x98});
    s.add({0x3E, 0x81, 0xD3, 0xA4});
    s.nopsTo(508).add({0x00, 0xC3, 0x00, 0x94});
    s.add({0x0E, 0x9A});
    // the high-field grey palette: entry e gets level e >> 2
    const int first[4] = {0x00, 0x33, 0x55, 0x77};
    const int second[4] = {0x00, 0x03, 0x05, 0x07};
    for (int e = 0; e < 16; ++e) s.add({0xED, 0xA3, first[e >> 2], 0xED, 0xAB, second[e >> 2]});
    s.add({0x0E, 0x98, 0xCD, 0x80, 0x95, 0xE3, 0xE3, 0xDD, 0x09, 0x3E, 0x3F, 0xD3, 0x9B, 0xC3, 0x00, 0x96});
    s.nopsTo(508).add({0xC3, 0x00, 0x95, 0x77});
    s.add({0x3E, 0x82, 0xD3, 0xA4, 0xC3, 0x03, 0x90});
    return s.bytes;
}

using HandStreamTest = PlayTest;

TEST_F(HandStreamTest, TotalAndDeviceEffects) {
    ASSERT_EQ(playBytes(handStream(), 1, 0xA4, {"", dir + "/samples.txt"}), 0);
    const PlayerState& s = testPlayer();
    EXPECT_EQ(s.cpu.tstates, 5853);
    EXPECT_TRUE(s.cpu.ended);

    // VRAM: the run from BFFEh carried into R#14 at the 14-bit wrap
    EXPECT_EQ(s.vdp.vram[0xBFFE], 0x5A);
    EXPECT_EQ(s.vdp.vram[0xBFFF], 0x5A);
    EXPECT_EQ(s.vdp.vram[0xC000], 0xC3);
    EXPECT_EQ(s.vdp.vram[0xC001], 0x5A);
    EXPECT_EQ(s.vdp.reg[14], 3);
    EXPECT_EQ(s.vdp.vramWrites, 4);
    EXPECT_EQ(s.vdp.shownPageWrites, 0) << "page 1 was hidden while it was written";
    // palette: all 16 entries written, pointer back at entry 0
    const int level[4] = {0, 3, 5, 7};
    for (int e = 0; e < 16; ++e) {
        EXPECT_EQ(s.vdp.palette[e][0], level[e >> 2]) << e;
        EXPECT_EQ(s.vdp.palette[e][1], level[e >> 2]) << e;
        EXPECT_EQ(s.vdp.palette[e][2], level[e >> 2]) << e;
    }
    EXPECT_EQ(vdpGrey(s.vdp, 5), 109);
    EXPECT_EQ(vdpGrey(s.vdp, 15), 255);
    EXPECT_EQ(s.vdp.reg[16], 0);
    // the page flip went through R#17 to R#2
    EXPECT_EQ(s.vdp.reg[2], 0x3F);
    EXPECT_EQ(vdpShownPageBase(s.vdp), 0x8000u);

    // samples in order: T 0; T 184 (20 + 4 x 21 + 8 + 15 + 5 + 15 + 19 + 18); the
    // trailer's at the end of 9500h, 2726 + 3096 = 5822; the next one right there
    const std::vector<SampleLine> samples = readSampleLog(dir + "/samples.txt");
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(s.sound.count, 4);
    const std::uint8_t values[4] = {0x80, 0x81, 0x77, 0x82};
    const std::int64_t times[4] = {0, 184, 5822, 5822};
    // the last other template before each: none; the LD A,E ; OUT (98h),A at
    // 166; for the trailer, the last NOP that cannot be filler, sector 1 byte
    // 504, at 2726 + 891 (up to the JP 9600h) + 53 + 390 x 5 = 5620
    const std::int64_t plain[4] = {-1, 166, 5620, 5620};
    // the template that carries each: sector 0 bytes 0 and 33, the trailer at
    // 1020, sector 2 byte 0
    const std::size_t offsets[4] = {0, 33, 1020, 1024};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(samples[k].index, k);
        EXPECT_EQ(samples[k].value, values[k]) << k;
        EXPECT_EQ(samples[k].time, times[k]) << k;
        EXPECT_EQ(samples[k].decided, plain[k]) << k;
        EXPECT_EQ(samples[k].kind, k == 2 ? 't' : 'i') << k;
        EXPECT_EQ(samples[k].offset, offsets[k]) << k;
    }

    // events: start; the palette rewrite at the port write of its last OUTD
    // (which starts at 2726 + 8 + 31 x 19 = 3323); the flip at the port write of
    // the OUT (9Bh),A after the LD A,3Fh at 2726 + 8 + 608 + 8 + 189 + 40 + 17 =
    // 3596. A port write is timed from T2 of its I/O cycle, where IORQ and WR go
    // active: OUTD 3323 + (4+1) + (5+1) + 3 + 1 = 3338; OUT 3596 + 8 + (4+1) + 3
    // + 1 = 3613.
    ASSERT_EQ(s.display.events.size(), 3u);
    EXPECT_EQ(s.display.events[0].kind, PlayEventKind::Start);
    EXPECT_EQ(s.display.events[1].kind, PlayEventKind::Palette);
    EXPECT_EQ(s.display.events[1].time, 3338);
    EXPECT_EQ(s.display.events[2].kind, PlayEventKind::Flip);
    EXPECT_EQ(s.display.events[2].time, 3613);
}

TEST_F(HandStreamTest, NoWaitTakesOneTStateOffEveryVdpWrite) {
    ASSERT_EQ(playBytes(handStream(), 0), 0);
    EXPECT_EQ(testPlayer().cpu.tstates, 5812);
}

TEST_F(HandStreamTest, OtherPcmPort) {
    std::vector<std::uint8_t> bytes = handStream();
    EXPECT_NE(errorsOf([&] { EXPECT_EQ(playBytes(bytes, 1, 0x0C), -1); }), "");
    for (std::size_t i = 3; i < bytes.size(); ++i)
        if (bytes[i] == 0xA4 && bytes[i - 1] == 0xD3) bytes[i] = 0x0C;
    ASSERT_EQ(playBytes(bytes, 1, 0x0C), 0);
    EXPECT_EQ(testPlayer().sound.count, 4);
}

// The binary: outputs and report of the hand stream.
TEST_F(HandStreamTest, BinaryOutputs) {
    const std::string image = dir + "/hand.img";
    writeFile(image, handStream());
    RunResult run = runBinary(KELVORPW_PLAY, image + " --report-kv --wav " + dir + "/out.wav --frames " + dir +
                                                 "/pics --video " + dir + "/out.y4m");
    // The trailer's sample comes long after its time: the verdict says so, exit status 1.
    ASSERT_EQ(run.status, 1) << run.out;
    // Its first sample goes to A4h; the trailer's sample is late with the
    // wait and without it, where every VDP write before it is one T-state
    // shorter: the break with the wait comes later, so the report is the
    // one with it.
    EXPECT_EQ(run.out,
              "machine=turbo-r\nsound=pcm\nsound_port=164\nvdp_wait=1\nvdp_wait_found=neither\n"
              "made_for=turbo R (PCM at A4h, the T9769's VDP wait), as kelvorpw-video --machine turbo-r makes it\n"
              "bytes=1031\ntstates=5853\nseconds=0.001635\nsamples=4\ntrailer_samples=1\n"
              // 0 - 0, 184 - 227.273, 5822 - 454.545, 5822 - 681.818
              "deviation_min=-43.273\ndeviation_max=5367.455\n"
              "histogram=below -8:1\nhistogram=-8 to 0:0\nhistogram=0 to 8:1\nhistogram=8 to 16:0\n"
              "histogram=16 to 32:0\nhistogram=32 to 64:0\nhistogram=64 to 128:0\nhistogram=128 to 256:0\n"
              "histogram=256 and above:2\npage_flips=1\npalette_rewrites=1\nframe_pairs_shown=1\n"
              "vram_writes=4\nshown_page_writes=0\n"
              // the two events as worked out in TotalAndDeviceEffects; R#2 3Fh
              "palette=3338\nflip=3613 3F\n"
              "advice=The timing breaks with the VDP wait and without it, so no machine plays this image right: "
              "convert the video again (kelvorpw-video --machine msx2, fs-a1wsx or turbo-r).\n"
              "verdict=broken: sample 2 is 5367.455 T-states late, more than one sample period (227.273), "
              "at T-state 5822 (0.001626 s), file offset 1020 (sector 1, byte 508); in all: late samples 2, "
              "early samples 0, VRAM writes into the shown page 0\n");

    const std::vector<std::uint8_t> wav = readFile(dir + "/out.wav");
    const std::vector<std::uint8_t> expectedWav = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x86, 0x3D, 0, 0, 0x86, 0x3D, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 0x80, 0x81, 0x77, 0x82};
    EXPECT_EQ(wav, expectedWav);

    // one picture at the start, one per palette rewrite and page flip
    const std::string text = readText(dir + "/pics/index.txt");
    EXPECT_EQ(text.substr(0, 31), "pic_00000.png 0 0.000000 start\n");
    EXPECT_NE(text.find("pic_00001.png "), std::string::npos);
    EXPECT_NE(text.find(" palette\npic_00002.png "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "flip\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/pics/pic_00002.png"));

    // 5853 T-states are 0.0016 s: one video frame, at time 0
    const std::string header = "YUV4MPEG2 W256 H192 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
    const std::vector<std::uint8_t> video = readFile(dir + "/out.y4m");
    ASSERT_EQ(video.size(), header.size() + 6 + 256 * 192 + 2 * 128 * 96);
    EXPECT_EQ(std::string(video.begin(), video.begin() + static_cast<long>(header.size()) + 6), header + "FRAME\n");
    // black in studio range: Y 16, no colour
    const std::size_t y = header.size() + 6;
    EXPECT_EQ(std::count(video.begin() + static_cast<long>(y), video.begin() + static_cast<long>(y) + 256 * 192, 16),
              256 * 192);
    EXPECT_EQ(std::count(video.begin() + static_cast<long>(y) + 256 * 192, video.end(), 128), 2 * 128 * 96);
}

// What the playback routines leave in C and E: C always, E only across the
// sector changes; the delay and frame-end routines may change E, so the
// simulator changes it there and a stream that kept relying on it would fail.
struct RoutineCase {
    const char* name;
    std::vector<std::uint8_t> entry;  // after LD C,n ; LD E,n
    bool keepsE;
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

class RoutineRegistersTest : public PlayTest, public ::testing::WithParamInterface<RoutineCase> {};

TEST_P(RoutineRegistersTest, CAlwaysEOnlyAcrossSectorChanges) {
    const RoutineCase& c = GetParam();
    for (int cValue : {0x98, 0x9A}) {
        for (int e : {0x00, 0x5A, 0xFF}) {
            HandStream s;
            s.add({0x0E, cValue, 0x1E, e});
            if (c.entry.size() == 4) s.nopsTo(508);
            for (std::uint8_t b : c.entry) s.add({b});
            s.add({0xC3, 0x03, 0x90});
            ASSERT_EQ(playBytes(s.bytes), 0) << c.name;
            const int bc = z80ex_get_reg(testPlayer().cpu.z80, regBC), de = z80ex_get_reg(testPlayer().cpu.z80, regDE);
            EXPECT_EQ(bc & 0xFF, cValue) << c.name;
            if (c.keepsE) {
                EXPECT_EQ(de & 0xFF, e) << c.name;
            } else {
                EXPECT_NE(de & 0xFF, e) << c.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, RoutineRegistersTest,
    ::testing::Values(RoutineCase{"9400h", {0x00, 0xC3, 0x00, 0x94}, true},
                      RoutineCase{"9500h", {0xC3, 0x00, 0x95, 0x80}, true},
                      RoutineCase{"9580h", {0xCD, 0x80, 0x95}, false},
                      RoutineCase{"9600h", {0xC3, 0x00, 0x96}, false}),
    [](const ::testing::TestParamInfo<RoutineCase>& info) { return "r" + std::string(info.param.name); });

// A wave of an odd number of samples: the data chunk gets its pad byte, which
// the RIFF length counts and the data length does not.
TEST_F(HandStreamTest, OddSampleCountPadsTheDataChunk) {
    ASSERT_EQ(playBytes({0x3E, 0x80, 0xD3, 0xA4, 0xC3, 0x03, 0x90}, 1, 0xA4, {dir + "/one.wav", ""}), 0);
    const std::vector<std::uint8_t> expected = {
        'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x86, 0x3D, 0, 0, 0x86, 0x3D, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 1, 0, 0, 0, 0x80, 0x00};
    EXPECT_EQ(readFile(dir + "/one.wav"), expected);
}

// --pcmport takes decimal like the converter's /PCMPORT, or hexadecimal after
// 0x; a leading zero does not make it octal.
TEST_F(HandStreamTest, PcmPortDecimalOrHexadecimal) {
    const std::string image = dir + "/port12.img";
    writeFile(image, {0x3E, 0x80, 0xD3, 0x0C, 0xC3, 0x03, 0x90});
    for (const char* port : {"12", "012", "0x0C", "0X0c"}) {
        RunResult run = runBinary(KELVORPW_PLAY, image + " --report-kv --pcmport " + port);
        EXPECT_EQ(run.status, 0) << port << "\n" << run.out;
        EXPECT_EQ(reportValue(run.out, "samples"), "1") << port;
    }
    for (const char* port : {"256", "-1", "0x", "12a", "0x100"}) {
        RunResult run = runBinary(KELVORPW_PLAY, image + " --pcmport " + port);
        EXPECT_EQ(run.status, 2) << port;
        const std::string message = "kelvorpw-play: bad port " + std::string(port) + "\n";
        EXPECT_EQ(run.err.substr(0, message.size()), message) << port;
        EXPECT_EQ(run.out, "") << port;
    }
}

// Every message goes to standard error with its reason, nothing to standard
// output; "--" ends the options, so that a name starting with "-" is the image.
TEST_F(HandStreamTest, MissingAndEmptyImages) {
    writeFile(dir + "/empty.img", {});
    std::filesystem::create_directories(dir + "/folder.img");
    writeFile(dir + "/-dash.img", {});
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{dir + "/none.img"}, "kelvorpw-play: cannot open " + dir + "/none.img (No such file or directory)\n"},
        {{dir + "/folder.img"}, "kelvorpw-play: cannot open " + dir + "/folder.img (Is a directory)\n"},
        {{dir + "/empty.img"}, "kelvorpw-play: " + dir + "/empty.img is empty: no stream to play\n"},
        {{"--", "-dash.img"}, "kelvorpw-play: -dash.img is empty: no stream to play\n"},
        {{"--nowait", "--", "--help"}, "kelvorpw-play: cannot open --help (No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runProgram(KELVORPW_PLAY, c.args, dir);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    RunResult usage = runBinary(KELVORPW_PLAY, "");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind("usage: kelvorpw-play IMAGE [options]\n", 0), 0u) << usage.err;
    const RunResult two = runProgram(KELVORPW_PLAY, {"--", "a.img", "b.img"}, dir);
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err.rfind("kelvorpw-play: unexpected argument b.img\n", 0), 0u) << two.err;
}

}  // namespace
}  // namespace kelvorpw::test
