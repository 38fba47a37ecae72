// The palette flip: once per frame pair, a rewrite of the 16 palette entries
// that shows one of the two pictures packed in every pixel. The test whether
// it is due follows every written byte and is inline (emission.h).
#include "stream/emission.h"

namespace kelvorpw {

namespace {

// Grey of each level index (intensities 0, 3, 5, 7) as the two palette
// bytes: 0RRR0BBB, then 00000GGG.
constexpr std::uint8_t kRedBlue[4] = {0x00, 0x33, 0x55, 0x77};
constexpr std::uint8_t kGreen[4] = {0x00, 0x03, 0x05, 0x07};

}  // namespace

void emitPaletteRewrite(StreamState& s) {
    PaletteFlip& flip = s.palette;
    Templates& tpl = s.tpl;
    emitTemplate(s, tpl.tplLdC9A);
    for (int entry = 0; entry < 16; ++entry) {
        // Flag 1 shows the low field of every pixel, flag 0 the high field.
        const int level = flip.paletteFlag == 1 ? (entry & 3) : (entry >> 2);
        tpl.tplOutiData.bytes[2] = kRedBlue[level];
        emitTemplate(s, tpl.tplOutiData);
        tpl.tplOutdData.bytes[2] = kGreen[level];
        emitTemplate(s, tpl.tplOutdData);
    }
    emitTemplate(s, tpl.tplLdC98);
    flip.paletteFlag = static_cast<std::uint8_t>(1 - flip.paletteFlag);
    flip.flipDone = 1;
}

void paletteFlipIfDue() { paletteFlipIfDue(stream()); }

}  // namespace kelvorpw
