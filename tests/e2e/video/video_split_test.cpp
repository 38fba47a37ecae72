// kelvorpw-video and the most a file on a FAT32 card holds: --split writes a
// video as parts that each play by themselves, their sound going on from one
// to the next; without it, an image that would pass the limit stops early
// (the limit made small for the test through KELVORPW_TEST_IMAGE_LIMIT, the
// same code path).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/play_output.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

// The samples of an 8-bit wave file that kelvorpw-play wrote.
std::vector<std::uint8_t> waveSamples(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    if (bytes.size() < 44) return {};
    const std::size_t n = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<std::size_t>(bytes[43]) << 24;
    return std::vector<std::uint8_t>(bytes.begin() + 44, bytes.begin() + 44 + static_cast<std::ptrdiff_t>(n));
}

class VideoSplitTest : public EndToEndTest {
protected:
    // A video from ffmpeg's sources: `seconds` of testsrc2 at `size` and
    // `rate` pictures a second, with a sine when `sound`.
    std::string video(const std::string& name, const std::string& size, int rate, int seconds, bool sound) {
        std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=s=" + size + ":r=" + std::to_string(rate)};
        if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:r=22050", "-c:a", "aac"});
        args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                 "yuv420p", dir + "/" + name});
        const RunResult made = runProgram(ffmpegPath(), args);
        EXPECT_EQ(made.status, 0) << made.err;
        return dir + "/" + name;
    }

    static RunResult convert(const std::vector<std::string>& args, const std::string& cwd) {
        return runProgram(KELVORPW_VIDEO, args, cwd);
    }

    // Runs with the image limit of the tests set to `limit` bytes.
    static RunResult convertWithLimit(const std::string& limit, const std::vector<std::string>& args,
                                      const std::string& cwd) {
        ::setenv("KELVORPW_TEST_IMAGE_LIMIT", limit.c_str(), 1);
        RunResult run = convert(args, cwd);
        ::unsetenv("KELVORPW_TEST_IMAGE_LIMIT");
        return run;
    }
};

// A 12-second clip in parts of at most 1 MiB: clip-1.img, clip-2.img, ...,
// each within the size (and, but for the last, more than the size less the
// most a frame pair adds), each played to its end by kelvorpw-play with the
// verdict ok, listed in the summary with its bytes; their sounds one after
// the other are the sound of the clip converted whole.
TEST_F(VideoSplitTest, PartsEachPlayToTheirEndAndTheirSoundGoesOn) {
    const std::string clip = video("clip.mp4", "320x240", 25, 12, true);
    const RunResult whole = convert({clip, "-o", "whole.img", "--machine", "turbo-r"}, dir);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const RunResult split = convert({clip, "-o", "clip.img", "--machine", "turbo-r", "--split", "1M"}, dir);
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "");

    std::vector<std::string> parts;
    for (int n = 1; fs::exists(dir + "/clip-" + std::to_string(n) + ".img"); ++n)
        parts.push_back("clip-" + std::to_string(n) + ".img");
    ASSERT_GE(parts.size(), 3u);
    std::vector<std::string> expectedNames = {"clip.mp4", "whole.img"};
    expectedNames.insert(expectedNames.end(), parts.begin(), parts.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(dir), expectedNames) << "no temporary file is left";
    EXPECT_NE(split.out.find("images: " + std::to_string(parts.size()) + " parts of at most 1048576 bytes\n"),
              std::string::npos)
        << split.out;

    std::vector<std::uint8_t> sound;
    const std::int64_t kMostPairBytes = 512 * 1024;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i]);
        const std::int64_t bytes = static_cast<std::int64_t>(fs::file_size(dir + "/" + parts[i]));
        EXPECT_LE(bytes, 1048576);
        if (i + 1 < parts.size()) {
            EXPECT_GT(bytes, 1048576 - kMostPairBytes);
        }
        EXPECT_NE(split.out.find("  " + parts[i] + ", " + std::to_string(bytes) + " bytes, "), std::string::npos)
            << split.out;
        const RunResult play =
            runProgram(KELVORPW_PLAY, {parts[i], "--report-kv", "--wav", parts[i] + ".wav"}, dir);
        EXPECT_EQ(play.status, 0) << play.err;
        EXPECT_EQ(reportValue(play.out, "verdict").rfind("ok:", 0), 0u) << reportValue(play.out, "verdict");
        const std::vector<std::uint8_t> samples = waveSamples(dir + "/" + parts[i] + ".wav");
        EXPECT_EQ(std::to_string(samples.size()), reportValue(play.out, "samples"));
        sound.insert(sound.end(), samples.begin(), samples.end());
    }
    ASSERT_EQ(runProgram(KELVORPW_PLAY, {"whole.img", "--wav", "whole.wav"}, dir).status, 0);
    const std::vector<std::uint8_t> wholeSound = waveSamples(dir + "/whole.wav");
    // Each part ends with its last pair's budget, within a sample of where
    // the whole has it: the total may differ by that much a part.
    EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(wholeSound.size()),
                static_cast<double>(parts.size()));
    const std::size_t common = std::min(sound.size(), wholeSound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(common), wholeSound.begin()))
        << "the parts' sounds one after the other are the whole's";

    // A run into fewer parts names the one left from before.
    const RunResult fewer = convert({clip, "-o", "clip.img", "--machine", "turbo-r", "--split", "4G"}, dir);
    ASSERT_EQ(fewer.status, 0) << fewer.err;
    EXPECT_EQ(fs::file_size(dir + "/clip-1.img"), fs::file_size(dir + "/whole.img"));
    EXPECT_EQ(fewer.err, "kelvorpw-video: note: clip-2.img is left from an earlier run: it is not one of these parts\n");

    // Several videos: each in its parts, the table naming the first and the last.
    fs::copy_file(clip, dir + "/a.mp4");
    fs::copy_file(clip, dir + "/b.mp4");
    const RunResult several = convert({"a.mp4", "b.mp4", "-o", "out/", "--machine", "turbo-r", "--split", "1M"}, dir);
    ASSERT_EQ(several.status, 0) << several.err;
    const std::string last = std::to_string(parts.size());
    for (const char* name : {"a", "b"}) {
        EXPECT_NE(several.out.find(std::string("out/") + name + "-1.img to " + name + "-" + last + ".img "),
                  std::string::npos)
            << several.out;
        EXPECT_EQ(fs::file_size(dir + "/out/" + name + "-2.img"), fs::file_size(dir + "/clip-2.img")) << name;
    }
}

// Without --split, an image that would pass the limit stops as soon as the
// conversion can tell: a 10-minute video whose image would be about 100 MB,
// against a limit of 20 MB, after its first 12 s (2 % of it); a clip whose
// length the estimate does not wait for, when its bytes pass the limit. No
// image is left; a device has no such limit.
TEST_F(VideoSplitTest, ImageOverTheLimitFailsEarly) {
    const std::string longer = video("long.mp4", "64x48", 5, 600, false);
    const RunResult estimated = convertWithLimit("20000000", {longer, "-o", "long.img"}, dir);
    EXPECT_EQ(estimated.status, 1);
    EXPECT_TRUE(std::regex_match(
        estimated.err,
        std::regex("kelvorpw-video: .*long.mp4 would make an image of about [0-9]+ MB, more than a file on a FAT32 "
                   "card can hold \\(20000000 bytes\\), estimated from its first 0:12 of 10:00 at [0-9]+ KB a second: "
                   "--split 4G writes it in parts that each play by themselves, or --end converts a part of it\n"
                   "kelvorpw-video: the conversion failed; long.img was not created\n")))
        << estimated.err;
    // Stopped at the first tenth's progress line at the latest.
    EXPECT_EQ(estimated.out.find("1800/18000"), std::string::npos) << estimated.out;

    const std::string clip = video("clip.mp4", "320x240", 25, 4, true);
    writeFile(dir + "/clip.img", {'o', 'l', 'd'});
    const RunResult passed = convertWithLimit("1000000", {clip, "-o", "clip.img"}, dir);
    EXPECT_EQ(passed.status, 1);
    EXPECT_TRUE(std::regex_match(
        passed.err, std::regex("kelvorpw-video: the image passed 1000000 bytes, the most a file on a FAT32 card can "
                               "hold, at 0:0[0-9] of the video: --split 4G writes it in parts that each play by "
                               "themselves, or --end converts a part of it\n"
                               "kelvorpw-video: the conversion failed; clip.img is unchanged\n")))
        << passed.err;
    EXPECT_EQ(readText(dir + "/clip.img"), "old");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"clip.img", "clip.mp4", "long.mp4"}));

    EXPECT_EQ(convertWithLimit("1000000", {clip, "-o", "/dev/null"}, dir).status, 0) << "a card's device, written raw";
}

// --split's size: whole bytes or K, M, G (1024 each), from 1M to 4G; not
// for picture files, a preview or the standard output.
TEST_F(VideoSplitTest, SplitSizesAndWhereItApplies) {
    const std::string clip = video("clip.mp4", "160x120", 25, 1, true);
    for (const char* bad : {"512K", "1048575", "5G", "4294967297", "1.5G", "4GB", "G", "-1M", ""}) {
        const RunResult run = convert({clip, "--split", bad}, dir);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.err, std::string("kelvorpw-video: bad --split size ") + bad +
                               ": whole bytes or K, M, G (1024 each), from 1M to 4G; see kelvorpw-video --help\n");
    }
    for (const char* good : {"1048576", "1024k", "1M", "4G", "4294967296", "3g"}) {
        const RunResult run = convert({clip, "-o", "g.img", "--split", good}, dir);
        EXPECT_EQ(run.status, 0) << good << ": " << run.err;
        EXPECT_TRUE(fs::exists(dir + "/g-1.img")) << good;
        EXPECT_FALSE(fs::exists(dir + "/g.img")) << good;
    }
    EXPECT_EQ(convert({clip, "--split", "1M", "--pictures", "p"}, dir).status, 2);
    EXPECT_EQ(convert({clip, "--split", "1M", "--preview", "0"}, dir).status, 2);
    const RunResult piped = convert({clip, "--split", "1M", "-o", "-"}, dir);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "kelvorpw-video: --split writes files NAME-1.img, NAME-2.img, ...: - is no file name\n");
}

}  // namespace
}  // namespace kelvorpw::test
