// The Z80 and its bus. The core is z80ex; this file gives it the memory map of
// the playback side (stream FIFO, the routines' block with its stack) and the
// I/O ports, and adds the target machine's wait states: one on every M1 cycle and, unless
// --nowait is given, one on every write to a VDP port 98h-9Bh. With --player
// the map is the cartridge's instead: the card window 4000h-4FFFh (every read
// clocks a byte from the card model) and RAM from 8000h on.
#include <algorithm>

#include "playback/z80_machine.h"
#include "playback/card_model.h"
#include "playback/display_output.h"
#include "playback/image_stream.h"
#include "playback/pcm_capture.h"
#include "playback/player_rom.h"
#include "playback/player_routines.h"
#include "playback/player_sound_port.h"
#include "playback/player_state.h"
#include "playback/timing_verdict.h"
#include "playback/vdp_model.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

bool isRealMemory(Z80EX_WORD addr) {
    return addr >= target::kRoutines && addr < kPlayRamEnd;
}

// The callbacks reach the simulator's state through the core's user data.
PlayerState& stateOf(void* user) { return *static_cast<PlayerState*>(user); }

Z80EX_BYTE cardMemRead(PlayerState& s, Z80EX_WORD addr) {
    if (addr >= kPlayerRamStart) return s.cpu.ram[addr];
    if (addr >= target::kCardWindow && addr < target::kCardWindowEnd) {
        const int b = cardRead(s.card, s.stream);
        if (b < 0) {
            s.stream.overrun = true;
            return 0;
        }
        return static_cast<Z80EX_BYTE>(b);
    }
    if (!s.card.strayRead) s.card.strayAddress = addr;
    s.card.strayRead = true;
    return 0xFF;
}

Z80EX_BYTE memRead(Z80EX_CONTEXT* cpu, Z80EX_WORD addr, int m1State, void* user) {
    if (m1State) z80ex_w_states(cpu, 1);  // the MSX adds one wait state to every M1 cycle
    PlayerState& s = stateOf(user);
    if (s.card.on) return cardMemRead(s, addr);
    if (isRealMemory(addr)) return s.cpu.ram[addr];
    const int b = streamNext(s.stream);
    if (b < 0) {
        s.stream.overrun = true;
        return 0;
    }
    return static_cast<Z80EX_BYTE>(b);
}

void memWrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* user) {
    // Writes into the stream window go nowhere; the stream itself only writes the stack.
    PlayerState& s = stateOf(user);
    if (s.card.on) {
        if (addr >= kPlayerRamStart) s.cpu.ram[addr] = value;
        else if (addr >= target::kCardWindow && addr < target::kCardWindowEnd) cardWrite(s.card, value);
        return;
    }
    if (isRealMemory(addr)) s.cpu.ram[addr] = value;
}

Z80EX_BYTE portRead(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }

void portWrite(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
    PlayerState& s = stateOf(user);
    std::uint8_t p = static_cast<std::uint8_t>(port & 0xFF);
    std::int64_t now = s.cpu.tstates + z80ex_op_tstate(cpu);
    if (p >= target::kPortVramData && p <= target::kPortIndirect) {
        vdpWrite(s.vdp, p, value, now);
        if (s.options.vdpWait > 0) z80ex_w_states(cpu, static_cast<unsigned>(s.options.vdpWait));
    } else if (s.card.on && p == target::kPortPcmControl) {
        s.card.muted = (value & 0x02) == 0;
    } else if (p == s.options.pcmPort) {
        if (!s.card.on) {
            // A sample counts from the start of the LD A,n ; OUT (pp),A that carries it.
            pcmSample(s, value, s.cpu.templateStart, false);
        } else if (!s.card.inRoutine) {
            // With --player, from its OUT, less the lead of LD A,n; judged
            // against its time shifted by what the card has cost so far.
            pcmSample(s, value, now - kPlayOutWriteLead, false, s.card.extraTstates);
        } else {
            // Sent by a routine: judged when the routine ends and its cost is known.
            PlayCard& c = s.card;
            c.pending = true;
            c.pendingValue = value;
            c.pendingTime = now - kPlayOutWriteLead;
            c.pendingBlocks = c.blocks;
        }
    }
}

Z80EX_BYTE intRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

// What the VDP's writes mean to the rest of the machine: the video frames due
// before a change of the screen are written first, a page flip and a palette
// rewrite make a picture, a write into the shown page breaks the timing.
void vdpBeforeChange(void* user, std::int64_t time) { videoCatchUp(stateOf(user), time); }
void vdpPageFlipped(void* user, std::int64_t time) { displayEvent(stateOf(user), PlayEventKind::Flip, time); }
void vdpPaletteRewritten(void* user, std::int64_t time) {
    displayEvent(stateOf(user), PlayEventKind::Palette, time);
}
void vdpShownPageWrite(void* user, std::uint32_t address, std::int64_t time) {
    verdictShownPageWrite(stateOf(user), address, time);
}

}  // namespace

bool machineStart(PlayerState& s) {
    s.stream.pos = 0;
    s.stream.overrun = false;
    s.cpu.ram.assign(65536, 0);
    s.cpu.tstates = 0;
    s.cpu.templateStart = 0;
    s.cpu.lastPlainStart = -1;
    s.cpu.ended = false;
    if (s.cpu.z80 == nullptr) {
        s.cpu.z80 = z80ex_create(memRead, &s, memWrite, &s, portRead, &s, portWrite, &s, intRead, &s);
        if (s.cpu.z80 == nullptr) {
            PlayFailure f;
            f.fault = PlayFault::coreNotCreated;
            s.options.failures(f);
            return false;
        }
    }
    Z80EX_CONTEXT* z = s.cpu.z80;
    z80ex_reset(z);
    const bool player = s.card.on;
    if (player) {
        // As the cartridge's start path leaves the machine: its routines in
        // RAM, the card at block 0's first byte.
        const PlayerRom& r = s.card.rom;
        std::copy(r.image.begin(), r.image.end(), s.cpu.ram.begin() + r.load);
        playerSetSoundPort(s.cpu.ram, s.options.pcmPort);
        cardStart(s.card, s.options.card);
    }
    z80ex_set_reg(z, regPC, player ? s.card.rom.pc : target::kCardWindow);
    z80ex_set_reg(z, regSP, player ? s.card.rom.sp : target::kStackTop);
    z80ex_set_reg(z, regBC, target::kInitialC);  // B = 0, C = 98h
    z80ex_set_reg(z, regDE, 0);
    z80ex_set_reg(z, regHL, player ? s.card.rom.hl : target::kHlHome);
    z80ex_set_reg(z, regAF, 0);
    z80ex_set_reg(z, regIX, 0);
    z80ex_set_reg(z, regIY, 0);
    s.vdp.hooks = {&s, vdpBeforeChange, vdpPageFlipped, vdpPaletteRewritten, vdpShownPageWrite};
    vdpReset(s.vdp);
    return true;
}

int machineStepInstruction(PlayCpu& cpu) {
    int total = 0;
    do {
        int t = z80ex_step(cpu.z80);
        total += t;
        cpu.tstates += t;
    } while (z80ex_last_op_type(cpu.z80) != 0);
    return total;
}

void machineStop(PlayCpu& cpu) {
    if (cpu.z80 != nullptr) z80ex_destroy(cpu.z80);
    cpu.z80 = nullptr;
}

}  // namespace kelvorpw
