// The I/O ports the stream and the player write.
#pragma once

#include <cstdint>

namespace kelvorpw::target {

// The VDP: VRAM data, control (register writes), palette, indirect register.
constexpr std::uint8_t kPortVramData = 0x98;
constexpr std::uint8_t kPortVdpControl = 0x99;
constexpr std::uint8_t kPortPalette = 0x9A;
constexpr std::uint8_t kPortIndirect = 0x9B;
// The VDP's ports, 98h to 9Bh: a sample sent to one of them would be a VDP
// write, so neither side takes one as the PCM port.
constexpr bool isVdpPort(std::uint8_t port) { return port >= kPortVramData && port <= kPortIndirect; }

// The turbo R's PCM: the sample value, and the control port whose bit 1
// unmutes it.
constexpr std::uint8_t kPortPcmData = 0xA4;
constexpr std::uint8_t kPortPcmControl = 0xA5;

// The PSG as the sound device: register select and data port; with register
// 8 selected, each sample is channel A's volume code, 0 to 15. The read port
// gives the selected register's data.
constexpr std::uint8_t kPsgRegisterPort = 0xA0;
constexpr std::uint8_t kPsgDataPort = 0xA1;
constexpr std::uint8_t kPsgReadPort = 0xA2;
constexpr int kPsgHighestCode = 15;

}  // namespace kelvorpw::target
