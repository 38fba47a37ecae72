// The kelvorpw binary run end to end: exact console text and exit status for
// usage texts and wave files that cannot be loaded, each in its own folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using kelvorpw::test::EndToEndTest;
using kelvorpw::test::fixture;
using kelvorpw::test::namesIn;
using kelvorpw::test::runProgram;
using kelvorpw::test::RunResult;

using KelvorpwRunConversion = EndToEndTest;
using KelvorpwInfo = EndToEndTest;

const std::string kOpenError = "wavファイルが開けません\n";
const std::string kReadError = "wavファイル読み込みエラー\n";
const std::string kFormatError = "wave形式エラー\n";
const std::string kLoadFailed = "wavファイルの読み込みに失敗しました\n";
const std::string kNotRegular = "wavファイルが通常のファイルではありません\n";
std::string vdpPortRefused(const char* hex) {
    return std::string("PCMポートにVDPのポート (98h～9Bh) は指定できません: /PCMPORT ") + hex + "h\n";
}

// Writes a wave file with the fixture tool.
void fixtureWav(const std::string& dir, const std::string& path, std::vector<std::string> options) {
    options.insert(options.begin(), {"wav", path});
    ASSERT_TRUE(fixture(options, dir));
}

void cutFile(const std::string& path, std::uintmax_t length) { fs::resize_file(path, length); }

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
    // a FIFO without a writer would block the read forever
    {"wave_is_a_fifo", [](const std::string& d) { fs::create_directories(d + "/img");
                                                  ASSERT_EQ(::mkfifo((d + "/img/img.wav").c_str(), 0600), 0); },
     {}, kNotRegular + kLoadFailed, 1},
    {"wave_is_a_device", [](const std::string& d) { fs::create_directories(d + "/img");
                                                    fs::create_symlink("/dev/zero", d + "/img/img.wav"); },
     {}, kNotRegular + kLoadFailed, 1},
    {"wave_of_3_GB", cutWav({}, 3000000000),  // sparse
     {}, "wavファイルが大きすぎます (3000000000 バイト、最大 2147418112 バイト)\n" + kLoadFailed, 1},
    // sample ports whose low 8 bits are a VDP port: refused before anything is read
    {"pcmport_152", wav({}), {"/PCMPORT", "152"}, vdpPortRefused("98"), 2},
    {"pcmport_153", wav({}), {"/PCMPORT", "153"}, vdpPortRefused("99"), 2},
    {"pcmport_154", wav({}), {"/PCMPORT", "154"}, vdpPortRefused("9A"), 2},
    {"pcmport_155", wav({}), {"/PCMPORT", "155"}, vdpPortRefused("9B"), 2},
    {"pcmport_408_low_bits_152", wav({}), {"/PCMPORT", "408"}, vdpPortRefused("98"), 2},
    {"pcmport_minus_101_low_bits_155", wav({}), {"/PCMPORT", "-101"}, vdpPortRefused("9B"), 2},
    {"pcmport_refused_in_preview", wav({}), {"/DeclaseTest", "prev", "/PCMPORT", "154"}, vdpPortRefused("9A"), 2},
    {"pcmport_refused_without_a_wave", noFiles, {"/PCMPORT", "153"}, vdpPortRefused("99"), 2},
    {"pcmport_last_one_counts", noFiles, {"/PCMPORT", "153", "/PCMPORT", "164"}, kOpenError + kLoadFailed, 1},
    {"pcmport_151_accepted", noFiles, {"/PCMPORT", "151"}, kOpenError + kLoadFailed, 1},
    {"pcmport_156_accepted", noFiles, {"/PCMPORT", "156"}, kOpenError + kLoadFailed, 1},
    {"usage_before_the_port_test", noFiles, {"/PCMPORT", "153", "/END"}, "Usage:\n/END <end frame>\n", 2},
    // --help, -h and --version are recognised only as the only argument
    {"help_with_another_argument", noFiles, {"--help", "/V"}, kOpenError + kLoadFailed, 1},
    {"version_with_another_argument", noFiles, {"/V", "--version"}, kOpenError + kLoadFailed, 1},
    {"help_as_a_value", noFiles, {"/O", "--help"}, kOpenError + kLoadFailed, 1},
    {"single_dash_help_is_no_option", noFiles, {"-help"}, kOpenError + kLoadFailed, 1},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class KelvorpwRun : public EndToEndTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(KelvorpwRun, ExactConsoleTextAndExitStatus) {
    const RunCase& c = GetParam();
    c.prepare(dir);
    fs::create_directories(dir + "/prev");
    RunResult r = runProgram(KELVORPW_BIN, c.args, dir);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status) << r.err;
    // nothing is written when the run ends before the conversion starts
    EXPECT_FALSE(fs::exists(dir + "/KELVORPW.IMG"));
    EXPECT_TRUE(fs::is_empty(dir + "/prev"));
}

INSTANTIATE_TEST_SUITE_P(Cases, KelvorpwRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(KelvorpwRunConversion, AcceptedWaveWithoutPicturesFailsTheConversion) {
    wav({})(dir);
    RunResult r = runProgram(KELVORPW_BIN, {}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out.find("wav"), std::string::npos) << r.out;
    EXPECT_TRUE(endsWith(r.out, "\n変換に失敗しました\n")) << r.out;
}

// A short clip that converts: twelve identical pictures and their sound.
void staticClip(const std::string& dir) {
    ASSERT_TRUE(fixture("clip img --pictures 12 --kind static", dir));
}

TEST_F(KelvorpwRunConversion, CompletedConversionExitsWithZero) {
    staticClip(dir);
    RunResult r = runProgram(KELVORPW_BIN, {"/O", "clip.img"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(endsWith(r.out, "\n変換完了\n")) << r.out;
    EXPECT_GT(fs::file_size(dir + "/clip.img"), 0u);
    EXPECT_FALSE(fs::exists(dir + "/KELVORPW.IMG"));
}

TEST_F(KelvorpwRunConversion, FailedWriteOfTheImageFileFailsTheRun) {
    staticClip(dir);
    RunResult r = runProgram(KELVORPW_BIN, {"/O", "/dev/full"}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(endsWith(r.out, "Write error(2)\n\n変換に失敗しました\n")) << r.out;
    // written in place: the write itself failed, and nothing was made beside it
    EXPECT_EQ(fs::status("/dev/full").type(), fs::file_type::character);
}

// --help and -h print one text: the version, then every option of the
// command line; --version prints the version line alone. Nothing is read or
// written.
TEST_F(KelvorpwInfo, HelpAndVersionAloneExitWithZero) {
    const std::string versionLine = std::string("kelvorpw ") + KELVORPW_VERSION + "\n";
    RunResult help = runProgram(KELVORPW_BIN, {"--help"}, dir);
    RunResult h = runProgram(KELVORPW_BIN, {"-h"}, dir);
    RunResult version = runProgram(KELVORPW_BIN, {"--version"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(version.out, versionLine);
    EXPECT_EQ(help.out.rfind(versionLine + "\nUsage:\nkelvorpw [options]\n", 0), 0u) << help.out;
    // every option, the value options with the placeholder of their usage text
    for (const char* option : {"/O <output filename>", "/I <input path>", "/W <wave filename>",
                               "/PCMPORT <output port>", "/START <start frame>", "/END <end frame>",
                               "/DeclaseTest <output path>", "\n/N ", "\n/V ", "\n/OPLL ", "--help, -h",
                               "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

// /O naming one of the run's inputs, directly, by another spelling of its
// path or through a link: refused before anything is written, the input
// unchanged.
struct SameFileCase {
    const char* name;
    std::vector<std::string> args;
    const char* input;                                   // the input that /O names
    std::function<void(const std::string& dir)> extra;  // links made before the run
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

const SameFileCase kSameFile[] = {
    {"wave_file", {"/O", "img/img.wav"}, "img/img.wav", noFiles},
    {"first_picture", {"/O", "img/img_0000.png", "/END", "4"}, "img/img_0000.png", noFiles},
    {"picture_past_the_range", {"/O", "img/img_0011.png", "/END", "4"}, "img/img_0011.png", noFiles},
    {"picture_by_another_spelling", {"/O", "./img/../img//img_0003.png"}, "img/img_0003.png", noFiles},
    {"picture_through_a_symlink", {"/O", "out.img"}, "img/img_0001.png",
     [](const std::string& d) { fs::create_symlink("img/img_0001.png", d + "/out.img"); }},
    {"picture_through_a_hard_link", {"/O", "out.img"}, "img/img_0002.png",
     [](const std::string& d) { fs::create_hard_link(d + "/img/img_0002.png", d + "/out.img"); }},
    {"wave_named_by_I_and_W", {"/I", "pics", "/W", "../snd.wav", "/O", "snd.wav"}, "snd.wav",
     [](const std::string& d) {
         fs::rename(d + "/img", d + "/pics");
         fs::rename(d + "/pics/img.wav", d + "/snd.wav");
     }},
    {"picture_of_the_range_after_START", {"/START", "6", "/END", "10", "/O", "img/img_0006.png"},
     "img/img_0006.png", noFiles},
};

// The value given after `option`.
std::string valueOf(const std::vector<std::string>& args, const std::string& option) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) return args[i + 1];
    }
    return "";
}

class KelvorpwSameFile : public EndToEndTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(KelvorpwSameFile, OutputThatIsAnInputIsRefused) {
    const SameFileCase& c = GetParam();
    staticClip(dir);
    c.extra(dir);
    const std::vector<std::uint8_t> before = kelvorpw::test::readFile(dir + "/" + c.input);
    ASSERT_FALSE(before.empty());
    RunResult r = runProgram(KELVORPW_BIN, c.args, dir);
    EXPECT_EQ(r.out, "出力ファイルが入力ファイルと同じです: " + valueOf(c.args, "/O") + "\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(kelvorpw::test::readFile(dir + "/" + c.input) == before);
}

INSTANTIATE_TEST_SUITE_P(Cases, KelvorpwSameFile, ::testing::ValuesIn(kSameFile),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed conversion leaves an existing image file as it was and no
// temporary file behind: a range past the clip's end and a picture missing
// in the middle.
TEST_F(KelvorpwRunConversion, FailedConversionLeavesAnExistingImageFileUntouched) {
    const struct { const char* name; std::vector<std::string> args; const char* missing; std::string tail; } cases[] = {
        {"range_past_the_end", {"/END", "40", "/O", "keep.img"}, nullptr,
         "./img/img_0012.png\n画像ファイルの読み込みに失敗しました\n\n変換に失敗しました\n"},
        {"missing_picture", {"/END", "10", "/O", "keep.img"}, "img_0005.png",
         "./img/img_0005.png\n画像ファイルの読み込みに失敗しました\n\n変換に失敗しました\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caseDir = dir + "/" + c.name;
        fs::create_directories(caseDir);
        staticClip(caseDir);
        if (c.missing) fs::remove(caseDir + "/img/" + c.missing);
        std::vector<std::uint8_t> old(240517);
        for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7);
        kelvorpw::test::writeFile(caseDir + "/keep.img", old);
        RunResult r = runProgram(KELVORPW_BIN, c.args, caseDir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(endsWith(r.out, c.tail)) << r.out;
        EXPECT_TRUE(kelvorpw::test::readFile(caseDir + "/keep.img") == old);
        EXPECT_EQ(namesIn(caseDir), (std::vector<std::string>{"img", "keep.img"}));
    }
}

// A successful conversion over an existing file gives the bytes that a
// conversion into a new file gives, and leaves nothing else.
TEST_F(KelvorpwRunConversion, SuccessfulConversionReplacesAnExistingImageFile) {
    staticClip(dir);
    kelvorpw::test::writeFile(dir + "/keep.img", std::vector<std::uint8_t>(300000, 0x55));
    RunResult fresh = runProgram(KELVORPW_BIN, {"/END", "10", "/O", "new.img"}, dir);
    RunResult over = runProgram(KELVORPW_BIN, {"/END", "10", "/O", "keep.img"}, dir);
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(over.out, fresh.out);
    const std::vector<std::uint8_t> image = kelvorpw::test::readFile(dir + "/new.img");
    EXPECT_GT(image.size(), 0u);
    EXPECT_TRUE(kelvorpw::test::readFile(dir + "/keep.img") == image);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"img", "keep.img", "new.img"}));
}

// A device is written in place: /dev/null takes the image and stays a device.
TEST_F(KelvorpwRunConversion, DeviceIsWrittenInPlace) {
    staticClip(dir);
    RunResult r = runProgram(KELVORPW_BIN, {"/END", "10", "/O", "/dev/null"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(endsWith(r.out, "\n変換完了\n")) << r.out;
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"img"});
}

// Output names as long as a name (NAME_MAX) and a path (PATH_MAX) may be:
// the temporary file beside them has a short name of its own, so each gets
// the bytes a short name gets, and nothing else is left.
TEST_F(KelvorpwRunConversion, LongestOutputNamesAndPathsAreWritten) {
    staticClip(dir);
    RunResult fresh = runProgram(KELVORPW_BIN, {"/END", "10", "/O", "short.img"}, dir);
    ASSERT_EQ(fresh.status, 0) << fresh.out;
    const std::vector<std::uint8_t> image = kelvorpw::test::readFile(dir + "/short.img");
    fs::remove(dir + "/short.img");
    std::string deep = dir + "/deep";
    while (deep.size() + 1 + 200 + 1 + 5 <= 4090) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(4090 - 6 - deep.size() - 1, 'e');
    fs::create_directories(deep);
    for (const std::string& out : {dir + "/" + std::string(245, 'n'), dir + "/" + std::string(255, 'n'),
                                   deep + "/a.img"}) {
        SCOPED_TRACE(out.size());
        RunResult r = runProgram(KELVORPW_BIN, {"/END", "10", "/O", out}, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, fresh.out);
        EXPECT_TRUE(kelvorpw::test::readFile(out) == image);
        const std::vector<std::string> names = namesIn(out.substr(0, out.rfind('/')));
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }), 0);
    }
}

// A FIFO as the output whose reader goes away early: the write fails with
// its message (no wait on a pipe nobody reads, no silent end by SIGPIPE).
TEST_F(KelvorpwRunConversion, OutputFifoWhoseReaderLeavesFailsTheWrite) {
    staticClip(dir);
    const std::string fifo = dir + "/out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for the converter
        char byte = 0;
        if (fd >= 0 && ::read(fd, &byte, 1) >= 0) ::close(fd);
    });
    RunResult r = runProgram(KELVORPW_BIN, {"/END", "10", "/O", fifo}, dir);
    reader.join();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(endsWith(r.out, "Write error(2)\n\n変換に失敗しました\n")) << r.out;
}

// A picture that is a FIFO is refused as a picture that cannot be read,
// whether a writer waits on it or not, instead of holding the run.
TEST_F(KelvorpwRunConversion, PictureThatIsAFifoIsRefused) {
    staticClip(dir);
    fs::remove(dir + "/img/img_0000.png");
    ASSERT_EQ(::mkfifo((dir + "/img/img_0000.png").c_str(), 0600), 0);
    RunResult r = runProgram(KELVORPW_BIN, {"/END", "10", "/O", "out.img"}, dir);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(endsWith(r.out, "./img/img_0000.png\n画像ファイルの読み込みに失敗しました\n\n変換に失敗しました\n")) << r.out;
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"img"});
}

}  // namespace
