// The project's configuration without some of the FFmpeg libraries: a status
// line names the missing ones and the packages that bring them, kelvorpw-video
// is left out, and kelvorpw-play keeps its H.264/AAC output exactly where its
// own four libraries are there. Each case configures a fresh build folder of
// the source tree (programs only) with pkg-config pointed at a folder that
// holds the system's .pc files less the missing ones.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

const std::string kVideoLine =
    "-- kelvorpw-video is not built, and its tests are left out: the FFmpeg libraries ";
const std::string kMovieLine =
    "-- kelvorpw-play is built without H.264/AAC videos (--video OUT.mp4 or OUT.mkv): it writes YUV4MPEG2 "
    "(.y4m) only\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConfigureTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = freshDir("build", testName()); }
    void TearDown() override { fs::remove_all(dir); }

    // pkg-config's search path: a folder with links to the .pc files of
    // FFmpeg's folder (where it is installed) less `missing`, then the
    // system's other folders.
    std::string searchPathWithout(const std::vector<std::string>& missing) {
        const std::string pc = dir + "/pkgconfig";
        fs::create_directories(pc);
        std::string path = pc;
        if (!std::string(KELVORPW_FFMPEG_PC_DIR).empty()) {
            for (const fs::directory_entry& e : fs::directory_iterator(KELVORPW_FFMPEG_PC_DIR)) {
                const std::string name = e.path().filename().string();
                bool left = false;
                for (const std::string& m : missing) left = left || name == m + ".pc";
                if (!left) fs::create_symlink(e.path(), pc + "/" + name);
            }
        }
        const std::string all = KELVORPW_PC_PATH;
        for (std::size_t at = 0; at <= all.size();) {
            std::size_t end = all.find(':', at);
            if (end == std::string::npos) end = all.size();
            const std::string part = all.substr(at, end - at);
            if (!part.empty() && part != KELVORPW_FFMPEG_PC_DIR) path += ":" + part;
            at = end + 1;
        }
        return path;
    }

    // Configures the programs in `build` with pkg-config's `searchPath`.
    RunResult configure(const std::string& build, const std::string& searchPath) {
        return runProgram("/usr/bin/env", {"PKG_CONFIG_LIBDIR=" + searchPath, "PKG_CONFIG_PATH=", CMAKE_COMMAND, "-S",
                                           KELVORPW_SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                           "-DKELVORPW_TESTS=OFF", "-DKELVORPW_PLAYER=OFF", "-DKELVORPW_BENCH=OFF"});
    }
};

TEST_F(ConfigureTest, MissingFfmpegLibrariesAreNamedAndLeftOut) {
    struct Case {
        std::vector<std::string> missing;
        std::string videoLine;  // after kVideoLine
        bool movie;             // kelvorpw-play's H.264/AAC output kept
    };
    const Case cases[] = {
        {{"libavformat", "libavcodec", "libavfilter", "libswresample", "libswscale", "libavutil"},
         "libavformat, libavcodec, libavfilter, libswresample, libswscale, libavutil are missing (Debian: apt-get "
         "install libavformat-dev libavcodec-dev libavfilter-dev libswresample-dev libswscale-dev libavutil-dev, or "
         "bash scripts/deps.sh as root)\n",
         false},
        {{"libavfilter", "libswscale"},
         "libavfilter, libswscale are missing (Debian: apt-get install libavfilter-dev libswscale-dev, or bash "
         "scripts/deps.sh as root)\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videoLine);
        if (c.movie && std::string(KELVORPW_FFMPEG_PC_DIR).empty()) {
            std::printf("skipped: the FFmpeg libraries are not installed here\n");
            continue;
        }
        const std::string build = dir + "/build" + std::to_string(c.missing.size());
        const RunResult r = configure(build, searchPathWithout(c.missing));
        fs::remove_all(dir + "/pkgconfig");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, kVideoLine + c.videoLine)) << r.out;
        EXPECT_EQ(contains(r.out, kMovieLine), !c.movie) << r.out;
        EXPECT_FALSE(fs::exists(build + "/src/video"));
        const std::string playback = readText(build + "/src/playback/CMakeFiles/kelvorpw_playback.dir/build.make");
        EXPECT_EQ(contains(playback, "movie_output.cpp"), c.movie);
        EXPECT_EQ(contains(playback, "movie_output_none.cpp"), !c.movie);
    }
}

}  // namespace
}  // namespace kelvorpw::test
