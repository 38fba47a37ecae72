// The kelvorpw binary run end to end: exact console text and exit status for
// usage texts and wave files that cannot be loaded, each in its own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kelvorpw::test::freshDir;
using kelvorpw::test::runProgram;
using kelvorpw::test::RunResult;

// Runs the built program as a child process, one fresh folder per run, and checks what a user
// would see. The table cases lay out their folder, run the program and compare output and exit
// status exactly: 2 after a usage text, 1 when the wave cannot be loaded. The tests after the
// table get past the wave and check only the end of the output, as progress text comes before it.
const std::string kOpenError = "wavファイルが開けません\n";
const std::string kReadError = "wavファイル読み込みエラー\n";
const std::string kFormatError = "wave形式エラー\n";
const std::string kLoadFailed = "wavファイルの読み込みに失敗しました\n";

// Writes a wave file with the fixture tool.
void fixtureWav(const std::string& dir, const std::string& path, std::vector<std::string> options) {
    // The tool's command and the file path have to come before the options.
    options.insert(options.begin(), {"wav", path});
    RunResult r = runProgram(KELVORPW_FIXTURE, options, dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

// A length of 0 leaves a file that exists and opens, which gives the read error and not the open
// error.
void cutFile(const std::string& path, std::uintmax_t length) { fs::resize_file(path, length); }

// One run of the program. `prepare` is called with the new folder before the program starts, and
// `out` is the whole expected output, not a part of it.
struct RunCase {
    const char* name;
    std::function<void(const std::string& dir)> prepare;  // lays out the run's folder
    std::vector<std::string> args;
    std::string out;
    int status;
};

void noFiles(const std::string&) {}

// img/img.wav from the fixture tool with these options.
std::function<void(const std::string&)> wav(std::vector<std::string> options) {
    // The options are captured by value because the returned function runs long after this call
    // has ended, when the table's case is reached.
    return [options](const std::string& dir) {
        fs::create_directories(dir + "/img");
        fixtureWav(dir, "img/img.wav", options);
    };
}

// img/img.wav from the fixture tool, cut to `length` bytes.
std::function<void(const std::string&)> cutWav(std::vector<std::string> options, std::uintmax_t length) {
    return [options, length](const std::string& dir) {
        wav(options)(dir);
        cutFile(dir + "/img/img.wav", length);
    };
}

// The cut lengths follow from a 12-byte RIFF header and a 24-byte fmt chunk, 36 bytes together. 35
// bytes therefore lack the last one of fmt. An extra chunk has its id at 36 and its size at 40 to
// 43, so a cut at 42 halves the size field. With 10 bytes of data the next id starts at 54, and a
// cut at 56 halves that. With 4054 bytes the next chunk would start at 44 + 4054 = 4098, past
// 4096.
const RunCase kCases[] = {
    {"no_arguments_empty_folder", noFiles, {}, kOpenError + kLoadFailed, 1},
    {"usage_O", noFiles, {"/O"}, "Usage:\n/O <output filename>\n", 2},
    {"usage_I", noFiles, {"/I"}, "Usage:\n/I <input path>\n", 2},
    {"usage_W", noFiles, {"/W"}, "Usage:\n/W <wave filename>\n", 2},
    {"usage_PCMPORT", noFiles, {"/PCMPORT"}, "Usage:\n/PCMPORT <output port>\n", 2},
    {"usage_START", noFiles, {"/START"}, "Usage:\n/START <start frame>\n", 2},
    {"usage_END", noFiles, {"/END"}, "Usage:\n/END <end frame>\n", 2},
    {"usage_DeclaseTest", noFiles, {"/DeclaseTest"}, "Usage:\n/DeclaseTest <output path>\n", 2},
    {"usage_after_value_taken", noFiles, {"/O", "/I"}, "Usage:\n/I <input path>\n", 2},
    {"wave_is_a_folder", [](const std::string& d) { fs::create_directories(d + "/img/img.wav"); }, {},
     kOpenError + kLoadFailed, 1},
    {"wave_named_by_W_missing", wav({}), {"/W", "other.wav"}, kOpenError + kLoadFailed, 1},
    {"folder_named_by_I_missing", wav({}), {"/I", "nowhere"}, kOpenError + kLoadFailed, 1},
    {"empty_file", cutWav({}, 0), {}, kReadError + kLoadFailed, 1},
    {"one_byte", cutWav({}, 1), {}, kFormatError + kLoadFailed, 1},
    {"35_bytes", cutWav({}, 35), {}, kFormatError + kLoadFailed, 1},
    {"two_channels", wav({"--channels", "2"}), {}, kFormatError + kLoadFailed, 1},
    {"sixteen_bits", wav({"--bits", "16"}), {}, kFormatError + kLoadFailed, 1},
    {"rate_44100", wav({"--rate", "44100"}), {}, kFormatError + kLoadFailed, 1},
    {"format_tag_3", wav({"--format", "3"}), {}, kFormatError + kLoadFailed, 1},
    // the pad byte behind an odd chunk is not skipped
    {"odd_fmt_size_padded", wav({"--fmt-size", "17"}), {}, kFormatError + kLoadFailed, 1},
    {"odd_extra_chunk_padded", wav({"--extra-chunk", "7"}), {}, kFormatError + kLoadFailed, 1},
    {"walk_past_4096", wav({"--extra-chunk", "4054"}), {}, kFormatError + kLoadFailed, 1},
    {"chunk_size_field_cut", cutWav({"--extra-chunk", "10"}, 42), {}, kFormatError + kLoadFailed, 1},
    {"chunk_id_cut", cutWav({"--extra-chunk", "10"}, 56), {}, kFormatError + kLoadFailed, 1},
    {"opll_with_bad_wave", wav({"--bits", "16"}), {"/OPLL"}, kFormatError + kLoadFailed, 1},
    {"preview_with_bad_wave", wav({"--channels", "2"}), {"/DeclaseTest", "prev"},
     kFormatError + kLoadFailed, 1},
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class KelvorpwRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(KelvorpwRun, ExactConsoleTextAndExitStatus) {
    const RunCase& c = GetParam();
    std::string dir = freshDir("run", c.name);
    c.prepare(dir);
    // The preview case needs its folder, and is_empty below throws on a path that does not exist.
    fs::create_directories(dir + "/prev");
    RunResult r = runProgram(KELVORPW_BIN, c.args, dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status) << r.err;
    // nothing is written when the run ends before the conversion starts
    EXPECT_FALSE(fs::exists(dir + "/KELVORPW.IMG"));
    EXPECT_TRUE(fs::is_empty(dir + "/prev"));
    fs::remove_all(dir);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, KelvorpwRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The size is tested first: with a shorter `s` the unsigned subtraction would wrap round.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(KelvorpwRunConversion, AcceptedWaveWithoutPicturesFailsTheConversion) {
    std::string dir = freshDir("run", "wave_only");
    wav({})(dir);
    RunResult r = runProgram(KELVORPW_BIN, {}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    // The wave loader's error texts all begin with "wav", so its absence shows that the wave was
    // accepted and the run failed later.
    EXPECT_EQ(r.out.find("wav"), std::string::npos) << r.out;
    EXPECT_TRUE(endsWith(r.out, "\n変換に失敗しました\n")) << r.out;
    fs::remove_all(dir);
}

// A short clip that converts: twelve identical pictures and their sound.
void staticClip(const std::string& dir) {
    // The clip goes into img, the folder the program reads when no /I is given.
    RunResult r = runProgram(KELVORPW_FIXTURE, {"clip", "img", "--pictures", "12", "--kind", "static"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(KelvorpwRunConversion, CompletedConversionExitsWithZero) {
    std::string dir = freshDir("run", "complete");
    staticClip(dir);
    RunResult r = runProgram(KELVORPW_BIN, {"/O", "clip.img"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(endsWith(r.out, "\n変換完了\n")) << r.out;
    EXPECT_GT(fs::file_size(dir + "/clip.img"), 0u);
    // /O must replace the default output name, not add a second file.
    EXPECT_FALSE(fs::exists(dir + "/KELVORPW.IMG"));
    fs::remove_all(dir);
}

TEST(KelvorpwRunConversion, FailedWriteOfTheImageFileFailsTheRun) {
    std::string dir = freshDir("run", "full_device");
    staticClip(dir);
    // /dev/full can be opened, but writes to it fail for lack of space, so the error appears while
    // writing and not when the file is created.
    RunResult r = runProgram(KELVORPW_BIN, {"/O", "/dev/full"}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(endsWith(r.out, "Write error(2)\n\n変換に失敗しました\n")) << r.out;
    fs::remove_all(dir);
}

}  // namespace
