// The stream's time base: every timing figure of the converter, derived from
// the CPU clock and the sample rate of the playback side and from the counted
// T-states of the instructions. Nothing here is a measured or tuned number
// except the drop limit, whose meaning is given with it.
#pragma once

#include <cstdint>

#include "target/target.h"

namespace kelvorpw {

using target::Samples;
using target::TStates;
using target::TStateTime;

// ---- Instruction costs --------------------------------------------------
// T-states per machine cycle on the target, every M1 (opcode fetch) cycle with
// its wait state: 4 + 1 = 5, or 6 for the 5-T second fetch of OUTI/OUTD. A
// prefixed instruction has two M1 cycles. Writes to a VDP port add the clock's
// vdpWait when emitted; that is not part of these costs.

// LD r,n: M1, operand read.
constexpr int kLdRn = 5 + 3;
// OUT (n),A: M1, port-number read, I/O write.
constexpr int kOutNA = 5 + 3 + 4;
// OUT (C),r: ED M1, M1, I/O write.
constexpr int kOutCR = 5 + 5 + 4;
// LD A,E: M1.
constexpr int kLdAE = 5;
// OUTI / OUTD: ED M1, M1 of 5 T, memory read, I/O write.
constexpr int kOutiOutd = 5 + 6 + 3 + 4;
// NOP: M1.
constexpr int kNop = 5;
// ADD IX,BC: DD M1, M1, internal 4 + 3.
constexpr int kAddIxBc = 5 + 5 + 4 + 3;
// EX (SP),HL: M1, read low, read high (4), write high, write low (5).
constexpr int kExSpHl = 5 + 3 + 4 + 3 + 5;
// CALL nn: M1, operand low, operand high (4), push high, push low.
constexpr int kCallNn = 5 + 3 + 4 + 3 + 3;
// JP nn: M1, operand low, operand high.
constexpr int kJpNn = 5 + 3 + 3;

// The counted cost of each instruction template (VDP writers without vdpWait).
constexpr int kCostSample = kLdRn + kOutNA;          // LD A,nn ; OUT (pp),A
constexpr int kCostVdpOut = kLdRn + kOutNA;          // LD A,nn ; OUT (99h/9Bh),A
constexpr int kCostLoadE = kLdRn;                    // LD E,nn
constexpr int kCostOutCE = kOutCR;                   // OUT (C),E
constexpr int kCostOutE98 = kLdAE + kOutNA;          // LD A,E ; OUT (98h),A
constexpr int kCostOutiOutd = kOutiOutd;             // OUTI / OUTD, the data byte costs nothing
constexpr int kCostLdC = kLdRn;                      // LD C,9Ah / LD C,98h
constexpr int kCostNop = kNop;
constexpr int kCostDelay17 = kAddIxBc;
constexpr int kCostDelay40 = 2 * kExSpHl;
constexpr int kCostDelay189 = kCallNn + target::kDelayRoutineCost;  // the routine returns
constexpr int kCostJumpFrameEnd = kJpNn + target::kFrameEndCost;
// Sector trailers, without the zero filler in front (kNop per filler byte):
// NOP ; JP 9400h and the routine; JP 9500h and the routine, which sends the
// trailer's fourth byte.
constexpr int kCostTrailerPlain = kNop + kJpNn + target::kSectorChangeCost;
constexpr int kCostTrailerWithSample = kJpNn + target::kSectorChangeWithSampleCost;

static_assert(kCostSample == 20 && kCostVdpOut == 20 && kCostLoadE == 8 && kCostOutCE == 14);
static_assert(kCostOutE98 == 17 && kCostOutiOutd == 18 && kCostLdC == 8 && kCostNop == 5);
static_assert(kCostDelay17 == 17 && kCostDelay40 == 40 && kCostDelay189 == 189 && kCostJumpFrameEnd == 53);
static_assert(kCostTrailerPlain == 167 && kCostTrailerWithSample == 182);

// ---- Sound ---------------------------------------------------------------
// T-states between two samples: the double nearest 3579545 / 15750.
constexpr TStateTime samplePeriod = target::kSamplePeriod;

// A sample goes out before the next instruction when it falls due within this
// many T-states of the instruction's start: the LD A,nn of the sample
// instruction takes that long, so its OUT (pp),A then starts at the earliest
// at the due time.
constexpr TStates kSampleLead{kLdRn};
static_assert(kSampleLead == TStates(8));

// ---- Picture ---------------------------------------------------------------
// The fields, the flip, the slot and the pair come from the machine's clock:
// a slot is 119471 T-states, 525.67 samples; a pair two of them.
using target::kFlipDueTStates;
using target::kPairSamples;
using target::kSlotSamples;

// The sample that start slot f begins at is one slot per slot number from
// the slot before it: kAudioStartSamples - trunc((f - 1) x this factor), in
// wrapping 32-bit arithmetic.
constexpr double kStartOffsetFactor = -kSlotSamples;

// An encoding may overrun its pair's budget by up to 21 samples (4773
// T-states, about 2 % of a pair) and is still kept: the overrun is carried
// into the next pair's budget and made up there. One more and the attempt is
// dropped.
constexpr double kDropLimit = -21.0;

// The picture shown from slot `slot` on: slots are counted in frame pairs of
// kPairSeconds, the input pictures come 30 per second. Cut toward zero by the
// caller; since a slot is a little longer than a picture, every 781st picture
// or so is never shown.
constexpr double kSlotsToPairs = 0.5;
constexpr double kPairSeconds = kPairSamples / target::kSampleHz;
constexpr double kPictureSeconds = 1.0 / 30.0;
static_assert(kPairSeconds == 0.06675205927010276 && kPictureSeconds == 0.03333333333333333);
constexpr double pictureOfSlot(double slot) { return ((slot * kSlotsToPairs) * kPairSeconds) / kPictureSeconds; }
static_assert(static_cast<int>(pictureOfSlot(780)) == 780 && static_cast<int>(pictureOfSlot(782)) == 783);
static_assert(static_cast<int>(pictureOfSlot(1560)) == 1561 && static_cast<int>(pictureOfSlot(1562)) == 1564);

// ---- Delay fill ------------------------------------------------------------
// With d the T-states until the next sample falls due (after the sample lead),
// the fill takes the longest delay that ends less than one T-state past that
// point: a delay of cost c when d > c - 1. A NOP is taken while any time is
// left; at 0 or less the sample goes.
constexpr TStateTime kFillThreshold189{kCostDelay189 - 1};
constexpr TStateTime kFillThreshold40{kCostDelay40 - 1};
constexpr TStateTime kFillThreshold17{kCostDelay17 - 1};
constexpr TStateTime kFillThresholdNop{0.0};
static_assert(kFillThreshold189.value() == 188.0 && kFillThreshold40.value() == 39.0 &&
              kFillThreshold17.value() == 16.0);

}  // namespace kelvorpw
