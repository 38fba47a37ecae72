// The Z80 and its bus (z80_machine.cpp): the z80ex core with the playback
// side's memory map, its ports and the MSX's wait states.
#pragma once

#include <z80ex/z80ex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvorpw {

struct PlayerState;

// The simulated machine's addresses are the player's (target/memory_map.h):
// the stream runs at target::kCardWindow plus its offset in the sector, HL is
// target::kHlHome after every sector change, and the routines' block with its
// variables and stack is RAM from target::kRoutines to the end of page 2.
// Without --player there is no card model: every read outside that RAM returns
// the next stream byte (the stream FIFO).
constexpr std::uint16_t kPlayRamEnd = 0xA000;  // exclusive: the end of page 2

// What the template check knows about the instruction being executed.
struct PlayCpu {
    Z80EX_CONTEXT* z80 = nullptr;
    std::vector<std::uint8_t> ram;     // 64 KiB: the routine area and the stack area
    std::int64_t tstates = 0;          // T-states before the current z80ex_step
    std::int64_t templateStart = 0;    // T-state at which the current template began
    std::int64_t lastPlainStart = -1;  // start of the last template that was neither a sample nor a trailer
    std::size_t templateOffset = 0;    // file offset of the current template
    bool ended = false;                // JP 9003h reached
};

// Sets up the core and the start state over the stream opened or given
// before: the machine (PlayerState) owns its chips, the core, the VDP and,
// with --player, the card, and wires them to one another.
// False after its failure.
bool machineStart(PlayerState& s);
// Runs one instruction (z80ex_step until the instruction is complete), with the
// M1 waits and the VDP waits; returns its T-states.
int machineStepInstruction(PlayCpu& cpu);
void machineStop(PlayCpu& cpu);

}  // namespace kelvorpw
