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

// Which block, and what the card did there; whether the player stopped the
// card's read and muted the sound on the way.
PlayRoutineRun playerStopped(const PlayerState& s, std::uint16_t routine) {
    const PlayCard& c = s.card;
    PlayFailure f;
    f.fault = PlayFault::playerStopped;
    f.routine = routine;
    f.card.errorToken = c.tokenSent && c.token != 0xFE;
    f.card.token = c.token;
    f.card.block = c.block;
    f.card.fillerBlock = c.fillerBlock;
    f.card.stopSent = c.stopSent;
    f.card.muted = c.muted;
    s.options.failures(f);
    return PlayRoutineRun::failed;
}

// The routine's fault: failed, for the run to end there.
PlayRoutineRun failed(const PlayerState& s, std::size_t offset, PlayStreamFault fault, std::uint16_t routine,
                      std::int64_t value = 0) {
    PlayFailure f = streamFault(s, offset, fault);
    f.routine = routine;
    f.value = value;
    streamFailed(s, f);
    return PlayRoutineRun::failed;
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

PlayRoutineRun playerRoutineRun(PlayerState& s, std::size_t offset) {
    PlayCard& c = s.card;
    Z80EX_CONTEXT* z = s.cpu.z80;
    const std::uint16_t entry = z80ex_get_reg(z, regPC);
    if (entry == target::kPlaybackEnd) {
        s.cpu.ended = true;
        return PlayRoutineRun::ran;
    }
    const int cost = contractCost(entry);
    if (cost < 0) return PlayRoutineRun::none;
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
        if (s.stream.overrun) return failed(s, offset, PlayStreamFault::routinePastEnd, entry);
        if (s.cpu.tstates - start > kPlayerRoutineLimit)
            return failed(s, offset, PlayStreamFault::routineNoHandBack, entry, pc);
    }
    c.inRoutine = false;
    const std::int64_t taken = s.cpu.tstates - start;
    if (c.strayRead) return failed(s, offset, PlayStreamFault::routineStrayRead, entry, c.strayAddress);
    if (c.commanded) return failed(s, offset, PlayStreamFault::routineCommand, entry);
    const bool filler = c.fillerBytes != fillerBefore;
    if (sectorChange) {
        const std::size_t next = (offset / target::kSectorBytes + 1) * target::kSectorBytes;
        if (c.phase != PlayCardPhase::Data || s.stream.pos != next) {
            PlayFailure f = streamFault(s, offset, PlayStreamFault::routineCardAt);
            f.routine = entry;
            f.place = cardPlace(c, s.stream);
            streamFailed(s, f);
            return PlayRoutineRun::failed;
        }
    } else if (s.stream.pos != posBefore || filler) {
        return failed(s, offset, PlayStreamFault::routineReadCard, entry);
    }
    if (taken < cost || (taken != cost && !filler)) {
        PlayFailure f = streamFault(s, offset, PlayStreamFault::routineTook);
        f.routine = entry;
        f.value = taken;
        f.bound = cost;
        f.noFiller = sectorChange && !filler;
        streamFailed(s, f);
        return PlayRoutineRun::failed;
    }
    const std::int64_t extra = taken - cost;
    if (c.pending) {
        // A sample sent after the start token comes as late as the filler made it.
        const std::int64_t shift = c.extraTstates + (c.pendingBlocks > blocksBefore ? extra : 0);
        pcmSample(s, c.pendingValue, c.pendingTime, true, shift);
        c.pending = false;
    }
    c.extraTstates += extra;
    return PlayRoutineRun::ran;
}

}  // namespace kelvorpw
