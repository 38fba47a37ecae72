// The report on standard output: playback length, the samples and how far each
// one lies from its place on the sample grid, the page flips and palette
// rewrites with their times.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "playback/play_report.h"
#include "platform/text_format.h"
#include "playback/image_machine.h"
#include "playback/player_routines.h"
#include "playback/player_state.h"
#include "playback/timing_verdict.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

struct Summary {
    std::int64_t flips = 0;
    std::int64_t palettes = 0;
    std::int64_t pairsShown = 0;
};

Summary summarize(const PlayerState& s) {
    Summary m;
    std::uint8_t shown = target::kR2ShowPage0;
    for (const PlayEvent& e : s.display.events) {
        if (e.kind == PlayEventKind::Flip) {
            ++m.flips;
            if ((e.r2 & 0x60) != (shown & 0x60)) ++m.pairsShown;
            shown = e.r2;
        } else if (e.kind == PlayEventKind::Palette) {
            ++m.palettes;
        }
    }
    return m;
}

void binLabel(int bin, char* out, std::size_t n) {
    if (bin == 0) std::snprintf(out, n, "below %g", kPlayDeviationEdges[0]);
    else if (bin == kPlayDeviationEdgeCount)
        std::snprintf(out, n, "%g and above", kPlayDeviationEdges[kPlayDeviationEdgeCount - 1]);
    else std::snprintf(out, n, "%g to %g", kPlayDeviationEdges[bin - 1], kPlayDeviationEdges[bin]);
}

const char* waitFoundName(PlayWaitFinding f) {
    switch (f) {
    case PlayWaitFinding::Given: return "given";
    case PlayWaitFinding::Only: return "verdict";
    case PlayWaitFinding::Both: return "both";
    case PlayWaitFinding::Neither: return "neither";
    }
    return "";
}

double seconds(std::int64_t t) { return static_cast<double>(t) / target::kCpuHz; }

// One entry of the report in both its forms: the key=value lines of
// --report-kv and the line of the text report; either may be absent.
struct ReportRow {
    std::vector<std::string> kv;
    std::string text;
};

// The rows in order, each handed to `out` as it is made, so that the event
// list of a long video is never held as text.
template <typename Out>
void reportRows(const PlayerState& s, Out&& out) {
    const Summary m = summarize(s);
    const PlaySound& snd = s.sound;
    const std::int64_t total = s.cpu.tstates;
    const std::int64_t n = snd.count;
    out(ReportRow{{formatText("machine=%s", machineName(s)), formatText("sound=%s", s.options.psg ? "psg" : "pcm"),
                   formatText("sound_port=%u", s.options.pcmPort), formatText("vdp_wait=%d", s.options.vdpWait),
                   formatText("vdp_wait_found=%s", waitFoundName(s.detection.wait)),
                   "made_for=" + madeForText(s).substr(std::string("made for: ").size())},
                  madeForText(s)});
    out(ReportRow{{}, foundText(s)});
    out(ReportRow{{formatText("bytes=%zu", s.stream.size)},
                    formatText("image: %s, %zu bytes, %zu sectors", s.options.imagePath.c_str(), s.stream.size,
                           (s.stream.size + target::kSectorBytes - 1) / target::kSectorBytes)});
    out(ReportRow{{formatText("tstates=%" PRId64, total), formatText("seconds=%.6f", seconds(total))},
                    formatText("playback: %" PRId64 " T-states, %.6f s", total, seconds(total))});
    if (s.card.on)
        out(ReportRow{{formatText("card_blocks=%" PRId64, s.card.blocks),
                       formatText("card_filler_bytes=%" PRId64, s.card.fillerBytes),
                       formatText("card_extra_tstates=%" PRId64, s.card.extraTstates)},
                      formatText("card: %" PRId64 " blocks, %" PRId64 " filler bytes, %" PRId64 " extra T-states",
                             s.card.blocks, s.card.fillerBytes, s.card.extraTstates)});
    out(ReportRow{{formatText("samples=%" PRId64, n), formatText("trailer_samples=%" PRId64, snd.trailerSamples)},
                    formatText("samples: %" PRId64 " (%" PRId64 " by sample instructions, %" PRId64 " by sector trailers)",
                           n, n - snd.trailerSamples, snd.trailerSamples)});
    // The text report leaves the deviations out when there is no sample.
    out(ReportRow{{formatText("deviation_min=%.3f", snd.minDev), formatText("deviation_max=%.3f", snd.maxDev)},
                    n > 0 ? formatText("sample time - k x %.17g T-states: min %.3f, max %.3f", kPlaySamplePeriod,
                                   snd.minDev, snd.maxDev)
                          : ""});
    if (n > 0 && !s.card.on)
        out(ReportRow{{}, "  (a sample counts from the start of its LD A,n, a trailer's sample from the end of the "
                            "9500h routine)"});
    else if (n > 0)
        out(ReportRow{{}, formatText("  (a sample counts from its OUT less %d T-states, where a sample instruction's LD A,n "
                                 "begins; less the card's extra T-states so far)",
                                 kPlayOutWriteLead)});
    for (int b = 0; b < kPlayDeviationBins; ++b) {
        char label[32];
        binLabel(b, label, sizeof label);
        out(ReportRow{{formatText("histogram=%s:%" PRId64, label, snd.bins[b])},
                        n > 0 ? formatText("  %-14s %10" PRId64, label, snd.bins[b]) : ""});
    }
    out(ReportRow{{formatText("page_flips=%" PRId64, m.flips)}, formatText("page flips: %" PRId64, m.flips)});
    out(ReportRow{{formatText("palette_rewrites=%" PRId64, m.palettes)}, formatText("palette rewrites: %" PRId64, m.palettes)});
    out(ReportRow{{formatText("frame_pairs_shown=%" PRId64, m.pairsShown)},
                    formatText("frame pairs shown: %" PRId64, m.pairsShown)});
    out(ReportRow{{formatText("vram_writes=%" PRId64, s.vdp.vramWrites),
                     formatText("shown_page_writes=%" PRId64, s.vdp.shownPageWrites)},
                    formatText("VRAM writes: %" PRId64 " (into the shown page: %" PRId64 ")", s.vdp.vramWrites,
                           s.vdp.shownPageWrites)});
    // The text report lists the events only when asked to (about 30 lines a
    // second of playback); the key=value report always has them.
    const bool listed = s.options.events;
    if (listed) out(ReportRow{{}, "events:"});
    for (const PlayEvent& e : s.display.events) {
        if (e.kind == PlayEventKind::Flip)
            out(ReportRow{{formatText("flip=%" PRId64 " %02X", e.time, e.r2)},
                          listed ? formatText("  %12" PRId64 " T %11.6f s  page flip, R#2 = %02Xh", e.time,
                                          seconds(e.time), e.r2)
                                 : ""});
        else if (e.kind == PlayEventKind::Palette)
            out(ReportRow{{formatText("palette=%" PRId64, e.time)},
                          listed ? formatText("  %12" PRId64 " T %11.6f s  palette rewrite", e.time, seconds(e.time))
                                 : ""});
    }
    const std::string verdict = verdictText(s);
    // The sentence a user can act on comes below the verdict line; the
    // key=value report keeps the verdict last.
    const std::string advice = adviceText(s);
    out(ReportRow{{"advice=" + advice}, ""});
    out(ReportRow{{"verdict=" + verdict}, "verdict: " + verdict});
    out(ReportRow{{}, advice});
}

}  // namespace

void printReport(const PlayerState& s) {
    const bool kv = s.options.reportKv;
    reportRows(s, [kv](const ReportRow& row) {
        if (kv)
            for (const std::string& line : row.kv) consolePrint("%s\n", line.c_str());
        else if (!row.text.empty())
            consolePrint("%s\n", row.text.c_str());
    });
}

}  // namespace kelvorpw
