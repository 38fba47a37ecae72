// The emission path, inline for the stream generator's own files (and its
// tests). Every instruction of the stream passes through it, a few million
// for a minute of video, so the common case is a handful of comparisons and a copy of at most
// four bytes: no sample due, the instruction fits in the sector, the ring
// position stays inside its segment, the palette rewrite not due. Each rare
// case is one call into the file that owns it. Each takes the stream state
// it works on.
#pragma once

#include <cstdint>

#include "stream/stream.h"
#include "target/target.h"

namespace kelvorpw {

// The rare cases, out of line. output_ring.cpp: a store that reaches a segment
// boundary (and may flush), or one longer than an instruction. sector_packer.cpp: an instruction that does not
// fit in the sector, placed after the sector change. cycle_clock.cpp: a due
// sample. palette_flip.cpp: the rewrite once it is due.
int ringWriteGeneral(OutputRing& ring, std::int32_t length, const std::uint8_t* bytes);
void packAfterSectorChange(StreamState& s, std::int32_t length, const std::uint8_t* bytes, bool isSample);
void emitSample(StreamState& s);
void emitPaletteRewrite(StreamState& s);

inline int ringWrite(OutputRing& ring, std::int32_t length, const std::uint8_t* bytes) {
    // An instruction's bytes (at most four) that end inside the segment they
    // start in: the store neither wraps nor enters a segment, so no flush can
    // be due. Anything else takes the general path.
    if (length <= 4 && (ring.ringPos & (kRingSegment - 1)) + length < kRingSegment) {
        std::uint8_t* at = ring.ring + ring.ringPos;
        switch (length) {
            case 4: at[3] = bytes[3]; [[fallthrough]];
            case 3: at[2] = bytes[2]; [[fallthrough]];
            case 2: at[1] = bytes[1]; [[fallthrough]];
            case 1: at[0] = bytes[0]; [[fallthrough]];
            default: break;
        }
        ring.ringPos += length;
        return 0;
    }
    return ringWriteGeneral(ring, length, bytes);
}

inline std::uint8_t ringByteBack(const OutputRing& ring, std::int32_t distance) {
    std::int32_t at = (ring.ringPos - distance) % kRingBytes;
    if (at < 0) at += kRingBytes;
    return ring.ring[at];
}

inline void packBytes(StreamState& s, std::int32_t length, const std::uint8_t* bytes, bool isSample) {
    if (s.packer.sectorFill + length > target::kSectorPayload) {
        packAfterSectorChange(s, length, bytes, isSample);
        return;
    }
    ringWrite(s.ring, length, bytes);
    s.packer.sectorFill += length;
}

inline void emitTimed(StreamState& s, const std::uint8_t* bytes, std::int32_t length, std::int32_t cost) {
    CycleClock& clock = s.clock;
    if (TStateTime::exactly(clock.cycles + kSampleLead) >= clock.nextSampleAt) emitSample(s);
    packBytes(s, length, bytes, false);
    clock.cycles += TStates(cost);
}

inline void emitTemplate(StreamState& s, const InstructionTemplate& tpl) {
    const std::int32_t wait = tpl.vdpWrite ? s.clock.vdpWait : 0;
    emitTimed(s, tpl.bytes, tpl.length, tpl.cost + wait);
}

inline void paletteFlipIfDue(StreamState& s) {
    // Due from two video fields after the pair began (time_base.h), once.
    if (s.clock.cycles - s.palette.frameStartCycles < kFlipDueTStates) return;
    if (s.palette.flipDone) return;
    emitPaletteRewrite(s);
}

}  // namespace kelvorpw
