// Several videos in one run: `kelvorpw-video a.mp4 b.mkv clips/ -o out/`
// converts each (a folder's video files by name, in order) to an image of its
// own in the output folder, named for a FAT card and the player's menu, with
// one progress line each and a table at the end. A failed video does not stop
// the others; the exit status says whether any failed.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "video/batch_run.h"
#include "video/failure_messages.h"
#include "video/machine_presets.h"
#include "video/sound_device.h"
#include "video/video_options.h"
#include "video/video_run.h"
#include "video/video_failure.h"
#include "video/video_times.h"

namespace kelvorpw {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
// The player's menu shows the first 29 characters of a name: the stem and ".img".
constexpr std::size_t kLongestStem = 25;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cut to `n` bytes, not inside a UTF-8 sequence (the stems are ASCII by then).
std::string cut(const std::string& s, std::size_t n) { return s.size() <= n ? s : s.substr(0, n); }

// Columns of the table, each as wide as its longest entry.
struct Row {
    std::string cells[7];
};

// The columns a name takes on a terminal: one for each character (UTF-8
// continuation bytes take none).
std::size_t columns(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void printTable(std::FILE* out, const std::vector<Row>& rows) {
    // A failed video's words run on from the fourth column.
    auto failedRow = [](const Row& r) { return r.cells[3].rfind("failed", 0) == 0; };
    std::size_t width[7] = {};
    for (const Row& r : rows)
        for (int c = 0; c < 7; ++c)
            if (c < 3 || !failedRow(r)) width[c] = std::max(width[c], columns(r.cells[c]));
    for (const Row& r : rows) {
        std::string line;
        for (int c = 0; c < 3; ++c) line += r.cells[c] + std::string(width[c] - columns(r.cells[c]) + 2, ' ');
        if (failedRow(r)) {
            line += r.cells[3];
        } else {
            // Figures to the right.
            for (int c = 3; c < 6; ++c) line += std::string(width[c] - r.cells[c].size(), ' ') + r.cells[c] + "  ";
            line += r.cells[6];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace

bool runsAsBatch(const VideoOptions& o) {
    return o.inputs.size() > 1 || (o.inputs.size() == 1 && o.input != "-" && pathKind(o.input) == PathKind::folder);
}

std::string safeImageStem(const std::string& input) {
    std::string name = input;
    while (name.size() > 1 && isPathSeparator(name.back())) name.pop_back();
    name = name.substr(lastNameStart(name));
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    // FAT's long names take neither control characters nor "*/:<>?\|; the
    // menu shows a character beyond ASCII as "?": each such one (a whole
    // UTF-8 sequence) becomes "_".
    std::string safe;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
            safe += '_';
        } else if (c < 0x20 || c == 0x7F || std::string("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string::npos) {
            safe += '_';
        } else {
            safe += static_cast<char>(c);
        }
    }
    // A leading dot hides the file from the menu; FAT drops trailing dots and spaces.
    safe.erase(0, std::min(safe.find_first_not_of(". "), safe.size()));
    safe = cut(safe, kLongestStem);
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
    return safe.empty() ? "video" : safe;
}

std::vector<std::string> imageNamesFor(const std::vector<std::string>& inputs) {
    // FAT compares names without case: two inputs never get one image.
    std::vector<std::string> names;
    std::vector<std::string> taken;
    for (const std::string& input : inputs) {
        const std::string stem = safeImageStem(input);
        std::string name = stem + ".img";
        for (int n = 2; std::find(taken.begin(), taken.end(), lower(name)) != taken.end(); ++n) {
            const std::string suffix = "~" + std::to_string(n);
            std::string shorter = cut(stem, kLongestStem - suffix.size());
            while (shorter.size() > 1 && (shorter.back() == ' ' || shorter.back() == '.')) shorter.pop_back();
            name = shorter + suffix + ".img";
        }
        taken.push_back(lower(name));
        names.push_back(name);
    }
    return names;
}

int runVideoBatch(const VideoOptions& options, std::FILE* results) {
    // The videos: each input given, a folder's video files by name (not its
    // hidden ones, nor its folders).
    // The images' folder: -o, made when it is not there yet; else the current folder.
    std::string folder = options.outputGiven ? options.output : ".";
    while (folder.size() > 1 && isPathSeparator(folder.back())) folder.pop_back();
    const PathKind kind = pathKind(folder);
    if (kind != PathKind::folder) {
        if (kind != PathKind::missing || !createFolder(folder)) {
            VideoFailure f;
            f.fault = kind != PathKind::missing ? VideoFault::imagesFolderIsFile : VideoFault::cannotMakeImagesFolder;
            f.error = errno;
            f.path = folder;
            f.pictures = options.inputs.size() > 1;
            std::fputs(videoFailureText(f, options).c_str(), stderr);
            return kExitFailed;
        }
    }

    std::vector<std::string> videos;
    bool failed = false;
    for (const std::string& input : options.inputs) {
        if (pathKind(input) != PathKind::folder) {
            videos.push_back(input);
            continue;
        }
        std::vector<std::string> names;
        VideoFailure f;
        f.path = input;
        if (!folderNames(input, names)) {
            f.fault = VideoFault::cannotReadFolder;
            std::fputs(videoFailureText(f, options).c_str(), stderr);
            failed = true;
            continue;
        }
        std::sort(names.begin(), names.end());
        std::size_t found = 0;
        std::string dir = input;
        while (dir.size() > 1 && isPathSeparator(dir.back())) dir.pop_back();
        for (const std::string& name : names) {
            const std::string path = joinPath(dir, name);
            if (name[0] == '.' || !hasVideoExtension(name) || pathKind(path) != PathKind::regular) continue;
            videos.push_back(path);
            ++found;
        }
        if (found == 0) {
            f.fault = VideoFault::noVideosInFolder;
            std::fputs(videoFailureText(f, options).c_str(), stderr);
            failed = true;
        }
    }
    const std::vector<std::string> images = imageNamesFor(videos);
    std::vector<Row> rows;
    rows.push_back(Row{{"video", "image", "playing time", "pictures", "dropped", "size", "tracks"}});
    std::string notes;
    int converted = 0;
    for (std::size_t i = 0; i < videos.size(); ++i) {
        VideoOptions one = options;
        one.input = videos[i];
        one.inputs = {videos[i]};
        one.output = folder == "." ? images[i] : joinPath(folder, images[i]);
        const std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(videos.size()) + "] " + videos[i];
        VideoOutcome got;
        const int status = runVideoOfSeveral(one, results, label, got);
        std::fflush(stderr);
        if (status == kExitSuccess && got.converted) {
            ++converted;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%s", timeText(std::round(got.seconds * 1000) / 1000).c_str());
            rows.push_back(Row{{videos[i], got.image.empty() ? one.output : got.image, seconds, std::to_string(got.pictures),
                                std::to_string(got.dropped), megabytesText(got.bytes), got.tracks}});
            std::size_t at = 0;
            for (std::size_t end; (end = got.notes.find('\n', at)) != std::string::npos; at = end + 1)
                notes += videos[i] + ": " + got.notes.substr(at, end + 1 - at);
        } else {
            failed = true;
            rows.push_back(Row{{videos[i], "-", "-", "failed (exit status " + std::to_string(status) + "; the message above)"}});
        }
    }
    // The summary's first line names the machine the images are for.
    std::fprintf(results, "\n%s", machineLine(options).c_str());
    printTable(results, rows);
    const std::size_t total = videos.size();
    std::fprintf(results, "%d of %zu %s converted%s\n", converted, total, total == 1 ? "video" : "videos",
                 failed ? "; the exit status is 1" : "");
    std::fputs(notes.c_str(), results);
    // What holds for every image, once.
    std::fputs(rangeReadingNote(options).c_str(), results);
    std::fputs(soundDeviceLine(options).c_str(), results);
    std::fputs(soundDeviceWarning(options).c_str(), stderr);
    std::fflush(results);
    return failed ? kExitFailed : kExitSuccess;
}

}  // namespace kelvorpw
