// What the screen shows: a grey PNG for every picture after a page flip or a
// completed palette rewrite (with an index of their times), and a YUV4MPEG2
// video that samples the screen 30 times per second of playback time.
#include <png.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "playback/playback.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// Frames per second; the F30:1 in displayOpen's video header must say the same.
constexpr std::int64_t kVideoRate = 30;

// Only the first failure is reported. outputFailed then stays set, which stops the loop in
// videoCatchUp and makes displayClose return -1.
int writeText(PlayerState& s, File& f, const char* text, std::size_t n) {
    std::size_t written = 0;
    if (fileWrite(f, text, n, written)) return 0;
    PlayDisplay& d = s.display;
    if (!d.outputFailed) consoleError("kelvorpw-play: write failed (%s)\n", systemErrorText().c_str());
    d.outputFailed = true;
    return -1;
}

const char* eventName(PlayEventKind kind) {
    switch (kind) {
    case PlayEventKind::Start: return "start";
    case PlayEventKind::Flip: return "flip";
    case PlayEventKind::Palette: return "palette";
    }
    return "?";
}

// Renders the screen as it is now, so the caller must bring the video up to date before it changes
// the display. A movie takes the grey picture as it is; the plain video gets a frame line, then
// the Y, U and V planes in that order.
void writeVideoFrame(PlayerState& s) {
    PlayDisplay& d = s.display;
    static const char frameHeader[] = "FRAME\n";
    renderDisplay(s, d.picture);
    if (d.movie != nullptr) {
        if (movieFrame(s, d.picture) == 0) ++d.videoFrames;
        return;
    }
    // Studio range, as players take YUV4MPEG2 to be: grey 0..255 becomes Y 16..235.
    std::uint8_t luma[kPlayPictureBytes];
    // Adding 127 rounds to the nearest step instead of down: grey 128 gives (28032 + 127) / 255 =
    // 110, so Y is 126; 255 gives 219, so Y is 235.
    for (int i = 0; i < kPlayPictureBytes; ++i) luma[i] = static_cast<std::uint8_t>(16 + (d.picture[i] * 219 + 127) / 255);
    // 4:2:0 halves the colour planes both ways: for a 256 x 192 picture each has 128 x 96 = 12288
    // bytes. The value 128 means no colour.
    std::uint8_t neutral[2 * (kPlayWidth / 2) * (kPlayHeight / 2)];  // U and V planes, no colour
    std::memset(neutral, 128, sizeof neutral);
    if (writeText(s, d.video, frameHeader, sizeof frameHeader - 1) != 0) return;
    if (writeText(s, d.video, reinterpret_cast<const char*>(luma), kPlayPictureBytes) != 0) return;
    writeText(s, d.video, reinterpret_cast<const char*>(neutral), sizeof neutral);
    ++d.videoFrames;
}

// The names this program writes into a --frames folder: index.txt and
// pic_ followed by at least five digits and .png.
bool isOwnPicturesFile(const std::string& name) {
    if (name == "index.txt") return true;
    // The 8 is "pic_" plus ".png": pic_00012.png has 13 characters, so 5 digits. Short names count
    // as 0 digits and are refused before the compare that subtracts 4 from the size. Longer
    // numbers must pass too, since %05d sets only a minimum width.
    const std::size_t digits = name.size() >= 8 ? name.size() - 8 : 0;
    if (digits < 5 || name.compare(0, 4, "pic_") != 0 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
    for (std::size_t i = 4; i < 4 + digits; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Removes the pictures and the index of an earlier run from the folder, so
// that it holds only what index.txt lists; nothing else in it is touched.
int clearPicturesDir(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error on opening or advancing sets ec and ends the loop, so the test after it tells an
    // unreadable folder from one read to its end.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isOwnPicturesFile(name)) continue;
        std::error_code typeError;
        // symlink_status does not follow links, so a link with a picture's name is removed itself,
        // even if it points to a folder. A real folder of that name is left alone.
        if (it->symlink_status(typeError).type() == fs::file_type::directory) continue;
        std::error_code removeError;
        if (!fs::remove(it->path(), removeError) || removeError) {
            consoleError("kelvorpw-play: cannot remove %s\n", it->path().string().c_str());
            return -1;
        }
    }
    if (ec) {
        consoleError("kelvorpw-play: cannot read the folder %s\n", dir.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

bool movieWanted(const std::string& path) {
    const auto endsWith = [&path](const char* tail) {
        const std::size_t n = std::strlen(tail);
        if (path.size() < n) return false;
        // Only the path's characters are lowered, so the tails must be given in lower case;
        // clip.MP4 then matches .mp4.
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != tail[i]) return false;
        return true;
    };
    return endsWith(".mp4") || endsWith(".mkv");
}

int writeGreyPng(const std::string& path, const std::uint8_t* grey) {
    // libpng wants the structure zeroed before the version is set. The row stride passed below is
    // kPlayWidth because a grey pixel takes one byte.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kPlayWidth;
    image.height = kPlayHeight;
    image.format = PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&image, path.c_str(), 0, grey, kPlayWidth, nullptr)) {
        consoleError("kelvorpw-play: cannot write %s (%s)\n", path.c_str(), systemErrorText().c_str());
        png_image_free(&image);
        return -1;
    }
    return 0;
}

int displayOpen(PlayerState& s) {
    PlayDisplay& d = s.display;
    if (!s.options.picturesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(s.options.picturesDir, ec);
        // The error of create_directories is not examined: if there is no folder, clearing is
        // skipped and creating index.txt fails with the message. Clearing must come before that
        // creation, because it removes any index.txt it finds.
        if (std::filesystem::is_directory(s.options.picturesDir, ec) && clearPicturesDir(s.options.picturesDir) != 0)
            return -1;
        std::string path = joinPath(s.options.picturesDir, "index.txt");
        if (!fileCreate(path, d.index)) {
            consoleError("kelvorpw-play: cannot create %s (%s)\n", path.c_str(), systemErrorText().c_str());
            return -1;
        }
    }
    if (!s.options.videoPath.empty() && movieWanted(s.options.videoPath)) {
        if (movieOpen(s) != 0) return -1;
    } else if (!s.options.videoPath.empty()) {
        if (!fileCreate(s.options.videoPath, d.video)) {
            consoleError("kelvorpw-play: cannot create %s (%s)\n", s.options.videoPath.c_str(), systemErrorText().c_str());
            return -1;
        }
        // Width, height and rate are fixed text here and must agree with kPlayWidth, kPlayHeight
        // and kVideoRate, or a player would split the frames wrongly.
        static const char header[] = "YUV4MPEG2 W256 H192 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
        if (writeText(s, d.video, header, sizeof header - 1) != 0) return -1;
    }
    // Comes after the index is opened, so that the opening screen becomes picture 0, at time 0.
    displayEvent(s, PlayEventKind::Start, 0);
    return 0;
}

void displayEvent(PlayerState& s, PlayEventKind kind, std::int64_t time) {
    PlayDisplay& d = s.display;
    // Events are recorded even when no picture folder was asked for; only the PNG and its index
    // line depend on the open index.
    d.events.push_back({time, kind, s.vdp.reg[2]});
    if (d.index.fd < 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "pic_%05d.png", d.picturesWritten);
    renderDisplay(s, d.picture);
    if (writeGreyPng(joinPath(s.options.picturesDir, name), d.picture) != 0) d.outputFailed = true;
    char line[128];
    // The time is given twice, in T-states and in seconds; the name matches the PNG just written.
    int n = std::snprintf(line, sizeof line, "%s %" PRId64 " %.6f %s\n", name, time,
                          static_cast<double>(time) / target::kCpuHz, eventName(kind));
    writeText(s, d.index, line, static_cast<std::size_t>(n));
    ++d.picturesWritten;
}

void videoCatchUp(PlayerState& s, std::int64_t time) {
    PlayDisplay& d = s.display;
    if (d.video.fd < 0 && d.movie == nullptr) return;
    // Video frame n shows the screen at n / 30 s, after every change made up to
    // then.
    const auto cpuHz = static_cast<std::int64_t>(target::kCpuHz);
    while (d.videoFrames * cpuHz < time * kVideoRate && !d.outputFailed) writeVideoFrame(s);
}

int displayClose(PlayerState& s, std::int64_t endTime) {
    PlayDisplay& d = s.display;
    // The last screen has to fill the video up to the end before the files close. One second of
    // playback gives frames 0 to 29.
    videoCatchUp(s, endTime);
    if (d.index.fd >= 0) fileClose(d.index);
    if (d.video.fd >= 0) fileClose(d.video);
    if (movieClose(s) != 0) d.outputFailed = true;
    return d.outputFailed ? -1 : 0;
}

}  // namespace kelvorpw
