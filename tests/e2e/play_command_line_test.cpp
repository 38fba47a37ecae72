// kelvorpw-play's command line through the binary: help and version, PCM
// ports that would be VDP ports, and a --frames folder used before.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "e2e/harness.h"
#include "support/play_output.h"

namespace kelvorpw::test {
namespace {

// Runs the built kelvorpw-play with many command lines and checks its exit status and what it
// writes to each stream. The usage and version texts below are the shared expected values: help
// prints them on standard output, while a refused command line puts its message and the usage on
// standard error with status 2. The later tests prepare an image in the test's folder, either as a
// few bytes written by hand or as a clip converted with kelvorpw, play it, and compare the report
// or the files left behind.
const std::string kUsage =
    "usage: kelvorpw-play IMAGE [options]\n"
    "  --wav FILE         the PCM samples as an 8-bit mono 15750 Hz wave file\n"
    "  --frames DIR       every displayed picture as a 256x192 grey PNG, with DIR/index.txt\n"
    "  --video FILE       the screen 30 times per second with the sound: H.264 and AAC for .mp4\n"
    "                     and .mkv, otherwise a YUV4MPEG2 video (.y4m) without sound\n"
    "  --sample-log FILE  one line per sample: index, value, T-state, last other instruction, kind, file offset\n"
    "  --sound pcm|psg    the sound device: the PCM at --pcmport, or the PSG: samples to port A1h\n"
    "                     as volume codes 0 to 15, --wav gives the levels it plays; default: the\n"
    "                     device of the image's first sample instruction (the PSG at A1h, else\n"
    "                     the PCM at its port)\n"
    "  --pcmport N        the PCM's port (default 164 = A4h, or the image's; 0x.. for hexadecimal)\n"
    "  --wait, --nowait   one wait state on every VDP port write (the T9769's), or none (images\n"
    "                     converted with /N); default: the one under which the image keeps its\n"
    "                     timing (tried with the wait first, each try ending at its first break)\n"
    "  --report-kv        key=value report lines instead of the text report\n"
    "  --events           the text report lists every page flip and palette rewrite\n"
    "  --recognize        only tell whether IMAGE is a kelvorpw image (its first sector), playing\n"
    "                     nothing: exit status 0 when it is, 1 with what it is instead\n"
    "  --player ROM       run the player cartridge's own routines, against a model of its SD card\n"
    "  --card-gap N       with --player: N filler bytes (FFh) before every block's start token;\n"
    "                     MIN-MAX: a number from MIN to MAX drawn for each block\n"
    "  --card-seed S      with --player: the seed of those draws (default 1)\n"
    "  --card-filler B:N  with --player: exactly N filler bytes before block B (from 1); B:N,B:N,...\n"
    "  --card-error B[:T] with --player: a data error token T (01h-0Fh, default 01h) at block B; B,B:T,...\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "  --                 ends the options: what follows is the image, even when it starts with -\n"
    "The report begins with the machine the image was made for and ends with the timing\n"
    "verdict and a sentence on where it plays; exit status 0 when the timing is kept,\n"
    "1 when it is broken or the image cannot be played, 2 for a bad command line.\n"
    "Messages go to standard error, the report to standard output.\n";

// This line is both the whole output of --version and the first line of --help, so a change to its
// form must suit both.
const std::string kVersionLine = std::string("kelvorpw-play ") + KELVORPW_VERSION + "\n";

struct HelpCase {
    const char* args;
    std::string out;
};

using CommandLineTest = EndToEndTest;

// Both streams are compared whole, so a stray line on standard error fails the test even when the
// expected text was printed.
TEST_F(CommandLineTest, HelpAndVersion) {
    // as kelvorpw's: the version, a blank line, the usage
    const std::string help = kVersionLine + "\n" + kUsage;
    for (const HelpCase& c :
         {HelpCase{"--help", help}, HelpCase{"-h", help}, HelpCase{"--version", kVersionLine}}) {
        const RunResult run = runBinary(KELVORPW_PLAY, c.args);
        EXPECT_EQ(run.status, 0) << c.args;
        EXPECT_EQ(run.out, c.out) << c.args;
        EXPECT_EQ(run.err, "") << c.args;
    }
    // without an image: the usage, as a bad command line, on standard error
    const RunResult none = runBinary(KELVORPW_PLAY, "");
    EXPECT_EQ(none.status, 2);
    // With no argument at all the usage stands alone; the other bad command lines tested here put
    // a message line before it.
    EXPECT_EQ(none.err, kUsage);
    EXPECT_EQ(none.out, "");
}

// An option that takes a value, given last without one, says so (rather than
// that the option is unknown).
TEST_F(CommandLineTest, OptionWithoutItsValue) {
    // Each option goes last on the line, so there is no following argument that could be taken as
    // its value.
    for (const char* option : {"--wav", "--frames", "--video", "--sample-log", "--sound", "--pcmport", "--player",
                               "--card-gap", "--card-seed", "--card-filler", "--card-error"}) {
        // No test step creates none.img, so getting this message, and not one about the image,
        // shows that the command line is judged before the image is opened.
        const RunResult run = runBinary(KELVORPW_PLAY, dir + "/none.img " + option);
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, "kelvorpw-play: " + std::string(option) + " needs a value\n" + kUsage) << option;
    }
    // --wave is one letter more than --wav: a name that only begins like a known option must be
    // refused, not taken as that option.
    const RunResult unknown = runBinary(KELVORPW_PLAY, dir + "/none.img --wave");
    EXPECT_EQ(unknown.err, "kelvorpw-play: unexpected argument --wave\n" + kUsage);
}

// A sample sent to 98h-9Bh would be a VDP write: such a port is refused in
// every spelling, its neighbours are PCM ports like any other.
TEST_F(CommandLineTest, VdpPortsAreNoPcmPorts) {
    // The message gives the port twice: as it was typed, and as two capital hexadecimal digits, so
    // 0x9b comes back as "0x9b (9Bh)".
    struct PortCase {
        const char* text;
        const char* hex;
    };
    // A leading zero does not mean octal: 0153 is decimal 153, which is 99h. Read as octal it
    // would be 107 (6Bh), which is no VDP port, and the refusal would not come.
    for (const PortCase& c : {PortCase{"152", "98"}, PortCase{"153", "99"}, PortCase{"154", "9A"},
                              PortCase{"155", "9B"}, PortCase{"0x98", "98"}, PortCase{"0x9b", "9B"},
                              PortCase{"0X9A", "9A"}, PortCase{"0153", "99"}}) {
        const RunResult run = runBinary(KELVORPW_PLAY, dir + "/none.img --pcmport " + c.text);
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_EQ(run.err, "kelvorpw-play: port " + std::string(c.text) + " (" + c.hex +
                               "h) is a VDP port (98h to 9Bh); the PCM port must be another one\n" + kUsage)
            << c.text;
        EXPECT_EQ(run.out, "") << c.text;
    }
    // 151 is 97h and 156 is 9Ch, the ports just below and just above the refused range, so an
    // off-by-one at either end shows up here.
    for (int port : {151, 156}) {
        const std::string image = dir + "/port" + std::to_string(port) + ".img";
        // Z80 code: LD A,80h, then OUT (port),A, then JP 9003h with its address low byte first.
        // The single OUT is the one sample the report must count, and its port byte has to equal
        // the --pcmport given below.
        writeFile(image, {0x3E, 0x80, 0xD3, static_cast<std::uint8_t>(port), 0xC3, 0x03, 0x90});
        const RunResult run = runBinary(KELVORPW_PLAY, image + " --report-kv --pcmport " + std::to_string(port));
        EXPECT_EQ(run.status, 0) << port << "\n" << run.out;
        EXPECT_EQ(reportValue(run.out, "samples"), "1") << port;
    }
}

// A folder written before: its own pictures and index go first, so that what
// is left is what index.txt lists; everything else stays as it was.
TEST_F(CommandLineTest, FramesFolderUsedBefore) {
    const std::string pics = dir + "/pics";
    std::filesystem::create_directories(pics + "/keep");
    std::filesystem::create_directories(pics + "/pic_00099.png");  // a folder, not a picture
    // Leaves pic_00000.png to pic_00027.png. The run writes one picture, so 27 of these must
    // disappear and not merely be overwritten.
    for (int i = 0; i < 28; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic_%05d.png", i);
        writeFile(pics + name, {'o', 'l', 'd'});
    }
    // Six digits still count as a picture of the player's own: this name is absent from the
    // expected list, while pic_0001.png with four digits stays.
    writeFile(pics + "/pic_123456.png", {'o', 'l', 'd'});
    writeFile(pics + "/index.txt", {'o', 'l', 'd'});
    // Near misses of the picture name: no number, too few digits, a further suffix, a capital
    // letter. Each must survive with its content.
    for (const char* other : {"/notes.txt", "/pic_x.png", "/pic_0001.png", "/pic_00001.png.bak", "/Pic_00001.png"})
        writeFile(pics + other, {'m', 'i', 'n', 'e'});
    writeFile(dir + "/outside.png", {'m', 'i', 'n', 'e'});
    // The link bears a picture's name, so it must go, but the file outside the folder must keep
    // its content.
    std::filesystem::create_symlink(dir + "/outside.png", pics + "/pic_00030.png");

    writeFile(dir + "/one.img", {0x3E, 0x80, 0xD3, 0xA4, 0xC3, 0x03, 0x90});
    const RunResult run = runBinary(KELVORPW_PLAY, dir + "/one.img --report-kv --frames " + pics);
    ASSERT_EQ(run.status, 0) << run.out;

    // one picture, at the start
    EXPECT_EQ(readText(pics + "/index.txt"), "pic_00000.png 0 0.000000 start\n");
    const std::vector<std::string> expected = {"Pic_00001.png", "index.txt",     "keep",          "notes.txt",
                                               "pic_00000.png", "pic_00001.png.bak", "pic_0001.png", "pic_00099.png",
                                               "pic_x.png"};
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(namesIn(pics), sortedExpected);
    // The name alone proves nothing, since an old pic_00000.png stood there before; the content
    // has to differ.
    EXPECT_NE(readFile(pics + "/pic_00000.png"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    for (const char* other : {"/notes.txt", "/pic_x.png", "/pic_0001.png", "/pic_00001.png.bak", "/Pic_00001.png"})
        EXPECT_EQ(readText(pics + other), "mine") << other;
    EXPECT_EQ(readText(dir + "/outside.png"), "mine") << "a link is removed, not what it points to";
}

// The text report lists the page flips and palette rewrites only with
// --events; the key=value report has them either way, unchanged.
TEST_F(CommandLineTest, EventsListedOnlyWhenAsked) {
    ASSERT_TRUE(fixture("clip " + dir + "/img --pictures 10 --kind mixed --seed 4"));
    ASSERT_EQ(runBinary(KELVORPW_BIN, " /I " + dir + "/img /END 8 /O " + dir + "/bin.img").status, 0);
    const std::string image = dir + "/bin.img";
    const RunResult plain = runBinary(KELVORPW_PLAY, image);
    const RunResult listed = runBinary(KELVORPW_PLAY, image + " --events");
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(plain.out.find("events:"), std::string::npos);
    EXPECT_EQ(plain.out.find(" T "), std::string::npos) << "no event line";

    // --events adds "events:" and one line per event before the verdict.
    const std::size_t verdict = plain.out.rfind("verdict: ");
    ASSERT_NE(verdict, std::string::npos);
    // The reports must agree up to the verdict; only then does the offset found in the plain one
    // also mark where the event list starts in the other.
    ASSERT_EQ(listed.out.substr(0, verdict), plain.out.substr(0, verdict));
    ASSERT_EQ(listed.out.compare(verdict, 8, "events:\n"), 0) << listed.out.substr(verdict);
    const std::size_t listedVerdict = listed.out.rfind("verdict: ");
    EXPECT_EQ(listed.out.substr(listedVerdict), plain.out.substr(verdict));
    // Keeps only the event lines: 8 is the length of "events:\n", skipped at the front and so also
    // taken off the length.
    std::istringstream lines(listed.out.substr(verdict + 8, listedVerdict - verdict - 8));
    int flips = 0, palettes = 0;
    for (std::string line; std::getline(lines, line);) {
        // A flip line goes on with the register's value, so it is searched for anywhere; a palette
        // line must end in the 17 characters compared. A line of neither form fails the test.
        if (line.find("  page flip, R#2 = ") != std::string::npos) ++flips;
        else if (line.size() > 17 && line.compare(line.size() - 17, 17, "  palette rewrite") == 0) ++palettes;
        else ADD_FAILURE() << line;
    }
    const RunResult kv = runBinary(KELVORPW_PLAY, image + " --report-kv");
    const RunResult kvEvents = runBinary(KELVORPW_PLAY, image + " --report-kv --events");
    EXPECT_EQ(kvEvents.out, kv.out);
    // Without a flip in the clip, the comparison of counts below could pass as 0 against 0.
    EXPECT_GT(flips, 0);
    EXPECT_EQ(std::to_string(flips), reportValue(kv.out, "page_flips"));
    EXPECT_EQ(std::to_string(palettes), reportValue(kv.out, "palette_rewrites"));
    // The newlines on both sides pin the whole number, so a count of 1 is not found inside 12.
    EXPECT_NE(plain.out.find("\npage flips: " + std::to_string(flips) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvorpw::test
