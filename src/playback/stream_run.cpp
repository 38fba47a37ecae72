// Runs the stream template by template: each template is decoded and checked
// before the core executes it, reading it through the FIFO; a playback routine
// it jumps to is carried out next. On the way the templates are handed to the
// timing verdict, and the last templates that were neither samples nor trailers
// are kept with the time of the converter's sample decision before each, the
// reference for the lateness of the samples that follow.
#include "playback/stream_run.h"
#include "playback/image_stream.h"
#include "playback/playback_routines.h"
#include "playback/player_routines.h"
#include "playback/player_state.h"
#include "playback/psg_output.h"
#include "playback/stream_fault.h"
#include "playback/stream_templates.h"
#include "playback/timing_verdict.h"
#include "playback/z80_machine.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// The converter decides whether a sample goes first before it places a
// template, and closes a full sector only when it places the next template. So
// the sample decision for the first template of a sector was taken where the
// previous sector's zero filler began; that is the time recorded for such a
// template.
void notePlain(PlayerState& s, std::size_t offset, std::int64_t start, bool nop) {
    PlayPlainHistory& h = s.check;
    const std::int64_t decided = (offset % target::kSectorBytes == 0 && h.afterTrailer) ? h.fillerStart : start;
    for (int i = 3; i > 0; --i) h.last[i] = h.last[i - 1];
    h.last[0] = {offset, decided, nop};
    if (h.count < 4) ++h.count;
    h.afterTrailer = false;
    s.cpu.lastPlainStart = decided;
}

// At a trailer at `offset`: the zero filler in front of it (up to three NOPs
// right before byte 508) is no template of its own, so the last template
// before the filler becomes the last one before the trailer.
void dropFiller(PlayerState& s, std::size_t offset, std::int64_t trailerStart) {
    PlayPlainHistory& h = s.check;
    int i = 0;
    h.fillerStart = trailerStart;
    while (i < h.count && h.last[i].nop && h.last[i].offset + 3 >= offset) h.fillerStart = h.last[i++].start;
    for (int j = 0; j + i < h.count; ++j) h.last[j] = h.last[j + i];
    h.count -= i;
    h.afterTrailer = true;
    s.cpu.lastPlainStart = h.count > 0 ? h.last[0].start : -1;
}

}  // namespace

namespace {

PlayRunEnd fault(const PlayerState& s, std::size_t offset, PlayStreamFault fault, std::int64_t value = 0,
                 std::int64_t bound = 0) {
    streamFailed(s, offset, fault, value, bound);
    return PlayRunEnd::failed;
}

}  // namespace

PlayRunEnd runStream(PlayerState& s) {
    using F = PlayStreamFault;
    if (s.stream.size == 0) return fault(s, 0, F::empty);
    s.check = {};
    const PlayProgressSink& progress = s.options.progressSink;
    for (;;) {
        if (progress.update != nullptr)
            progress.update(progress.context, s.stream.pos, s.stream.size, s.cpu.tstates);
        if (s.options.stopAtBreak && verdictFirstBreak(s) != nullptr) return PlayRunEnd::stoppedAtBreak;
        const std::size_t offset = s.stream.pos;
        if (offset >= s.stream.size) return fault(s, offset, F::noEnd);
        if (!streamAhead(s, offset)) return PlayRunEnd::failed;
        PlayTemplateDecoded d{};
        if (!templateDecode(s, offset, d) || !templateCheckBefore(s, offset, d) || !psgSampleCheck(s, offset, d))
            return PlayRunEnd::failed;
        s.cpu.templateOffset = offset;
        s.cpu.templateStart = s.cpu.tstates;
        const std::uint16_t pcBefore = z80ex_get_reg(s.cpu.z80, regPC);
        for (int i = 0; i < d.instructions; ++i) machineStepInstruction(s.cpu);
        const bool carriesSample = d.tpl == PlayTemplate::Sample || d.tpl == PlayTemplate::TrailerWithSample;
        const int fetched = d.tpl == PlayTemplate::TrailerWithSample ? 3 : d.length;
        if (s.stream.overrun || s.stream.pos != offset + static_cast<std::size_t>(fetched))
            return fault(s, offset, F::coreRead, static_cast<std::int64_t>(s.stream.pos - offset), fetched);
        if (s.card.strayRead) return fault(s, offset, F::strayRead, s.card.strayAddress);
        // The verdict judges the stream's own timing: what the card's filler
        // has cost so far (--player) is taken off.
        const std::int64_t streamTime = s.cpu.templateStart - s.card.extraTstates;
        if (d.tpl == PlayTemplate::TrailerPlain || d.tpl == PlayTemplate::TrailerWithSample) {
            dropFiller(s, offset, s.cpu.templateStart);
            verdictTrailer(s, offset, s.check.fillerStart - s.card.extraTstates);
        } else if (d.tpl == PlayTemplate::Sample) {
            verdictSampleTemplate(s, streamTime);
        } else if (d.tpl != PlayTemplate::JumpEnd) {
            verdictPlainTemplate(s, offset, d.tpl == PlayTemplate::Nop);
        }
        const PlayRoutineRun routine = s.card.on ? playerRoutineRun(s, offset) : routineRun(s, offset);
        if (routine == PlayRoutineRun::failed) return PlayRunEnd::failed;
        if (routine == PlayRoutineRun::none) {
            // OUTI and OUTD take their data byte from the FIFO through (HL), so PC
            // stays one behind the stream position; it is brought level here.
            // With --player the stream runs where the cartridge runs it, in the
            // card window, and PC goes on from there.
            const int dataBytes = (d.tpl == PlayTemplate::OutiData || d.tpl == PlayTemplate::OutdData) ? 1 : 0;
            const std::uint16_t pc = z80ex_get_reg(s.cpu.z80, regPC);
            if (s.card.on) {
                const auto expected = static_cast<std::uint16_t>(pcBefore + d.length - dataBytes);
                if (pc != expected || pc < target::kCardWindow || pc >= target::kCardWindowEnd)
                    return fault(s, offset, F::leftStream, pc);
            } else {
                const std::uint16_t expected = static_cast<std::uint16_t>(streamWindowPc(s.stream) - dataBytes);
                if (pc != expected) return fault(s, offset, F::leftStream, pc);
                z80ex_set_reg(s.cpu.z80, regPC, streamWindowPc(s.stream));
            }
        }
        if (!carriesSample && d.tpl != PlayTemplate::TrailerPlain)
            notePlain(s, offset, s.cpu.templateStart, d.tpl == PlayTemplate::Nop);
        if (s.cpu.ended) {
            if (s.stream.pos != s.stream.size)
                return fault(s, s.stream.pos, F::bytesAfterEnd, static_cast<std::int64_t>(s.stream.size - s.stream.pos));
            verdictEnd(s, s.cpu.templateStart - s.card.extraTstates, offset);
            return PlayRunEnd::ended;
        }
    }
}

}  // namespace kelvorpw
