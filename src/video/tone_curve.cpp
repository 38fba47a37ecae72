// The tone curve of --tone auto, worked out from the pictures in order
// (tone_curve.h says how).
#include "video/tone_curve.h"

#include <algorithm>
#include <cstdlib>

namespace kelvorpw {

void addToneRows(ToneHistogram& h, const std::uint8_t* rows, int width, int height, int stride, int pixelStep) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(stride) * y;
        for (int x = 0; x < width; ++x) ++h.count[row[static_cast<std::ptrdiff_t>(pixelStep) * x]];
    }
    h.total += static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
}

ToneCurve toneAim(const ToneHistogram& h) {
    ToneCurve aim;
    if (h.total == 0) return aim;
    // The greys below the 1st percentile and above the 99th go to black and
    // white.
    const std::uint32_t outside = h.total / 100;
    std::uint32_t below = 0;
    int low = 0;
    while (low < 255 && below + h.count[low] <= outside) below += h.count[low++];
    std::uint32_t above = 0;
    int high = 255;
    while (high > 0 && above + h.count[high] <= outside) above += h.count[high--];
    if (high < low) high = low;
    aim.low = low * kToneUnit;
    aim.high = high * kToneUnit;
    if (aim.high - aim.low < kToneMinSpan) {
        const std::int32_t middle = (aim.low + aim.high) / 2;
        aim.low = std::clamp(middle - kToneMinSpan / 2, 0, 255 * kToneUnit - kToneMinSpan);
        aim.high = aim.low + kToneMinSpan;
    }
    return aim;
}

int toneHistogramDistance(const ToneHistogram& a, const ToneHistogram& b) {
    if (a.total == 0 || b.total == 0) return 0;
    // The earth mover's distance: the area between the two cumulative
    // histograms, each scaled to the other's total.
    std::int64_t cumA = 0, cumB = 0;
    std::uint64_t area = 0;
    for (int g = 0; g < 255; ++g) {
        cumA += a.count[g];
        cumB += b.count[g];
        area += static_cast<std::uint64_t>(std::llabs(cumA * b.total - cumB * a.total));
    }
    return static_cast<int>(area / (static_cast<std::uint64_t>(a.total) * b.total));
}

namespace {

// `value` moved toward `goal` by at most `step` once it is more than the
// dead band away, until it meets it; the step then goes back to the scene's.
void moveToward(std::int32_t& value, std::int32_t goal, std::int32_t& step, bool& moving) {
    if (!moving && std::abs(goal - value) <= kToneDeadBand) return;
    moving = true;
    if (std::abs(goal - value) <= step) {
        value = goal;
        step = kToneSceneStep;
        moving = false;
    } else {
        value += goal > value ? step : -step;
    }
}

std::int32_t cutStep(std::int32_t from, std::int32_t to) {
    const std::int32_t distance = std::abs(to - from);
    return std::max(kToneSceneStep, (distance + kToneCutPictures - 1) / kToneCutPictures);
}

}  // namespace

ToneCurve toneNext(ToneFollower& f, const ToneHistogram& h) {
    const ToneCurve aim = toneAim(h);
    ++f.pictures;
    if (!f.started) {
        // The range's first picture begins a scene that has no curve before it.
        f.started = true;
        f.last = h;
        f.estimate = aim;
        f.curve = aim;
        f.cutNow = true;
        return f.curve;
    }
    f.cutNow = toneHistogramDistance(f.last, h) > kToneCutDistance;
    f.last = h;
    if (f.cutNow) {
        ++f.cuts;
        f.estimate = aim;
        f.stepLow = cutStep(f.curve.low, aim.low);
        f.stepHigh = cutStep(f.curve.high, aim.high);
        f.movingLow = f.movingHigh = true;
    } else {
        // Division toward zero: the same way up as down.
        f.estimate.low += (aim.low - f.estimate.low) / (1 << kToneFollowShift);
        f.estimate.high += (aim.high - f.estimate.high) / (1 << kToneFollowShift);
    }
    moveToward(f.curve.low, f.estimate.low, f.stepLow, f.movingLow);
    moveToward(f.curve.high, f.estimate.high, f.stepHigh, f.movingHigh);
    return f.curve;
}

void toneTable(const ToneCurve& c, std::uint8_t table[256]) {
    const std::int64_t span = std::max(c.high - c.low, kToneUnit);
    for (int x = 0; x < 256; ++x) {
        const std::int64_t above = static_cast<std::int64_t>(x) * kToneUnit - c.low;
        const std::int64_t value = above <= 0 ? 0 : (above * 255 + span / 2) / span;
        table[x] = static_cast<std::uint8_t>(std::min<std::int64_t>(value, 255));
    }
}

}  // namespace kelvorpw
