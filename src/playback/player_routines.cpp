// --player: the cartridge's own routines at 9400h, 9500h, 9580h and 9600h run
// on the core against the card model, instead of the simulator's models of
// them. Each runs from its first instruction until it hands back to the
// stream (PC in the card window again) and must take what the stream counts
// for it: the delay and the frame end always, a sector change whenever the
// card sent no filler there; filler may only make a sector change longer, and
// what it adds is the card's extra cost. A sector change must leave the card
// at the next block's first byte. A routine that holds (a jump onto itself,
// or HALT) has stopped the player: that is reported with what the card did.
// 9003h ends the run without being run, as with the simulator's routines.
#include <cinttypes>
#include <string>

#include "playback/player_routines.h"
#include "playback/card_model.h"
#include "playback/pcm_capture.h"
#include "playback/player_state.h"
#include "playback/stream_fault.h"
#include "playback/z80_machine.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

bool inWindow(std::uint16_t a) { return a >= target::kCardWindow && a < target::kCardWindowEnd; }

// JR $, JP $ or HALT at PC: the player holds there for good.
bool holds(const PlayerState& s, std::uint16_t pc) {
    const std::vector<std::uint8_t>& m = s.cpu.ram;
    if (z80ex_doing_halt(s.cpu.z80)) return true;
    if (pc < kPlayerRamStart || pc > 0xFFFD) return false;
    if (m[pc] == 0x18 && m[pc + 1] == 0xFE) return true;
    return m[pc] == 0xC3 && (m[pc + 1] | (m[pc + 2] << 8)) == pc;
}

// Which block, and what the card did there: the filler it was set to send
// (the bound of the player's wait is the player's own; the message says what
// outlasted it), or the data error token.
int playerStopped(const PlayerState& s, std::uint16_t routine) {
    const PlayCard& c = s.card;
    // It must have stopped the card's read and muted the sound on the way.
    std::string stop;
    if (!c.stopSent) stop += ", without stopping the card with CMD12";
    if (!c.muted) stop += ", without muting the sound";
    if (c.tokenSent && c.token != 0xFE)
        consoleError("kelvorpw-play: the card sent the data error token %02Xh before block %" PRId64
                     ": the player stopped%s\n",
                     c.token, c.block, stop.c_str());
    else if (c.fillerBlock > 0)
        consoleError("kelvorpw-play: the card sent no start token before block %" PRId64 " within %" PRIu32
                     " filler bytes: the player stopped%s\n",
                     c.block, c.fillerBlock, stop.c_str());
    else
        consoleError("kelvorpw-play: the player stopped in its %04Xh routine before block %" PRId64
                     ", whose start token the card sent without filler%s\n",
                     routine, c.block, stop.c_str());
    return -1;
}

int contractCost(std::uint16_t pc) {
    switch (pc) {
    case target::kSectorChange: return target::kSectorChangeCost;
    case target::kSectorChangeWithSample: return target::kSectorChangeWithSampleCost;
    case target::kDelayRoutine: return target::kDelayRoutineCost;
    case target::kFrameEnd: return target::kFrameEndCost;
    default: return -1;
    }
}

}  // namespace

int playerRoutineRun(PlayerState& s, std::size_t offset) {
    PlayCard& c = s.card;
    Z80EX_CONTEXT* z = s.cpu.z80;
    const std::uint16_t entry = z80ex_get_reg(z, regPC);
    if (entry == target::kPlaybackEnd) {
        s.cpu.ended = true;
        return 1;
    }
    const int cost = contractCost(entry);
    if (cost < 0) return 0;
    const bool sectorChange = entry == target::kSectorChange || entry == target::kSectorChangeWithSample;
    const std::size_t posBefore = s.stream.pos;
    const std::int64_t fillerBefore = c.fillerBytes;
    const std::int64_t blocksBefore = c.blocks;
    const std::int64_t start = s.cpu.tstates;
    c.inRoutine = true;
    c.pending = false;
    for (;;) {
        machineStepInstruction(s.cpu);
        const std::uint16_t pc = z80ex_get_reg(z, regPC);
        if (inWindow(pc)) break;
        if (holds(s, pc)) return playerStopped(s, entry);
        if (s.stream.overrun) return streamFault(s, offset, "the %04Xh routine read past the image's end", entry);
        if (s.cpu.tstates - start > kPlayerRoutineLimit)
            return streamFault(s, offset, "the player's %04Xh routine did not hand back to the stream within %" PRId64
                               " T-states (10 s); PC %04Xh",
                               entry, kPlayerRoutineLimit, pc);
    }
    c.inRoutine = false;
    const std::int64_t taken = s.cpu.tstates - start;
    if (c.strayRead)
        return streamFault(s, offset, "the player's %04Xh routine read %04Xh, outside the card window and RAM", entry,
                           c.strayAddress);
    if (c.commanded)
        return streamFault(s, offset, "the player's %04Xh routine sent the card a command and went back to the stream",
                           entry);
    const bool filler = c.fillerBytes != fillerBefore;
    if (sectorChange) {
        const std::size_t next = (offset / target::kSectorBytes + 1) * target::kSectorBytes;
        if (c.phase != PlayCardPhase::Data || s.stream.pos != next)
            return streamFault(s, offset, "the player's %04Xh routine handed back to the stream with the card at %s",
                               entry, cardPlace(c, s.stream).c_str());
    } else if (s.stream.pos != posBefore || filler) {
        return streamFault(s, offset, "the player's %04Xh routine read the card", entry);
    }
    if (taken < cost || (taken != cost && !filler))
        return streamFault(s, offset, "the player's %04Xh routine took %" PRId64 " T-states%s, where the stream counts %d",
                           entry, taken, sectorChange && !filler ? " with no filler" : "", cost);
    const std::int64_t extra = taken - cost;
    if (c.pending) {
        // A sample sent after the start token comes as late as the filler made it.
        const std::int64_t shift = c.extraTstates + (c.pendingBlocks > blocksBefore ? extra : 0);
        pcmSample(s, c.pendingValue, c.pendingTime, true, shift);
        c.pending = false;
    }
    c.extraTstates += extra;
    return 1;
}

}  // namespace kelvorpw
