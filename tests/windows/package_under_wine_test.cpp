// The Windows package (scripts/package-windows.sh) as a user gets it: the zip
// holds the programs, player.rom, README-windows.txt and the licence texts;
// unzipped into a folder whose name has a space and Japanese characters in a
// fresh wine prefix, README-windows.txt's first command converts a video to
// the image the Linux build makes of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "windows/wine_run.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

using WindowsPackage = EndToEndTest;

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> all;
    for (std::string w; in >> w;) all.push_back(w);
    return all;
}

TEST_F(WindowsPackage, UnzipsAndItsFirstCommandConverts) {
    const std::string build = fs::path(KELVORPW_WINDOWS_BIN).parent_path().string();
    const RunResult made = runProgram("/bin/bash", {KELVORPW_SOURCE_DIR "/scripts/package-windows.sh", build, dir});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string zip = made.out.substr(0, made.out.find('\n'));
    const std::string name = "kelvorpw-" KELVORPW_VERSION "-windows-x86_64";
    EXPECT_EQ(zip, dir + "/" + name + ".zip");

    const std::string programs = dir + "/prefix/drive_c/MSX 動画 ツール";
    fs::create_directories(programs);
    ASSERT_EQ(runProgram("/usr/bin/unzip", {"-q", zip, "-d", programs}).status, 0);
    const std::string folder = programs + "/" + name;
    for (const char* f : {"kelvorpw.exe", "kelvorpw-video.exe", "kelvorpw-play.exe", "kelvorpw-fixture.exe",
                          "player.rom", "README-windows.txt", "docs/README.md", "licenses/ffmpeg/COPYING.GPLv2",
                          "licenses/x264/COPYING", "licenses/libpng/LICENSE", "licenses/zlib/copyright",
                          "licenses/z80ex/COPYING", "licenses/mingw-w64/copyright"})
        EXPECT_TRUE(fs::exists(folder + "/" + f)) << f;
    // The cartridge is the one this build assembled.
    EXPECT_TRUE(readFile(folder + "/player.rom") == readFile(build + "/player/player.rom"));

    // The first command, on a video of that name.
    const std::vector<std::uint8_t> readme = readFile(folder + "/README-windows.txt");
    std::istringstream lines(std::string(readme.begin(), readme.end()));
    std::string first;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("  > ", 0) == 0) {
            first = line.substr(4);
            break;
        }
    }
    const std::vector<std::string> command = words(first);
    ASSERT_EQ(command.size(), 2u) << first;
    ASSERT_EQ(command[0], "kelvorpw-video.exe");
    const std::string input = command[1];
    ASSERT_EQ(runProgram("/bin/sh", {"-c", "exec ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -f "
                                           "lavfi -i sine=f=440:r=44100 -t 1 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                                           "\"$0\"",
                                     folder + "/" + input})
                  .status,
              0);
    std::vector<std::string> wine = {"WINEPREFIX=" + dir + "/prefix", "WINEDEBUG=-all", "DISPLAY=",
                                     "WINEDLLOVERRIDES=mscoree,mshtml=", KELVORPW_WINE, folder + "/" + command[0]};
    wine.insert(wine.end(), command.begin() + 1, command.end());
    const RunResult run = runProgram("/usr/bin/env", wine, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string image = input.substr(0, input.rfind('.')) + ".img";
    ASSERT_TRUE(fs::exists(folder + "/" + image)) << run.out << run.err;
    ASSERT_EQ(runProgram(KELVORPW_VIDEO, {folder + "/" + input, "-o", dir + "/linux.img"}).status, 0);
    EXPECT_TRUE(readFile(folder + "/" + image) == readFile(dir + "/linux.img"));
    EXPECT_NE(run.out.find("image: " + image + ", "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kelvorpw::test
