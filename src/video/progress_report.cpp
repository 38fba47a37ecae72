// Progress of a conversion: on a terminal one line updated in place with a
// bar, pictures done of the total, elapsed time, time left and drops so far;
// otherwise a plain line at every tenth of the way. Also the account of the
// drops for the end summary.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "stream/stream.h"
#include "video/media_input.h"
#include "video/picture_store.h"
#include "video/progress.h"
#include "video/video_options.h"
#include "video/video_rates.h"
#include "video/video_state.h"

namespace kelvorpw {

namespace {

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string clockText(double seconds) {
    if (seconds < 0) seconds = 0;
    auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

// The pictures of the range, exact once the end of the video has been seen.
std::int64_t totalPictures(VideoState& v, bool& exact) {
    PictureStore& st = v.store;
    std::lock_guard<std::mutex> lock(st.mutex);
    exact = st.ended && st.produced > 0;
    if (exact) return st.produced;
    exact = v.progress.estimateExact;
    std::int64_t estimate = v.progress.estimatedPictures;
    return estimate > st.produced ? estimate : st.produced;
}

// The terminal's width in columns, 0 when it is not known.
int terminalWidth(VideoState& v) {
    return terminalColumns(v.results);
}

// A failed write to the standard output (a closed pipe, a full disk) ends
// the run: noted here, acted on by the caller of progressOutputFailed(v).
void noteOutput(VideoState& v, int printed) {
    VideoProgress& p = v.progress;
    if ((printed < 0 || std::fflush(v.results) != 0 || std::ferror(v.results)) && p.outputError == 0)
        p.outputError = errno != 0 ? errno : EIO;
}

void show(VideoState& v, std::int64_t done, std::int64_t total, bool exact, std::int32_t dropped, bool final) {
    VideoProgress& p = v.progress;
    if (total < 1) total = 1;
    if (done > total) done = total;
    const double elapsed = nowSeconds() - p.startSeconds;
    const double left = done > 0 ? elapsed * static_cast<double>(total - done) / static_cast<double>(done) : -1.0;
    errno = 0;
    // In a run of several videos each has one line, after its label.
    const std::string label = v.progressLabel.empty() ? std::string() : v.progressLabel + "  ";
    if (p.terminal) {
        // \033[K clears what a longer line before left behind.
        const int width = terminalWidth(v);
        const int room = std::max(20, (width > 0 ? width : 80) - static_cast<int>(label.size()));
        const std::string line = label + progressLine(done, total, exact, elapsed, left, dropped, room);
        noteOutput(v, std::fprintf(v.results, "\r%s\033[K%s", line.c_str(), final ? "\n" : ""));
    } else if (!v.batch || final) {
        noteOutput(v, std::fprintf(v.results, "%s%lld/%s%lld %s, %s elapsed, %s left, %d dropped\n", label.c_str(),
                                   static_cast<long long>(done),
                               exact ? "" : "~", static_cast<long long>(total), total == 1 ? "picture" : "pictures",
                               clockText(elapsed).c_str(), left >= 0 ? clockText(left).c_str() : "-:--", dropped));
    }
}

}  // namespace

std::string progressLine(std::int64_t done, std::int64_t total, bool exact, double elapsed, double left,
                         std::int32_t dropped, int width) {
    // One column short of the width, so that the line never reaches the
    // last column, where a terminal may wrap it.
    const std::size_t room = static_cast<std::size_t>(width > 1 ? width - 1 : 79);
    const std::string count = std::to_string(done) + "/" + (exact ? "" : "~") + std::to_string(total);
    const std::string leftText = left >= 0 ? clockText(left) : "-:--";
    const std::string drops = std::to_string(dropped) + " dropped";
    // From the whole line down to the count alone; the first that fits.
    const std::string forms[] = {
        count + (total == 1 ? " picture  " : " pictures  ") + clockText(elapsed) + " elapsed  " + leftText + " left  " + drops,
        count + "  " + clockText(elapsed) + " elapsed  " + leftText + " left  " + drops,
        count + "  " + leftText + " left  " + drops,
        count + "  " + leftText + " left",
        count,
    };
    std::string text = forms[4].substr(0, room);
    for (const std::string& form : forms) {
        if (form.size() <= room) {
            text = form;
            break;
        }
    }
    // The bar, 10 to 30 wide, where the whole line leaves room for it.
    constexpr std::size_t kLongestBar = 30;
    constexpr std::size_t kShortestBar = 10;
    if (text != forms[0] || text.size() + 3 + kShortestBar > room) return text;
    const std::size_t bar = std::min(kLongestBar, room - text.size() - 3);
    const std::size_t filled = total > 0 ? static_cast<std::size_t>(static_cast<double>(bar) * static_cast<double>(done) /
                                                                    static_cast<double>(total))
                                         : 0;
    return "[" + std::string(std::min(filled, bar), '#') + std::string(bar - std::min(filled, bar), '-') + "] " + text;
}

std::int64_t estimatePictureCount(const MediaInput& in, const VideoOptions& o, bool& exact) {
    // The video stream's own times, as the fps step counts its pictures:
    // from the file's start (the first picture held until its time) to the
    // end of the last, rounded to the nearest 30th of a second. The container's length, which may be a
    // longer sound's, only where the stream gives none.
    exact = false;
    const AVStream* st = in.format->streams[in.pictures.stream];
    const double base = av_q2d(st->time_base);
    double start =
        st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time - in.pictures.startOffset) * base : 0.0;
    double length = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? static_cast<double>(st->duration) * base : -1.0;
    if (length < 0) {
        // Matroska writers keep the end of each track as a tag: "00:00:05.943000000".
        const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
        unsigned hours = 0, minutes = 0;
        double seconds = 0;
        if (tag != nullptr && std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) == 3) {
            const double fileStart = in.format->start_time != AV_NOPTS_VALUE
                                         ? static_cast<double>(in.format->start_time) / AV_TIME_BASE
                                         : 0.0;
            length = hours * 3600.0 + minutes * 60.0 + seconds - fileStart - start;
            if (length < 0) length = -1.0;
        }
    }
    std::int64_t all = 0;
    if (length >= 0) {
        all = std::llround((start + length) * kVideoPictureRate);
        exact = true;
    } else if (in.format->duration != AV_NOPTS_VALUE && in.format->duration > 0) {
        all = av_rescale(in.format->duration, kVideoPictureRate, AV_TIME_BASE);
    } else {
        return 0;
    }
    if (!o.userChain.empty()) exact = false;  // the user's steps may change the pictures' times
    const std::int64_t first = o.start.given ? o.start.picture : 0;
    const std::int64_t last = o.end.given && o.end.picture < all ? o.end.picture : all;
    return last > first ? last - first : 0;
}

bool progressOutputFailed(VideoState& v, VideoFailure& failure) {
    VideoProgress& p = v.progress;
    errno = 0;
    if (p.outputError == 0 && (std::fflush(v.results) != 0 || std::ferror(v.results))) p.outputError = errno != 0 ? errno : EIO;
    if (p.outputError == 0) return false;
    if (!p.outputReported) {
        p.outputReported = true;
        failure = videoFailure(VideoFault::resultsUnwritable);
        failure.error = p.outputError;
    }
    return true;
}

void progressStart(VideoState& v) {
    VideoProgress& p = v.progress;
    const std::int64_t estimate = p.estimatedPictures;
    const bool exact = p.estimateExact;
    p = VideoProgress{};
    p.terminal = isTerminal(v.results);
    p.startSeconds = nowSeconds();
    p.estimatedPictures = estimate;
    p.estimateExact = exact;
}

void progressAttempt(void* context, std::int32_t streamFrame, std::int32_t droppedFrames) {
    VideoState& v = *static_cast<VideoState*>(context);
    VideoProgress& p = v.progress;
    if (droppedFrames > p.lastDropped && p.lastSlot >= 0) {
        // The attempt before this one was undone: its first picture is dropped.
        if (p.run == 0) p.runPicture = pictureIndexOf(p.lastSlot);
        ++p.run;
        if (p.run > p.longestRun) {
            p.longestRun = p.run;
            p.longestRunPicture = p.runPicture;
        }
    } else {
        p.run = 0;
    }
    p.lastDropped = droppedFrames;
    p.lastSlot = streamFrame;

    progressPictures(v, pictureIndexOf(streamFrame), droppedFrames);
}

void progressPictures(VideoState& v, std::int64_t done, std::int32_t droppedFrames) {
    VideoProgress& p = v.progress;
    bool exact = false;
    const std::int64_t total = totalPictures(v, exact);
    if (p.terminal) {
        const double now = nowSeconds();
        if (now - p.lastShown < 0.1) return;
        p.lastShown = now;
        show(v, done, total, exact, droppedFrames, false);
    } else {
        const int tenth = static_cast<int>(10 * done / (total > 0 ? total : 1));
        if (tenth <= p.lastPercentShown || tenth >= 10) return;
        p.lastPercentShown = tenth;
        if (tenth > 0) show(v, done, total, exact, droppedFrames, false);
    }
}

void progressBreak(VideoState& v) {
    VideoProgress& p = v.progress;
    if (p.terminal && p.lastShown >= 0) {
        errno = 0;
        noteOutput(v, std::fprintf(v.results, "\n"));
        p.lastShown = -1.0;
    }
}

void progressEnd(VideoState& v) {
    bool exact = false;
    const std::int64_t total = totalPictures(v, exact);
    show(v, total, total, true, v.progress.lastDropped, true);
}

}  // namespace kelvorpw
