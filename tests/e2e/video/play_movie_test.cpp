// kelvorpw-play --video OUT.mp4 / OUT.mkv: H.264 and AAC that ffmpeg reads
// back as the same pictures as the YUV4MPEG2 video (within the encoder's
// loss) and the same sound as the wave file.
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "e2e/harness.h"
#include "support/play_output.h"

namespace kelvorpw::test {
namespace {

constexpr std::size_t kLuma = 256 * 192;
constexpr std::size_t kVideoFrameBytes = kLuma * 3 / 2;

std::string tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string candidate = std::string(dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The luma planes of a YUV4MPEG2 file as kelvorpw-play writes it.
std::vector<std::string> y4mLuma(const std::string& text) {
    std::vector<std::string> frames;
    std::size_t at = text.find('\n') + 1;
    while (at + 6 + kVideoFrameBytes <= text.size() && text.compare(at, 6, "FRAME\n") == 0) {
        frames.push_back(text.substr(at + 6, kLuma));
        at += 6 + kVideoFrameBytes;
    }
    return frames;
}

// The sample bytes of the wave file kelvorpw-play writes (a 44-byte header).
std::string waveSamples(const std::string& file) { return file.size() > 44 ? file.substr(44) : std::string(); }

double correlation(const std::string& a, const std::string& b, std::size_t n) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return cov / std::sqrt(va * vb);
}

using PlayMovieTest = EndToEndTest;

TEST_F(PlayMovieTest, HoldsThePicturesAndTheSound) {
    // A rising sweep, as the player's openMSX tests use: every part of it must come through.
    ASSERT_TRUE(fixture("clip " + dir + "/img --pictures 22 --kind moving --seed 3"));
    const RunResult sweep = runProgram(tool("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                        "aevalsrc='0.8*sin(2*PI*(200+1500*t)*t)':s=15750:d=0.8", "-ac",
                                                        "1", "-ar", "15750", "-acodec", "pcm_u8", dir + "/img/img.wav"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    ASSERT_EQ(runBinary(KELVORPW_BIN, "/I " + dir + "/img /END 20 /O " + dir + "/bin.img").status, 0);
    const std::string image = dir + "/bin.img";
    const RunResult reference = runBinary(KELVORPW_PLAY, image + " --report-kv --video " + dir + "/ref.y4m --wav " +
                                                             dir + "/ref.wav");
    ASSERT_EQ(reference.status, 0) << reference.out;
    const std::vector<std::string> pictures = y4mLuma(readText(dir + "/ref.y4m"));
    const std::string samples = waveSamples(readText(dir + "/ref.wav"));
    ASSERT_GT(pictures.size(), 20u);

    for (const char* ext : {"mp4", "mkv"}) {
        const std::string movie = dir + "/play." + ext;
        const RunResult run = runBinary(KELVORPW_PLAY, image + " --report-kv --video " + movie);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, reference.out) << "the report does not depend on the video's kind";
        EXPECT_EQ(run.err, "");

        const RunResult probe = runProgram(tool("ffprobe"), {"-v", "error", "-show_entries",
                                                             "stream=codec_type,codec_name,width,height,sample_rate",
                                                             "-of", "compact=p=0:nk=1", movie});
        EXPECT_EQ(probe.out, "h264|video|256|192\naac|audio|44100\n") << ext;

        // The pictures: as many as the YUV4MPEG2 video's, each close to it.
        const RunResult video = runProgram(tool("ffmpeg"), {"-v", "error", "-i", movie, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo",
                                                            "-pix_fmt", "yuv420p", "-"});
        ASSERT_EQ(video.status, 0) << video.err;
        ASSERT_EQ(video.out.size(), pictures.size() * kVideoFrameBytes) << ext;
        double worst = 0;
        for (std::size_t f = 0; f < pictures.size(); ++f) {
            double sum = 0;
            for (std::size_t i = 0; i < kLuma; ++i)
                sum += std::abs(static_cast<unsigned char>(video.out[f * kVideoFrameBytes + i]) -
                                static_cast<unsigned char>(pictures[f][i]));
            worst = std::max(worst, sum / kLuma);
            for (std::size_t i = kLuma; i < kVideoFrameBytes; ++i)
                if (video.out[f * kVideoFrameBytes + i] != static_cast<char>(128)) {
                    ADD_FAILURE() << ext << ": colour in picture " << f;
                    break;
                }
        }
        EXPECT_LT(worst, 2.0) << ext << ": the mean difference from the YUV4MPEG2 picture, in the worst picture";

        // The sound: back at 15750 Hz, like the wave file, in step with the
        // pictures. The AAC encoder's first frame is its lead-in: MP4 cuts it
        // off by its edit list; Matroska keeps it and starts the pictures that
        // much later (23 ms), so the sound lags the file's start by as much.
        const RunResult start = runProgram(tool("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries",
                                                             "stream=start_time", "-of", "csv=p=0", movie});
        const double videoStart = std::atof(start.out.c_str());
        const RunResult sound = runProgram(tool("ffmpeg"), {"-v", "error", "-i", movie, "-map", "0:a", "-ar", "15750",
                                                            "-ac", "1", "-f", "u8", "-"});
        ASSERT_EQ(sound.status, 0) << sound.err;
        std::size_t lag = 0;
        double best = -1.0;
        for (std::size_t l = 0; l < 600 && l + samples.size() / 2 < sound.out.size(); ++l) {
            const std::string shifted = sound.out.substr(l);
            const double c = correlation(shifted, samples, std::min(shifted.size(), samples.size()));
            if (c > best) best = c, lag = l;
        }
        // Read back from Matroska's millisecond timestamps, ffmpeg's sound drifts
        // by about a sample over the clip (the same for a file ffmpeg itself
        // makes from the wave file: 0.983), which the rising sweep shows.
        EXPECT_GE(best, std::string(ext) == "mp4" ? 0.99 : 0.98) << ext << " at lag " << lag;
        EXPECT_NEAR(static_cast<double>(lag), videoStart * 15750.0, 16.0) << ext << ": the sound's lag in samples";
        EXPECT_NEAR(static_cast<double>(sound.out.size() - lag), static_cast<double>(samples.size()), 400.0)
            << ext << ": samples back";
    }
}

// A file the muxer cannot create: one message, exit status 1.
TEST_F(PlayMovieTest, UnwritableFileIsReported) {
    writeFile(dir + "/one.img", {0x3E, 0x80, 0xD3, 0xA4, 0xC3, 0x03, 0x90});
    const std::string movie = dir + "/missing/play.mp4";
    const RunResult run = runBinary(KELVORPW_PLAY, dir + "/one.img --video " + movie);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kelvorpw-play: cannot create " + movie + " (No such file or directory)\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kelvorpw::test
