// The V9938-class VDP, as much as the stream uses (vdp_model.cpp), and the
// picture its shown page makes.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvorpw {

struct PlayerState;

constexpr int kPlayWidth = 256;
constexpr int kPlayHeight = 192;
constexpr int kPlayPictureBytes = kPlayWidth * kPlayHeight;
constexpr int kPlayVramBytes = 128 * 1024;

struct PlayVdp {
    std::vector<std::uint8_t> vram;    // kPlayVramBytes
    std::uint8_t reg[64] = {};
    std::uint32_t address = 0;         // low 14 bits of the VRAM address; R#14 holds the rest
    bool controlLatched = false;       // first byte of a port 99h pair is waiting
    std::uint8_t controlFirst = 0;
    bool paletteLatched = false;       // first byte of a palette entry is waiting
    std::uint8_t paletteFirst = 0;
    std::uint8_t palette[16][3] = {};  // red, green, blue, 3 bits each
    std::int64_t vramWrites = 0;
    std::int64_t portWrites = 0;       // writes to any VDP port, each of which the VDP wait makes longer
    std::int64_t shownPageWrites = 0;  // VRAM writes into the page being shown
    std::int32_t paletteBytesSinceLdC = 0;
};

void vdpReset(PlayerState& s);
void vdpWrite(PlayerState& s, std::uint8_t port, std::uint8_t value, std::int64_t time);
std::uint32_t vdpShownPageBase(const PlayerState& s);
std::uint32_t vdpWriteAddress(const PlayerState& s);  // full 17-bit address of the next port 98h write
// Grey value 0..255 of palette entry e (intensity 0..7 expanded as v<<5|v<<2|v>>1).
std::uint8_t vdpGrey(const PlayerState& s, int entry);
void renderDisplay(const PlayerState& s, std::uint8_t* target);  // kPlayPictureBytes grey values

}  // namespace kelvorpw
