// The playback program's routines as the simulator runs them: when the core
// jumps to 9400h, 9500h, 9580h, 9600h or 9003h, the routine's effect is
// carried out here and the T-states counted for it are added.
#include "playback/playback_routines.h"
#include "playback/image_stream.h"
#include "playback/pcm_capture.h"
#include "playback/player_state.h"
#include "playback/stream_fault.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

void routineDone(PlayerState& s, std::uint16_t pc, bool resetHl) {
    Z80EX_CONTEXT* z = s.cpu.z80;
    z80ex_set_reg(z, regPC, pc);
    if (resetHl) z80ex_set_reg(z, regHL, target::kHlHome);
}

// The delay and frame-end routines keep only C; E comes back changed, so a
// stream that relied on E across them would show it.
void spoilE(PlayerState& s) {
    Z80EX_CONTEXT* z = s.cpu.z80;
    z80ex_set_reg(z, regDE, static_cast<Z80EX_WORD>(z80ex_get_reg(z, regDE) ^ 0x00FF));
}

}  // namespace

PlayRoutineRun routineRun(PlayerState& s, std::size_t offset) {
    Z80EX_CONTEXT* z = s.cpu.z80;
    const std::uint16_t pc = z80ex_get_reg(z, regPC);
    switch (pc) {
    case target::kSectorChange:
        s.cpu.tstates += target::kSectorChangeCost;
        routineDone(s, target::kCardWindow, true);
        return PlayRoutineRun::ran;
    case target::kSectorChangeWithSample: {
        // The trailer's fourth byte; the decoder saw it in the window.
        const std::uint8_t sample = static_cast<std::uint8_t>(streamNext(s.stream));
        s.cpu.tstates += target::kSectorChangeWithSampleCost;
        // The trailer's sample counts at the moment the routine hands over to the next sector.
        pcmSample(s, sample, s.cpu.tstates, true);
        routineDone(s, target::kCardWindow, true);
        return PlayRoutineRun::ran;
    }
    case target::kDelayRoutine: {
        std::uint16_t sp = z80ex_get_reg(z, regSP);
        std::uint16_t ret = static_cast<std::uint16_t>(s.cpu.ram[sp] | (s.cpu.ram[static_cast<std::uint16_t>(sp + 1)] << 8));
        z80ex_set_reg(z, regSP, static_cast<std::uint16_t>(sp + 2));
        s.cpu.tstates += target::kDelayRoutineCost;
        if (ret != streamWindowPc(s.stream)) {
            streamFailed(s, offset, PlayStreamFault::callPushed, ret);
            return PlayRoutineRun::failed;
        }
        spoilE(s);
        routineDone(s, ret, false);
        return PlayRoutineRun::ran;
    }
    case target::kFrameEnd:
        s.cpu.tstates += target::kFrameEndCost;
        spoilE(s);
        routineDone(s, streamWindowPc(s.stream), false);
        return PlayRoutineRun::ran;
    case target::kPlaybackEnd:
        s.cpu.ended = true;
        return PlayRoutineRun::ran;
    default:
        return PlayRoutineRun::none;
    }
}

}  // namespace kelvorpw
