// cmake --install into a fresh prefix: the programs, the cartridge and
// openMSX's files land where the installed play script (kelvorpw-msx) finds
// them, and the README's commands run from PREFIX/bin on PATH, away from the
// source tree and the build.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvorpw_version.h"
#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

bool haveOpenmsx() { return std::string(KELVORPW_OPENMSX).size() > 0 && ::access(KELVORPW_OPENMSX, X_OK) == 0; }

class InstallTest : public ::testing::Test {
protected:
    std::string dir, prefix;
    void SetUp() override {
        dir = freshDir("player", testName());
        prefix = dir + "/prefix";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A program found along PATH = PREFIX/bin and the system's folders only,
    // run in the test's folder without KELVORPW_PLAY.
    RunResult installed(const std::vector<std::string>& command) {
        std::vector<std::string> args = {"-u", "KELVORPW_PLAY", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                         "PATH=" + prefix + "/bin:/usr/local/bin:/usr/bin:/bin"};
        args.insert(args.end(), command.begin(), command.end());
        return runProgram("/usr/bin/env", args, dir + "/work");
    }
};

TEST_F(InstallTest, InstalledProgramsRunFromThePrefix) {
    const RunResult install = runProgram(CMAKE_COMMAND, {"--install", KELVORPW_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    std::vector<std::string> files = {"bin/kelvorpw", "bin/kelvorpw-play", "bin/kelvorpw-fixture", "bin/kelvorpw-msx",
                                      "bin/kelvorpw-set-start-sector", "bin/kelvorpw-make-card",
                                      "share/kelvorpw/player.rom", "share/kelvorpw/routines.sym",
                                      "share/kelvorpw/play.tcl", "share/kelvorpw/openmsx-run.sh",
                                      "share/kelvorpw/forward-signals.sh", "share/kelvorpw/machines/kelvorpw_msx2.xml",
                                      "share/kelvorpw/machines/kelvorpw_msx2_n.xml",
                                      "share/kelvorpw/extensions/kelvorpw_pcm.xml",
                                      "share/kelvorpw/extensions/kelvorpw_sd.xml"};
    if (KELVORPW_WITH_VIDEO) files.push_back("bin/kelvorpw-video");
    for (const std::string& f : files) EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + f)) << f;
    EXPECT_TRUE(readFile(prefix + "/share/kelvorpw/player.rom") == readFile(PLAYER_ROM));
    std::filesystem::create_directories(dir + "/work");

    for (const char* program : {"kelvorpw", "kelvorpw-play"}) {
        const RunResult version = installed({program, "--version"});
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.out, std::string(program) + " " KELVORPW_VERSION "\n") << program;
    }

    // A clip made, converted and checked by the installed programs.
    RunResult r = installed({"kelvorpw-fixture", "clip", "img", "--pictures", "10", "--kind", "mixed", "--seed", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/work/img/img_0009.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/work/img/img.wav"));
    r = installed({"kelvorpw", "/END", "8", "/N", "/O", "clip.img"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = installed({"kelvorpw-play", "clip.img", "--nowait"});
    EXPECT_EQ(r.status, 0) << r.out;

    // The play script with the installed kelvorpw-play: a file that is no image
    // stops it at once.
    writeFile(dir + "/work/notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    r = installed({"kelvorpw-msx", "notes.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kelvorpw-play: notes.txt: not a kelvorpw image: its first sector holds none of the stream's instruction "
              "forms\nkelvorpw-msx: notes.txt cannot be played (kelvorpw-play above): openMSX is not started\n");

    r = installed({"kelvorpw-set-start-sector", prefix + "/share/kelvorpw/player.rom", "7", "p7.rom"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir + "/work/p7.rom"), 16384u);

    // make-card with the kelvorpw-play beside it: the clip goes onto a card
    // image, a file that is no image is refused.
    r = installed({"kelvorpw-make-card", "card.img", "clip.img"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote card.img\n"), std::string::npos) << r.out;
    writeFile(dir + "/work/notes.img", {'n', 'o', 't', 'e', 's', '\n'});
    r = installed({"kelvorpw-make-card", "other.img", "notes.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvorpw-make-card: notes.img: not a kelvorpw image: its first sector holds none of the stream's "
                     "instruction forms\n");

    if (!haveOpenmsx()) GTEST_SKIP() << "openmsx is not installed: the installed play script is not run in it";
    // With its own cartridge and machines from PREFIX/share/kelvorpw.
    r = installed({"kelvorpw-msx", "clip.img", "--video", "clip.avi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("playing it on the MSX2 without the VDP wait and the turbo R's PCM\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("wrote " + dir + "/work/clip.avi\n"), std::string::npos) << r.out;
    EXPECT_GT(std::filesystem::file_size(dir + "/work/clip.avi"), 0u);
}

}  // namespace
}  // namespace kelvorpw::test
