// The instruction templates of the stream: byte patterns with their counted
// T-state costs, which time_base.h derives per machine cycle. VDP-port writers
// add the clock's vdpWait when emitted.
#include "stream/stream.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

constexpr std::uint8_t lo(std::uint16_t address) { return static_cast<std::uint8_t>(address & 0xFF); }
constexpr std::uint8_t hi(std::uint16_t address) { return static_cast<std::uint8_t>(address >> 8); }

using namespace target;

constexpr Templates kTable = {
    // LD A,nn ; OUT (pcmPort),A  -- byte 1 the sample, byte 3 the PCM port
    .tplSample = {{0x3E, 0x00, 0xD3, defaults::kPcmPort}, 4, kCostSample, false},
    // LD A,nn ; OUT (99h),A
    .tplVdpCtrl = {{0x3E, 0x00, 0xD3, kPortVdpControl}, 4, kCostVdpOut, true},
    // LD A,nn ; OUT (9Bh),A  -- byte 1 the R#2 value
    .tplRegIndirect = {{0x3E, 0x00, 0xD3, kPortIndirect}, 4, kCostVdpOut, true},
    // LD E,nn
    .tplLoadE = {{0x1E, 0x00, 0x00, 0x00}, 2, kCostLoadE, false},
    // OUT (C),E
    .tplOutCE = {{0xED, 0x59, 0x00, 0x00}, 2, kCostOutCE, true},
    // LD A,E ; OUT (98h),A  -- only emitted with /N, so always 17 without vdpWait
    .tplOutE98 = {{0x7B, 0xD3, kPortVramData, 0x00}, 3, kCostOutE98, false},
    // OUTI, then the byte it sends (byte 2); the data byte costs nothing
    .tplOutiData = {{0xED, 0xA3, 0x00, 0x00}, 3, kCostOutiOutd, true},
    // OUTD, then the byte it sends (byte 2)
    .tplOutdData = {{0xED, 0xAB, 0x00, 0x00}, 3, kCostOutiOutd, true},
    // LD C,9Ah
    .tplLdC9A = {{0x0E, kPortPalette, 0x00, 0x00}, 2, kCostLdC, false},
    // LD C,98h
    .tplLdC98 = {{0x0E, kPortVramData, 0x00, 0x00}, 2, kCostLdC, false},
    // NOP
    .tplNop = {{0x00, 0x00, 0x00, 0x00}, 1, kCostNop, false},
    // ADD IX,BC
    .tplDelay17 = {{0xDD, 0x09, 0x00, 0x00}, 2, kCostDelay17, false},
    // EX (SP),HL ; EX (SP),HL
    .tplDelay40 = {{0xE3, 0xE3, 0x00, 0x00}, 2, kCostDelay40, false},
    // CALL 9580h; the routine returns
    .tplDelay189 = {{0xCD, lo(kDelayRoutine), hi(kDelayRoutine), 0x00}, 3, kCostDelay189, false},
    // JP 9600h; the routine goes on with the next stream byte
    .tplJumpFrameEnd = {{0xC3, lo(kFrameEnd), hi(kFrameEnd), 0x00}, 3, kCostJumpFrameEnd, false},
};

static_assert(kTable.tplSample.cost == 20 && kTable.tplVdpCtrl.cost == 20 && kTable.tplRegIndirect.cost == 20);
static_assert(kTable.tplLoadE.cost == 8 && kTable.tplOutCE.cost == 14 && kTable.tplOutE98.cost == 17);
static_assert(kTable.tplOutiData.cost == 18 && kTable.tplOutdData.cost == 18);
static_assert(kTable.tplLdC9A.cost == 8 && kTable.tplLdC98.cost == 8 && kTable.tplNop.cost == 5);
static_assert(kTable.tplDelay17.cost == 17 && kTable.tplDelay40.cost == 40);
static_assert(kTable.tplDelay189.cost == 189 && kTable.tplJumpFrameEnd.cost == 53);

}  // namespace

const Templates& templateTable() { return kTable; }

}  // namespace kelvorpw
