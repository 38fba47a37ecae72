// The palette flip: once per frame pair, a rewrite of the 16 palette entries
// that shows one of the two pictures packed in every pixel. The test whether
// it is due follows every written byte and is inline (emission.h).
#include "stream/emission.h"
#include "target/palette_levels.h"

namespace kelvorpw {

namespace {

using target::kGreyLevels;

// Grey of each level index as the two palette bytes: 0RRR0BBB, then 00000GGG.
constexpr std::uint8_t kRedBlue[4] = {target::paletteRedBlue(kGreyLevels[0]), target::paletteRedBlue(kGreyLevels[1]),
                                      target::paletteRedBlue(kGreyLevels[2]), target::paletteRedBlue(kGreyLevels[3])};
constexpr std::uint8_t kGreen[4] = {target::paletteGreen(kGreyLevels[0]), target::paletteGreen(kGreyLevels[1]),
                                    target::paletteGreen(kGreyLevels[2]), target::paletteGreen(kGreyLevels[3])};
static_assert(kRedBlue[1] == 0x33 && kRedBlue[3] == 0x77 && kGreen[2] == 0x05);

}  // namespace

void emitPaletteRewrite(StreamState& s) {
    PaletteFlip& flip = s.palette;
    Templates& tpl = s.tpl;
    emitTemplate(s, tpl.tplLdC9A);
    for (int entry = 0; entry < 16; ++entry) {
        // The flag set shows the low field of every pixel, clear the high field.
        const int level = flip.paletteFlag ? (entry & 3) : (entry >> 2);
        tpl.tplOutiData.bytes[2] = kRedBlue[level];
        emitTemplate(s, tpl.tplOutiData);
        tpl.tplOutdData.bytes[2] = kGreen[level];
        emitTemplate(s, tpl.tplOutdData);
    }
    emitTemplate(s, tpl.tplLdC98);
    flip.paletteFlag = !flip.paletteFlag;
    flip.flipDone = true;
}

}  // namespace kelvorpw
