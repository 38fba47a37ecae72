// kelvorpw-video run as a user runs it, on short videos that ffmpeg makes
// from its built-in sources: the same image, byte for byte, as the documented
// route (ffmpeg writing the pictures and the wave file with the same filter
// chain, then kelvorpw), the same files with --pictures, picture and sound in
// step in kelvorpw-play, and every bad input with its message and status.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "frames/blue_noise_map.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

// The route documented in the README, word for word.
const char kPictureChain[] =
    "fps=30,scale=w='if(gt(dar,4/3),512,2*round(192*dar))':h='if(gt(dar,4/3),2*round(256/dar),384)'"
    ":out_range=full:flags=bicubic,format=gray,format=yuvj420p,pad=512:384:-1:-1:color=black,format=gray,tpad=stop=1:stop_mode=clone";
// The chain as it was documented before the scale came before the bars: the
// bars first, in the video's own format, after a step that took odd sizes
// to even ones; and before that, without that step. Both give the same
// pictures as today's for a 4:3 video of even sizes, which gets no bars.
const char kBarsFirstPictureChain[] =
    "fps=30,scale=w='if(gt(dar,4/3),ceil(iw/hsub)*hsub,iw)':h='if(gt(dar,4/3),ih,ceil(ih/vsub)*vsub)':flags=bicubic,"
    "pad=w='if(gt(dar,4/3),iw,ceil(ih*4/3/sar/2)*2)':h='if(gt(dar,4/3),ceil(iw*sar*3/4/2)*2,ih)'"
    ":x=-1:y=-1:color=black,scale=512:384:out_range=full:flags=bicubic,format=gray,"
    "tpad=stop=1:stop_mode=clone";
const char kEvenPictureChain[] =
    "fps=30,pad=w='if(gt(dar,4/3),iw,ceil(ih*4/3/sar/2)*2)':h='if(gt(dar,4/3),ceil(iw*sar*3/4/2)*2,ih)'"
    ":x=-1:y=-1:color=black,scale=512:384:out_range=full:flags=bicubic,format=gray,"
    "tpad=stop=1:stop_mode=clone";
const char kSoundChain[] = "aformat=sample_fmts=u8:sample_rates=15750:channel_layouts=mono";

RunResult ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    return runProgram(ffmpegPath(), args);
}

// How each test video is made from ffmpeg's built-in sources.
const std::vector<std::string>& recipe(const std::string& name) {
    static const std::map<std::string, std::vector<std::string>> recipes = {
        // 4:3 at 25 pictures per second with a sine
        {"sine43.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100",
                        "-t", "1.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // 16:9 at 24 with stereo 48 kHz noise
        {"wide.mp4", {"-f", "lavfi", "-i", "testsrc2=s=448x252:r=24", "-f", "lavfi", "-i",
                      "anoisesrc=r=48000:a=0.3,aformat=channel_layouts=stereo", "-t", "1", "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // 60 pictures per second, sound as 16-bit PCM
        {"fast.mkv", {"-f", "lavfi", "-i", "mandelbrot=s=320x240:r=60", "-f", "lavfi", "-i", "sine=f=1000:r=22050",
                      "-t", "0.8", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"}},
        // AAC in Matroska: the sound starts 0.128 s before the pictures
        {"late.mkv", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=24", "-f", "lavfi", "-i", "sine=r=8000", "-t", "0.3",
                      "-c:v", "ffv1", "-c:a", "aac"}},
        // no sound, the index first so that a cut copy still opens
        {"silent.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "2", "-c:v", "libx264", "-pix_fmt",
                        "yuv420p", "-movflags", "+faststart"}},
        // 4 s, the index first
        {"long.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "4", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", "-movflags", "+faststart"}},
        // 31 pictures, the last one 100 hours after the one before
        {"far.mkv", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-vf", "setpts='if(eq(N,30),PTS+360000/TB,PTS)'",
                     "-frames:v", "31", "-c:v", "mpeg4", "-g", "1", "-vsync", "passthrough",
                     // one encoding thread: the same file on every machine (the
                     // encoder's slices follow its thread count)
                     "-threads", "1"}},
        // 2 s in MPEG-TS, 60 pictures at 30 per second from 50: two of them
        // one after the other are a file whose times jump back at 2 s
        {"part.ts", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t",
                     "2", "-c:v", "mpeg2video", "-c:a", "mp2"}},
        // sound only
        {"sound.wav", {"-f", "lavfi", "-i", "sine=f=440:r=22050", "-t", "0.5"}},
        // odd sizes in 4:2:0, as phones and downloads have them, and a
        // 4:2:2 one; a tenth of a second of sound
        {"333x198.mp4", {"-f", "lavfi", "-i", "testsrc=s=333x198:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100",
                         "-t", "0.3", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"197x333.mp4", {"-f", "lavfi", "-i", "testsrc=s=197x333:r=30", "-f", "lavfi", "-i", "sine=r=22050", "-t",
                         "0.3", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"853x480.mp4", {"-f", "lavfi", "-i", "testsrc=s=853x480:r=30", "-f", "lavfi", "-i", "sine=r=22050", "-t",
                         "0.3", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"333x197.mov", {"-f", "lavfi", "-i", "testsrc=s=333x197:r=24", "-f", "lavfi", "-i", "sine=r=22050", "-t",
                         "0.3", "-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-c:a", "aac"}},
        // landscape, for the display matrices of phones (patched in)
        {"turn.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=30", "-f", "lavfi", "-i", "sine=r=22050", "-t", "0.3",
                      "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // the sound goes on after the pictures, so the container is longer
        {"longsound.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1.9", "-f", "lavfi", "-i",
                           "sine=r=22050:d=2.1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"longsound.mkv", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1.9", "-f", "lavfi", "-i",
                           "sine=r=22050:d=2.1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // the whole screen flashes white with a beep at 1 s, and again at 61/30 s
        {"whole.mp4", {"-f", "lavfi", "-i",
                       "color=black:s=320x240:r=30,drawbox=x=0:y=0:w=320:h=240:color=white:t=fill:"
                       "enable='between(t,1,1.3)+between(t,61/30,61/30+0.3)'",
                       "-f", "lavfi", "-i",
                       "aevalsrc='if(between(t,1,1.3)+between(t,61/30,61/30+0.3),0.8*sin(2*PI*1000*t),0)':s=48000",
                       "-t", "2.6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // sound that ends before the pictures, after 7876 samples: with the
        // two-slot delay an odd count, whose wave file has a pad byte
        {"short.mkv", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1.2", "-f", "lavfi", "-i",
                       "sine=f=440:r=15750:d=0.50007", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_u8"}},
        // five seconds with a key frame every second, to seek in
        {"keys.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-t", "5", "-c:v", "libx264", "-g", "25",
                      "-pix_fmt", "yuv420p"}},
        // a dark, low-contrast scene cut to a bright one at 1 s, 25 pictures a
        // second (the fps step repeats one in six), ending while the tone
        // curve still moves
        {"cut.mp4", {"-f", "lavfi", "-i",
                     "testsrc2=s=320x240:r=25,eq=brightness=-0.3:contrast=0.4,"
                     "eq=brightness='if(gte(t,1),0.3,0)':eval=frame",
                     "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "1.3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                     "-c:a", "aac"}},
        // a small white box that flashes with a beep at 1 s
        {"flash.mp4", {"-f", "lavfi", "-i",
                       "color=black:s=320x240:r=30,drawbox=x=128:y=96:w=64:h=48:color=white:t=fill:"
                       "enable='between(t,1,1.2)'",
                       "-f", "lavfi", "-i", "aevalsrc='if(between(t,1,1.2),0.8*sin(2*PI*1000*t),0)':s=48000", "-t",
                       "1.6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
    };
    return recipes.at(name);
}

class VideoEndToEnd : public EndToEndTest {
protected:
    // The test video `name`, made on first use in this test's folder.
    std::string video(const std::string& name) {
        const std::string path = dir + "/videos/" + name;
        if (!fs::exists(path)) {
            fs::create_directories(dir + "/videos");
            std::vector<std::string> args = recipe(name);
            args.push_back(path);
            const RunResult made = ffmpeg(args);
            EXPECT_EQ(made.status, 0) << name << ": " << made.err;
        }
        return path;
    }

    static RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
        return runProgram(KELVORPW_VIDEO, args, cwd);
    }

    // The number of img_NNNN.png files in `folder`.
    static int pictureFiles(const std::string& folder) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("img_", 0) == 0) ++n;
        return n;
    }

    static std::vector<std::string> names(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != "videos") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The pixels of a PNG file in `format`; empty when it cannot be read.
std::vector<std::uint8_t> pngPixels(const std::string& path, std::uint32_t format = PNG_FORMAT_RGB) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = format;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

// The documented route into `folder`/route.img: the pictures (with their
// spare) and the wave file, then /END at the number of pictures without the
// spare (these videos are far shorter than 782 pictures). `before`: ffmpeg's
// options for the input, `chain` the picture chain.
void documentedRoute(const std::string& input, const std::string& folder, const std::vector<std::string>& before = {},
                     const std::string& chain = kPictureChain) {
    const std::string img = folder + "/img";
    fs::create_directories(img);
    std::vector<std::string> args = before;
    args.insert(args.end(), {"-i", input, "-vf", chain, "-pix_fmt", "rgb24", "-start_number", "0",
                             img + "/img_%04d.png"});
    RunResult r = ffmpeg(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = ffmpeg({"-i", input, "-vn", "-af", kSoundChain, "-c:a", "pcm_u8", img + "/img.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    int files = 0;
    for (const auto& e : fs::directory_iterator(img)) files += e.path().extension() == ".png";
    r = runProgram(KELVORPW_BIN, {"/END", std::to_string(files - 1), "/O", "route.img"}, folder);
    ASSERT_EQ(r.status, 0) << r.out;
}

void samePictures(const std::string& folder, const std::string& other);

// A copy of the MP4 file `from` whose video track carries the display
// matrix [a b; c d] (in its tkhd box, as phones write it), as `to`.
void withDisplayMatrix(const std::string& from, const std::string& to, int a, int b, int c, int d) {
    std::vector<std::uint8_t> bytes = readFile(from);
    const std::string tkhd = "tkhd";
    const auto at = std::search(bytes.begin(), bytes.end(), tkhd.begin(), tkhd.end());
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(at[4], 0) << "a version 0 tkhd box";
    // After the version, three times, the track, a reserved word, the
    // duration, 8 reserved bytes, layer, group, volume and 2 reserved bytes.
    const std::size_t matrix = static_cast<std::size_t>(at - bytes.begin()) + 4 + 40;
    const std::int64_t values[9] = {a * 0x10000, b * 0x10000, 0, c * 0x10000, d * 0x10000, 0, 0, 0, 0x40000000};
    for (int k = 0; k < 9; ++k)
        for (int byte = 0; byte < 4; ++byte)
            bytes[matrix + 4 * k + byte] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[k]) >> (24 - 8 * byte));
    writeFile(to, bytes);
}

TEST_F(VideoEndToEnd, GivesTheImageOfTheDocumentedRoute) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // A quarter turn in the display matrix [a b; c d] = [0 1; -1 0].
    withDisplayMatrix(video("turn.mp4"), dir + "/videos/turn90.mp4", 0, 1, -1, 0);
    struct Case {
        const char* name;
        int pictures;  // 30 per second of video
        std::vector<std::string> options;  // of kelvorpw-video and, for the input, of ffmpeg
    } cases[] = {{"sine43.mp4", 36, {}},  {"wide.mp4", 30, {}},    {"fast.mkv", 24, {}},
                 {"333x198.mp4", 10, {}}, {"197x333.mp4", 9, {}},  {"853x480.mp4", 9, {}},
                 {"333x197.mov", 9, {}},  {"turn90.mp4", 9, {}},   {"turn90.mp4", 9, {"-noautorotate"}},
                 // the first picture held for the 0.128 s of sound before it
                 {"late.mkv", 13, {}}};
    for (const Case& c : cases) {
        const std::string input = fs::exists(dir + "/videos/" + c.name) ? dir + "/videos/" + c.name : video(c.name);
        const bool asStored = !c.options.empty();
        SCOPED_TRACE(c.name + std::string(asStored ? " as stored" : ""));
        const std::string folder = dir + "/" + c.name + (asStored ? "-stored" : "");
        documentedRoute(input, folder, c.options);
        EXPECT_EQ(pictureFiles(folder + "/img"), c.pictures + 1);
        // The route's kelvorpw without /N for the PCM: the turbo R.
        std::vector<std::string> args = {input, "-o", folder + "/video.img", "--no-sync", "--machine", "turbo-r", "--dither", "classic"};
        if (asStored) args.push_back("--no-autorotate");
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::uint8_t> image = readFile(folder + "/video.img");
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(image == readFile(folder + "/route.img")) << "the images differ";
        // The summary names the image and what it holds.
        char megabytes[32];
        std::snprintf(megabytes, sizeof megabytes, "%.2f MB", static_cast<double>(image.size()) / 1e6);
        const std::string summary =
            "image: " + folder + "/video.img, " + megabytes + " (" + std::to_string(image.size()) + " bytes)\n";
        EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(", " + std::to_string(c.pictures) + " pictures (00:00:00.000 to "), std::string::npos) << r.out;
    }
    // Turned upright, the landscape video stands as a portrait picture with
    // bars left and right: 240 of 428 columns in the middle, scaled to 512;
    // as stored, it fills the picture.
    for (const char* folder : {"turn90.mp4", "turn90.mp4-stored"}) {
        SCOPED_TRACE(folder);
        const bool upright = std::string(folder) == "turn90.mp4";
        const std::vector<std::uint8_t> grey = pngPixels(dir + "/" + folder + "/img/img_0004.png", PNG_FORMAT_GRAY);
        ASSERT_EQ(grey.size(), 512u * 384u);
        int barPixels = 0, middlePixels = 0;
        for (int y = 0; y < 384; ++y) {
            for (int x = 0; x < 100; ++x) barPixels += grey[y * 512 + x] != 0 || grey[y * 512 + 511 - x] != 0;
            for (int x = 156; x < 356; ++x) middlePixels += grey[y * 512 + x] != 0;
        }
        EXPECT_EQ(barPixels == 0, upright) << barPixels;
        EXPECT_GT(middlePixels, 200 * 384 / 2);
    }
}

// The pixels of every img_NNNN.png in `folder` and `other` are the same.
void samePictures(const std::string& folder, const std::string& other) {
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.path().extension() == ".png";
    ASSERT_GT(files, 1);
    for (int i = 0; i < files; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "/img_%04d.png", i);
        const std::vector<std::uint8_t> pixels = pngPixels(folder + file);
        ASSERT_EQ(pixels.size(), 512u * 384u * 3u) << folder << file;
        EXPECT_TRUE(pixels == pngPixels(other + file)) << folder << file << " and " << other << file << " differ";
    }
    char last[32];
    std::snprintf(last, sizeof last, "/img_%04d.png", files);
    EXPECT_FALSE(fs::exists(other + last)) << "more pictures in " << other;
}

TEST_F(VideoEndToEnd, TurnsPicturesUprightAsTheCommandLineDoes) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // Display matrices [a b; c d]: a half turn, three quarters, mirrored
    // either way, and the mirrored quarter turns (the quarter turn is with
    // the images above).
    struct Turn {
        const char* name;
        int a, b, c, d;
    } turns[] = {{"turn180.mp4", -1, 0, 0, -1}, {"turn270.mp4", 0, -1, 1, 0}, {"mirror.mp4", -1, 0, 0, 1},
                 {"upside.mp4", 1, 0, 0, -1},   {"turn90m.mp4", 0, 1, 1, 0},  {"turn270m.mp4", 0, -1, -1, 0}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.name);
        const std::string input = dir + "/videos/" + t.name;
        withDisplayMatrix(video("turn.mp4"), input, t.a, t.b, t.c, t.d);
        const std::string folder = dir + "/" + t.name;
        fs::create_directories(folder + "/route");
        const RunResult route = ffmpeg({"-i", input, "-vf", kPictureChain, "-pix_fmt", "rgb24", "-start_number", "0",
                                        folder + "/route/img_%04d.png"});
        ASSERT_EQ(route.status, 0) << route.err;
        const RunResult r = run({input, "--pictures", folder + "/video"});
        ASSERT_EQ(r.status, 0) << r.err;
        samePictures(folder + "/route", folder + "/video");
    }
}

TEST_F(VideoEndToEnd, TheChainsDocumentedBeforeGiveAFourByThreeVideoTheSamePictures) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // The chains as documented before the scale came before the bars, on a
    // video that gets no bars, give the pictures of today's chain.
    const std::string folder = dir + "/sine43";
    for (const char* chain : {kPictureChain, kBarsFirstPictureChain, kEvenPictureChain}) {
        const std::string out = folder + (chain == kPictureChain ? "/now" : chain == kEvenPictureChain ? "/even" : "/before");
        fs::create_directories(out);
        const RunResult r = ffmpeg({"-i", video("sine43.mp4"), "-vf", chain, "-pix_fmt", "rgb24", "-start_number", "0",
                                    out + "/img_%04d.png"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    samePictures(folder + "/before", folder + "/now");
    samePictures(folder + "/even", folder + "/now");
}

TEST_F(VideoEndToEnd, PictureControlsAndFilterAsTheDocumentedRoute) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // The user's steps first, the tones after them, before the scale and the bars:
    // the documented chain with both, built here by hand.
    const std::string chain =
        "hqdn3d,unsharp,fps=30,eq=brightness=0.1:contrast=1.5:gamma=0.8,"
        "scale=w='if(gt(dar,4/3),512,2*round(192*dar))':h='if(gt(dar,4/3),2*round(256/dar),384)'"
        ":out_range=full:flags=bicubic,format=gray,format=yuvj420p,pad=512:384:-1:-1:color=black,format=gray,"
        "lut=y='clip(floor((val-16)*255/184+0.5),0,255)',tpad=stop=1:stop_mode=clone";
    const std::vector<std::string> controls = {"--filter", "hqdn3d,unsharp", "--brightness", "0.1", "--contrast",
                                               "1.5", "--gamma", "0.8", "--levels", "16:200"};
    documentedRoute(video("wide.mp4"), dir + "/route", {}, chain);
    std::vector<std::string> args = {video("wide.mp4"), "-o", dir + "/video.img", "--no-sync", "--machine", "turbo-r", "--dither", "classic"};
    args.insert(args.end(), controls.begin(), controls.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint8_t> image = readFile(dir + "/video.img");
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(image == readFile(dir + "/route/route.img")) << "the images differ";
    // --pictures writes what the same chain gives.
    args = {video("wide.mp4"), "--pictures", dir + "/pics"};
    args.insert(args.end(), controls.begin(), controls.end());
    ASSERT_EQ(run(args).status, 0);
    samePictures(dir + "/route/img", dir + "/pics");
}

TEST_F(VideoEndToEnd, PictureControlsMoveTheTones) {
    // A 4:3 video (no bars): brightness 1 makes every pixel white; contrast 0
    // makes every pixel eq's middle, (100 x 511) / 200 - 128 = 127 in its
    // fixed-point step, which is (127 - 16) x 255 / 219 = 129.2 in full range;
    // the bars of a wide video stay black.
    struct Case {
        const char* video;
        std::vector<std::string> options;
        double middle;  // the grey of the picture's middle
        bool blackBars;
    } cases[] = {{"sine43.mp4", {"--brightness", "1"}, 255, false},
                 {"sine43.mp4", {"--contrast", "0"}, 129.2, false},
                 {"wide.mp4", {"--brightness", "1"}, 255, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video + (" " + c.options[0]));
        const std::string folder = dir + "/" + std::to_string(n++);
        std::vector<std::string> args = {video(c.video), "--pictures", folder, "--end", "3p"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::uint8_t> grey = pngPixels(folder + "/img_0002.png", PNG_FORMAT_GRAY);
        ASSERT_EQ(grey.size(), 512u * 384u);
        // 448x252 padded to 448x336: 42 rows of bars, 48 in 384, top and
        // bottom; the scale blurs two rows at each edge.
        const int bar = c.blackBars ? 48 : 0;
        const int edge = c.blackBars ? 2 : 0;
        int far = 0;
        for (int y = bar + edge; y < 384 - bar - edge; ++y)
            for (int x = 0; x < 512; ++x) far += std::fabs(grey[y * 512 + x] - c.middle) > 1.0;
        EXPECT_EQ(far, 0);
        for (int y = 0; y < bar - edge; ++y) {
            EXPECT_EQ(grey[y * 512 + 256], 0) << "row " << y;
            EXPECT_EQ(grey[(383 - y) * 512 + 256], 0) << "row " << 383 - y;
        }
    }
}

TEST_F(VideoEndToEnd, LevelsStretchTheGreys) {
    // Each grey g of the pictures becomes (g - 16) x 255 / 184, rounded,
    // within 0 to 255.
    ASSERT_EQ(run({video("sine43.mp4"), "--pictures", dir + "/plain", "--end", "3p"}).status, 0);
    ASSERT_EQ(run({video("sine43.mp4"), "--pictures", dir + "/levels", "--end", "3p", "--levels", "16:200"}).status, 0);
    for (const char* name : {"/img_0000.png", "/img_0002.png"}) {
        const std::vector<std::uint8_t> plain = pngPixels(dir + "/plain" + name, PNG_FORMAT_GRAY);
        const std::vector<std::uint8_t> levels = pngPixels(dir + "/levels" + name, PNG_FORMAT_GRAY);
        ASSERT_EQ(plain.size(), 512u * 384u);
        ASSERT_EQ(levels.size(), plain.size());
        int differ = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const long expected = std::clamp(std::lround((plain[i] - 16) * 255.0 / 184.0), 0L, 255L);
            differ += levels[i] != expected;
        }
        EXPECT_EQ(differ, 0) << name;
    }
}

// The first picture's tone curve as the test works it out on its own: the
// greys below the 1st percentile black, above the 99th white, at most 2.3
// times stretched (the ends widened about their middle to 112 apart).
std::vector<std::uint8_t> firstToneTable(const std::vector<std::uint8_t>& grey) {
    std::vector<long> count(256);
    for (std::uint8_t g : grey) ++count[g];
    const long outside = static_cast<long>(grey.size()) / 100;
    int low = 0, high = 255;
    for (long below = 0; below + count[low] <= outside; ++low) below += count[low];
    for (long above = 0; above + count[high] <= outside; --high) above += count[high];
    double from = low, to = high;
    if (to - from < 112) {
        from = std::clamp((from + to) / 2 - 56, 0.0, 143.0);
        to = from + 112;
    }
    std::vector<std::uint8_t> table(256);
    for (int g = 0; g < 256; ++g)
        table[g] = static_cast<std::uint8_t>(std::clamp(std::floor((g - from) * 255 / (to - from) + 0.5), 0.0, 255.0));
    return table;
}

TEST_F(VideoEndToEnd, ToneAutoStretchesEachSceneAndKeepsTheClassicRouteEqual) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // A dark scene cut to a bright one: the conversion with --tone auto is the
    // image of its --pictures files, which the curve has toned before they are
    // written; the first picture is stretched by its own percentiles.
    const std::vector<std::string> settings = {"--n", "--pcmport", "165", "--tone", "auto"};
    std::vector<std::string> args = {video("cut.mp4"), "-o", dir + "/direct.img", "--dither", "classic"};
    args.insert(args.end(), settings.begin(), settings.end());
    const RunResult direct = run(args);
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_NE(direct.out.find("\ntone: auto, fitted to 2 scenes\n"), std::string::npos) << direct.out;
    const std::string pics = dir + "/pics";
    args = {video("cut.mp4"), "--pictures", pics};
    args.insert(args.end(), settings.begin(), settings.end());
    const RunResult files = run(args);
    ASSERT_EQ(files.status, 0) << files.err;
    const int last = pictureFiles(pics) - 1;  // the spare
    ASSERT_GT(last, 35);
    const RunResult conv = runProgram(KELVORPW_BIN, {"/I", pics, "/END", std::to_string(last), "/N", "/PCMPORT",
                                                     "165", "/O", dir + "/classic.img"});
    ASSERT_EQ(conv.status, 0) << conv.out;
    const std::vector<std::uint8_t> image = readFile(dir + "/direct.img");
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(image == readFile(dir + "/classic.img")) << "the images differ";
    // The spare is the last picture with the last picture's curve, which
    // still moves.
    char spare[32], before[32], third[32];
    std::snprintf(spare, sizeof spare, "/img_%04d.png", last);
    std::snprintf(before, sizeof before, "/img_%04d.png", last - 1);
    std::snprintf(third, sizeof third, "/img_%04d.png", last - 2);
    EXPECT_TRUE(pngPixels(pics + spare) == pngPixels(pics + before));
    EXPECT_FALSE(pngPixels(pics + before) == pngPixels(pics + third));

    ASSERT_EQ(run({video("cut.mp4"), "--pictures", dir + "/plain", "--end", "1p"}).status, 0);
    const std::vector<std::uint8_t> plain = pngPixels(dir + "/plain/img_0000.png", PNG_FORMAT_GRAY);
    const std::vector<std::uint8_t> toned = pngPixels(pics + "/img_0000.png", PNG_FORMAT_GRAY);
    ASSERT_EQ(plain.size(), 512u * 384u);
    ASSERT_EQ(toned.size(), plain.size());
    const std::vector<std::uint8_t> table = firstToneTable(plain);
    EXPECT_GT(table[64], 128) << "a dark scene is brightened";
    int differ = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) differ += toned[i] != table[plain[i]];
    EXPECT_EQ(differ, 0);
}

TEST_F(VideoEndToEnd, BlueNoiseDitherSharesEachGreyInProportion) {
    // The default dither: picture 15 of the --pictures files (512x384 grey,
    // the same pictures the conversion dithers) as the test works it out on
    // its own: each 2x2 block's mean (the remainder dropped) lies between two
    // of the greys 0, 109, 182 and 255, at t of the way from the lower; it
    // takes the upper one where 8 r + 4 < round(t x 32768), r being the rank
    // of the blue-noise map at the pixel (the map's 64x64 tile repeated).
    ASSERT_EQ(run({video("sine43.mp4"), "--pictures", dir + "/pics", "--end", "17p"}).status, 0);
    const std::vector<std::uint8_t> picture = pngPixels(dir + "/pics/img_0015.png", PNG_FORMAT_GRAY);
    ASSERT_EQ(picture.size(), 512u * 384u);
    const RunResult r = run({video("sine43.mp4"), "--preview", "0.5s", "-o", dir + "/shown.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint8_t> shown = pngPixels(dir + "/shown.png", PNG_FORMAT_GRAY);
    ASSERT_EQ(shown.size(), 512u * 384u);
    const int greys[4] = {0, 109, 182, 255};
    int differ = 0, upper = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t* p = &picture[static_cast<std::size_t>(2 * y * 512 + 2 * x)];
            const int mean = (p[0] + p[1] + p[512] + p[513]) >> 2;
            int base = 0;
            while (base < 3 && mean >= greys[base + 1]) ++base;
            int level = base;
            if (base < 3) {
                const double t = static_cast<double>(mean - greys[base]) / (greys[base + 1] - greys[base]);
                const long threshold = std::min(32767L, std::lround(t * 32768));
                if (8 * kelvorpw::kBlueNoiseRanks[(y % 64) * 64 + x % 64] + 4 < threshold) ++level;
            }
            upper += level > base;
            for (int k = 0; k < 4; ++k) differ += shown[static_cast<std::size_t>((2 * y + k / 2) * 512 + 2 * x + k % 2)] != greys[level];
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(upper, 1000);  // the picture has greys between the levels
    // A conversion names its dither, and the classic route's.
    const RunResult conversion = run({video("sine43.mp4"), "-o", dir + "/v.img", "--end", "4p"});
    ASSERT_EQ(conversion.status, 0) << conversion.err;
    EXPECT_NE(conversion.out.find("\ndither: blue noise; the converter's own: --dither classic\n"), std::string::npos)
        << conversion.out;
    const RunResult classic = run({video("sine43.mp4"), "-o", dir + "/c.img", "--end", "4p", "--dither", "classic"});
    ASSERT_EQ(classic.status, 0) << classic.err;
    EXPECT_NE(classic.out.find("\ndither: classic, the converter's own\n"), std::string::npos) << classic.out;
    EXPECT_FALSE(readFile(dir + "/v.img") == readFile(dir + "/c.img"));
}

TEST_F(VideoEndToEnd, PreviewIsThePictureOfTheConverterPreview) {
    // The converter's own preview of the --pictures files (its dither,
    // written as 256x192 BMP files, rows bottom-up, each pixel's level 0 to
    // 3 widened as 3 bits: 0, 36, 73, 109) holds picture 15 as --preview
    // 0.5s shows it, each pixel doubled, in the greys the MSX shows for
    // those levels: the palette's 0, 3, 5 and 7 widened, 0, 109, 182, 255.
    // With the controls and a chain of the user's, as a user tries them.
    const std::vector<std::string> controls = {"--contrast", "1.5", "--filter", "hqdn3d"};
    std::vector<std::string> args = {video("sine43.mp4"), "--pictures", dir + "/pics", "--end", "17p"};
    args.insert(args.end(), controls.begin(), controls.end());
    ASSERT_EQ(run(args).status, 0);
    fs::create_directories(dir + "/prev");
    const RunResult converter = runProgram(KELVORPW_BIN, {"/I", dir + "/pics", "/DeclaseTest", dir + "/prev"});
    ASSERT_EQ(converter.status, 1);  // it ends at the first picture past the folder's
    const std::vector<std::uint8_t> bmp = readFile(dir + "/prev/d_0015.bmp");
    ASSERT_EQ(bmp.size(), 54u + 256u * 192u * 3u);
    args = {video("sine43.mp4"), "--preview", "0.5s", "-o", dir + "/shown.png", "--dither", "classic"};
    args.insert(args.end(), controls.begin(), controls.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "preview: " + dir + "/shown.png, picture 15 (00:00:00.500 of the video) as the MSX shows it\n");
    EXPECT_EQ(r.err, "");
    const std::vector<std::uint8_t> shown = pngPixels(dir + "/shown.png", PNG_FORMAT_GRAY);
    ASSERT_EQ(shown.size(), 512u * 384u);
    const std::map<int, int> shownGrey = {{0, 0}, {36, 109}, {73, 182}, {109, 255}};
    int differ = 0, notLevel = 0;
    std::map<int, int> counts;
    for (int y = 0; y < 384; ++y) {
        for (int x = 0; x < 512; ++x) {
            const auto level = shownGrey.find(bmp[54 + (191 - y / 2) * 768 + 3 * (x / 2)]);
            if (level == shownGrey.end()) {
                ++notLevel;
                continue;
            }
            differ += shown[y * 512 + x] != level->second;
            ++counts[level->second];
        }
    }
    EXPECT_EQ(notLevel, 0);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(counts.size(), 4u) << "all four levels in the test picture";
    // A landscape video whose display matrix turns it a quarter: the preview
    // stands upright, with bars left and right (240 of 428 columns in the
    // middle), and as stored with --no-autorotate.
    withDisplayMatrix(video("turn.mp4"), dir + "/videos/turn90.mp4", 0, 1, -1, 0);
    for (bool upright : {true, false}) {
        SCOPED_TRACE(upright ? "upright" : "as stored");
        std::vector<std::string> turned = {dir + "/videos/turn90.mp4", "--preview", "4p", "-o", dir + "/turned.png"};
        if (!upright) turned.push_back("--no-autorotate");
        ASSERT_EQ(run(turned).status, 0);
        const std::vector<std::uint8_t> grey = pngPixels(dir + "/turned.png", PNG_FORMAT_GRAY);
        ASSERT_EQ(grey.size(), 512u * 384u);
        int barPixels = 0;
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 100; ++x) barPixels += grey[y * 512 + x] != 0 || grey[y * 512 + 511 - x] != 0;
        EXPECT_EQ(barPixels == 0, upright) << barPixels;
    }
    // Past 2 s the preview seeks to a key frame before its time; a chain of
    // the user's (null, which changes nothing) reads from the beginning.
    const RunResult sought = run({video("keys.mp4"), "--preview", "4.2s", "-o", dir + "/sought.png"});
    ASSERT_EQ(sought.status, 0) << sought.err;
    const RunResult read = run({video("keys.mp4"), "--preview", "4.2s", "-o", dir + "/read.png", "--filter", "null"});
    ASSERT_EQ(read.status, 0) << read.err;
    const std::vector<std::uint8_t> soughtPixels = pngPixels(dir + "/sought.png", PNG_FORMAT_GRAY);
    EXPECT_EQ(soughtPixels.size(), 512u * 384u);
    EXPECT_TRUE(soughtPixels == pngPixels(dir + "/read.png", PNG_FORMAT_GRAY));
    // A preview goes to a PNG file only: an image file's name is refused.
    const RunResult img = run({video("sine43.mp4"), "--preview", "3p", "-o", dir + "/x.img"});
    EXPECT_EQ(img.status, 2);
    EXPECT_EQ(img.err.rfind("kelvorpw-video: the preview is a PNG file: give -o with a name ending in .png, not " + dir +
                                "/x.img; see kelvorpw-video --help\n",
                            0),
              0u)
        << img.err;
}

TEST_F(VideoEndToEnd, RefusedFilterChainGetsLibavfiltersMessage) {
    struct Case {
        std::string chain;
        std::string err;
    } cases[] = {
        {"hqdn3d,foo", "kelvorpw-video: --filter: No such filter: 'foo'\n"
                       "kelvorpw-video: --filter \"hqdn3d,foo\": libavfilter does not take it (Invalid argument)\n"},
        {"unsharp=lx=99", "kelvorpw-video: --filter: Value 99.000000 for parameter 'lx' out of range [3 - 23]\n"
                          "kelvorpw-video: --filter: Error setting option lx to value 99.\n"
                          "kelvorpw-video: --filter: Error applying options to the filter.\n"
                          "kelvorpw-video: --filter: Error initializing filter 'unsharp' with args 'lx=99'\n"
                          "kelvorpw-video: --filter \"unsharp=lx=99\": libavfilter does not take it (Numerical result "
                          "out of range)\n"},
        {"split[a][b]", "kelvorpw-video: --filter \"split[a][b]\": the chain must take the pictures as one stream and "
                        "give them as one; a label is left open\n"},
        // It parses, but the video's 320x240 pictures (4:2:0, so even sizes) have no such part.
        {"crop=9999:9999", "kelvorpw-video: --filter: Invalid too big or non positive size for width '9998' or height "
                           "'9998'\n"
                           "kelvorpw-video: --filter: Failed to configure input pad on Parsed_crop_0\n"
                           "kelvorpw-video: --filter \"crop=9999:9999\": libavfilter does not take it (Invalid "
                           "argument)\n"},
    };
    const std::string input = video("silent.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        const RunResult r = run({input, "-o", dir + "/out.img", "--filter", c.chain});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir + "/out.img"));
    }
    // The chain meets the pictures turned upright: a 200x300 part of a
    // 320x240 video that stands as 240x320.
    withDisplayMatrix(video("turn.mp4"), dir + "/videos/turn90.mp4", 0, 1, -1, 0);
    const std::vector<std::string> crop = {dir + "/videos/turn90.mp4", "--filter", "crop=200:300", "--preview", "2p",
                                           "-o", dir + "/crop.png"};
    EXPECT_EQ(run(crop).status, 0);
    std::vector<std::string> stored = crop;
    stored.push_back("--no-autorotate");
    EXPECT_EQ(run(stored).status, 2);
}

TEST_F(VideoEndToEnd, PicturesFolderConvertsToTheSameImage) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // With the sync delay and the converter's settings, as a user would.
    const RunResult direct = run({video("sine43.mp4"), "-o", dir + "/direct.img", "--n", "--pcmport", "165", "--dither", "classic"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    const std::string pics = dir + "/pics";
    const RunResult files = run({video("sine43.mp4"), "--pictures", pics, "--n", "--pcmport", "165"});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(pictureFiles(pics), 37);
    EXPECT_TRUE(fs::exists(pics + "/img.wav"));
    const std::string hint = "convert them with: kelvorpw /I " + pics + " /END 36 /N /PCMPORT 165\n";
    ASSERT_NE(files.out.find(hint), std::string::npos) << files.out;
    const RunResult conv = runProgram(KELVORPW_BIN, {"/I", pics, "/END", "36", "/N", "/PCMPORT", "165", "/O",
                                                     dir + "/classic.img"});
    ASSERT_EQ(conv.status, 0) << conv.out;
    const std::vector<std::uint8_t> image = readFile(dir + "/direct.img");
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(image == readFile(dir + "/classic.img")) << "the images differ";
    // And the pictures are those of the documented route, spare included.
    documentedRoute(video("sine43.mp4"), dir + "/route");
    for (int i : {0, 17, 35, 36}) {
        char name[32];
        std::snprintf(name, sizeof name, "/img_%04d.png", i);
        const std::vector<std::uint8_t> rgb = pngPixels(pics + name);
        ASSERT_EQ(rgb.size(), 512u * 384u * 3u) << name;
        EXPECT_TRUE(rgb == pngPixels(dir + "/route/img" + name)) << name;
    }
}

// One second of pictures and twenty minutes of sound: the sound past the
// 17.75 minutes held ahead of the stream is dropped unread, and the image is
// the one of the picture files and the whole wave file.
TEST_F(VideoEndToEnd, ASoundFarLongerThanThePicturesIsNotHeldWhole) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    const std::string input = dir + "/long-sound.mkv";
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1", "-f", "lavfi", "-i", "sine=f=440:r=16000:d=1200",
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "32k", input})
                  .status,
              0);
    const RunResult direct = run({input, "-o", dir + "/direct.img", "--machine", "turbo-r", "--dither", "classic"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    const RunResult files = run({input, "--pictures", dir + "/pics", "--machine", "turbo-r"});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_GT(fs::file_size(dir + "/pics/img.wav"), 1199u * 15750u);  // the whole sound
    // 31 pictures: in Matroska they start 0.03 s after the sound, and the
    // first is held from the file's start.
    const RunResult conv = runProgram(KELVORPW_BIN, {"/I", dir + "/pics", "/END", "31", "/O", dir + "/classic.img"});
    ASSERT_EQ(conv.status, 0) << conv.out;
    EXPECT_TRUE(readFile(dir + "/direct.img") == readFile(dir + "/classic.img"));
}

// The PSG's volume codes for 8-bit samples as the test works them out on its
// own: the level of code c is 2^((c - 15) / 2) (0 for code 0), a sample's is
// sample / 256 - 0.5 around a silence point that starts at 0.5 and follows the
// sound's loudness (a peak follower: half way up at once, down by 1/5000 a
// sample) plus 0.03, between 1/32 and 0.5, moving by at most 0.5 / 630 a
// sample up and 0.5 / 6300 down; each sample takes the code nearest to that
// level less the last three codes' errors through the filter (1 - z^-1) (1 -
// 1.2 cos(2 pi 3000 / 15750) z^-1 + 0.36 z^-2), each error cut to 0.3. After
// the sound, `rest` more codes of silence whose point goes to 1/32.
std::vector<std::uint8_t> psgCodesOf(const std::vector<std::uint8_t>& samples, std::size_t rest = 0) {
    double level[16] = {0.0};
    for (int c = 1; c < 16; ++c) level[c] = std::pow(2.0, (c - 15) / 2.0);
    const double c1 = 1.2 * std::cos(2 * M_PI * 3000 / 15750);
    const double filter[3] = {1 + c1, -(c1 + 0.36), 0.36};
    std::vector<std::uint8_t> codes;
    double loud = 0, point = 0.5, errors[3] = {0, 0, 0};
    for (std::size_t i = 0; i < samples.size() + rest; ++i) {
        const bool after = i >= samples.size();
        const double sound = after ? 0.0 : samples[i] / 256.0 - 0.5;
        loud = after ? 0.0 : std::fabs(sound) > loud ? (loud + std::fabs(sound)) / 2 : loud * 0.9998;
        const double target = after ? 1.0 / 32 : std::min(0.5, std::max(1.0 / 32, loud + 0.03));
        point = target > point ? std::min(target, point + 0.5 / 630) : std::max(target, point - 0.5 / 6300);
        const double want = point + sound - filter[0] * errors[0] - filter[1] * errors[1] - filter[2] * errors[2];
        int best = 0;
        for (int c = 1; c < 16; ++c)
            if (std::fabs(want - level[c]) < std::fabs(want - level[best])) best = c;
        errors[2] = errors[1];
        errors[1] = errors[0];
        errors[0] = std::min(0.3, std::max(-0.3, level[best] - want));
        codes.push_back(static_cast<std::uint8_t>(best));
    }
    return codes;
}

TEST_F(VideoEndToEnd, PsgImageIsTheClassicRouteByteForByte) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    {
        // Sound that ends before the pictures: past its end both routes send
        // silence that glides to the rest code 5 (not the wave file's pad
        // byte, which would be code 0).
        SCOPED_TRACE("short.mkv");
        ASSERT_EQ(run({video("short.mkv"), "-o", dir + "/short.img", "--n", "--sound", "psg", "--dither", "classic"}).status, 0);
        const RunResult files = run({video("short.mkv"), "--pictures", dir + "/short", "--n", "--sound", "psg"});
        ASSERT_EQ(files.status, 0) << files.err;
        ASSERT_NE(files.out.find("kelvorpw /I " + dir + "/short /END 36 /N /PCMPORT 161\n"), std::string::npos)
            << files.out;
        const RunResult conv = runProgram(KELVORPW_BIN, {"/I", dir + "/short", "/END", "36", "/N", "/PCMPORT", "161",
                                                         "/O", dir + "/short-classic.img"});
        ASSERT_EQ(conv.status, 0) << conv.out;
        const std::vector<std::uint8_t> image = readFile(dir + "/short.img");
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(image == readFile(dir + "/short-classic.img")) << "the images differ";
        const std::vector<std::uint8_t> wave = readFile(dir + "/short/img.wav");
        ASSERT_GT(wave.size(), 44u + 1051 + 7876 + 100);
        const std::size_t samples = wave[40] | wave[41] << 8 | wave[42] << 16 | static_cast<std::size_t>(wave[43]) << 24;
        ASSERT_LE(44 + samples, wave.size());
        EXPECT_TRUE(std::all_of(wave.begin() + 44 + 1051 + 7876 + 8192, wave.begin() + 44 + static_cast<long>(samples),
                                [](std::uint8_t c) { return c == 5; }));
    }
    const RunResult direct = run({video("sine43.mp4"), "-o", dir + "/direct.img", "--n", "--sound", "psg", "--dither", "classic"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(direct.err, "");
    EXPECT_NE(direct.out.find("\nsound: for the PSG (port A1h, every MSX), as 4-bit volume codes\n"),
              std::string::npos) << direct.out;
    const std::string pics = dir + "/pics";
    const RunResult files = run({video("sine43.mp4"), "--pictures", pics, "--n", "--sound", "psg"});
    ASSERT_EQ(files.status, 0) << files.err;
    const std::string hint = "convert them with: kelvorpw /I " + pics + " /END 36 /N /PCMPORT 161\n";
    ASSERT_NE(files.out.find(hint), std::string::npos) << files.out;
    const RunResult conv = runProgram(KELVORPW_BIN, {"/I", pics, "/END", "36", "/N", "/PCMPORT", "161", "/O",
                                                     dir + "/classic.img"});
    ASSERT_EQ(conv.status, 0) << conv.out;
    const std::vector<std::uint8_t> image = readFile(dir + "/direct.img");
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(image == readFile(dir + "/classic.img")) << "the images differ";

    // img.wav: the documented route's sound behind the two-slot delay of
    // silence, as volume codes, then silence gliding to the rest code 5 for as
    // long as the stream of these pictures can take samples.
    documentedRoute(video("sine43.mp4"), dir + "/route");
    const std::vector<std::uint8_t> routeWave = readFile(dir + "/route/img/img.wav");
    const std::string data = "data";
    const auto chunk = std::search(routeWave.begin(), routeWave.end(), data.begin(), data.end());
    ASSERT_LT(chunk + 8, routeWave.end());
    const std::size_t first = static_cast<std::size_t>(chunk - routeWave.begin()) + 8;
    const std::size_t count = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<std::size_t>(chunk[7]) << 24;
    ASSERT_LE(first + count, routeWave.size());
    std::vector<std::uint8_t> sound(1051, 0x80);
    for (std::size_t i = first; i < first + count; ++i) sound.push_back(routeWave[i]);
    const std::vector<std::uint8_t> wave = readFile(pics + "/img.wav");
    ASSERT_GT(wave.size(), 44 + sound.size());
    const std::vector<std::uint8_t> codes = psgCodesOf(sound, wave.size() - 44 - sound.size() - (wave.size() & 1));
    EXPECT_TRUE(std::equal(codes.begin(), codes.end(), wave.begin() + 44)) << "the codes differ";
    EXPECT_GT(std::set<std::uint8_t>(codes.begin(), codes.end()).size(), 3u);  // the sine moves the codes

    // kelvorpw-play takes every sample as a code and keeps the timing; the
    // played levels come back to the sound: the delay's silence is 80h until
    // its point has moved by half a step (about 42 samples), then the codes
    // the sound gave, each at its own level.
    const RunResult play = runProgram(KELVORPW_PLAY, {"direct.img", "--nowait", "--sound", "psg", "--wav", "play.wav",
                                                      "--report-kv"}, dir);
    ASSERT_EQ(play.status, 0) << play.out;
    const std::vector<std::uint8_t> played = readFile(dir + "/play.wav");
    ASSERT_GT(played.size(), 44u + 1051u);
    EXPECT_TRUE(std::all_of(played.begin() + 44, played.begin() + 44 + 40, [](std::uint8_t v) { return v == 0x80; }));
    for (std::size_t i = 0; i < 1051; ++i)
        ASSERT_EQ(played[44 + i], std::lround(std::pow(2.0, (codes[i] - 15) / 2.0) * 256)) << i;
}

TEST_F(VideoEndToEnd, SummaryNamesTheSoundDevice) {
    struct Case {
        std::vector<std::string> args;
        std::string line;     // on stdout
        std::string warning;  // the whole of stderr
    } cases[] = {
        {{}, "sound: for the PSG (port A1h, every MSX), as 4-bit volume codes\n", ""},
        {{"--sound", "pcm", "--pcmport", "164"}, "sound: for the PCM at A4h (turbo R)\n", ""},
        {{"--sound", "psg"}, "sound: for the PSG (port A1h, every MSX), as 4-bit volume codes\n", ""},
        {{"--pcmport", "0x7d"}, "sound: to port 7Dh (--pcmport 125)\n",
         "kelvorpw-video: warning: the player sets up only the PCM at A4h and the PSG: the samples sent to port 7Dh "
         "play only where something else set up a device there\n"},
        {{"--pcmport", "161"}, "sound: to port A1h (--pcmport 161)\n",
         "kelvorpw-video: warning: port A1h is the PSG's, but these are 8-bit samples, not its volume codes: make "
         "PSG images with --sound psg\n"},
        {{"--opll", "--pcmport", "124"}, "sound: mapped for the OPLL, to port 7Ch\n",
         "kelvorpw-video: warning: the player does not set up the OPLL: the samples mapped for it go to port 7Ch as "
         "they are\n"},
        {{"--opll"}, "sound: mapped for the OPLL, to port A4h\n",
         "kelvorpw-video: warning: the player does not set up the OPLL: the samples mapped for it go to port A4h as "
         "they are\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {video("silent.mp4"), "-o", dir + "/s.img", "--end", "4p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("dropped frames: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.line.size())), c.line) << r.out;
        EXPECT_EQ(r.err, c.warning);
    }
    // With --pictures the same line follows the command.
    const RunResult files = run({video("silent.mp4"), "--pictures", dir + "/p", "--end", "4p", "--pcmport", "125"});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_NE(files.out.find("/PCMPORT 125\nsound: to port 7Dh (--pcmport 125)\n"), std::string::npos) << files.out;
    EXPECT_NE(files.err.find("warning: the player sets up only"), std::string::npos) << files.err;
}

// Grey mean of a PNG file written by kelvorpw-play.
double pngMean(const std::string& path) {
    const std::vector<std::uint8_t> pixels = pngPixels(path, PNG_FORMAT_GRAY);
    if (pixels.empty()) return -1;
    double sum = 0;
    for (std::uint8_t p : pixels) sum += p;
    return sum / static_cast<double>(pixels.size());
}

// Seconds from the start of playback to the first shown picture with the box,
// and to the first loud sample.
void flashAndBeep(const std::string& folder, double& flash, double& beep) {
    flash = beep = -1;
    std::ifstream index(folder + "/pics/index.txt");
    std::string name, tstates, seconds, cause;
    while (index >> name >> tstates >> seconds >> cause) {
        if (pngMean(folder + "/pics/" + name) > 8.0) {
            flash = std::stod(seconds);
            break;
        }
    }
    const std::vector<std::uint8_t> wave = readFile(folder + "/play.wav");
    for (std::size_t k = 44; k < wave.size(); ++k) {
        if (std::abs(static_cast<int>(wave[k]) - 128) > 40) {
            beep = static_cast<double>(k - 44) * (3579545.0 / 15750.0) / 3579545.0;
            break;
        }
    }
}

// Each machine's image is the classic route's of the command --pictures
// prints, and keeps its timing in kelvorpw-play on that machine's sound and
// wait; the summary's first line names the machine, also when the fine
// controls make no preset.
TEST_F(VideoEndToEnd, MachinePresetsGiveTheirSoundAndWait) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    struct Case {
        std::vector<std::string> args;
        std::string forLine;
        std::string settings;                // of the kelvorpw command
        std::vector<std::string> playArgs;  // kelvorpw-play's for the machine
    } cases[] = {
        {{},
         "for: MSX2, and MSX2+ without the T9769 engine (PSG sound, no VDP wait); for a turbo R's PCM: --machine "
         "turbo-r\n",
         " /N /PCMPORT 161", {"--sound", "psg", "--nowait"}},
        {{"--machine", "msx2", "--n", "--sound", "psg"},
         "for: MSX2, and MSX2+ without the T9769 engine (PSG sound, no VDP wait); for a turbo R's PCM: --machine "
         "turbo-r\n",
         " /N /PCMPORT 161", {"--sound", "psg", "--nowait"}},
        {{"--machine", "fs-a1wsx"},
         "for: Panasonic FS-A1WSX, or a turbo R's PSG (PSG sound, the T9769's VDP wait); for other MSX2 and MSX2+: "
         "--machine msx2\n",
         " /PCMPORT 161", {"--sound", "psg"}},
        {{"--sound", "psg", "--wait"},
         "for: Panasonic FS-A1WSX, or a turbo R's PSG (PSG sound, the T9769's VDP wait); for other MSX2 and MSX2+: "
         "--machine msx2\n",
         " /PCMPORT 161", {"--sound", "psg"}},
        {{"--machine", "turbo-r"},
         "for: turbo R (PCM sound at A4h, the T9769's VDP wait); for MSX2 and MSX2+: --machine msx2\n", "", {}},
        {{"--sound", "pcm"},
         "for: no machine preset (8-bit samples to port A4h, no VDP wait); the presets: --machine msx2, fs-a1wsx "
         "or turbo-r\n",
         " /N", {"--nowait"}},
        {{"--opll", "--wait"},
         "for: no machine preset (samples mapped for the OPLL to port A4h, the T9769's VDP wait); the presets: "
         "--machine msx2, fs-a1wsx or turbo-r\n",
         " /OPLL", {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        const std::string folder = dir + "/" + std::to_string(i++);
        std::vector<std::string> args = {video("sine43.mp4"), "-o", folder + ".img", "--end", "12p", "--dither", "classic"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult direct = run(args);
        ASSERT_EQ(direct.status, 0) << direct.err;
        // The summary's first line, after the plain progress lines.
        EXPECT_NE(direct.out.find(" dropped\n" + c.forLine + "image: "), std::string::npos) << direct.out;
        args = {video("sine43.mp4"), "--pictures", folder, "--end", "12p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult files = run(args);
        ASSERT_EQ(files.status, 0) << files.err;
        EXPECT_NE(files.out.find(" dropped\n" + c.forLine + "wrote "), std::string::npos) << files.out;
        const std::string command = "convert them with: kelvorpw /I " + folder + " /END 12" + c.settings + "\n";
        ASSERT_NE(files.out.find(command), std::string::npos) << files.out;
        std::vector<std::string> classic = {"/I", folder, "/END", "12", "/O", folder + "-classic.img"};
        if (c.settings.find("/N") != std::string::npos) classic.push_back("/N");
        if (c.settings.find("/OPLL") != std::string::npos) classic.push_back("/OPLL");
        if (c.settings.find("/PCMPORT 161") != std::string::npos) classic.insert(classic.end(), {"/PCMPORT", "161"});
        const RunResult conv = runProgram(KELVORPW_BIN, classic);
        ASSERT_EQ(conv.status, 0) << conv.out;
        const std::vector<std::uint8_t> image = readFile(folder + ".img");
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(image == readFile(folder + "-classic.img")) << "the images differ";
        std::vector<std::string> play = {folder + ".img", "--report-kv"};
        play.insert(play.end(), c.playArgs.begin(), c.playArgs.end());
        const RunResult played = runProgram(KELVORPW_PLAY, play);
        EXPECT_EQ(played.status, 0) << played.out << played.err;
    }
}

TEST_F(VideoEndToEnd, FlashAndBeepLineUpWithinOnePictureSlot) {
    const double slot = 119471.0 / 3579545.0;  // 33.4 ms
    double lag[2] = {};
    int i = 0;
    for (const char* sync : {"", "--no-sync"}) {
        SCOPED_TRACE(sync);
        const std::string folder = dir + "/" + std::to_string(i);
        fs::create_directories(folder);
        std::vector<std::string> args = {video("flash.mp4"), "-o", folder + "/flash.img", "--machine", "turbo-r"};
        if (*sync) args.push_back(sync);
        ASSERT_EQ(run(args).status, 0);
        const RunResult play = runProgram(KELVORPW_PLAY, {"flash.img", "--frames", "pics", "--wav", "play.wav"}, folder);
        ASSERT_EQ(play.status, 0) << play.out;
        double flash = 0, beep = 0;
        flashAndBeep(folder, flash, beep);
        ASSERT_GT(flash, 0.9);
        ASSERT_GT(beep, 0.9);
        lag[i++] = flash - beep;
    }
    EXPECT_LT(std::fabs(lag[0]), slot) << "picture after its sound by " << lag[0] * 1000 << " ms";
    // Without the delay the picture comes two slots after its sound.
    EXPECT_NEAR(lag[1], 2 * slot, slot / 2) << lag[1] * 1000 << " ms";
}

TEST_F(VideoEndToEnd, WholeScreenChangeShowsOneOrTwoSlotsLate) {
    // A change of the whole screen needs more writes than its frame pair's two
    // slots hold: pairs drop, and it shows one or two slots after its sound (as
    // docs/kelvorpw-video.md says), where a small change shows with it.
    const double slot = 119471.0 / 3579545.0;  // 33.4 ms
    ASSERT_EQ(run({video("whole.mp4"), "-o", dir + "/whole.img", "--machine", "turbo-r"}).status, 0);
    const RunResult play = runProgram(KELVORPW_PLAY, {"whole.img", "--frames", "pics", "--wav", "play.wav"}, dir);
    ASSERT_EQ(play.status, 0) << play.out;
    // Where each flash starts to show and each beep to sound: the one at 1 s,
    // and the one at 61/30 s, which falls on the other slot of a pair.
    std::vector<double> flashes, beeps;
    std::ifstream index(dir + "/pics/index.txt");
    std::string name, tstates, seconds, cause;
    bool lit = false;
    while (index >> name >> tstates >> seconds >> cause) {
        const bool now = pngMean(dir + "/pics/" + name) > 128.0;
        if (now && !lit) flashes.push_back(std::stod(seconds));
        lit = now;
    }
    const std::vector<std::uint8_t> wave = readFile(dir + "/play.wav");
    double lastLoud = -1;
    for (std::size_t k = 44; k < wave.size(); ++k) {
        if (std::abs(static_cast<int>(wave[k]) - 128) <= 40) continue;
        const double t = static_cast<double>(k - 44) / 15750.0;
        if (t - lastLoud > 0.5) beeps.push_back(t);
        lastLoud = t;
    }
    ASSERT_EQ(flashes.size(), 2u);
    ASSERT_EQ(beeps.size(), 2u);
    std::vector<int> slotsLate;
    for (int i = 0; i < 2; ++i) {
        const double lag = flashes[i] - beeps[i];
        SCOPED_TRACE(lag * 1000);
        EXPECT_GT(lag, slot / 2);
        EXPECT_LT(lag, 2.5 * slot);
        slotsLate.push_back(static_cast<int>(std::lround(lag / slot)));
    }
    EXPECT_EQ(slotsLate, (std::vector<int>{2, 1}));
}

TEST_F(VideoEndToEnd, BadInputGetsItsMessageAndLeavesTheOutputAlone) {
    // A broken copy of a video, an unreadable one, and an existing image.
    const std::vector<std::uint8_t> silent = readFile(video("silent.mp4"));
    ASSERT_GT(silent.size(), 20000u);
    writeFile(dir + "/cut.mp4", std::vector<std::uint8_t>(silent.begin(), silent.begin() + silent.size() / 2));
    const std::vector<std::uint8_t> mkv = readFile(video("fast.mkv"));
    writeFile(dir + "/cut.mkv", std::vector<std::uint8_t>(mkv.begin(), mkv.begin() + mkv.size() / 2));
    // The copy of fast.mkv whose sound claims 369106752 samples per second:
    // its SamplingFrequency element (0xB5, 8 bytes) holds that double, not 22050.
    std::vector<std::uint8_t> rate = mkv;
    const std::vector<std::uint8_t> rate22050 = {0xb5, 0x88, 0x40, 0xd5, 0x88, 0x80, 0, 0, 0, 0};
    const auto at = std::search(rate.begin(), rate.end(), rate22050.begin(), rate22050.end());
    ASSERT_NE(at, rate.end());
    const std::uint8_t wild[] = {0x41, 0xb6, 0x00, 0x1f, 0x40, 0, 0, 0};
    std::copy(std::begin(wild), std::end(wild), at + 2);
    writeFile(dir + "/rate.mkv", rate);
    writeFile(dir + "/notes.mp4", std::vector<std::uint8_t>{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    fs::create_directories(dir + "/folder.mp4");
    const std::vector<std::uint8_t> old = {'o', 'l', 'd', ' ', 'i', 'm', 'a', 'g', 'e'};
    const std::string out = dir + "/out.img";
    writeFile(out, old);
    fs::copy_file(video("silent.mp4"), dir + "/self.img");  // a video named as an image, given as both

    struct Case {
        std::string input;
        std::string output;
        std::string message;  // a regular expression for stderr, whole
    } cases[] = {
        {dir + "/none.mp4", out, "kelvorpw-video: " + dir + "/none.mp4: cannot open it \\(No such file or directory\\)\n"},
        // A folder is a run of its videos, into a folder.
        {dir + "/folder.mp4", out,
         "kelvorpw-video: -o " + out + ": the images of a folder's videos go into a folder, and this is a file\n"},
        {dir + "/notes.mp4", out,
         "kelvorpw-video: " + dir + "/notes.mp4: not a video file that can be read \\(Invalid data found when "
         "processing input\\)\n"},
        {video("sound.wav"), out, "kelvorpw-video: " + video("sound.wav") + ": has no video stream\n"},
        {dir + "/cut.mp4", out,
         "kelvorpw-video: " + dir + "/cut.mp4: the file breaks off at [01]\\.[0-9]{2} s( \\(.*\\))?\n"
         "kelvorpw-video: the conversion failed; " + out + " is unchanged\n"},
        {dir + "/cut.mkv", out,
         "kelvorpw-video: " + dir + "/cut.mkv: the file breaks off at 0\\.[0-9]{2} s( \\(.*\\))?\n"
         "kelvorpw-video: the conversion failed; " + out + " is unchanged\n"},
        {dir + "/rate.mkv", out,
         "kelvorpw-video: " + dir + "/rate.mkv: its audio stream has a sample rate of 369106752 Hz, outside 1000 Hz to "
         "768000 Hz\n"},
        {video("silent.mp4"), dir + "/missing/out.img",
         "kelvorpw-video: cannot write " + dir + "/missing/out.img: the folder " + dir + "/missing does not exist\n"},
        {dir + "/self.img", dir + "/self.img", "kelvorpw-video: the output " + dir + "/self.img is the input file\n"},
        {video("silent.mp4"), dir, "kelvorpw-video: cannot write " + dir + ": it is a folder\n"},
    };
    const std::vector<std::string> before = names(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        const RunResult r = run({c.input, "-o", c.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.message))) << r.err;
        EXPECT_EQ(readFile(out), old);
        EXPECT_EQ(names(dir), before);  // no temporary file left behind
    }
    EXPECT_EQ(readFile(dir + "/self.img"), silent);
}

// Damaged headers found by fuzzing: a 115-byte WAV whose LIST chunk claims
// 0x6800001A bytes (the demuxer took 1.7 GB for it before any one
// allocation was bounded) is refused at once, and 5 bytes probed as JPEG XL
// give the program's message last, after any debug lines libjxl prints itself.
TEST_F(VideoEndToEnd, DamagedHeadersAreRefusedAtOnce) {
    ASSERT_TRUE(fixture("wav claims.wav --info-claims 0x6800001A", dir));
    ASSERT_EQ(fs::file_size(dir + "/claims.wav"), 115u);
    writeFile(dir + "/jxl.bin", {0xff, 0x0a, 0xff, 0x0a, 0x55});
    const RunResult claims = run({dir + "/claims.wav", "-o", dir + "/out.img"});
    EXPECT_EQ(claims.status, 1);
    EXPECT_EQ(claims.err, "kelvorpw-video: " + dir + "/claims.wav: not a video file that can be read (Invalid data "
                          "found when processing input)\n");
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 300L * 1024) << "KiB at the most, of every program this test ran";
    const RunResult jxl = run({dir + "/jxl.bin", "-o", dir + "/out.img"});
    EXPECT_EQ(jxl.status, 1);
    EXPECT_TRUE(std::regex_match(jxl.err, std::regex("(\\./lib/jxl/.*\n|\n)*kelvorpw-video: " + dir + "/jxl.bin: .*\n")))
        << jxl.err;
    EXPECT_EQ(names(dir), (std::vector<std::string>{"claims.wav", "jxl.bin"}));
}

// A failed write gives every message on the error output, the reason
// included, and what the output holds, and standard output keeps only the
// progress: a full device, which takes nothing, and a FIFO whose reader
// leaves early (which waited for good before), written in place up to then.
TEST_F(VideoEndToEnd, FailedWriteGivesItsReasonOnTheErrorOutput) {
    const std::string fifo = dir + "/out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for kelvorpw-video
        char byte = 0;
        if (fd >= 0 && ::read(fd, &byte, 1) >= 0) ::close(fd);
    });
    const RunResult piped = run({video("silent.mp4"), "-o", fifo});
    reader.join();
    const RunResult full = run({video("silent.mp4"), "-o", "/dev/full"});
    const struct {
        const RunResult& r;
        std::string output;
        std::string reason;
        std::string left;
    } cases[] = {{piped, fifo, "Broken pipe",
                  "(nothing was written to " + fifo + "|" + fifo + " holds the first [1-9][0-9]* bytes of the image, "
                  "written in place before it)"},
                 {full, "/dev/full", "No space left on device", "nothing was written to /dev/full"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(c.r.status, 1);
        EXPECT_TRUE(std::regex_match(c.r.err, std::regex("kelvorpw-video: cannot write " + c.output + " \\(" + c.reason +
                                                           "\\)\nkelvorpw-video: the conversion failed; " + c.left +
                                                           "\n")))
            << c.r.err;
        EXPECT_EQ(c.r.out.find("rror"), std::string::npos) << c.r.out;
    }
}

// --pictures ended by a signal while it writes: each file is written under a
// temporary name armed for removal, so what is left is whole pictures only.
// The video comes through a FIFO that stays open, so that the run cannot end
// before the signal, however long the test takes to send it.
TEST_F(VideoEndToEnd, PicturesEndedByASignalLeaveNoTemporaryFile) {
    ASSERT_EQ(ffmpeg({"-i", video("long.mp4"), "-c", "copy", dir + "/long.ts"}).status, 0);
    const std::vector<std::uint8_t> ts = readFile(dir + "/long.ts");
    const std::string input = dir + "/in.fifo";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    struct IgnoredSigpipe {
        void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnoredSigpipe() { std::signal(SIGPIPE, old); }
    } ignoredSigpipe;
    // The pictures' folder watched for the files renamed into it, and a pipe
    // whose write end only the program holds: it reads as ended when the
    // program ends. The test waits for either event, never for a time.
    const std::string pics = dir + "/pics";
    fs::create_directories(pics);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pics.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    int alive[2];
    ASSERT_EQ(::pipe2(alive, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) _exit(127);
        ::fcntl(alive[1], F_SETFD, 0);  // kept across exec
        ::execl(KELVORPW_VIDEO, KELVORPW_VIDEO, input.c_str(), "--pictures", pics.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(alive[1]);
    // The whole video, the FIFO held open after it (no end of the input).
    const int writer = ::open(input.c_str(), O_WRONLY);  // waits for kelvorpw-video
    ASSERT_GE(writer, 0);
    std::thread feed([&] {
        std::size_t at = 0;
        while (at < ts.size()) {
            const ssize_t n = ::write(writer, ts.data() + at, ts.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    });
    bool ended = false;
    while (!fs::exists(pics + "/img_0005.png") && !ended) {
        pollfd events[2] = {{watch, POLLIN, 0}, {alive[0], POLLIN, 0}};
        if (::poll(events, 2, -1) < 0) continue;  // interrupted
        if ((events[0].revents & POLLIN) != 0) {
            char buffer[4096];
            (void)!::read(watch, buffer, sizeof buffer);  // the names are looked at through the folder
        }
        ended = (events[1].revents & (POLLIN | POLLHUP)) != 0;
    }
    ::close(watch);
    ::close(alive[0]);
    int status = 0;
    ASSERT_FALSE(ended && ::waitpid(pid, &status, 0) == pid)
        << "it ended before its sixth picture, with status " << WEXITSTATUS(status);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    feed.join();  // a write still waiting fails with EPIPE now that the reader is gone
    ::close(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "it ended before the signal, with status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::vector<std::string> left = names(pics);
    EXPECT_GE(left.size(), 6u);
    for (const std::string& name : left) {
        EXPECT_EQ(name.rfind("img_", 0), 0u) << name;
        EXPECT_FALSE(pngPixels(pics + "/" + name).empty()) << name << " is not a whole picture";
    }
}

// --pictures never writes over its own input: the input as the folder's
// img.wav, or as one of its pictures through a link, is refused before
// anything is written.
TEST_F(VideoEndToEnd, PicturesFolderThatHoldsTheInputIsRefused) {
    const std::vector<std::uint8_t> silent = readFile(video("silent.mp4"));
    fs::create_directories(dir + "/pin");
    writeFile(dir + "/pin/img.wav", silent);
    writeFile(dir + "/self.mp4", silent);
    fs::create_symlink("../self.mp4", dir + "/pin/img_0002.png");
    const struct {
        std::string input;
        std::string written;
    } cases[] = {
        {dir + "/pin/img.wav", dir + "/pin/img.wav"},
        {dir + "/self.mp4", dir + "/pin/img_0002.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult r = run({c.input, "--pictures", dir + "/pin"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kelvorpw-video: the input " + c.input + " is " + c.written + ", which --pictures would write\n");
        EXPECT_EQ(readFile(c.input), silent);
        EXPECT_EQ(names(dir + "/pin"), (std::vector<std::string>{"img.wav", "img_0002.png"}));
    }
}

// Output names as long as a name and a path may be get the image, and
// nothing else is left beside them.
TEST_F(VideoEndToEnd, LongestOutputNamesAndPathsAreWritten) {
    std::string deep = dir + "/deep";
    while (deep.size() + 1 + 200 + 1 + 5 <= 4090) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(4090 - 6 - deep.size() - 1, 'e');
    fs::create_directories(deep);
    std::vector<std::uint8_t> image;
    for (const std::string& out : {dir + "/" + std::string(255, 'n'), deep + "/a.img"}) {
        SCOPED_TRACE(out.size());
        const RunResult r = run({video("silent.mp4"), "--end", "10p", "-o", out});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::uint8_t> written = readFile(out);
        EXPECT_GT(written.size(), 0u);
        if (image.empty()) image = written;
        EXPECT_EQ(written, image);
        const std::vector<std::string> left = names(out.substr(0, out.rfind('/')));
        EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n[0] == '.'; }), 0);
    }
}

TEST_F(VideoEndToEnd, CommandLine) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kelvorpw-video INPUT [-o IMAGE] [options]\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kelvorpw-video ", 0), 0u);
    struct Case {
        std::vector<std::string> args;
        std::string first;  // the first line on stderr
    } cases[] = {
        {{}, "kelvorpw-video: no input video given\n"},
        {{"a.mp4", "--start"}, "kelvorpw-video: --start needs a value\n"},
        {{"a.mp4", "--end", "2x"},
         "kelvorpw-video: bad time 2x for --end: give seconds (90, 2.5, 2.5s, 500ms), [HH:]MM:SS[.m] (1:30, "
         "00:19:00.5) or a picture number with p (75p)\n"},
        {{"a.mp4", "--start", "19m"},
         "kelvorpw-video: bad time 19m for --start: give seconds (90, 2.5, 2.5s, 500ms), [HH:]MM:SS[.m] (1:30, "
         "00:19:00.5) or a picture number with p (75p); 19 minutes is 19:00\n"},
        {{"a.mp4", "-t", "1", "--end", "2"}, "kelvorpw-video: --duration and --end exclude each other: give one of them\n"},
        {{"a.mp4", "--start", "1:30", "--end", "60"},
         "kelvorpw-video: --end 60 (00:01:00.000) must come after --start 1:30 (00:01:30.000)\n"},
        {{"a.mp4", "--gamma", "0"}, "kelvorpw-video: bad gamma 0 (a number from 0.1 to 10)\n"},
        {{"a.mp4", "--brightness", "1e-1"}, "kelvorpw-video: bad brightness 1e-1 (a number from -1 to 1)\n"},
        {{"a.mp4", "--contrast", "-1001"}, "kelvorpw-video: bad contrast -1001 (a number from -1000 to 1000)\n"},
        {{"a.mp4", "--filter", " "}, "kelvorpw-video: the --filter chain is empty\n"},
        {{"a.mp4", "--preview", "2.5p"}, "kelvorpw-video: bad time 2.5p for --preview: a picture number is whole (2.5p); a time has no p\n"},
        {{"a.mp4", "--pcmport", "0x99"},
         "kelvorpw-video: port 0x99 is a VDP port (98h to 9Bh); the samples would reach the video chip\n"},
        {{"a.mp4", "/O", "x"}, "kelvorpw-video: /O is an option of kelvorpw; kelvorpw-video's is -o\n"},
        {{"a.mp4", "/END", "300"}, "kelvorpw-video: /END is an option of kelvorpw; kelvorpw-video's is --end (300p: picture 300)\n"},
        {{"a.mp4", "--sound", "fm"}, "kelvorpw-video: bad sound device fm (pcm or psg)\n"},
        {{"a.mp4", "--sound", "psg", "--pcmport", "161"},
         "kelvorpw-video: --sound psg sends the sound to port A1h: no --pcmport with it\n"},
        {{"a.mp4", "--opll", "--sound", "psg"}, "kelvorpw-video: --sound psg and --opll exclude each other\n"},
        {{"a.mp4", "--verbose"}, "kelvorpw-video: unknown option --verbose\n"},
        {{"a.mp4", "--machine", "msx2+"}, "kelvorpw-video: unknown machine msx2+ (msx2, fs-a1wsx or turbo-r)\n"},
        {{"a.mp4", "--machine"}, "kelvorpw-video: --machine needs a value\n"},
        {{"a.mp4", "--machine", "msx2", "--sound", "pcm"},
         "kelvorpw-video: --machine msx2 sends the sound to the PSG at A1h: --sound pcm contradicts it\n"},
        {{"a.mp4", "--sound", "psg", "--machine", "turbo-r"},
         "kelvorpw-video: --machine turbo-r sends the sound to the PCM at A4h: --sound psg contradicts it\n"},
        {{"a.mp4", "--machine", "turbo-r", "--pcmport", "0x7d"},
         "kelvorpw-video: --machine turbo-r sends the sound to the PCM at A4h: --pcmport 0x7d contradicts it\n"},
        {{"a.mp4", "--machine", "fs-a1wsx", "--pcmport", "161"},
         "kelvorpw-video: --machine fs-a1wsx sends the sound to the PSG at A1h: --pcmport 161 contradicts it\n"},
        {{"a.mp4", "--opll", "--machine", "turbo-r"},
         "kelvorpw-video: --machine turbo-r sends the sound to the PCM at A4h: --opll contradicts it\n"},
        {{"a.mp4", "--machine", "turbo-r", "--n"},
         "kelvorpw-video: --machine turbo-r counts the T9769's VDP wait: --n contradicts it\n"},
        {{"a.mp4", "--wait", "--machine", "msx2"}, "kelvorpw-video: --machine msx2 has no VDP wait: --wait contradicts it\n"},
        {{"a.mp4", "--n", "--wait"}, "kelvorpw-video: --n and --wait exclude each other\n"},
        {{"a.mp4", "--dither", "floyd"}, "kelvorpw-video: unknown dither floyd (blue-noise, diffusion or classic)\n"},
        {{"a.mp4", "--tone", "bright"}, "kelvorpw-video: unknown tone bright (none or auto)\n"},
        {{"a.mp4", "--tone"}, "kelvorpw-video: --tone needs a value\n"},
        {{"a.mp4", "--levels", "16"}, "kelvorpw-video: bad --levels 16: give BLACK:WHITE, two greys from 0 to 255 (16:200)\n"},
        {{"a.mp4", "--levels", "16:200:1"},
         "kelvorpw-video: bad --levels 16:200:1: give BLACK:WHITE, two greys from 0 to 255 (16:200)\n"},
        {{"a.mp4", "--levels", "0:256"},
         "kelvorpw-video: bad --levels 0:256: BLACK and WHITE are whole greys from 0 to 255 (16:200)\n"},
        {{"a.mp4", "--levels", "-1:100"},
         "kelvorpw-video: bad --levels -1:100: BLACK and WHITE are whole greys from 0 to 255 (16:200)\n"},
        {{"a.mp4", "--levels", "200:16"}, "kelvorpw-video: bad --levels 200:16: BLACK must be below WHITE (16:200)\n"},
        {{"a.mp4", "--pictures", "p", "--dither", "blue-noise"},
         "kelvorpw-video: --pictures writes pictures for kelvorpw, which gives the classic dither only: leave out "
         "--dither blue-noise, or convert with kelvorpw-video -o\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args, dir);
        EXPECT_EQ(r.status, 2);
        // One line, that ends with where to look.
        EXPECT_EQ(r.err, c.first.substr(0, c.first.size() - 1) + "; see kelvorpw-video --help\n") << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(names(dir).empty());
}

// "-" is the standard input, and "-o -" the standard output, with the
// progress and the summary on the error output: the image of the same file,
// byte for byte, into a pipe and into a file through the shell.
TEST_F(VideoEndToEnd, DashIsTheStandardInputAndOutput) {
    const std::string mp4 = video("sine43.mp4");
    ASSERT_EQ(ffmpeg({"-i", mp4, "-c", "copy", dir + "/in.ts"}).status, 0);
    const RunResult file = run({dir + "/in.ts", "-o", dir + "/file.img"});
    ASSERT_EQ(file.status, 0) << file.err;
    const std::vector<std::uint8_t> image = readFile(dir + "/file.img");
    const std::string bin = KELVORPW_VIDEO;
    const std::string in = "'" + dir + "/in.ts'";
    const struct {
        std::string command;
        std::string image;  // where the image is
        std::string name;   // as the summary names it
    } ways[] = {
        {"cat " + in + " | '" + bin + "' - -o - | cat > '" + dir + "/piped.img'", dir + "/piped.img",
         "- (the standard output)"},
        {"'" + bin + "' - -o - < " + in + " > '" + dir + "/redirected.img'", dir + "/redirected.img",
         "- (the standard output)"},
        {"cd '" + dir + "' && cat in.ts | '" + bin + "' -", dir + "/stdin.img", "stdin.img"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.command);
        const RunResult r = runProgram("/bin/sh", {"-c", way.command});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(way.image) == image) << "the images differ";
        const std::string& summary = way.name == "stdin.img" ? r.out : r.err;
        EXPECT_NE(summary.find("image: " + way.name + ", "), std::string::npos) << summary;
        EXPECT_NE(summary.find(" (" + std::to_string(image.size()) + " bytes)\n"), std::string::npos) << summary;
        if (way.name != "stdin.img") {
            EXPECT_EQ(r.out, "");
        }
    }
    // A reader that stops early: the run fails and says what reached it.
    const RunResult closed = runProgram("/bin/sh", {"-c", "'" + bin + "' " + in + " -o - | head -c 1000 > /dev/null"});
    EXPECT_NE(closed.err.find("kelvorpw-video: cannot write the standard output (Broken pipe)\n"
                              "kelvorpw-video: the conversion failed; the standard output holds the first "),
              std::string::npos)
        << closed.err;
}

// Two sound tracks, the second flagged as the default: the sound is the one
// ffmpeg's own command line takes (the documented route gives the same
// image), a track chosen by number or as -map 0:a:N is that one, and the
// summary names the tracks used; --no-sound leaves the sound out.
TEST_F(VideoEndToEnd, TracksAsFfmpegChoosesThemOrAsNamed) {
    const std::string two = dir + "/two.mkv";
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-f",
                      "lavfi", "-i", "sine=f=1000:r=22050,aformat=channel_layouts=stereo", "-t", "1", "-map", "0", "-map",
                      "1", "-map", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-disposition:a:0", "0",
                      "-disposition:a:1", "default", two})
                  .status,
              0);
    documentedRoute(two, dir + "/route");
    const RunResult chosen = run({two, "-o", dir + "/chosen.img", "--no-sync", "--machine", "turbo-r", "--dither", "classic"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_TRUE(readFile(dir + "/chosen.img") == readFile(dir + "/route/route.img")) << "not ffmpeg's track";
    EXPECT_NE(chosen.out.find("\ntracks: video 0:v:0 (h264, 320x240), sound 0:a:1 of 2 (aac, stereo, default)\n"),
              std::string::npos)
        << chosen.out;
    const RunResult second = run({two, "-o", dir + "/second.img", "--no-sync", "--machine", "turbo-r", "--audio-track", "1", "--dither", "classic"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(readFile(dir + "/second.img") == readFile(dir + "/chosen.img"));
    const RunResult first = run({two, "-o", dir + "/first.img", "--no-sync", "--machine", "turbo-r", "-map", "0:a:0", "--dither", "classic"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_FALSE(readFile(dir + "/first.img") == readFile(dir + "/chosen.img"));
    EXPECT_NE(first.out.find("\ntracks: video 0:v:0 (h264, 320x240), sound 0:a:0 of 2 (aac, mono)\n"), std::string::npos)
        << first.out;
    // Without sound: the image of a video that has none (for the PCM, whose
    // silence the converter sends past the wave file's end).
    const RunResult mute = run({two, "-o", dir + "/mute.img", "--no-sound"});
    ASSERT_EQ(mute.status, 0) << mute.err;
    EXPECT_NE(mute.out.find("\ntracks: video 0:v:0 (h264, 320x240), sound none taken\n"), std::string::npos) << mute.out;
    EXPECT_NE(mute.out.find(" of the video), no sound (--no-sound)\n"), std::string::npos) << mute.out;
    ASSERT_EQ(run({two, "--pictures", dir + "/mute", "--no-sound", "--machine", "turbo-r"}).status, 0);
    EXPECT_EQ(readFile(dir + "/mute/img.wav").size(), 44u);  // a wave file of no samples
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } bad[] = {
        {{"--audio-track", "2"}, 1, "kelvorpw-video: " + two + ": --audio-track 2: the file has 2 sound tracks, 0 and 1\n"},
        {{"-map", "0:v:1"}, 1, "kelvorpw-video: " + two + ": --video-track 1: the file has 1 video track, 0\n"},
        {{"-map", "0:a"}, 2,
         "kelvorpw-video: -map 0:a: give one track, 0:v:N for the pictures or 0:a:N for the sound (from 0), or "
         "--video-track N, --audio-track N; see kelvorpw-video --help\n"},
        {{"--no-sound", "--audio-track", "1"}, 2,
         "kelvorpw-video: --no-sound and --audio-track exclude each other; see kelvorpw-video --help\n"},
    };
    for (const auto& c : bad) {
        std::vector<std::string> args = {two, "-o", dir + "/bad.img"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir + "/bad.img"));
    }
}

// Several videos and a folder of them in one run: each to its own image in
// the output folder (made for the run), the same bytes as its run alone, one
// progress line each and a table at the end; a file that is no video fails
// alone, and the exit status says so.
TEST_F(VideoEndToEnd, SeveralVideosAndAFolderInOneRun) {
    fs::create_directories(dir + "/clips/inner");
    fs::copy_file(video("sine43.mp4"), dir + "/clips/b: größe.mp4");
    fs::copy_file(video("silent.mp4"), dir + "/clips/a.mkv.MOV");  // a video by its name, whatever it holds
    writeFile(dir + "/clips/notes.txt", std::vector<std::uint8_t>{'x'});  // not a video by its name: not taken
    writeFile(dir + "/clips/.hidden.mp4", std::vector<std::uint8_t>{'x'});
    writeFile(dir + "/broken.mp4", std::vector<std::uint8_t>(1000, 7));
    const RunResult r = run({video("wide.mp4"), dir + "/broken.mp4", dir + "/clips/", "-o", dir + "/out/", "--end", "10p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvorpw-video: " + dir + "/broken.mp4: not a video file that can be read (Invalid data found when "
                     "processing input)\n");
    EXPECT_EQ(names(dir + "/out"), (std::vector<std::string>{"a.mkv.img", "b_ gr__e.img", "wide.img"}));
    const std::vector<std::string> inputs = {video("wide.mp4"), dir + "/clips/a.mkv.MOV", dir + "/clips/b: größe.mp4"};
    const std::vector<std::string> images = {"wide.img", "a.mkv.img", "b_ gr__e.img"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const RunResult alone = run({inputs[i], "-o", dir + "/alone.img", "--end", "10p"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_TRUE(readFile(dir + "/alone.img") == readFile(dir + "/out/" + images[i])) << "the images differ";
    }
    // One line for each video that converts (the output is no terminal:
    // the last), then the table.
    const std::regex progress("\\[([0-9]+)/4\\] [^\n]*  10/10 pictures, [^\n]* dropped\n");
    const auto lines = std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), progress), std::sregex_iterator());
    EXPECT_EQ(lines, 3) << r.out;
    EXPECT_NE(r.out.find("[1/4] " + video("wide.mp4") + "  10/10 pictures"), std::string::npos) << r.out;
    const std::string table = r.out.substr(r.out.find("\nvideo ") + 1);
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(table.substr(at, end - at));
    ASSERT_GE(rows.size(), 6u) << table;
    EXPECT_EQ(rows[0].substr(0, 6), "video ");
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(".*/wide.mp4 +.*/out/wide.img +00:00:00.3[0-9]{2} +10 +[0-9]+ +[0-9.]+ MB  0:v:0, 0:a:0")))
        << rows[1];
    EXPECT_TRUE(std::regex_match(rows[2], std::regex(".*/broken.mp4 +- +- +failed \\(exit status 1; the message above\\)")))
        << rows[2];
    EXPECT_NE(rows[4].find("/out/b_ gr__e.img"), std::string::npos) << rows[4];
    EXPECT_EQ(rows[5], "3 of 4 videos converted; the exit status is 1");
    // Each column starts where its heading does, a name beyond ASCII too.
    const std::size_t column = rows[0].find("image");
    EXPECT_EQ(rows[4].find(dir + "/out/b_"), column + 2);  // ö and ß take two bytes each, one column
    // All converting: exit status 0; a folder alone is a run of several too.
    const RunResult folder = run({dir + "/clips", "-o", dir + "/again", "--end", "10p"});
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_NE(folder.out.find("\n2 of 2 videos converted\n"), std::string::npos) << folder.out;
    // The summary's first line, above the table, names the machine.
    EXPECT_NE(folder.out.find("\n\nfor: MSX2, and MSX2+ without the T9769 engine (PSG sound, no VDP wait); for a "
                              "turbo R's PCM: --machine turbo-r\nvideo "),
              std::string::npos)
        << folder.out;
    // One video into a folder named with a slash: named as in a run of several.
    const RunResult one = run({dir + "/clips/b: größe.mp4", "-o", dir + "/again/", "--end", "10p"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("image: " + dir + "/again/b_ gr__e.img, "), std::string::npos) << one.out;
    // An empty folder is a failure of its own.
    const RunResult empty = run({dir + "/clips/inner", "-o", dir + "/none"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err.rfind("kelvorpw-video: " + dir + "/clips/inner: no video files in the folder", 0), 0u) << empty.err;
}

// An image named as a video would be left out of the player's menu: refused
// with the name to give, unless --force-name says otherwise.
TEST_F(VideoEndToEnd, AnImageNamedAsAVideoIsRefusedUnlessForced) {
    for (const char* name : {"clip.mp4", "clip.MKV", "x.y/clip.avi"}) {
        const std::string stem = std::string(name).substr(0, std::string(name).rfind('.'));
        const RunResult r = run({video("silent.mp4"), "-o", name}, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("kelvorpw-video: -o ") + name +
                             ": the image is no video file, and the player's menu lists .img files only: give " + stem +
                             ".img, or --force-name to write " + name + " all the same; see kelvorpw-video --help\n");
    }
    EXPECT_TRUE(names(dir).empty());
    const RunResult forced = run({video("silent.mp4"), "-o", dir + "/clip.mp4", "--force-name", "--end", "1"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(names(dir), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(run({video("silent.mp4"), "-o", dir + "/clip.mp4.img", "--end", "1"}).status, 0);
}

// Through a pipe and a FIFO: a format read as it comes converts whole, to
// the image of the same file; an MP4 whose index is at its end is refused
// with what to do; a FIFO that nobody writes into yet is waited for with a
// line that says so.
TEST_F(VideoEndToEnd, PipesAndFifosOfStreamableFormatsConvertWhole) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    const std::string mp4 = video("sine43.mp4");
    ASSERT_EQ(ffmpeg({"-i", mp4, "-c", "copy", dir + "/in.ts"}).status, 0);
    ASSERT_EQ(ffmpeg({"-i", mp4, "-c", "copy", dir + "/in.mkv"}).status, 0);
    ASSERT_EQ(ffmpeg({"-i", mp4, "-c", "copy", "-movflags", "+faststart", dir + "/first.mp4"}).status, 0);
    // Larger than what the demuxer holds of a pipe at once.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "2", "-c:v", "mpeg4", "-q:v", "1",
                      dir + "/last.mp4"}).status, 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const std::string bin = KELVORPW_VIDEO;
    const std::string waitingLine = "kelvorpw-video: " + dir + "/fifo: waiting for a program to write into this FIFO\n";
    const struct {
        const char* name;
        bool converts;
    } cases[] = {{"in.ts", true}, {"in.mkv", true}, {"first.mp4", true}, {"last.mp4", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/" + c.name;
        const RunResult file = run({input, "-o", dir + "/file.img"});
        ASSERT_EQ(file.status, 0) << file.err;
        const struct {
            std::string from;
            std::string command;
        } ways[] = {
            {"/dev/stdin", "cat '" + input + "' | '" + bin + "' /dev/stdin -o '" + dir + "/way.img'"},
            {dir + "/fifo",
             "cat '" + input + "' > '" + dir + "/fifo' & '" + bin + "' '" + dir + "/fifo' -o '" + dir + "/way.img'"},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.command);
            const RunResult r = runProgram("/bin/sh", {"-c", way.command});
            // cat may not have written within the program's first second (on
            // a busy machine): then a line first says that it waited.
            const bool waited = way.from == dir + "/fifo" && r.err.rfind(waitingLine, 0) == 0;
            const std::string err = waited ? r.err.substr(waitingLine.size()) : r.err;
            if (c.converts) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(err, "");
                // The summary after the progress lines.
                const std::string summary = file.out.substr(file.out.find("image: "));
                EXPECT_EQ(r.out.substr(r.out.find("image: ")),
                          std::regex_replace(summary, std::regex("file\\.img"), "way.img"));
                EXPECT_TRUE(readFile(dir + "/way.img") == readFile(dir + "/file.img"));
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(err, "kelvorpw-video: " + way.from +
                                     ": an MP4 file whose index is at its end cannot be read from a pipe: save it to a "
                                     "file first\n");
                EXPECT_FALSE(fs::exists(dir + "/way.img"));
            }
            fs::remove(dir + "/way.img");
        }
    }
    // The writer comes only after the program has said that it waits for one.
    StartedProgram program(bin, {dir + "/fifo", "-o", dir + "/late.img"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForError(waitingLine)) << program.finish().err;
    {
        std::ofstream writer(dir + "/fifo", std::ios::binary);
        const std::vector<std::uint8_t> ts = readFile(dir + "/in.ts");
        writer.write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    }
    const RunResult late = program.finish();
    EXPECT_EQ(late.status, 0) << late.err;
    EXPECT_EQ(late.err, waitingLine);
    ASSERT_EQ(run({dir + "/in.ts", "-o", dir + "/ts.img"}).status, 0);
    EXPECT_TRUE(readFile(dir + "/late.img") == readFile(dir + "/ts.img"));
}

// Damaged data in the middle is concealed as the decoder gives it and the
// run goes on, saying how many pictures were damaged and where the first
// was; a file that breaks off is refused with the --end that converts the
// part before the break; a picture time far past the length that the file
// gives ends the pictures there with a warning instead of copying the last
// picture for 100 hours.
TEST_F(VideoEndToEnd, DamagedMiddleIsConcealedBreakAndFarTimeEndTheRange) {
    std::vector<std::uint8_t> bytes = readFile(video("silent.mp4"));
    for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 2000; at += 97) bytes[at] ^= 0x5A;
    writeFile(dir + "/damaged.mp4", bytes);
    RunResult r = run({dir + "/damaged.mp4", "-o", dir + "/damaged.img"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nplaying time: 00:00:02\\.003, 60 pictures .*\ndamaged pictures: [1-9][0-9]*, "
                                                    "concealed as the decoder gave them, the first at 00:00:0[01]\\.[0-9]{3} "
                                                    "in the video\n")))
        << r.out;
    // In a run of several videos the line goes under the table, after the video's name.
    r = run({video("silent.mp4"), dir + "/damaged.mp4", "-o", dir + "/both"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n2 of 2 videos converted\n" + dir + "/damaged\\.mp4: damaged pictures: "
                                                    "[1-9][0-9]*, concealed as the decoder gave them, the first at "
                                                    "00:00:0[01]\\.[0-9]{3} in the video\n")))
        << r.out;

    // A file cut at three quarters, the same in every container: an MP4
    // with its index first and Matroska give their length in the header, a
    // TS ends in the middle of one of its 188-byte packets (also read from a
    // pipe).
    ASSERT_EQ(ffmpeg({"-i", video("long.mp4"), "-c", "copy", dir + "/long.mkv"}).status, 0);
    ASSERT_EQ(ffmpeg({"-i", video("long.mp4"), "-c", "copy", dir + "/long.ts"}).status, 0);
    for (const std::string kind : {"mp4", "mkv", "ts", "ts from a pipe"}) {
        SCOPED_TRACE(kind);
        const std::string ext = kind.substr(0, kind.find(' '));
        const std::vector<std::uint8_t> whole = readFile(ext == "mp4" ? video("long.mp4") : dir + "/long." + ext);
        const std::string cut = dir + "/cut." + ext;
        // (not at a multiple of 188 bytes: a TS cut between two packets
        // cannot be told from one that ends there)
        writeFile(cut, std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() * 3 / 4 + 100));
        const bool piped = kind != ext;
        const std::string from = piped ? "/dev/stdin" : cut;
        r = piped ? runProgram("/bin/sh", {"-c", "cat '" + cut + "' | '" KELVORPW_VIDEO "' /dev/stdin -o '" + dir + "/cut.img'"})
                  : run({cut, "-o", dir + "/cut.img"});
        EXPECT_EQ(r.status, 1);
        std::smatch hint;
        ASSERT_TRUE(std::regex_match(r.err, hint,
                                     std::regex("kelvorpw-video: " + from + ": the file breaks off at [23]\\.[0-9]{2} s; "
                                                "--end ([12]s) converts the part before it\n"
                                                "kelvorpw-video: the conversion failed; " + dir + "/cut\\.img was not created\n")))
            << r.err;
        r = run({cut, "-o", dir + "/cut.img", "--end", hint[1].str()});
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(dir + "/cut.img");
    }
    // A TS with sound, cut: the sound's reading ahead meets the break first,
    // and it is still the input's break, said once (also from a pipe).
    const std::vector<std::uint8_t> part = readFile(video("part.ts"));
    writeFile(dir + "/cut.ts", std::vector<std::uint8_t>(part.begin(), part.begin() + part.size() * 3 / 4 + 100));
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "part.ts from a pipe" : "part.ts");
        r = piped ? runProgram("/bin/sh", {"-c", "cat '" + dir + "/cut.ts' | '" KELVORPW_VIDEO "' /dev/stdin -o '" + dir +
                                                     "/cut.img'"})
                  : run({dir + "/cut.ts", "-o", dir + "/cut.img"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::regex_match(r.err, std::regex("kelvorpw-video: " + (piped ? "/dev/stdin" : dir + "/cut\\.ts") +
                                                       ": the file breaks off at [0-9]\\.[0-9]{2} s(; --end 1s converts "
                                                       "the part before it)?\n"
                                                       "kelvorpw-video: the conversion failed; " + dir +
                                                       "/cut\\.img was not created\n")))
            << r.err;
    }
    // An MP4 whose index comes last, cut before it: nothing can be read.
    ASSERT_EQ(ffmpeg({"-i", video("long.mp4"), "-c", "copy", dir + "/last.mp4"}).status, 0);
    const std::vector<std::uint8_t> last = readFile(dir + "/last.mp4");
    const std::size_t kept = last.size() * 3 / 4;
    writeFile(dir + "/cut.mp4", std::vector<std::uint8_t>(last.begin(), last.begin() + static_cast<long>(kept)));
    r = run({dir + "/cut.mp4", "-o", dir + "/cut.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvorpw-video: " + dir + "/cut.mp4: the file breaks off after " + std::to_string(kept) +
                         " bytes, before its index (the moov box, which this MP4 has at its end): nothing of it can "
                         "be read\n");

    // Its last picture 100 hours late, and the Segment's Duration element
    // (0x4489, an 8-byte float of milliseconds) set back to 1.24 s.
    bytes = readFile(video("far.mkv"));
    const std::vector<std::uint8_t> duration = {0x44, 0x89, 0x88};
    auto at = std::search(bytes.begin(), bytes.end(), duration.begin(), duration.end());
    ASSERT_NE(at, bytes.end());
    const double ms = 1240.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &ms, sizeof bits);
    for (int i = 0; i < 8; ++i) at[3 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    writeFile(dir + "/far.mkv", bytes);
    r = run({dir + "/far.mkv", "-o", dir + "/far.img", "--dither", "classic"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kelvorpw-video: warning: " + dir + "/far.mkv: a picture at 360001.20 s lies far past the length the "
                     "file gives (1.24 s); the pictures end before it\n");
    EXPECT_NE(r.out.find("\nplaying time: 00:00:01.201, 36 pictures (00:00:00.000 to 00:00:01.200 of the video), no sound\n"),
              std::string::npos)
        << r.out;
}

// Two TS files one after the other (cat a.ts b.ts): the times jump back
// where the second starts. As on the ffmpeg command line, the second goes on
// after the first, with a warning that names the time: its pictures are
// those of the file alone, and there are as many as the documented route's
// fps step gives.
TEST_F(VideoEndToEnd, JoinedFilesGoOnWhereTheTimesJumpBack) {
    const std::vector<std::uint8_t> part = readFile(video("part.ts"));
    std::vector<std::uint8_t> joined = part;
    joined.insert(joined.end(), part.begin(), part.end());
    writeFile(dir + "/joined.ts", joined);
    const std::string warning = "kelvorpw-video: warning: " + dir + "/joined\\.ts: the timestamps jump back by 2\\.0[0-9] s "
                                "at 00:00:0[12]\\.[0-9]{3} \\(files joined, or the stream started again\\); what follows goes "
                                "on from there, as ffmpeg takes it\n";
    RunResult r = run({dir + "/joined.ts", "-o", dir + "/joined.img"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(warning))) << r.err;
    EXPECT_NE(r.out.find(", 120 pictures (00:00:00.000 to 00:00:04.000 of the video)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;

    r = run({dir + "/joined.ts", "--pictures", dir + "/joined"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(warning))) << r.err;
    r = run({video("part.ts"), "--pictures", dir + "/part"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(pictureFiles(dir + "/part"), 61);
    ASSERT_EQ(pictureFiles(dir + "/joined"), 121);
    for (int i = 0; i < 120; ++i) {
        char name[32], again[32];
        std::snprintf(name, sizeof name, "/img_%04d.png", i);
        std::snprintf(again, sizeof again, "/img_%04d.png", i % 60);
        EXPECT_TRUE(pngPixels(dir + "/joined" + name) == pngPixels(dir + "/part" + again)) << name;
    }
    // The command line's count: 120 pictures from the fps step.
    const RunResult counted = ffmpeg({"-i", dir + "/joined.ts", "-map", "0:v", "-vf", "fps=30", "-f", "framecrc", "-"});
    ASSERT_EQ(counted.status, 0) << counted.err;
    int frames = 0;
    for (std::size_t at = 0; (at = counted.out.find("\n0,", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 120);
}

// Two TS files joined whose sound goes on at another rate: the sound's graph
// takes no change of format, and the sound's failure stops the conversion
// with the sound's message, leaving no image (an existing one as it was).
TEST_F(VideoEndToEnd, ASoundThatFailsStopsTheConversionAsTheSounds) {
    std::vector<std::uint8_t> joined = readFile(video("part.ts"));
    const std::string other = dir + "/part48.ts";
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t",
                      "2", "-c:v", "mpeg2video", "-c:a", "mp2", other})
                  .status,
              0);
    const std::vector<std::uint8_t> second = readFile(other);
    joined.insert(joined.end(), second.begin(), second.end());
    const std::string input = dir + "/changes.ts";
    writeFile(input, joined);
    const std::string failed = "kelvorpw-video: " + input +
                               ": cannot read the sound: the sound format changes at [0-9]+\\.[0-9]{2} s \\(Invalid argument\\)\n"
                               "kelvorpw-video: the conversion failed; " + dir + "/changes\\.img ";
    RunResult r = run({input, "-o", dir + "/changes.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(failed + "was not created\n"))) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/changes.img"));
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    writeFile(dir + "/changes.img", before);
    r = run({input, "-o", dir + "/changes.img", "--machine", "turbo-r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(failed + "is unchanged\n"))) << r.err;
    EXPECT_TRUE(readFile(dir + "/changes.img") == before);
    EXPECT_EQ(names(dir), (std::vector<std::string>{"changes.img", "changes.ts", "part48.ts"}));

    // A file that breaks off where the sound is read ahead of the pictures:
    // the input's failure, which the sound met, is told once, as the input's.
    const std::string full = dir + "/full.mkv";
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "6",
                      "-c:v", "ffv1", "-c:a", "pcm_s16le", full})
                  .status,
              0);
    const std::vector<std::uint8_t> whole = readFile(full);
    writeFile(dir + "/cut.mkv", std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() * 6 / 10));
    r = run({dir + "/cut.mkv", "-o", dir + "/cut.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("kelvorpw-video: " + dir + "/cut\\.mkv: the file breaks off at "
                                                   "[0-9.]+ s; --end [0-9]+s converts the part before it\n"
                                                   "kelvorpw-video: the conversion failed; " + dir +
                                                   "/cut\\.img was not created\n")))
        << r.err;
}

// Damage in the middle of a picture's data, in one codec and container after
// the other, and in the sound's: the run goes on, and the summary names the
// damaged pictures (or sound frames) and the time of the first. Each decoder
// says so in its own way (a flag on the picture, an error it logs, the TS
// demuxer's corrupt mark, Ogg's page checksum); the same files undamaged
// name none. (The HEVC, VP8 and VP9 decoders decode such damage without a
// word, on the ffmpeg command line too: there is nothing to count.)
TEST_F(VideoEndToEnd, DamageIsCountedForEveryCodec) {
    const struct {
        const char* name;
        std::vector<std::string> codecs;
        const char* stream;  // the damaged one: v or a
    } cases[] = {
        {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "v"},
        {"mpeg4.mkv", {"-c:v", "mpeg4", "-c:a", "aac"}, "v"},
        {"mpeg2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, "v"},
        {"mjpeg.avi", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}, "v"},
        {"theora.ogv", {"-c:v", "libtheora", "-c:a", "libvorbis"}, "v"},
        {"av1.mkv", {"-c:v", "libaom-av1", "-cpu-used", "8", "-c:a", "libopus"}, "v"},
        {"aac.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir + "/" + c.name;
        std::vector<std::string> make = {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-f", "lavfi", "-i",
                                         "sine=f=440:r=44100", "-t", "2", "-g", "25", "-threads", "1"};
        make.insert(make.end(), c.codecs.begin(), c.codecs.end());
        make.push_back(whole);
        ASSERT_EQ(ffmpeg(make).status, 0);
        // The key frame nearest the middle of the stream (a picture that the
        // ones after it are made from), where ffprobe finds it: every 40th
        // byte of its middle half flipped.
        const RunResult probe = runProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", c.stream,
                                                                "-show_entries", "packet=pos,size,flags", "-of",
                                                                "compact=p=0", whole});
        struct Packet {
            long pos, size;
            bool key;
        };
        std::vector<Packet> packets;
        std::smatch m;
        std::string rest = probe.out;
        while (std::regex_search(rest, m, std::regex("size=([0-9]+)\\|pos=([0-9]+)\\|flags=(.)"))) {
            packets.push_back({std::stol(m[2]), std::stol(m[1]), m[3] == "K"});
            rest = m.suffix();
        }
        ASSERT_GT(packets.size(), 10u) << probe.out;
        std::size_t key = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const auto off = [&](std::size_t k) { return std::labs(static_cast<long>(k) - static_cast<long>(packets.size() / 2)); };
            if (packets[i].key && off(i) < off(key)) key = i;
        }
        const long pos = packets[key].pos, size = packets[key].size;
        std::vector<std::uint8_t> bytes = readFile(whole);
        for (long k = size / 4; k < size * 3 / 4; k += std::max(1L, size / 40))
            bytes[static_cast<std::size_t>(pos + k)] ^= 0x5A;
        const std::string damaged = dir + "/damaged-" + c.name;
        writeFile(damaged, bytes);

        RunResult r = run({whole, "-o", dir + "/whole.img"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
        r = run({damaged, "-o", dir + "/damaged.img"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string what = std::string(c.stream) == "v" ? "pictures: [1-9][0-9]*, concealed"
                                                             : "sound: [1-9][0-9]* frames?, concealed or left out";
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\ndamaged " + what + " as the decoder gave them, the first at "
                                                        "00:00:0[0-2]\\.[0-9]{3} in the video\n")))
            << r.out;
    }
}

// --start seeks to the key frame before the start (a key frame every ten
// pictures here, and sound), in the MP4 file and its Matroska copy: the
// image stays the one of the same range read from the start, which is what a
// pipe gives (nothing seeks there).
TEST_F(VideoEndToEnd, StartSeeksAndGivesTheImageOfTheSameRange) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    const std::string mp4 = dir + "/keys.mp4";
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "5",
                      "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart", mp4})
                  .status,
              0);
    ASSERT_EQ(ffmpeg({"-i", mp4, "-c", "copy", dir + "/keys.mkv"}).status, 0);
    for (const char* name : {"keys.mp4", "keys.mkv"}) {
        for (const char* start : {"100p", "2.5", "00:04.333"}) {
            SCOPED_TRACE(std::string(name) + " --start " + start);
            const std::string input = dir + "/" + name;
            RunResult r = run({input, "--start", start, "-o", dir + "/seek.img"});
            ASSERT_EQ(r.status, 0) << r.err;
            r = runProgram("/bin/sh", {"-c", "cat '" + input + "' | '" + std::string(KELVORPW_VIDEO) +
                                                 "' /dev/stdin --start " + start + " -o '" + dir + "/pipe.img'"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readFile(dir + "/seek.img") == readFile(dir + "/pipe.img"));
        }
    }
}

TEST_F(VideoEndToEnd, StartWithoutAnIndexDecodesFromTheKeyFrameBeforeIt) {
    if (KELVORPW_SANITIZED) GTEST_SKIP() << "run in the builds without sanitizers";
    // MPEG-TS has no index of its key frames (one every 12 pictures, with
    // pictures that refer to later ones): the packets before the one before
    // the start are read but not decoded, from the file and from a pipe. A
    // step of the user's own (null changes nothing) has every picture
    // decoded: the images must be the same. Starts on a key frame, next to
    // one, between two, and in the first half second.
    const std::string ts = dir + "/keys.ts";
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "4",
                      "-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", ts})
                  .status,
              0);
    for (const char* start : {"2", "2.04s", "1960ms", "2.3s", "0.3s", "40p"}) {
        SCOPED_TRACE(start);
        const RunResult skipped = run({ts, "-o", dir + "/skipped.img", "--no-sync", "--start", start});
        ASSERT_EQ(skipped.status, 0) << skipped.err;
        const RunResult whole = run({ts, "-o", dir + "/whole.img", "--no-sync", "--start", start, "--filter", "null"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        const RunResult piped =
            runProgram("/bin/sh", {"-c", "cat '" + ts + "' | '" + std::string(KELVORPW_VIDEO) + "' /dev/stdin --no-sync --start " +
                                             start + " -o '" + dir + "/piped.img'"});
        ASSERT_EQ(piped.status, 0) << piped.err;
        const std::vector<std::uint8_t> image = readFile(dir + "/whole.img");
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(readFile(dir + "/skipped.img") == image) << "the images differ";
        EXPECT_TRUE(readFile(dir + "/piped.img") == image) << "the images differ";
        EXPECT_EQ(skipped.out.substr(skipped.out.find("playing time: ")),
                  whole.out.substr(whole.out.find("playing time: ")));
    }
    // --pictures too.
    RunResult r = run({ts, "--pictures", dir + "/pics", "--start", "2.3s", "--end", "100p"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({ts, "--pictures", dir + "/every", "--start", "2.3s", "--end", "100p", "--filter", "null"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pictureFiles(dir + "/pics"), 32);
    samePictures(dir + "/every", dir + "/pics");
}

TEST_F(VideoEndToEnd, RangeAndSummary) {
    // Pictures 6 to 29 of a 25-per-second video without sound: the summary
    // gives the range in the video, and --pictures writes exactly those.
    const RunResult r = run({video("silent.mp4"), "-o", dir + "/part.img", "--start", "0.2s", "--end", "30p"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(", 24 pictures (00:00:00.200 to 00:00:01.000 of the video), no sound\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dropped frames: "), std::string::npos);
    // The same range by its length, in ffmpeg's forms: the same image.
    const RunResult length = run({video("silent.mp4"), "-o", dir + "/length.img", "--start", "200ms", "-t", "00:00.8"});
    ASSERT_EQ(length.status, 0) << length.err;
    EXPECT_TRUE(readFile(dir + "/length.img") == readFile(dir + "/part.img"));
    const RunResult whole = run({video("silent.mp4"), "--pictures", dir + "/all"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const RunResult part = run({video("silent.mp4"), "--pictures", dir + "/part", "--start", "6p", "--end", "1s",
                                "--machine", "turbo-r"});
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(pictureFiles(dir + "/all"), 61);
    EXPECT_EQ(pictureFiles(dir + "/part"), 25);
    EXPECT_TRUE(readFile(dir + "/part/img_0000.png") == readFile(dir + "/all/img_0006.png"));
    EXPECT_TRUE(readFile(dir + "/part/img_0023.png") == readFile(dir + "/all/img_0029.png"));
    EXPECT_TRUE(readFile(dir + "/part/img_0024.png") == readFile(dir + "/all/img_0029.png"));  // the spare
    // No sound: for the PCM a wave file of no samples, which the converter
    // sends as silence.
    EXPECT_EQ(readFile(dir + "/part/img.wav").size(), 44u);
    // A shorter run into the same folder says what is left from the longer one.
    const RunResult again = run({video("silent.mp4"), "--pictures", dir + "/all", "--end", "10p"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "kelvorpw-video: note: " + dir + "/all/img_0011.png is left from before; remove it and the "
                         "pictures after it\n");
}

// An old command line whose numbers were pictures: read as seconds, as
// ffmpeg reads them, with a line in the summary that says so; a range or a
// preview past the end of the 2-second video gives its length and what
// converts, for the image, the picture files and the preview alike.
TEST_F(VideoEndToEnd, BareNumbersAreSecondsAndARangePastTheEndSaysTheLength) {
    const std::string input = video("silent.mp4");
    const RunResult r = run({input, "-o", dir + "/a.img", "--start", "1", "--end", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(", 30 pictures (00:00:01.000 to 00:00:02.000 of the video), no sound\n"
                         "times: --start 1, --end 30 read as seconds, as ffmpeg reads them; picture numbers are "
                         "--start 1p --end 30p\n"),
              std::string::npos)
        << r.out;
    const std::string length = " is past the end of the video (00:00:02.000 long, 0p to 59p); ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", dir + "/b.img", "--start", "90", "--end", "120"},
         "the range from --start 90 (00:01:30.000)" + length +
             "--start 00:00:01.966 converts its last picture, --start 90p from picture 90"},
        {{"--pictures", dir + "/pics", "--start", "00:00:02.5"},
         "the range from --start 00:00:02.5 (00:00:02.500)" + length + "--start 00:00:01.966 converts its last picture"},
        {{"--preview", "60p", "-o", dir + "/p.png"}, "--preview 60p" + length + "--preview 00:00:01.966 shows its last picture"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult past = run(args);
        EXPECT_EQ(past.status, 1);
        EXPECT_EQ(past.err, "kelvorpw-video: " + input + ": " + c.err + "\n");
    }
    EXPECT_EQ(names(dir), (std::vector<std::string>{"a.img", "pics"}));  // --pictures makes its folder first
    // The time the message gives converts.
    const RunResult last = run({input, "-o", dir + "/last.img", "--start", "00:00:01.966"});
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_NE(last.out.find(", 1 picture (00:00:01.966 to 00:00:02.000 of the video)"), std::string::npos) << last.out;
}

// The totals of the progress lines "N/T pictures, ..." written when the output is no terminal.
std::vector<long> progressTotals(const std::string& out) {
    std::vector<long> totals;
    const std::regex line("[0-9]+/([0-9]+) pictures?, [^\n]* dropped\n");
    for (auto m = std::sregex_iterator(out.begin(), out.end(), line); m != std::sregex_iterator(); ++m)
        totals.push_back(std::stol((*m)[1]));
    return totals;
}

TEST_F(VideoEndToEnd, ProgressTotalAndOnePicture) {
    // The sound runs 0.2 s past the last picture: the total is counted from
    // the pictures' own times (in Matroska, the track's end tag), not the
    // file's length, and never changes.
    // 1.92 s: 57.6 pictures at 30 a second. In Matroska the pictures start
    // 0.046 s after the sound (the H.264 encoder's delay), so the first one
    // is held for one more picture from the file's start.
    const struct {
        const char* name;
        long pictures;
        const char* end;
    } cases[] = {{"longsound.mp4", 58, "00:00:01.933"}, {"longsound.mkv", 59, "00:00:01.966"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run({video(c.name), "-o", dir + "/long.img"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<long> totals = progressTotals(r.out);
        ASSERT_EQ(totals.size(), 10u) << r.out;  // a line at every tenth, and the last
        for (long t : totals) EXPECT_EQ(t, c.pictures) << r.out;
        EXPECT_NE(r.out.find(", " + std::to_string(c.pictures) + " pictures (00:00:00.000 to " + c.end + " of the video)\n"),
                  std::string::npos)
            << r.out;
    }
    // One picture is one.
    const RunResult one = run({video("silent.mp4"), "-o", dir + "/one.img", "--end", "1p"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("1/1 picture, "), std::string::npos) << one.out;
    EXPECT_NE(one.out.find(", 1 picture (00:00:00.000 to 00:00:00.033 of the video), no sound\n"), std::string::npos) << one.out;
    const RunResult files = run({video("silent.mp4"), "--pictures", dir + "/one", "--end", "1p"});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_NE(files.out.find("(1 picture and a spare)"), std::string::npos) << files.out;
}

TEST_F(VideoEndToEnd, ProgressFitsTheTerminal) {
    // On a terminal of 50 columns, and of a width it does not give (0), as
    // script(1) runs it: every update of the line stays one column short.
    const std::string input = video("silent.mp4");
    for (int columns : {50, 0}) {
        SCOPED_TRACE(columns);
        const std::string command = "stty cols " + std::to_string(columns) + "; exec '" + std::string(KELVORPW_VIDEO) +
                                    "' '" + input + "' -o '" + dir + "/t.img'";
        const RunResult r = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::size_t summary = r.out.find("for: ");
        ASSERT_NE(summary, std::string::npos) << r.out;
        int updates = 0;
        std::size_t start = 0;
        while (start < summary) {
            std::size_t end = r.out.find_first_of("\r\n", start);
            if (end == std::string::npos || end > summary) end = summary;
            std::string update = r.out.substr(start, end - start);
            if (update.size() >= 3 && update.compare(update.size() - 3, 3, "\033[K") == 0) update.resize(update.size() - 3);
            if (!update.empty()) {
                ++updates;
                EXPECT_LE(update.size(), columns > 0 ? 49u : 79u) << update;
                EXPECT_NE(update.find("/60"), std::string::npos) << update;
            }
            start = end + 1;
        }
        EXPECT_GE(updates, 2);
    }
}

TEST_F(VideoEndToEnd, ClosedStandardOutputFailsTheRun) {
    // Standard output is a pipe whose reader has gone (as with "| head"
    // after head has ended): the first progress line fails, the run ends
    // with a message and the existing image, and no temporary file, stays.
    const std::string input = video("silent.mp4");
    const std::string out = dir + "/out.img";
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    writeFile(out, old);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const std::string errPath = dir + "/err.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || ::dup2(pipeEnds[1], 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
        ::execl(KELVORPW_VIDEO, KELVORPW_VIDEO, input.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::uint8_t> err = readFile(errPath);
    EXPECT_EQ(std::string(err.begin(), err.end()), "kelvorpw-video: cannot write to the standard output (Broken pipe)\n"
                                                   "kelvorpw-video: the conversion failed; " + out + " is unchanged\n");
    EXPECT_EQ(readFile(out), old);
    fs::remove(errPath);
    EXPECT_EQ(names(dir), std::vector<std::string>{"out.img"});
}

}  // namespace
}  // namespace kelvorpw::test
