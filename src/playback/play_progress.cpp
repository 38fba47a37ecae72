// The progress line on a terminal: how much of the image has been played, in
// place, one column short of the terminal's width, and gone before the
// report. A run shorter than half a second shows none, and nothing is
// written when standard output is no terminal.
#include <chrono>
#include <cstdio>
#include <string>

#include "playback/play_progress.h"
#include "platform/platform.h"
#include "target/machine_clock.h"

namespace kelvorpw {

namespace {

constexpr double kFirstShownAfter = 0.5;  // seconds of the run
constexpr double kShownEvery = 0.25;
constexpr std::uint32_t kTemplatesBetweenClockReads = 8192;
constexpr int kColumnsNotKnown = 80;

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int usableColumns(int columns) { return (columns > 0 ? columns : kColumnsNotKnown) - 1; }

}  // namespace

std::string playProgressLine(std::size_t done, std::size_t total, double played, double elapsed, int columns) {
    const int percent = total > 0 ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)) : 0;
    char left[32] = "";
    if (done > 0 && done < total) {
        const long s = static_cast<long>(elapsed * static_cast<double>(total - done) / static_cast<double>(done) + 0.5);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", s / 60, s % 60);
    }
    char lines[4][128];
    std::snprintf(lines[0], sizeof lines[0], "kelvorpw-play: %d %% of the image, %.1f s played%s", percent, played, left);
    std::snprintf(lines[1], sizeof lines[1], "%d %% of the image, %.1f s played%s", percent, played, left);
    std::snprintf(lines[2], sizeof lines[2], "%d %%, %.1f s played", percent, played);
    std::snprintf(lines[3], sizeof lines[3], "%d %%", percent);
    const std::size_t room = static_cast<std::size_t>(usableColumns(columns) > 0 ? usableColumns(columns) : 0);
    for (const char* line : lines)
        if (std::string(line).size() <= room) return line;
    return "";
}

void progressUpdate(PlayProgress& p, std::size_t done, std::size_t total, std::int64_t tstates) {
    if (p.countdown-- > 0) return;
    p.countdown = kTemplatesBetweenClockReads;
    const double now = nowSeconds();
    if (p.start < 0) p.start = now;
    if (now - p.start < kFirstShownAfter || (p.lastShown >= 0 && now - p.lastShown < kShownEvery)) return;
    p.lastShown = now;
    const int columns = consoleOutputColumns();
    std::string line =
        playProgressLine(done, total, static_cast<double>(tstates) / target::kCpuHz, now - p.start, columns);
    // Spaces over what a longer line before left.
    line.resize(static_cast<std::size_t>(usableColumns(columns)), ' ');
    consolePrint("\r%s\r", line.c_str());
}

void progressClear(PlayProgress& p) {
    if (p.lastShown < 0) return;
    consolePrint("\r%s\r", std::string(static_cast<std::size_t>(usableColumns(consoleOutputColumns())), ' ').c_str());
    p.lastShown = -1.0;
}

}  // namespace kelvorpw
