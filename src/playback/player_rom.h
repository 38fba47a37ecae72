// The player cartridge as --player takes it (player_rom.cpp): its RAM image
// and the machine state its start path leaves for the stream's first byte,
// from the header after the mark "KELVORPW RAMIMG:" at ROM offset 25h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvorpw {

struct PlayerState;

constexpr std::size_t kPlayerRomBytes = 16384;
constexpr std::size_t kPlayerRomSectorMark = 0x10;  // "KELVORPW SECTOR:"
constexpr std::size_t kPlayerRomImageMark = 0x25;   // "KELVORPW RAMIMG:", then the six words
// With --player the cartridge runs its RAM image in pages 2 and 3, and every
// read in the card window clocks one byte from the card.
constexpr std::uint16_t kPlayerRamStart = 0x8000;

struct PlayerRom {
    std::vector<std::uint8_t> image;  // copied to `load` at the start
    std::uint16_t load = 0;
    std::uint16_t pc = 0;  // the stream's first byte
    std::uint16_t hl = 0;
    std::uint16_t sp = 0;
};

// Reads the ROM and its header into s.card.rom; false after the failure
// when it cannot be read or is no player cartridge.
bool playerRomLoad(PlayerState& s, const std::string& path);

}  // namespace kelvorpw
