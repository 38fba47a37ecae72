// scripts/play-msx.sh as a user runs it: a bad command line says what is
// wrong, a missing build is named with the command that makes it, a file
// that is no image stops it before openMSX starts, and
// kelvorpw-play's verdict picks the machine unless the user chose one.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

const std::string kUsage =
    "usage: play-msx.sh IMAGE [--nowait | --wait] [--video FILE.avi] [--rom PLAYER.rom] [--sector N]\n"
    "       play-msx.sh --card CARD [--pick N] [--nowait] [--video FILE.avi] [--rom PLAYER.rom]\n";

bool haveOpenmsx() { return std::string(KELVORPW_OPENMSX).size() > 0 && ::access(KELVORPW_OPENMSX, X_OK) == 0; }

// The script with the build's kelvorpw-play and cartridge.
RunResult playScript(std::vector<std::string> args, const std::string& cwd = "") {
    std::vector<std::string> all = {"KELVORPW_PLAY=" KELVORPW_PLAY, PLAY_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/usr/bin/env", all, cwd);
}

// openMSX's own chatter on standard error, which the script passes on.
std::string scriptLines(const std::string& err, const std::string& lead) {
    std::string kept;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(at, end - at);
        if (line.compare(0, lead.size(), lead) == 0) kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

class PlayScriptTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = freshDir("player", testName()); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A 10-picture clip converted with or without /N.
    std::string convert(const std::string& name, bool nMode) {
        if (!std::filesystem::exists(dir + "/img/img.wav")) {
            EXPECT_TRUE(fixture("clip '" + dir + "/img' --pictures 10 --kind mixed --seed 4"));
        }
        const std::string image = dir + "/" + name;
        const RunResult r =
            runBinary(KELVORPW_BIN, "/I '" + dir + "/img' /END 8 /O '" + image + "'" + (nMode ? " /N" : ""));
        EXPECT_EQ(r.status, 0) << r.out;
        return image;
    }
};

TEST_F(PlayScriptTest, BadCommandLinesSayWhatIsWrong) {
    const std::string image = convert("clip.img", false);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{image, "--vidoe", "x.avi"}, "unknown option --vidoe (did you mean --video?)"},
        {{image, "--nowiat"}, "unknown option --nowiat (did you mean --nowait?)"},
        {{image, "--speed", "2"}, "unknown option --speed"},
        {{image, "--sector", "abc"}, "the sector must be a decimal number: abc"},
        {{image, "--sector", "-1"}, "the sector must be a decimal number: -1"},
        {{image, "--sector", "4294967296"}, "the sector must be below 4294967296: 4294967296"},
        {{image, "--video"}, "--video needs a value"},
        {{image, "other.img"}, "one image only: " + image + ", then other.img"},
        {{"--nowait", "--video", "x.avi"}, "no image: name the image, or the card with --card CARD"},
        {{"--pick", "2", image}, "--pick is for a card (--card CARD)"},
        {{"--card", "c.img", image}, "one image only: c.img, then " + image},
        {{image, "--card", "c.img"}, "one image only: " + image + ", then c.img"},
        {{"--nowait", "--"}, "-- ends the options: the image must follow it"},
        {{"--card"}, "--card needs a value"},
    };
    for (const Case& c : cases) {
        const RunResult r = playScript(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, "play-msx.sh: " + c.message + "\n" + kUsage) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// The options in any order around the image: each order gets as far as the
// file it names (a missing cartridge, a missing image after --), and --help
// tells every option on standard output.
TEST_F(PlayScriptTest, OptionsComeInAnyOrderAndHelpTellsThem) {
    const std::string image = convert("clip.img", false);
    const std::string rom = dir + "/none.rom";
    const std::string cannot = "play-msx.sh: cannot read " + rom + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--nowait", "--rom", rom, image}, cannot},
        {{"--rom", rom, image, "--nowait"}, cannot},
        {{"--video", dir + "/x.avi", "--", "-clip.img", "--rom", rom}, "play-msx.sh: cannot read -clip.img\n"},
        {{"--pick", "2", "--rom", rom, "--card", image}, cannot},
    };
    for (const Case& c : cases) {
        const RunResult r = playScript(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    for (const char* help : {"--help", "-h"}) {
        const RunResult r = playScript({image, "--nowait", help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.err, "") << help;
        EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
        for (const char* option : {"--card CARD", "--pick N", "--nowait", "--wait", "--video FILE", "--rom ROM",
                                   "--sector N", "-h, --help", "any order"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// In a source tree whose build/ is not made: the script names what is
// missing and how to build it, and builds nothing (no build/ appears).
TEST_F(PlayScriptTest, SourceTreeWithoutBuildSaysHowToBuild) {
    const std::string image = convert("clip.img", false);
    namespace fs = std::filesystem;
    const std::string tree = dir + "/tree";
    fs::create_directories(tree + "/scripts");
    fs::create_directories(tree + "/player");
    const fs::path source = fs::path(PLAY_SCRIPT).parent_path().parent_path();
    fs::copy_file(PLAY_SCRIPT, tree + "/scripts/play-msx.sh");
    fs::copy_file(source / "player/forward-signals.sh", tree + "/player/forward-signals.sh");
    const std::string root = fs::canonical(tree).string();
    struct Case {
        std::vector<std::string> env;
        std::string what, file, target, out;
    };
    const Case cases[] = {
        {{"-u", "KELVORPW_PLAY"}, "kelvorpw-play", root + "/build/src/playback/kelvorpw-play", "kelvorpw-play", ""},
        {{"KELVORPW_PLAY=" KELVORPW_PLAY}, "the player cartridge", root + "/build/player/player.rom", "player_rom",
         "made for: turbo R (PCM at A4h, the T9769's VDP wait), as kelvorpw-video --machine turbo-r makes it\n"
         "playing it on the MSX2 with the T9769's VDP wait and the turbo R's PCM\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.env;
        args.insert(args.end(), {tree + "/scripts/play-msx.sh", image});
        const RunResult r = runProgram("/usr/bin/env", args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "play-msx.sh: " + c.what + " is missing: " + c.file + "\nplay-msx.sh: build it in " + root +
                             ": cmake -S . -B build && cmake --build build --target " + c.target +
                             "\nplay-msx.sh: (bash scripts/deps.sh installs the packages the build needs, or names "
                             "them)\n");
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_FALSE(fs::exists(tree + "/build")) << c.what;
    }
}

// A video, or a file of no kind known, given by mistake: kelvorpw-play's line
// and the script's, exit status 1, and no openMSX (nothing recorded).
TEST_F(PlayScriptTest, FileThatIsNoImageStopsBeforeOpenmsx) {
    const std::string mp4 = dir + "/clip.mp4";
    const RunResult made = runProgram(KELVORPW_FFMPEG, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "testsrc2=s=64x48:r=10:d=0.3", "-c:v", "mpeg4", mp4});
    ASSERT_EQ(made.status, 0) << made.err;
    writeFile(dir + "/notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    struct Case {
        std::string file;
        std::string why;
    };
    for (const Case& c : {Case{mp4, "it is an MP4, QuickTime or 3GP file (convert it with kelvorpw-video)"},
                          Case{dir + "/notes.txt", "its first sector holds none of the stream's instruction forms"}}) {
        const RunResult r = playScript({c.file, "--rom", PLAYER_ROM, "--video", dir + "/out.avi"});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "kelvorpw-play: " + c.file + ": not a kelvorpw image: " + c.why + "\nplay-msx.sh: " + c.file +
                             " cannot be played (kelvorpw-play above): openMSX is not started\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.avi"));
    }
}

// An image made with /N gets the machine without the VDP wait, and the script
// says what the image was made for and where it plays it; a wait the user
// chose is kept, with the broken verdict shown.
TEST_F(PlayScriptTest, VerdictPicksTheMachineUnlessChosen) {
    if (!haveOpenmsx()) GTEST_SKIP() << "openmsx is not installed: the play script's openMSX tests do not run";
    const std::string image = convert("n.img", true);
    const std::string avi = dir + "/n.avi";
    RunResult r = playScript({image, "--rom", PLAYER_ROM, "--video", avi});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("recording")),
              "made for: an MSX2 with a PCM at A4h (8-bit samples, no VDP wait), no machine preset\n"
              "playing it on the MSX2 without the VDP wait and the turbo R's PCM\n");
    EXPECT_EQ(scriptLines(r.err, "play-msx.sh: "), "");
    EXPECT_GT(std::filesystem::file_size(avi), 0u);

    r = playScript({image, "--wait", "--rom", PLAYER_ROM, "--video", avi});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("playing it on the MSX2 with the T9769's VDP wait and the turbo R's PCM\n"), std::string::npos)
        << r.out;
    const RunResult play = runBinary(KELVORPW_PLAY, "'" + image + "' --report-kv --wait");
    const std::size_t at = play.out.find("\nverdict=broken: ");
    ASSERT_NE(at, std::string::npos) << play.out;
    EXPECT_EQ(scriptLines(r.err, "play-msx.sh: "),
              "play-msx.sh: kelvorpw-play finds the timing broken on the MSX2 with the T9769's VDP wait and the "
              "turbo R's PCM, playing it as chosen: " +
                  play.out.substr(at + 9));
}

// An image for another port than the player's PCM and PSG is played silent,
// saying so.
TEST_F(PlayScriptTest, ImageForAnotherPortPlaysSilent) {
    if (!haveOpenmsx()) GTEST_SKIP() << "openmsx is not installed: the play script's openMSX tests do not run";
    const std::string image = dir + "/a5.img";
    ASSERT_TRUE(fixture("clip '" + dir + "/img' --pictures 10 --kind mixed --seed 4"));
    ASSERT_EQ(runBinary(KELVORPW_BIN, "/I '" + dir + "/img' /END 8 /PCMPORT 165 /O '" + image + "'").status, 0);
    const RunResult a5 = playScript({image, "--rom", PLAYER_ROM, "--video", dir + "/a5.avi"});
    EXPECT_EQ(a5.status, 0) << a5.err;
    EXPECT_EQ(scriptLines(a5.err, "play-msx.sh: "),
              "play-msx.sh: the image sends its samples to port A5h, which the player does not set up: no sound\n");
}

// An image for the PSG (its samples, volume codes, to A1h) is found to be one
// by kelvorpw-play and played on the MSX2 without the PCM.
TEST_F(PlayScriptTest, ImageForThePsgPlaysOnTheMachineWithoutThePcm) {
    if (!haveOpenmsx()) GTEST_SKIP() << "openmsx is not installed: the play script's openMSX tests do not run";
    ASSERT_TRUE(fixture("clip '" + dir + "/img' --pictures 10 --kind mixed --seed 4"));
    // The sound as PSG codes: a 492 Hz square between 12 and 14 around the silence 13.
    const std::uint32_t n = 15750 / 2;
    std::vector<std::uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                      1, 0, 1, 0, 0x86, 0x3D, 0, 0, 0x86, 0x3D, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    for (std::uint32_t i = 0; i < n; ++i) wave.push_back((i / 16) % 2 ? 12 : 14);
    const std::uint32_t riff = static_cast<std::uint32_t>(wave.size()) - 8;
    for (int i = 0; i < 4; ++i) wave[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
    writeFile(dir + "/img/img.wav", wave);
    const std::string image = dir + "/psg.img";
    ASSERT_EQ(runBinary(KELVORPW_BIN, "/I '" + dir + "/img' /END 8 /N /PCMPORT 161 /O '" + image + "'").status, 0);
    const RunResult r = playScript({image, "--rom", PLAYER_ROM, "--video", dir + "/psg.avi"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("\nrecording")),
              "made for: MSX2 (PSG, no VDP wait), as kelvorpw-video --machine msx2 makes it\n"
              "playing it on the MSX2 without the VDP wait and without the PCM (its sound: the PSG)");
    EXPECT_EQ(scriptLines(r.err, "play-msx.sh: "), "");
    EXPECT_GT(std::filesystem::file_size(dir + "/psg.avi"), 0u);
}

}  // namespace
}  // namespace kelvorpw::test
