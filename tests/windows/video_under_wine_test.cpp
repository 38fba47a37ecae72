// kelvorpw-video.exe and kelvorpw-play.exe's --video OUT.mp4 under wine,
// against this build's kelvorpw-video and kelvorpw-play on the same videos
// (made with ffmpeg's built-in sources): the same image bytes, pictures and
// messages (but for the path separator), Japanese names, the standard input
// and the names Windows refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "windows/wine_run.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

const std::string kVideoExe = std::string(KELVORPW_WINDOWS_BIN) + "/kelvorpw-video.exe";
const std::string kPlayExe = std::string(KELVORPW_WINDOWS_BIN) + "/kelvorpw-play.exe";

// ffmpeg as a user's shell finds it along PATH.
RunResult ffmpeg(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> all{"-c", "exec ffmpeg -nostdin -v error -y \"$@\"", "ffmpeg"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/bin/sh", all, cwd);
}

// The test videos: the kinds the Linux build's own tests take.
const std::map<std::string, std::vector<std::string>>& recipes() {
    static const std::map<std::string, std::vector<std::string>> r = {
        // H.264 and AAC at 25 pictures per second
        {"sine43.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100",
                        "-t", "1.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // odd sizes: MPEG-4 part 2 in 4:2:0, Motion JPEG in 4:2:2 in a MOV
        {"197x333.mp4", {"-f", "lavfi", "-i", "testsrc=s=197x333:r=30", "-f", "lavfi", "-i", "sine=r=22050", "-t",
                         "0.4", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"333x197.mov", {"-f", "lavfi", "-i", "testsrc=s=333x197:r=24", "-f", "lavfi", "-i", "sine=r=22050", "-t",
                         "0.4", "-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-c:a", "aac"}},
        // a phone's portrait video: stored landscape with a quarter turn
        {"turn90.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=30", "-f", "lavfi", "-i", "sine=r=22050", "-t",
                        "0.4", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // 60 pictures per second in Matroska, 16-bit PCM
        {"fast.mkv", {"-f", "lavfi", "-i", "mandelbrot=s=320x240:r=60", "-f", "lavfi", "-i", "sine=f=1000:r=22050",
                      "-t", "0.8", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"}},
        // MPEG-TS, which is read from a pipe as it comes
        {"pipe.ts", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t",
                     "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"}},
    };
    return r;
}

class VideoUnderWine : public EndToEndTest {
protected:
    // The test video `name` in this test's folder `in`, made on first use.
    void video(const std::string& name, const std::string& as = "") {
        const std::string path = dir + "/in/" + (as.empty() ? name : as);
        if (fs::exists(path)) return;
        fs::create_directories(dir + "/in");
        std::vector<std::string> args = recipes().at(name);
        args.push_back(path);
        const RunResult r = ffmpeg(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (name == "turn90.mp4") turnAQuarter(path);
    }

    // The display matrix [a b; c d] = [0 1; -1 0] in the first track's
    // header (the pictures'), as a phone writes it for a portrait video.
    static void turnAQuarter(const std::string& path) {
        std::vector<std::uint8_t> bytes = readFile(path);
        const std::string data(bytes.begin(), bytes.end());
        const std::size_t box = data.find("tkhd");
        ASSERT_NE(box, std::string::npos);
        ASSERT_EQ(bytes[box + 4], 0) << "a version 0 track header";
        // size and name, then version and flags, 20 bytes of times, id and
        // duration, 8 reserved, layer, group, volume, 2 reserved: the matrix
        const std::size_t matrix = box - 4 + 48;
        const std::uint8_t turned[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};  // a, b, u, c
        std::copy(std::begin(turned), std::end(turned), bytes.begin() + static_cast<std::ptrdiff_t>(matrix));
        bytes[matrix + 16] = bytes[matrix + 17] = bytes[matrix + 18] = bytes[matrix + 19] = 0;  // d
        writeFile(path, bytes);
    }

    // kelvorpw-video with `args` in dir/linux and kelvorpw-video.exe with the
    // same in dir/windows (the inputs are ../in/...), its paths with
    // Windows' separator.
    void runBoth(const std::vector<std::string>& args) {
        fs::create_directories(dir + "/linux");
        fs::create_directories(dir + "/windows");
        linux = runProgram(KELVORPW_VIDEO, args, dir + "/linux");
        std::vector<std::string> own;
        paths.clear();
        for (const std::string& a : args) {
            own.push_back(a.find('/') != std::string::npos && a.find(' ') == std::string::npos ? windowsPath(a) : a);
            // A name the program joins to a folder given on the command line.
            if (!a.empty() && a[0] != '-') paths.emplace_back(a + "/", own.back() + "\\");
            if (own.back() != a) paths.emplace_back(a, own.back());
        }
        windows = runWindows(kVideoExe, own, dir + "/windows");
    }

    static std::string windowsPath(std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

    // The Linux build's text with the paths of the command line as Windows
    // was given them.
    std::string asOnWindows(std::string text) const {
        for (const auto& [given, own] : paths)
            for (std::size_t at = text.find(given); at != std::string::npos; at = text.find(given, at + own.size()))
                text.replace(at, given.size(), own);
        return text;
    }

    // The files each side wrote, byte for byte, and its messages.
    void expectTheSame(const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(windows.status, linux.status) << windows.err;
        EXPECT_EQ(windows.err, asOnWindows(linux.err));
        EXPECT_EQ(withoutTimes(windows.out), asOnWindows(withoutTimes(linux.out)));
        const std::vector<std::string> names = filesIn(dir + "/linux");
        ASSERT_EQ(filesIn(dir + "/windows"), names);
        for (const std::string& n : names) {
            if (fs::is_directory(dir + "/linux/" + n)) {
                ASSERT_EQ(filesIn(dir + "/windows/" + n), filesIn(dir + "/linux/" + n)) << n;
                for (const std::string& f : filesIn(dir + "/linux/" + n))
                    EXPECT_TRUE(readFile(dir + "/windows/" + n + "/" + f) == readFile(dir + "/linux/" + n + "/" + f))
                        << n << "/" << f;
            } else {
                EXPECT_TRUE(readFile(dir + "/windows/" + n) == readFile(dir + "/linux/" + n)) << n;
            }
        }
        fs::remove_all(dir + "/linux");
        fs::remove_all(dir + "/windows");
    }

    // The progress lines' clock times, which depend on the machine's speed.
    static std::string withoutTimes(const std::string& text) {
        return std::regex_replace(text, std::regex("[0-9]+:[0-9]{2} (elapsed|left)"), "T $1");
    }

    RunResult linux, windows;
    std::vector<std::pair<std::string, std::string>> paths;  // as given on Linux, on Windows
};

TEST_F(VideoUnderWine, ImagesPicturesAndPreviewsEqualTheLinuxBuilds) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    for (const auto& [name, recipe] : recipes()) video(name);
    const std::vector<std::vector<std::string>> runs = {
        {"../in/sine43.mp4", "-o", "out.img"},
        {"../in/sine43.mp4", "--start", "0.5s", "-o", "out.img"},
        {"../in/sine43.mp4", "--preview", "0.4s"},
        {"../in/sine43.mp4", "--pictures", "pictures", "--end", "0.3s"},
        {"../in/197x333.mp4", "-o", "out.img"},
        {"../in/333x197.mov", "--pictures", "pictures"},
        {"../in/turn90.mp4", "-o", "out.img"},
        {"../in/turn90.mp4", "--no-autorotate", "--preview", "0.1s"},
        {"../in/fast.mkv", "-o", "out.img", "--start", "0.2s"},
        {"../in/fast.mkv", "--n", "--sound", "psg", "-o", "out.img"},
        {"../in/pipe.ts", "--sound", "psg", "--pictures", "pictures"},
        // --levels, whose lut step runs as its table: this build's FFmpeg has
        // no lut filter
        {"../in/sine43.mp4", "--levels", "16:200", "-o", "out.img", "--end", "0.3s"},
        {"../in/197x333.mp4", "--levels", "0:100", "--pictures", "pictures"},
    };
    for (const std::vector<std::string>& args : runs) {
        std::string what;
        for (const std::string& a : args) what += a + " ";
        runBoth(args);
        ASSERT_EQ(linux.status, 0) << what << linux.err;
        expectTheSame(what);
    }
}

TEST_F(VideoUnderWine, RefusalsSayWhatTheLinuxBuildSays) {
    video("sine43.mp4");
    fs::copy_file(dir + "/in/sine43.mp4", dir + "/in/same.img");
    fs::create_directories(dir + "/in/folder");
    writeFile(dir + "/in/notes.txt", std::vector<std::uint8_t>{'n', 'o', 't', 'e', 's', '\n'});
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"../in/missing.mp4"},
        {"../in/folder"},
        {"../in/notes.txt", "-o", "out.img"},
        {"../in/sine43.mp4", "--start", "soon"},
        {"../in/sine43.mp4", "--bogus"},
        {"../in/sine43.mp4", "-o", "nowhere/out.img"},
        {"../in/sine43.mp4", "-o", "."},
        {"../in/same.img", "-o", "../in/same.img"},
        {"../in/sine43.mp4", "--start", "9s", "-o", "out.img"},
        {"../in/sine43.mp4", "--filter", "nosuchfilter", "-o", "out.img"},
    };
    for (const std::vector<std::string>& args : runs) {
        std::string what;
        for (const std::string& a : args) what += a + " ";
        runBoth(args);
        EXPECT_NE(linux.status, 0) << what;
        expectTheSame(what);
    }
}

TEST_F(VideoUnderWine, NamesWindowsDoesNotKeepAreRefusedBeforeTheConversion) {
    video("sine43.mp4");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"-o 'what?.img'", "cannot write what?.img: Windows takes no ? in a file name"},
        {"-o 'a<b.img'", "cannot write a<b.img: Windows takes no < in a file name"},
        {"-o 'sub\\x|y\\v.img'", "cannot write sub\\x|y\\v.img: Windows takes no | in a file name"},
        {"-o video.img.", "cannot write video.img.: Windows drops the dot at the end of a file name"},
        {"-o 'video.img '", "cannot write video.img : Windows drops the space at the end of a file name"},
        {"-o CON.img", "cannot write CON.img: CON is a device's name on Windows"},
        {"-o com3.video.img", "cannot write com3.video.img: COM3 is a device's name on Windows"},
        {"--pictures 'pictures.'", "cannot write into pictures.: Windows drops the dot at the end of a file name"},
    };
    for (const auto& c : cases) {
        const RunResult r = runWindowsLine(kVideoExe, "in/sine43.mp4 " + c.args, dir);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "kelvorpw-video: " + c.message + "\n") << c.args;
    }
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"in"});
}

TEST_F(VideoUnderWine, NulIsWrittenInPlaceAndLongPathsWork) {
    video("sine43.mp4");
    const RunResult linux = runProgram(KELVORPW_VIDEO, {"in/sine43.mp4", "-o", "/dev/null"}, dir);
    const RunResult nul = runWindows(kVideoExe, {"in\\sine43.mp4", "-o", "NUL"}, dir);
    ASSERT_EQ(linux.status, 0) << linux.err;
    EXPECT_EQ(nul.status, 0) << nul.err;
    const std::size_t at = linux.out.find("image: /dev/null, ");
    ASSERT_NE(at, std::string::npos) << linux.out;
    const std::string written = linux.out.substr(at + 18, linux.out.find('\n', at) - at - 18);
    EXPECT_NE(nul.out.find("image: NUL, " + written + "\n"), std::string::npos) << nul.out;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"in"});

    // A path of more than 260 characters (MAX_PATH), in and out.
    const std::string name(120, 'd');
    fs::create_directories(dir + "/" + name + "/" + name);
    fs::copy_file(dir + "/in/sine43.mp4", dir + "/" + name + "/" + name + "/in.mp4");
    const std::string deep = name + "\\" + name + "\\";
    ASSERT_GT((dir + "/" + deep + "in.mp4").size(), 260u);
    const RunResult far = runWindows(kVideoExe, {deep + "in.mp4", "-o", deep + "out.img"}, dir);
    EXPECT_EQ(far.status, 0) << far.err;
    ASSERT_EQ(runProgram(KELVORPW_VIDEO, {"in/sine43.mp4", "-o", "linux.img"}, dir).status, 0);
    EXPECT_TRUE(readFile(dir + "/" + name + "/" + name + "/out.img") == readFile(dir + "/linux.img"));
}

TEST_F(VideoUnderWine, JapaneseNamesInAndOut) {
    video("sine43.mp4", "動画ファイル.mp4");
    fs::create_directories(dir + "/出力");
    const RunResult linux = runProgram(KELVORPW_VIDEO, {"in/動画ファイル.mp4", "-o", "linux.img"}, dir);
    const RunResult windows = runWindows(kVideoExe, {"in\\動画ファイル.mp4", "-o", "出力\\変換済み.img"}, dir);
    ASSERT_EQ(linux.status, 0) << linux.err;
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_NE(windows.out.find("image: 出力\\変換済み.img, "), std::string::npos) << windows.out;
    ASSERT_TRUE(fs::exists(dir + "/出力/変換済み.img"));
    EXPECT_TRUE(readFile(dir + "/出力/変換済み.img") == readFile(dir + "/linux.img"));
    EXPECT_EQ(filesIn(dir + "/出力"), std::vector<std::string>{"変換済み.img"});
}

TEST_F(VideoUnderWine, StandardInputAndOutput) {
    video("pipe.ts");
    const RunResult linux =
        runProgram("/bin/sh", {"-c", "cat in/pipe.ts | '" + std::string(KELVORPW_VIDEO) + "' /dev/stdin -o linux.img"}, dir);
    const RunResult windows = runWindowsLine(kVideoExe, "- -o windows.img < in/pipe.ts", dir);
    // The image to the standard output: a file the shell made, and a pipe.
    const RunResult toFile = runWindowsLine(kVideoExe, "- -o - < in/pipe.ts > file.img", dir);
    const RunResult toPipe = runWindowsLine(kVideoExe, "in/pipe.ts -o - | cat > pipe.img", dir);
    const RunResult piped = runWindowsLine(kVideoExe, "- -o piped.img", dir + "/in");
    ASSERT_EQ(linux.status, 0) << linux.err;
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    const std::vector<std::uint8_t> image = readFile(dir + "/linux.img");
    EXPECT_TRUE(readFile(dir + "/windows.img") == image);
    EXPECT_TRUE(readFile(dir + "/file.img") == image);
    EXPECT_TRUE(readFile(dir + "/pipe.img") == image);
    // Nothing on the standard input: no video, said as on Linux.
    EXPECT_NE(piped.status, 0);
    EXPECT_NE(piped.err.find("kelvorpw-video: /dev/stdin: "), std::string::npos) << piped.err;
}

TEST_F(VideoUnderWine, PlayWritesAnMp4WithTheLinuxBuildsPictures) {
    video("sine43.mp4");
    ASSERT_EQ(runProgram(KELVORPW_VIDEO, {"in/sine43.mp4", "-o", "clip.img", "--end", "0.5s", "--machine", "turbo-r"}, dir).status, 0);
    const RunResult linux = runProgram(KELVORPW_PLAY, {"clip.img", "--video", "linux.mp4"}, dir);
    const RunResult windows = runWindows(kPlayExe, {"clip.img", "--video", "windows.mp4"}, dir);
    ASSERT_EQ(linux.status, 0) << linux.err;
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.out, linux.out);
    // The pictures as decoded, one hash each, and the sound's.
    const auto decoded = [&](const std::string& name, const char* stream) {
        const RunResult r = ffmpeg({"-i", name, "-map", stream, "-f", "framemd5", "-"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::regex_replace(r.out, std::regex("#[^\n]*\n"), "");
    };
    const std::string pictures = decoded("linux.mp4", "0:v");
    EXPECT_GT(std::count(pictures.begin(), pictures.end(), '\n'), 10);
    EXPECT_EQ(decoded("windows.mp4", "0:v"), pictures);
    EXPECT_EQ(decoded("windows.mp4", "0:a"), decoded("linux.mp4", "0:a"));
}

}  // namespace
}  // namespace kelvorpw::test
