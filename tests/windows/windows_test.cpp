// The Windows build (kelvorpw.exe, kelvorpw-play.exe from
// scripts/build-windows.sh) under wine: the golden cases, and runs compared
// with this build's own programs on the same input (wine_run.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/golden_case.h"
#include "e2e/harness.h"
#include "windows/wine_run.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

const std::string kExe = std::string(KELVORPW_WINDOWS_BIN) + "/kelvorpw.exe";
const std::string kPlayExe = std::string(KELVORPW_WINDOWS_BIN) + "/kelvorpw-play.exe";

// The parameter is one recorded case and EndToEndTest supplies dir, the folder the case runs in.
class GoldenCasesUnderWine : public EndToEndTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenCasesUnderWine, ExeGivesTheRecordedOutput) {
    const GoldenCase& c = GetParam();
    // The skip text doubles as the reason gtest prints, and the test ends here before any fixture
    // is built.
    if (!c.windowsSkip.empty()) GTEST_SKIP() << c.windowsSkip;
    for (const std::string& f : c.fixtures) ASSERT_TRUE(fixture(f, dir));
    makeLinks(c, dir);
    // The case's arguments go through the shell as one line, so quoting and redirections in them
    // work. A run that fails with nothing on standard output is started a second time in the same
    // folder.
    const RunResult run = runWindowsLine(kExe, c.run, dir);
    const fs::path out = fs::path(dir) / c.output;
    EXPECT_EQ(std::to_string(run.status), c.exitStatus);
    // A case without a console text of its own for Windows must print the same as on Linux.
    EXPECT_EQ(run.out, unescapeConsole(c.consoleWindows.empty() ? c.console : c.consoleWindows));
    // Lines starting with "wine: " are dropped first, as they come from wine and not from the
    // program.
    EXPECT_EQ(programErrors(run.err), unescapeConsole(c.errors));
    // An empty size means that the case must leave no output file, so one that exists is a
    // failure.
    if (c.size.empty()) {
        EXPECT_FALSE(fs::exists(out));
    } else {
        ASSERT_TRUE(fs::exists(out));
        const std::vector<std::uint8_t> bytes = readFile(out.string());
        EXPECT_EQ(std::to_string(bytes.size()), c.size);
        EXPECT_EQ(fnv1a64(bytes), c.hash);
    }
    // The folder listing is compared only for cases that record one.
    if (!c.files.empty()) {
        EXPECT_EQ(namesLine(dir), c.files);
    }
    EXPECT_TRUE(linksKept(c, dir));
}

// The case's name becomes the end of the test's name, so gtest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenCasesUnderWine, ::testing::ValuesIn(allGoldenCases(KELVORPW_CASES_DIR)),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

using WindowsBuild = EndToEndTest;

TEST_F(WindowsBuild, PreviewPicturesEqualTheLinuxBuilds) {
    ASSERT_TRUE(fixture("clip img --pictures 6 --kind mixed --seed 5", dir));
    fs::create_directories(dir + "/linux");
    fs::create_directories(dir + "/windows");
    // Each build writes to its own folder, so the file names can be compared directly.
    const RunResult linux = runProgram(KELVORPW_BIN, {"/DeclaseTest", "linux"}, dir);
    const RunResult windows = runWindows(kExe, {"/DeclaseTest", "windows"}, dir);
    EXPECT_EQ(windows.status, linux.status);
    EXPECT_EQ(windows.out, withWindowsSeparators(linux.out));
    const std::vector<std::string> names = filesIn(dir + "/linux");
    // One file for each of the clip's 6 pictures; without this count two empty folders would pass
    // as equal.
    ASSERT_EQ(names.size(), 6u);
    ASSERT_EQ(filesIn(dir + "/windows"), names);
    for (const std::string& n : names)
        EXPECT_TRUE(readFile(dir + "/windows/" + n) == readFile(dir + "/linux/" + n)) << n;
}

TEST_F(WindowsBuild, JapaneseFolderAndOutputNames) {
    ASSERT_TRUE(fixture("clip 動画フォルダ --pictures 8 --kind moving --seed 2", dir));
    // Only the Windows run gets a Japanese output name; both read the Japanese input folder.
    const RunResult linux = runProgram(KELVORPW_BIN, {"/I", "動画フォルダ", "/O", "linux.img", "/END", "4"}, dir);
    const RunResult windows = runWindows(kExe, {"/I", "動画フォルダ", "/O", "出力ファイル.IMG", "/END", "4"}, dir);
    ASSERT_EQ(linux.status, 0) << linux.out;
    EXPECT_EQ(windows.status, 0);
    // The /O names differ, so this also requires that the report does not contain the output's
    // name.
    EXPECT_EQ(windows.out, linux.out);
    ASSERT_TRUE(fs::exists(dir + "/出力ファイル.IMG"));
    EXPECT_TRUE(readFile(dir + "/出力ファイル.IMG") == readFile(dir + "/linux.img"));
}

TEST_F(WindowsBuild, FailedRunKeepsTheExistingOutputAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(fixture("clip img --pictures 3 --seed 1", dir));
    writeFile(dir + "/keep.img", std::vector<std::uint8_t>{'o', 'l', 'd'});
    // The clip has 3 pictures and /END asks for 6, which both builds must end with status 1.
    const RunResult linux = runProgram(KELVORPW_BIN, {"/O", "linux.img", "/END", "6"}, dir);
    const RunResult windows = runWindows(kExe, {"/O", "keep.img", "/END", "6"}, dir);
    EXPECT_EQ(linux.status, 1);
    EXPECT_EQ(windows.status, 1);
    EXPECT_EQ(windows.out, withWindowsSeparators(linux.out));
    EXPECT_EQ(readFile(dir + "/keep.img"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // One listing checks both runs: neither linux.img nor a temporary file of either build may
    // remain.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"img", "keep.img"}));
}

TEST_F(WindowsBuild, OutputNamingAnInputIsRefused) {
    ASSERT_TRUE(fixture("clip img --pictures 3 --seed 1", dir));
    // Read before the runs, to show afterwards that neither wrote over the input.
    const std::vector<std::uint8_t> wave = readFile(dir + "/img/img.wav");
    const RunResult linux = runProgram(KELVORPW_BIN, {"/O", "img/img.wav"}, dir);
    // Another spelling of the same file: Windows' own separator and case.
    const RunResult windows = runWindows(kExe, {"/O", ".\\IMG\\Img.Wav"}, dir);
    EXPECT_EQ(linux.status, 1);
    EXPECT_EQ(windows.status, 1);
    // Each message repeats the path as it was typed, so the two expected texts differ in spelling.
    EXPECT_EQ(linux.out, "出力ファイルが入力ファイルと同じです: img/img.wav\n");
    EXPECT_EQ(windows.out, "出力ファイルが入力ファイルと同じです: .\\IMG\\Img.Wav\n");
    EXPECT_TRUE(readFile(dir + "/img/img.wav") == wave);
}

TEST_F(WindowsBuild, NulDeviceIsWrittenInPlace) {
    ASSERT_TRUE(fixture("clip img --pictures 8 --kind moving --seed 3", dir));
    const RunResult linux = runProgram(KELVORPW_BIN, {"/O", "/dev/null", "/END", "4"}, dir);
    const RunResult windows = runWindows(kExe, {"/O", "NUL", "/END", "4"}, dir);
    EXPECT_EQ(linux.status, 0);
    EXPECT_EQ(windows.status, 0);
    EXPECT_EQ(windows.out, linux.out);
    // A file named NUL here would mean that the device was taken for an ordinary name.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"img"}));
}

TEST_F(WindowsBuild, PlayGivesTheLinuxBuildsReportSoundAndPictures) {
    ASSERT_TRUE(fixture("clip img --pictures 10 --kind mixed --seed 4", dir));
    // The Linux build makes the one image that both players read, so a difference below comes from
    // the players and not from the conversion.
    ASSERT_EQ(runProgram(KELVORPW_BIN, {"/O", "clip.img", "/END", "8"}, dir).status, 0);
    const RunResult linux =
        runProgram(KELVORPW_PLAY, {"clip.img", "--wav", "linux.wav", "--frames", "linux-frames"}, dir);
    const RunResult windows =
        runWindows(kPlayExe, {"clip.img", "--wav", "windows.wav", "--frames", "windows-frames"}, dir);
    ASSERT_EQ(linux.status, 0) << linux.out;
    EXPECT_EQ(windows.status, 0);
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_TRUE(readFile(dir + "/windows.wav") == readFile(dir + "/linux.wav"));
    const std::vector<std::string> names = filesIn(dir + "/linux-frames");
    // Guards the loop below against passing on an empty folder or a single picture.
    ASSERT_GT(names.size(), 1u);
    ASSERT_EQ(filesIn(dir + "/windows-frames"), names);
    for (const std::string& n : names)
        EXPECT_TRUE(readFile(dir + "/windows-frames/" + n) == readFile(dir + "/linux-frames/" + n)) << n;
}

}  // namespace
}  // namespace kelvorpw::test
