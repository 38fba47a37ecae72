// The V9938-class VDP, as much as the stream uses (vdp_model.cpp), and the
// picture its shown page makes.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvorpw {

constexpr int kPlayWidth = 256;
constexpr int kPlayHeight = 192;
constexpr int kPlayPictureBytes = kPlayWidth * kPlayHeight;
constexpr int kPlayVramBytes = 128 * 1024;

// What the rest of the machine hears of the VDP: each hook gets `context`
// first, and may be left out. `beforeChange` comes before a write that changes
// what the screen shows (a page flip, a palette entry, a byte of the shown
// page), `pageFlipped` and `paletteRewritten` after R#2 is written and after
// the palette's last entry, `shownPageWrite` at a VRAM write into the page
// being shown.
struct PlayVdpHooks {
    void* context = nullptr;
    void (*beforeChange)(void* context, std::int64_t time) = nullptr;
    void (*pageFlipped)(void* context, std::int64_t time) = nullptr;
    void (*paletteRewritten)(void* context, std::int64_t time) = nullptr;
    void (*shownPageWrite)(void* context, std::uint32_t address, std::int64_t time) = nullptr;
};

struct PlayVdp {
    PlayVdpHooks hooks;                // kept by vdpReset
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

// The VDP as the stream's first byte finds it; the hooks stay.
void vdpReset(PlayVdp& v);
void vdpWrite(PlayVdp& v, std::uint8_t port, std::uint8_t value, std::int64_t time);
std::uint32_t vdpShownPageBase(const PlayVdp& v);
std::uint32_t vdpWriteAddress(const PlayVdp& v);  // full 17-bit address of the next port 98h write
// Grey value 0..255 of palette entry e (intensity 0..7 expanded as v<<5|v<<2|v>>1).
std::uint8_t vdpGrey(const PlayVdp& v, int entry);
void renderDisplay(const PlayVdp& v, std::uint8_t* target);  // kPlayPictureBytes grey values

}  // namespace kelvorpw
