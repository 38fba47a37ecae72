// VRAM difference encoder: the writes that turn the hidden page's packed
// frame into the next one, in runs of auto-incremented VRAM writes.
#include <bit>
#include <cstring>

#include "frames/frames.h"
#include "stream/emission.h"

namespace kelvorpw {

namespace {

// Positions from 24576 on lie outside the packed frames. They count as
// unchanged, and the byte after position 24575 is kPastTheEnd, no byte value
// (as kNoKnownE): a run never stays open because of positions past the end, and
// the last position takes OUTI unless its value is already in E. Nothing is
// read past the 24576 bytes of either packed frame.
constexpr std::int32_t kPastTheEnd = 256;

inline bool changedAt(const std::uint8_t* oldFrame, const std::uint8_t* newFrame,
                      std::int32_t p) {
    return p < kPackedFrameBytes && oldFrame[p] != newFrame[p];
}

inline std::int32_t byteAfter(const std::uint8_t* newFrame, std::int32_t p) {
    return p + 1 < kPackedFrameBytes ? newFrame[p + 1] : kPastTheEnd;
}

// First changed position at or after p, or 24576 when there is none. Eight
// bytes are compared at a time; the first differing byte of a word is found
// from the lowest set bit of the XOR (little-endian load).
std::int32_t nextChanged(const std::uint8_t* oldFrame, const std::uint8_t* newFrame,
                         std::int32_t p) {
    while (p + 8 <= kPackedFrameBytes) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, oldFrame + p, 8);
        std::memcpy(&b, newFrame + p, 8);
        const std::uint64_t x = a ^ b;
        if (x != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return p + std::countr_zero(x) / 8;
            } else {
                return p + std::countl_zero(x) / 8;
            }
        }
        p += 8;
    }
    while (p < kPackedFrameBytes && oldFrame[p] == newFrame[p]) ++p;
    return p;
}

void emitVdpCtrl(StreamState& s, std::uint8_t value) {
    s.tpl.tplVdpCtrl.bytes[1] = value;
    emitTemplate(s, s.tpl.tplVdpCtrl);
}

// The last template handed to the packer was an OUTI with its data byte.
bool lastWasOuti(const OutputRing& ring) {
    return ringByteBack(ring, 3) == 0xED && ringByteBack(ring, 2) == 0xA3;
}

}  // namespace

void encodeFramePair(StreamState& s, const std::uint8_t* oldFrame, const std::uint8_t* newFrame) {
    Templates& t = s.tpl;
    DiffEncoder& enc = s.encoder;
    const std::int32_t pageBits = s.scheduler.drawPage * 2;
    const bool nMode = s.settings.nMode;

    enc.knownE = kNoKnownE;
    std::int32_t p = nextChanged(oldFrame, newFrame, 0);
    while (p < kPackedFrameBytes) {
        // Address set-up: the two control-port bytes, then R#14 when the
        // stream does not already hold the value there.
        const std::int32_t r14 = pageBits + ((p >> 14) & 1);
        emitVdpCtrl(s, static_cast<std::uint8_t>(p & 0xFF));
        emitVdpCtrl(s, static_cast<std::uint8_t>(((p >> 8) & 0x3F) + 0x40));
        if (enc.knownR14 != r14) {
            emitVdpCtrl(s, static_cast<std::uint8_t>(r14));
            emitVdpCtrl(s, 0x8E);
        }

        // The run: three unchanged positions in a row end it; shorter gaps
        // are rewritten with their unchanged values.
        for (;;) {
            if (!changedAt(oldFrame, newFrame, p) && !changedAt(oldFrame, newFrame, p + 1) &&
                !changedAt(oldFrame, newFrame, p + 2)) {
                break;
            }
            const std::int32_t v = newFrame[p];
            const std::int32_t next = byteAfter(newFrame, p);
            if (v == enc.knownE) {
                if (!lastWasOuti(s.ring)) {
                    emitTemplate(s, nMode ? t.tplOutE98 : t.tplOutCE);
                } else if (v == next && (changedAt(oldFrame, newFrame, p + 1) ||
                                         changedAt(oldFrame, newFrame, p + 2) ||
                                         changedAt(oldFrame, newFrame, p + 3))) {
                    // OUT (C),E may not follow OUTI directly: the encoder's
                    // habit, kept for the images' bytes, not a rule of the
                    // machine. Both instructions write in their last machine
                    // cycle, so an OUT (C),E right after an OUTI writes VRAM
                    // 14 T-states (+ vdpWait) after it, as every OUT (C),E
                    // after another does in a run of equal bytes; the card
                    // reads the same bytes at the same times. Without the
                    // rule the image plays the same (kelvorpw-play's verdict,
                    // and the player in openMSX with too_fast_vram_access
                    // real); docs/image-format.md.
                    emitTemplate(s, t.tplNop);
                    emitTemplate(s, t.tplOutCE);
                } else {
                    t.tplOutiData.bytes[2] = static_cast<std::uint8_t>(v);
                    emitTemplate(s, t.tplOutiData);
                }
            } else if (v == next) {
                t.tplLoadE.bytes[1] = static_cast<std::uint8_t>(v);
                emitTemplate(s, t.tplLoadE);
                emitTemplate(s, t.tplOutCE);
                enc.knownE = v;
            } else {
                t.tplOutiData.bytes[2] = static_cast<std::uint8_t>(v);
                emitTemplate(s, t.tplOutiData);
            }
            // The VDP's auto-increment carries into R#14 after 3FFFh.
            enc.knownR14 = static_cast<std::uint8_t>(pageBits + (((p + 1) >> 14) & 1));
            paletteFlipIfDue(s);
            ++p;
            if (p == kPackedFrameBytes) break;
        }
        if (p < kPackedFrameBytes) p = nextChanged(oldFrame, newFrame, p);
    }
}

}  // namespace kelvorpw
