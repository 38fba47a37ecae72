// The one clock of the machine and every rate derived from it. The video
// chip's master clock is the base: the CPU's T-state is six of its cycles, a
// scan line 1368; the sound's sample period is counted in T-states of the CPU.
// Every timing figure of the converter and of the simulator derives from
// these.
#pragma once

#include <cstdint>

#include "target/time_units.h"

namespace kelvorpw::target {

// The V9938's master clock, 21.477 MHz; the CPU runs at a sixth of it, with one
// wait state on every M1 (opcode fetch) cycle.
constexpr std::int64_t kMasterHz = 21477270;
constexpr std::int64_t kMasterCyclesPerTState = 6;
constexpr double kCpuHz = static_cast<double>(kMasterHz / kMasterCyclesPerTState);
static_assert(kMasterHz % kMasterCyclesPerTState == 0 && kCpuHz == 3579545.0);

// The rate the stream's sound is timed for, and the T-states between two
// samples: the double nearest 3579545 / 15750.
constexpr double kSampleHz = 15750.0;
constexpr TStateTime kSamplePeriod{kCpuHz / kSampleHz};
static_assert(kSamplePeriod.value() == 227.27269841269842);

// A scan line is 1368 master cycles; an NTSC video field is 262 lines.
constexpr std::int64_t kLineMasterCycles = 1368;
constexpr TStates kLineTStates{kLineMasterCycles / kMasterCyclesPerTState};
constexpr std::int64_t kVideoFieldLines = 262;
constexpr TStates kVideoFieldTStates = kVideoFieldLines * kLineTStates;
static_assert(kLineMasterCycles % kMasterCyclesPerTState == 0);
static_assert(kLineTStates == TStates(228) && kVideoFieldTStates == TStates(59736));

// The palette flip switches the screen from the first to the second picture of
// the pair on display two video fields after the stream of the next pair began:
// it is due once 119472 T-states have passed.
constexpr TStates kFlipDueTStates = 2 * kVideoFieldTStates;
static_assert(kFlipDueTStates == TStates(119472));
// A picture slot is the longest time since the pair began at which the flip is
// not yet due, one T-state less than two video fields: the flip falls due in
// the first T-state after the pair's first slot.
constexpr TStates kSlotTStates = kFlipDueTStates - TStates(1);
static_assert(kSlotTStates == TStates(119471));

// A slot and a frame pair of two slots, in samples with their fraction.
constexpr double kSlotSamples = TStateTime::exactly(kSlotTStates) / kSamplePeriod;
constexpr double kPairSamples = 2.0 * kSlotSamples;
static_assert(kSlotSamples == 525.6724667520592 && kPairSamples == 1051.3449335041184);
// A slot's whole samples: 525.
constexpr std::int32_t kSlotWholeSamples = static_cast<std::int32_t>(kSlotSamples);
static_assert(kSlotWholeSamples == 525);

// Every sample is an instruction of at least four bytes (LD A,n ; OUT (n),A,
// or a sector trailer's JP 9500h and its byte), so the stream runs through at
// least 4 x 15750 bytes a second: an image of S bytes plays for at most
// S / 63000 seconds.
constexpr std::int32_t kSampleLeastBytes = 4;
constexpr std::int32_t kLeastStreamBytesPerSecond = kSampleLeastBytes * static_cast<std::int32_t>(kSampleHz);
static_assert(kLeastStreamBytesPerSecond == 63000);

}  // namespace kelvorpw::target
