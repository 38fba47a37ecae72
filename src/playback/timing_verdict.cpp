// The verdict on the stream's timing: every sample near its time on the
// 15750 Hz grid, no VRAM write into the page being shown, and as many samples
// as the stream's length calls for. The rules and their bounds are in
// timing_verdict.h; the first break in playback time is the one reported.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "playback/timing_verdict.h"
#include "playback/player_state.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// Records the break if it is the rule's first; true then.
bool note(const PlayerState& s, PlayBreak& b, PlayRule rule, std::int64_t time) {
    if (b.rule != PlayRule::None) return false;
    b.rule = rule;
    b.time = time;
    b.offset = s.cpu.templateOffset;
    return true;
}

const char* plural(std::int64_t n) { return n == 1 ? "" : "s"; }

std::string where(const PlayBreak& b) {
    char text[160];
    std::snprintf(text, sizeof text, "at T-state %" PRId64 " (%.6f s), file offset %zu (sector %zu, byte %zu)",
                  b.time, static_cast<double>(b.time) / target::kCpuHz, b.offset,
                  b.offset / target::kSectorBytes, b.offset % target::kSectorBytes);
    return text;
}

}  // namespace

void verdictSample(PlayerState& s, std::int64_t k, std::int64_t time, double deviation) {
    PlayVerdict& v = s.verdict;
    PlayBreak* first = nullptr;
    if (deviation > kPlayLatestSample + kPlayTimingSlack) {
        ++v.lateSamples;
        if (note(s, v.late, PlayRule::Late, time)) first = &v.late;
    } else if (deviation < kPlayEarliestSample - kPlayTimingSlack) {
        ++v.earlySamples;
        if (note(s, v.early, PlayRule::Early, time)) first = &v.early;
    }
    if (first != nullptr) {
        first->sample = k;
        first->deviation = deviation;
    }
}

void verdictShownPageWrite(PlayerState& s, std::uint32_t address, std::int64_t time) {
    PlayBreak& b = s.verdict.shownPage;
    if (b.rule != PlayRule::None) return;
    note(s, b, PlayRule::ShownPage, time);
    b.address = address;
}

void verdictPlainTemplate(PlayerState& s, std::size_t offset, bool nop) {
    PlayEndGroup& g = s.verdict.endGroup;
    if (!g.plainSince) {
        g.plainSince = true;
        g.plainAllNops = true;
        g.plainFirstOffset = offset;
    }
    g.plainAllNops = g.plainAllNops && nop;
}

void verdictSampleTemplate(PlayerState& s, std::int64_t start) {
    PlayEndGroup& g = s.verdict.endGroup;
    if (g.plainSince) g.open = false;
    if (!g.open) g.decided = start;
    g.open = true;
    g.plainSince = false;
}

void verdictTrailer(PlayerState& s, std::size_t offset, std::int64_t fillerStart) {
    PlayEndGroup& g = s.verdict.endGroup;
    // The zero filler before a trailer, up to three NOPs right before it, is
    // no template of its own.
    const bool filler = g.plainAllNops && g.plainFirstOffset + 3 >= offset;
    if (g.plainSince && !filler) g.open = false;
    if (!g.open) g.decided = fillerStart;
    g.open = true;
    g.plainSince = false;
}

void verdictEnd(PlayerState& s, std::int64_t endTemplateStart, std::size_t endTemplateOffset) {
    PlayVerdict& v = s.verdict;
    PlayEndGroup& g = v.endGroup;
    if (g.plainSince) g.open = false;
    // Samples k = 0, 1, ... with k x period at or before 8 T-states after the
    // decision, less the drift of the converter's running sum of periods.
    const double last = static_cast<double>(g.open ? g.decided : endTemplateStart) + kPlaySampleLead - kPlayTimingSlack;
    v.expectedSamples = static_cast<std::int64_t>(std::floor(last / kPlaySamplePeriod)) + 1;
    if (s.sound.count < v.expectedSamples) {
        v.total.rule = PlayRule::Total;
        v.total.time = endTemplateStart + s.card.extraTstates; // given less the card's cost (--player): reported as run
        v.total.offset = endTemplateOffset;
    }
}

const PlayBreak* verdictFirstBreak(const PlayerState& s) {
    const PlayVerdict& v = s.verdict;
    const PlayBreak* first = nullptr;
    for (const PlayBreak* b : {&v.late, &v.early, &v.shownPage, &v.total})
        if (b->rule != PlayRule::None && (first == nullptr || b->time < first->time)) first = b;
    return first;
}

std::string verdictText(const PlayerState& s) {
    const PlayVerdict& v = s.verdict;
    const PlayBreak* b = verdictFirstBreak(s);
    char text[512];
    if (b == nullptr) {
        std::snprintf(text, sizeof text,
                      "ok: %" PRId64 " sample%s, as many as the stream's length calls for, each from %.3f to %.3f "
                      "T-states of its time; no VRAM write into the shown page",
                      s.sound.count, plural(s.sound.count), kPlayEarliestSample, kPlayLatestSample);
        return text;
    }
    char part[200];
    switch (b->rule) {
    case PlayRule::Late:
        std::snprintf(part, sizeof part, "sample %" PRId64 " is %.3f T-states late, more than one sample period (%.3f)",
                      b->sample, b->deviation, kPlayLatestSample);
        break;
    case PlayRule::Early:
        std::snprintf(part, sizeof part,
                      "sample %" PRId64 " is %.3f T-states early, more than the trailer-swap bound (%.3f)", b->sample,
                      -b->deviation, -kPlayEarliestSample);
        break;
    case PlayRule::ShownPage:
        std::snprintf(part, sizeof part, "a VRAM write into the shown page, address %05Xh", b->address);
        break;
    case PlayRule::Total:
        std::snprintf(part, sizeof part, "%" PRId64 " sample%s, where the stream's length calls for %" PRId64
                      " or more, at its end", s.sound.count, plural(s.sound.count), v.expectedSamples);
        break;
    case PlayRule::None:
        part[0] = '\0';
        break;
    }
    std::snprintf(text, sizeof text,
                  "broken: %s, %s; in all: late samples %" PRId64 ", early samples %" PRId64
                  ", VRAM writes into the shown page %" PRId64,
                  part, where(*b).c_str(), v.lateSamples, v.earlySamples, s.vdp.shownPageWrites);
    return text;
}

}  // namespace kelvorpw
