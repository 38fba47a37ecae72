// What the screen shows: a grey PNG for every picture after a page flip or a
// completed palette rewrite (with an index of their times), and a YUV4MPEG2
// video that samples the screen 30 times per second of playback time.
#include <png.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "playback/display_output.h"
#include "playback/movie_output.h"
#include "playback/player_state.h"
#include "playback/vdp_model.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// Frames per second; the F30:1 in displayOpen's video header must say the same.
constexpr std::int64_t kVideoRate = 30;

// The y4m video's bytes; the first failure is told once and ends the video.
bool writeVideoBytes(PlayerState& s, const void* bytes, std::size_t n) {
    PlayOutput& v = s.display.video;
    std::size_t written = 0;
    if (v.failed) return false;
    if (fileWrite(v.file, bytes, n, written)) return true;
    playOutputFailed(v, s.options.failures);
    s.display.outputFailed = true;
    return false;
}

void failed(const PlayerState& s, PlayFault fault, const std::string& path, const std::string& reason = "") {
    PlayFailure f;
    f.fault = fault;
    f.path = path;
    f.reason = reason;
    s.options.failures(f);
}

const char* eventName(PlayEventKind kind) {
    switch (kind) {
    case PlayEventKind::Start: return "start";
    case PlayEventKind::Flip: return "flip";
    case PlayEventKind::Palette: return "palette";
    }
    return "?";
}

void writeVideoFrame(PlayerState& s) {
    PlayDisplay& d = s.display;
    static const char frameHeader[] = "FRAME\n";
    renderDisplay(s.vdp, d.picture);
    if (d.movie != nullptr) {
        if (movieFrame(s, d.picture)) ++d.videoFrames;
        return;
    }
    // Studio range, as players take YUV4MPEG2 to be: grey 0..255 becomes Y 16..235.
    std::uint8_t luma[kPlayPictureBytes];
    for (int i = 0; i < kPlayPictureBytes; ++i) luma[i] = static_cast<std::uint8_t>(16 + (d.picture[i] * 219 + 127) / 255);
    std::uint8_t neutral[2 * (kPlayWidth / 2) * (kPlayHeight / 2)];  // U and V planes, no colour
    std::memset(neutral, 128, sizeof neutral);
    if (!writeVideoBytes(s, frameHeader, sizeof frameHeader - 1)) return;
    if (!writeVideoBytes(s, luma, kPlayPictureBytes)) return;
    if (!writeVideoBytes(s, neutral, sizeof neutral)) return;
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

bool writeGreyPng(const std::string& path, const std::uint8_t* grey) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kPlayWidth;
    image.height = kPlayHeight;
    image.format = PNG_FORMAT_GRAY;
    errno = 0;
    if (!png_image_write_to_file(&image, path.c_str(), 0, grey, kPlayWidth, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

namespace {

// The first picture or index line that cannot be written ends the pictures,
// with one failure.
void picturesFail(PlayerState& s, const std::string& name) {
    PlayDisplay& d = s.display;
    if (d.picturesFailed) return;
    failed(s, PlayFault::pictureCannotWrite, joinPath(s.options.picturesDir, name), errno != 0 ? systemErrorText() : "");
    d.picturesFailed = true;
    d.outputFailed = true;
}

}  // namespace

bool displayOpen(PlayerState& s) {
    PlayDisplay& d = s.display;
    if (!s.options.picturesDir.empty()) {
        // A folder that names nothing yet is made in its parent, whose own
        // missing folders are made first.
        const std::string& dir = s.options.picturesDir;
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
        if (!parent.empty() && !std::filesystem::exists(dir, ec)) std::filesystem::create_directories(parent, ec);
        if (!folderCreateBeside(dir, d.pictures)) {
            failed(s, PlayFault::picturesCannotCreate, dir, systemErrorText());
            return false;
        }
        const std::string path = joinPath(d.pictures.path, "index.txt");
        if (!fileCreate(path, d.index)) {
            failed(s, PlayFault::outputCannotCreate, joinPath(dir, "index.txt"), systemErrorText());
            return false;
        }
    }
    if (!s.options.videoPath.empty()) {
        if (!playOutputCreate(d.video, s.options.videoPath, s.options.failures)) return false;
        if (movieWanted(s.options.videoPath)) {
            // The muxer writes the file by its name.
            fileClose(d.video.file);
            if (!movieOpen(s, d.video.writePath)) {
                d.video.failed = true;
                return false;
            }
        } else {
            static const char header[] = "YUV4MPEG2 W256 H192 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
            if (!writeVideoBytes(s, header, sizeof header - 1)) return false;
        }
    }
    displayEvent(s, PlayEventKind::Start, 0);
    return true;
}

void displayEvent(PlayerState& s, PlayEventKind kind, std::int64_t time) {
    PlayDisplay& d = s.display;
    d.events.push_back({time, kind, s.vdp.reg[2]});
    if (d.index.fd < 0 || d.picturesFailed) return;
    char name[32];
    std::snprintf(name, sizeof name, "pic_%05d.png", d.picturesWritten);
    renderDisplay(s.vdp, d.picture);
    if (!writeGreyPng(joinPath(d.pictures.path, name), d.picture)) {
        picturesFail(s, name);
        return;
    }
    char line[128];
    int n = std::snprintf(line, sizeof line, "%s %" PRId64 " %.6f %s\n", name, time,
                          static_cast<double>(time) / target::kCpuHz, eventName(kind));
    std::size_t written = 0;
    errno = 0;
    if (!fileWrite(d.index, line, static_cast<std::size_t>(n), written)) {
        picturesFail(s, "index.txt");
        return;
    }
    ++d.picturesWritten;
}

void videoCatchUp(PlayerState& s, std::int64_t time) {
    PlayDisplay& d = s.display;
    if (d.video.file.fd < 0 && d.movie == nullptr) return;
    // Video frame n shows the screen at n / 30 s, after every change made up to
    // then.
    const auto cpuHz = static_cast<std::int64_t>(target::kCpuHz);
    while (d.videoFrames * cpuHz < time * kVideoRate && !d.video.failed) writeVideoFrame(s);
}

bool displayClose(PlayerState& s, std::int64_t endTime) {
    PlayDisplay& d = s.display;
    videoCatchUp(s, endTime);
    if (!movieClose(s)) {
        d.outputFailed = true;
        d.video.failed = true;
    }
    return !d.outputFailed;
}

bool displayEnd(PlayerState& s, bool keep) {
    PlayDisplay& d = s.display;
    movieFree(s);
    bool result = playOutputEnd(d.video, keep, s.options.failures);
    if (d.index.fd >= 0) fileClose(d.index);
    if (d.pictures.parent >= 0) {
        const std::string& dir = s.options.picturesDir;
        const bool existed = d.pictures.targetExists;
        if (keep && !d.picturesFailed && !besideFolderCommit(d.pictures, isOwnPicturesFile)) {
            failed(s, PlayFault::picturesCannotPlace, dir, systemErrorText());
            d.picturesFailed = true;
        }
        if (d.pictures.parent >= 0) {
            besideFolderDiscard(d.pictures);
            if (keep) failed(s, existed ? PlayFault::picturesUnchanged : PlayFault::picturesNotCreated, dir);
            result = false;
        }
    }
    return result;
}

}  // namespace kelvorpw
