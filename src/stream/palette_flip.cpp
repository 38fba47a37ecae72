// The palette flip: once per frame pair, a rewrite of the 16 palette entries
// that shows one of the two pictures packed in every pixel.
#include "stream/stream.h"

namespace kelvorpw {

namespace {

// Grey of each level index (intensities 0, 3, 5, 7) as the two palette
// bytes: 0RRR0BBB, then 00000GGG.
constexpr std::uint8_t kRedBlue[4] = {0x00, 0x33, 0x55, 0x77};
constexpr std::uint8_t kGreen[4] = {0x00, 0x03, 0x05, 0x07};

}  // namespace

void paletteFlipIfDue() {
    StreamState& s = stream();
    PaletteFlip& flip = s.palette;
    // Due from two video fields after the pair began (time_base.h).
    if (s.clock.cycles - flip.frameStartCycles < kFlipDueTStates) return;
    if (flip.flipDone == 1) return;

    Templates& tpl = s.tpl;
    emitTemplate(tpl.tplLdC9A);
    for (int entry = 0; entry < 16; ++entry) {
        // Flag 1 shows the low field of every pixel, flag 0 the high field.
        const int level = flip.paletteFlag == 1 ? (entry & 3) : (entry >> 2);
        tpl.tplOutiData.bytes[2] = kRedBlue[level];
        emitTemplate(tpl.tplOutiData);
        tpl.tplOutdData.bytes[2] = kGreen[level];
        emitTemplate(tpl.tplOutdData);
    }
    emitTemplate(tpl.tplLdC98);
    flip.paletteFlag = static_cast<std::uint8_t>(1 - flip.paletteFlag);
    flip.flipDone = 1;
}

}  // namespace kelvorpw
