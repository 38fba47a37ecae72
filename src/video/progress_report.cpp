// Progress of a conversion: on a terminal one line updated in place with a
// bar, pictures done of the total, elapsed time, time left and drops so far;
// otherwise a plain line at every tenth of the way. Also the account of the
// dropped frames for the end summary.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "stream/stream.h"
#include "video/video.h"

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
std::int64_t totalPictures() {
    PictureStore& st = video().store;
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.ended && st.produced > 0) return st.produced;
    std::int64_t estimate = video().progress.estimatedPictures;
    return estimate > st.produced ? estimate : st.produced;
}

void show(std::int64_t done, std::int64_t total, std::int32_t dropped, bool final) {
    VideoProgress& p = video().progress;
    if (total < 1) total = 1;
    if (done > total) done = total;
    const double elapsed = nowSeconds() - p.startSeconds;
    const double left = done > 0 ? elapsed * static_cast<double>(total - done) / static_cast<double>(done) : 0.0;
    const std::string leftText = done > 0 ? clockText(left) : "-:--";
    if (p.terminal) {
        constexpr int kBar = 30;
        const int filled = static_cast<int>(kBar * done / total);
        char bar[kBar + 1];
        for (int i = 0; i < kBar; ++i) bar[i] = i < filled ? '#' : '-';
        bar[kBar] = '\0';
        // \033[K clears what a longer line before left behind.
        std::printf("\r[%s] %lld/%lld pictures  %s elapsed  %s left  %d dropped\033[K", bar, static_cast<long long>(done),
                    static_cast<long long>(total), clockText(elapsed).c_str(), leftText.c_str(), dropped);
        if (final) std::printf("\n");
    } else {
        std::printf("%lld/%lld pictures, %s elapsed, %s left, %d dropped\n", static_cast<long long>(done),
                    static_cast<long long>(total), clockText(elapsed).c_str(), leftText.c_str(), dropped);
    }
    std::fflush(stdout);
}

}  // namespace

void progressStart() {
    VideoProgress& p = video().progress;
    const std::int64_t estimate = p.estimatedPictures;
    p = VideoProgress{};
    p.terminal = ::isatty(STDOUT_FILENO) == 1;
    p.startSeconds = nowSeconds();
    p.estimatedPictures = estimate;
}

void progressAttempt(void*, std::int32_t streamFrame, std::int32_t droppedFrames) {
    VideoProgress& p = video().progress;
    if (droppedFrames > p.lastDropped && p.lastStreamFrame >= 0) {
        // The attempt before this one was undone: its first picture is dropped.
        if (p.run == 0) p.runPicture = pictureIndexOf(p.lastStreamFrame);
        ++p.run;
        if (p.run > p.longestRun) {
            p.longestRun = p.run;
            p.longestRunPicture = p.runPicture;
        }
    } else {
        p.run = 0;
    }
    p.lastDropped = droppedFrames;
    p.lastStreamFrame = streamFrame;

    progressPictures(pictureIndexOf(streamFrame), droppedFrames);
}

void progressPictures(std::int64_t done, std::int32_t droppedFrames) {
    VideoProgress& p = video().progress;
    const std::int64_t total = totalPictures();
    if (p.terminal) {
        const double now = nowSeconds();
        if (now - p.lastShown < 0.1) return;
        p.lastShown = now;
        show(done, total, droppedFrames, false);
    } else {
        const int tenth = static_cast<int>(10 * done / (total > 0 ? total : 1));
        if (tenth <= p.lastPercentShown || tenth >= 10) return;
        p.lastPercentShown = tenth;
        if (tenth > 0) show(done, total, droppedFrames, false);
    }
}

void progressBreak() {
    VideoProgress& p = video().progress;
    if (p.terminal && p.lastShown >= 0) {
        std::printf("\n");
        std::fflush(stdout);
        p.lastShown = -1.0;
    }
}

void progressEnd() {
    const std::int64_t total = totalPictures();
    show(total, total, video().progress.lastDropped, true);
}

}  // namespace kelvorpw
