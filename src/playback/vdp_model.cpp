// V9938-class VDP, as much as the stream uses: the control port 99h (VRAM
// address set-up and direct register writes), VRAM writes through port 98h with
// the address auto-increment carrying into R#14, palette writes through port
// 9Ah with the R#16 pointer, and indirect register writes through port 9Bh.
// The shown page is the 256x192, 4-bit bitmap whose base R#2 selects.
#include "playback/vdp_model.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

void beforeChange(const PlayVdp& v, std::int64_t time) {
    if (v.hooks.beforeChange != nullptr) v.hooks.beforeChange(v.hooks.context, time);
}

void writeRegister(PlayVdp& v, int r, std::uint8_t value, std::int64_t time) {
    if (r == 2) {
        beforeChange(v, time);
        v.reg[2] = value;
        if (v.hooks.pageFlipped != nullptr) v.hooks.pageFlipped(v.hooks.context, time);
        return;
    }
    if (r == 16) v.paletteLatched = false;
    v.reg[r] = value;
}

}  // namespace

void vdpReset(PlayVdp& v) {
    const PlayVdpHooks hooks = v.hooks;
    v = {};
    v.hooks = hooks;
    v.vram.assign(kPlayVramBytes, 0);
    v.reg[2] = target::kR2ShowPage0;
    v.reg[17] = 0x80 | 2;  // R#17 points at R#2, no auto-increment
    // R#16 (palette pointer) and R#14 start at 0; the palette starts black.
}

std::uint32_t vdpWriteAddress(const PlayVdp& v) {
    return (static_cast<std::uint32_t>(v.reg[14] & 7) << 14) | v.address;
}

std::uint32_t vdpShownPageBase(const PlayVdp& v) {
    // Bits 6-5 of R#2 give address bits 16-15 of the bitmap: 1Fh page 0, 3Fh page 1.
    return static_cast<std::uint32_t>(v.reg[2] & 0x60) << 10;
}

void vdpWrite(PlayVdp& v, std::uint8_t port, std::uint8_t value, std::int64_t time) {
    ++v.portWrites;
    switch (port) {
    case target::kPortVramData: {
        std::uint32_t a = vdpWriteAddress(v);
        std::uint32_t base = vdpShownPageBase(v);
        bool shown = a >= base && a < base + target::kPage1Base;
        if (shown) beforeChange(v, time);
        v.vram[a] = value;
        ++v.vramWrites;
        if (shown) {
            ++v.shownPageWrites;
            if (v.hooks.shownPageWrite != nullptr) v.hooks.shownPageWrite(v.hooks.context, a, time);
        }
        v.address = (v.address + 1) & 0x3FFF;
        if (v.address == 0) v.reg[14] = static_cast<std::uint8_t>((v.reg[14] + 1) & 7);
        v.controlLatched = false;
        break;
    }
    case target::kPortVdpControl:
        if (!v.controlLatched) {
            v.controlFirst = value;
            v.controlLatched = true;
            break;
        }
        v.controlLatched = false;
        if (value & 0x80) {
            writeRegister(v, value & 0x3F, v.controlFirst, time);
        } else {
            v.address = static_cast<std::uint32_t>(v.controlFirst) | (static_cast<std::uint32_t>(value & 0x3F) << 8);
        }
        break;
    case target::kPortPalette: {
        ++v.paletteBytesSinceLdC;
        if (!v.paletteLatched) {
            v.paletteFirst = value;
            v.paletteLatched = true;
            break;
        }
        v.paletteLatched = false;
        beforeChange(v, time);
        int e = v.reg[16] & 15;
        v.palette[e][0] = (v.paletteFirst >> 4) & 7;
        v.palette[e][1] = value & 7;
        v.palette[e][2] = v.paletteFirst & 7;
        v.reg[16] = static_cast<std::uint8_t>((e + 1) & 15);
        if (e == 15 && v.hooks.paletteRewritten != nullptr) v.hooks.paletteRewritten(v.hooks.context, time);
        break;
    }
    case target::kPortIndirect: {
        int r = v.reg[17] & 0x3F;
        if (r != 17) writeRegister(v, r, value, time);
        if ((v.reg[17] & 0x80) == 0) v.reg[17] = static_cast<std::uint8_t>((v.reg[17] & 0xC0) | ((r + 1) & 0x3F));
        break;
    }
    default:
        break;
    }
}

std::uint8_t vdpGrey(const PlayVdp& v, int entry) {
    const std::uint8_t* c = v.palette[entry & 15];
    int level = (c[0] == c[1] && c[1] == c[2]) ? c[1] : (3 * c[0] + 6 * c[1] + c[2] + 5) / 10;
    return static_cast<std::uint8_t>((level << 5) | (level << 2) | (level >> 1));
}

void renderDisplay(const PlayVdp& v, std::uint8_t* target) {
    std::uint8_t grey[16];
    for (int e = 0; e < 16; ++e) grey[e] = vdpGrey(v, e);
    const std::uint8_t* page = v.vram.data() + vdpShownPageBase(v);
    for (int y = 0; y < kPlayHeight; ++y) {
        const std::uint8_t* line = page + y * 128;
        std::uint8_t* out = target + y * kPlayWidth;
        for (int x = 0; x < 128; ++x) {
            out[2 * x] = grey[line[x] >> 4];
            out[2 * x + 1] = grey[line[x] & 15];
        }
    }
}

}  // namespace kelvorpw
