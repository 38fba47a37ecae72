// What the stream relies on from the playback program on the MSX2 side:
// routine addresses with the T-states counted for them, the I/O ports, and the
// machine state at the first stream byte. Shared by the stream generator and
// the playback simulator; nothing else belongs here.
#pragma once

#include <cstdint>

#include "platform/option_defaults.h"

namespace kelvorpw::playback {

// Routines entered from the stream.
constexpr std::uint16_t kSectorChange = 0x9400;            // trailerPlain: NOP ; JP 9400h
constexpr std::uint16_t kSectorChangeWithSample = 0x9500;  // trailerWithSample: JP 9500h, sample byte
constexpr std::uint16_t kDelayRoutine = 0x9580;            // tplDelay189: CALL 9580h
constexpr std::uint16_t kFrameEnd = 0x9600;                // tplJumpFrameEnd: JP 9600h
constexpr std::uint16_t kPlaybackEnd = 0x9003;             // final JP 9003h, not counted

// T-states counted inside each routine (M1 waits included).
constexpr int kSectorChangeCost = 151;            // 167 for the whole trailer
constexpr int kSectorChangeWithSampleCost = 171;  // 182 for the whole trailer
constexpr int kDelayRoutineCost = 171;            // returns; 189 with the CALL
constexpr int kFrameEndCost = 42;                 // 53 with the JP

// I/O ports written by the stream.
constexpr std::uint8_t kPortVramData = 0x98;
constexpr std::uint8_t kPortVdpControl = 0x99;
constexpr std::uint8_t kPortPalette = 0x9A;
constexpr std::uint8_t kPortIndirect = 0x9B;
constexpr std::uint8_t kDefaultPcmPort = defaults::kPcmPort;  // unless told otherwise
// The PSG as the sound device: register select and data port; with register
// 8 selected, each sample is channel A's volume code, 0 to 15.
constexpr std::uint8_t kPsgRegisterPort = 0xA0;
constexpr std::uint8_t kPsgDataPort = 0xA1;
constexpr int kPsgHighestCode = 15;

// The VDP's ports, 98h to 9Bh: a sample sent to one of them would be a VDP
// write, so neither side takes one as the PCM port.
constexpr bool isVdpPort(std::uint8_t port) { return port >= kPortVramData && port <= kPortIndirect; }

// Machine state when the stream starts.
constexpr std::uint8_t kInitialC = kPortVramData;  // C = 98h
constexpr std::uint8_t kR2ShowPage0 = 0x1F;        // page 0 shown; 3Fh shows page 1
constexpr std::uint32_t kPage1Base = 32768;        // page 0 at VRAM 0
// Both pages hold zeros in their first 24576 bytes; R#17 points at R#2 for
// every port 9Bh write; the palette pointer R#16 is at entry 0; R#14 changes
// only through the stream and the address auto-increment.

// Stream geometry, the CPU clock (3579545 Hz, one wait state on every M1
// cycle) and the sample rate the stream's sound is timed for.
constexpr int kSectorBytes = 512;
constexpr int kSectorPayload = 508;
constexpr double kCpuHz = 3579545.0;
constexpr double kSampleHz = 15750.0;

}  // namespace kelvorpw::playback
