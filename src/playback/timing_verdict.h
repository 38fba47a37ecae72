// The verdict on the stream's timing (timing_verdict.cpp). The rules and how
// their bounds follow from the templates' costs are written down in
// docs/image-format.md ("The timing rules kelvorpw-play checks"): no sample
// later than one sample period after k x 227.27... T-states, none earlier
// than the trailer-swap bound, no VRAM write into the page being shown, and
// as many samples as the stream's length calls for. A sample counts from the
// start of its LD A,n ; OUT (pp),A, a trailer's from the end of the 9500h
// routine. A sample more than the length calls for would come before JP 9003h
// and more than 53.27 T-states before its time, which the early bound already
// refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "target/machine_clock.h"
#include "target/routines.h"

namespace kelvorpw {

struct PlayerState;

// T-states between two samples, from the playback side's clock and sample rate.
constexpr double kPlaySamplePeriod = target::kCpuHz / target::kSampleHz;
static_assert(kPlaySamplePeriod == 227.27269841269842);

// The simulator's own counts of the two instructions the rules rest on, per
// machine cycle with the M1 wait, as the core with its wait states runs them:
// the LD A,n of a Sample template and the JP 9500h of a TrailerWithSample.
constexpr int kPlayLdAnCost = 5 + 3;      // M1, operand read
constexpr int kPlayJpNnCost = 5 + 3 + 3;  // M1, operand low, operand high
// A sample goes first when it is due within its LD A,n: its OUT then starts
// at the earliest at the due time.
constexpr double kPlaySampleLead = kPlayLdAnCost;
constexpr double kPlayTrailerWithSampleCost = kPlayJpNnCost + target::kSectorChangeWithSampleCost;
static_assert(kPlaySampleLead == 8.0 && kPlayTrailerWithSampleCost == 182.0);
constexpr double kPlayLatestSample = kPlaySamplePeriod;
// A sector change falls where a sample is due (at most 8 T-states after the
// converter's decision), the trailer sends it and the sample instruction,
// placed for that earlier time, follows 182 T-states later with the next one.
constexpr double kPlayEarliestSample = kPlayTrailerWithSampleCost - kPlaySampleLead - kPlaySamplePeriod;
constexpr double kPlayTimingSlack = 1e-3;  // the converter's running sum of periods drifts by less

enum class PlayRule : std::uint8_t { None, Late, Early, ShownPage, Total };

struct PlayBreak {
    PlayRule rule = PlayRule::None;
    std::int64_t time = 0;
    std::size_t offset = 0;      // file offset of the template
    std::int64_t sample = 0;     // Late, Early: sample number
    double deviation = 0.0;      // Late, Early
    std::uint32_t address = 0;   // ShownPage: VRAM address
};

// Where the converter decided, for the last time, whether a sample goes
// first: before the final JP 9003h, or before the sample instructions and
// sector trailers (with their zero filler) right in front of it, which that
// decision may have brought. NOPs right before a trailer may be its filler or
// templates of their own; the earliest reading is taken.
struct PlayEndGroup {
    bool open = false;                 // sample instructions or trailers since the last other template
    std::int64_t decided = 0;          // where the first of them (or its filler) began
    bool plainSince = false;           // another template since the last sample or trailer
    bool plainAllNops = true;          // ... and all of them NOPs
    std::size_t plainFirstOffset = 0;  // ... the first of them
};

struct PlayVerdict {
    PlayEndGroup endGroup;
    PlayBreak late;        // the first of each rule
    PlayBreak early;
    PlayBreak shownPage;
    PlayBreak total;
    std::int64_t lateSamples = 0;
    std::int64_t earlySamples = 0;
    std::int64_t expectedSamples = 0;  // what the stream's length calls for (set at the end)
};

void verdictSample(PlayerState& s, std::int64_t k, std::int64_t time, double deviation);
void verdictShownPageWrite(PlayerState& s, std::uint32_t address, std::int64_t time);
// Templates as they go: a sample instruction, a sector trailer (with the start
// of its filler), or any other template; then the final JP 9003h.
void verdictPlainTemplate(PlayerState& s, std::size_t offset, bool nop);
void verdictSampleTemplate(PlayerState& s, std::int64_t start);
void verdictTrailer(PlayerState& s, std::size_t offset, std::int64_t fillerStart);
// With --player the times given to these are less the extra T-states the
// card has cost so far, so that they judge the stream's own timing.
void verdictEnd(PlayerState& s, std::int64_t endTemplateStart, std::size_t endTemplateOffset);
const PlayBreak* verdictFirstBreak(const PlayerState& s);  // nullptr when the timing is kept
std::string verdictText(const PlayerState& s);             // the verdict line without "verdict: "

}  // namespace kelvorpw
