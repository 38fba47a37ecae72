// The .deb that cpack makes of this build (cmake/debian_package.cmake): its
// dependencies as Debian's packages give them (found from the programs), what
// it installs under /usr, and programs that run from where it unpacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DebianPackage, NamesItsLibrariesAndInstallsThePrograms) {
    const std::string dir = freshDir("build", "debian_package");
    // CPack reads the build tree's own configuration, so it packages what this build made, and -B
    // puts the result in the test's directory instead of the build tree.
    const RunResult made = runProgram(CPACK_COMMAND, {"-G", "DEB", "--config", KELVORPW_BINARY_DIR "/CPackConfig.cmake",
                                                      "-B", dir});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // The name is spelled out to the architecture, so a change to the version text or to CPack's
    // file naming shows up here first. The later steps need this file, hence ASSERT.
    const std::string deb = dir + "/kelvorpw_" KELVORPW_VERSION_TEXT "_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << made.out;

    const RunResult fields = runProgram("/usr/bin/dpkg-deb", {"-f", deb, "Package", "Version", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_TRUE(contains(fields.out, "Package: kelvorpw\n")) << fields.out;
    EXPECT_TRUE(contains(fields.out, "Version: " KELVORPW_VERSION_TEXT "\n")) << fields.out;
    // A substring is enough here: the version bounds Debian adds to a dependency, or a suffix on
    // the package name such as libpng16-16t64, do not break the match.
    for (const char* library : {"libpng16-16", "libz80ex1", "libstdc++6", "libc6"})
        EXPECT_TRUE(contains(fields.out, library)) << library << " in " << fields.out;
    if (KELVORPW_WITH_VIDEO_PROGRAM) {
        for (const char* library : {"libavcodec", "libavformat", "libavfilter", "libswresample", "libavutil"})
            EXPECT_TRUE(contains(fields.out, library)) << library << " in " << fields.out;
    }

    // With -x dpkg-deb unpacks the files without installing the package, so the test needs no root
    // rights and leaves the system's package database alone.
    const RunResult unpacked = runProgram("/usr/bin/dpkg-deb", {"-x", deb, dir + "/root"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    for (const char* f : {"usr/bin/kelvorpw", "usr/bin/kelvorpw-play", "usr/bin/kelvorpw-fixture",
                          "usr/bin/kelvorpw-msx", "usr/bin/kelvorpw-make-card", "usr/share/kelvorpw/player.rom"})
        EXPECT_TRUE(fs::exists(dir + "/root/" + f)) << f;
    // Starting the program also shows that its shared libraries can be found from a place other
    // than /usr.
    const RunResult version = runProgram(dir + "/root/usr/bin/kelvorpw-play", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(contains(version.out, KELVORPW_VERSION_TEXT)) << version.out;
    if (KELVORPW_WITH_VIDEO_PROGRAM) {
        const RunResult video = runProgram(dir + "/root/usr/bin/kelvorpw-video", {"--version"});
        EXPECT_EQ(video.status, 0);
        EXPECT_TRUE(contains(video.out, "kelvorpw-video " KELVORPW_VERSION_TEXT)) << video.out;
    }
    // A failed ASSERT returns before this line, so the unpacked package then stays on disk to be
    // looked at.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvorpw::test
