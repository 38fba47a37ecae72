// The report on standard output: playback length, the samples and how far each
// one lies from its place on the sample grid, the page flips and palette
// rewrites with their times.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "playback/playback.h"
#include "stream/playback_side.h"

namespace kelvorpw {

namespace {

struct Summary {
    std::int64_t flips = 0;
    std::int64_t palettes = 0;
    std::int64_t pairsShown = 0;
};

Summary summarize() {
    const PlayerState& s = player();
    Summary m;
    std::uint8_t shown = playback::kR2ShowPage0;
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

double seconds(std::int64_t t) { return static_cast<double>(t) / playback::kCpuHz; }

}  // namespace

void printReport() {
    const PlayerState& s = player();
    const Summary m = summarize();
    const PlaySound& snd = s.sound;
    const std::int64_t total = s.cpu.tstates;
    const std::int64_t n = snd.count;
    const std::string verdict = verdictText();
    if (s.options.reportKv) {
        consolePrint("bytes=%zu\n", s.stream.size);
        consolePrint("tstates=%" PRId64 "\n", total);
        consolePrint("seconds=%.6f\n", seconds(total));
        consolePrint("samples=%" PRId64 "\n", n);
        consolePrint("trailer_samples=%" PRId64 "\n", snd.trailerSamples);
        consolePrint("deviation_min=%.3f\n", snd.minDev);
        consolePrint("deviation_max=%.3f\n", snd.maxDev);
        for (int b = 0; b < kPlayDeviationBins; ++b) {
            char label[32];
            binLabel(b, label, sizeof label);
            consolePrint("histogram=%s:%" PRId64 "\n", label, snd.bins[b]);
        }
        consolePrint("page_flips=%" PRId64 "\n", m.flips);
        consolePrint("palette_rewrites=%" PRId64 "\n", m.palettes);
        consolePrint("frame_pairs_shown=%" PRId64 "\n", m.pairsShown);
        consolePrint("vram_writes=%" PRId64 "\n", s.vdp.vramWrites);
        consolePrint("shown_page_writes=%" PRId64 "\n", s.vdp.shownPageWrites);
        for (const PlayEvent& e : s.display.events) {
            if (e.kind == PlayEventKind::Flip) consolePrint("flip=%" PRId64 " %02X\n", e.time, e.r2);
            if (e.kind == PlayEventKind::Palette) consolePrint("palette=%" PRId64 "\n", e.time);
        }
        consolePrint("verdict=%s\n", verdict.c_str());
        return;
    }
    consolePrint("image: %s, %zu bytes, %zu sectors\n", s.options.imagePath.c_str(), s.stream.size,
                 (s.stream.size + playback::kSectorBytes - 1) / playback::kSectorBytes);
    consolePrint("playback: %" PRId64 " T-states, %.6f s\n", total, seconds(total));
    consolePrint("samples: %" PRId64 " (%" PRId64 " by sample instructions, %" PRId64 " by sector trailers)\n", n,
                 n - snd.trailerSamples, snd.trailerSamples);
    if (n > 0) {
        consolePrint("sample time - k x %.17g T-states: min %.3f, max %.3f\n", kPlaySamplePeriod, snd.minDev,
                     snd.maxDev);
        consolePrint("  (a sample counts from the start of its LD A,n, a trailer's sample from the end of the "
                     "9500h routine)\n");
        for (int b = 0; b < kPlayDeviationBins; ++b) {
            char label[32];
            binLabel(b, label, sizeof label);
            consolePrint("  %-14s %10" PRId64 "\n", label, snd.bins[b]);
        }
    }
    consolePrint("page flips: %" PRId64 "\n", m.flips);
    consolePrint("palette rewrites: %" PRId64 "\n", m.palettes);
    consolePrint("frame pairs shown: %" PRId64 "\n", m.pairsShown);
    consolePrint("VRAM writes: %" PRId64 " (into the shown page: %" PRId64 ")\n", s.vdp.vramWrites,
                 s.vdp.shownPageWrites);
    consolePrint("events:\n");
    for (const PlayEvent& e : s.display.events) {
        if (e.kind == PlayEventKind::Flip)
            consolePrint("  %12" PRId64 " T %11.6f s  page flip, R#2 = %02Xh\n", e.time, seconds(e.time), e.r2);
        else if (e.kind == PlayEventKind::Palette)
            consolePrint("  %12" PRId64 " T %11.6f s  palette rewrite\n", e.time, seconds(e.time));
    }
    consolePrint("verdict: %s\n", verdict.c_str());
}

}  // namespace kelvorpw
