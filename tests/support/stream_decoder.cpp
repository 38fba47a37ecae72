/*
 * Turns a stream of Z80 code bytes into its T-state count, its PCM samples and the pictures it
 * builds in VRAM, by matching fixed instruction patterns instead of emulating a CPU. decodeStream
 * cuts the stream into sectors, and runCode steps through their code on one Machine that lives for
 * the whole stream. closePair snapshots that machine at a frame end or the end jump. The first
 * fault stops decoding and leaves its message in error. countCode uses the same matcher without a
 * machine to get a cost alone.
 */
#include "stream_decoder.h"

#include <cstdio>

namespace kelvorpw::test {

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kCode = 508;
constexpr std::size_t kPage = 24576;

// closePair resets pair alone, so the registers, the write address and VRAM carry on into the next
// pair.
struct Machine {
    std::uint8_t c = 0x98;
    std::uint8_t e = 0;
    bool latched = false;
    std::uint8_t latch = 0;
    std::uint8_t r14 = 0;
    std::uint32_t low = 0;  // address bits 13-0
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(131072, 0);
    DecodedPair pair;
    int paletteIndex = 0;
};

// Control writes come in twos: the first byte is latched and the second says how to use it. With
// bit 7 set it names a register, so 05h then 8Eh sets r14 to 5; otherwise it gives address bits
// 13-8, with bit 6 masked off.
void vdpCtrl(Machine& m, std::uint8_t b) {
    if (!m.latched) {
        m.latch = b;
        m.latched = true;
        return;
    }
    m.latched = false;
    if (b & 0x80) {
        if ((b & 0x3F) == 14) m.r14 = m.latch & 7;
    } else {
        m.low = m.latch | static_cast<std::uint32_t>((b & 0x3F) << 8);
    }
}

void portOut(Machine& m, std::uint8_t port, std::uint8_t v) {
    if (port == 0x98) {
        // r14 up to 7 and low up to 3FFFh keep the index below 131072. The increment carries into
        // r14: from r14 = 1, low = 3FFFh, this byte lands at 7FFFh and the next at 8000h, where
        // page1 begins.
        m.vram[(static_cast<std::uint32_t>(m.r14) << 14) | m.low] = v;
        m.pair.vramBytes++;
        m.low = (m.low + 1) & 0x3FFF;
        if (m.low == 0) m.r14 = (m.r14 + 1) & 7;
    } else if (port == 0x9A) {
        // Bytes after the 32nd are counted but not stored, so a rewrite that is too long still
        // shows in paletteBytes.
        if (m.paletteIndex < 32) m.pair.palette[m.paletteIndex] = v;
        m.paletteIndex++;
        m.pair.paletteBytes++;
    } else if (port == 0x99) {
        vdpCtrl(m, v);
    }
}

enum class Kind { Bad, Plain, Sample, FrameEnd, EndJump };

// One instruction at b (n bytes available): its length, cost and effect.
Kind step(Machine* m, const std::uint8_t* b, std::size_t n, std::uint8_t pcmPort, int w,
          std::size_t& len, std::int64_t& cost, std::uint8_t& sample) {
    // Costs include M1 waits, one per unprefixed and two per prefixed instruction: NOP is 4 + 1,
    // LD A,n with OUT (n),A is 8 + 12. A null m skips the effects but leaves length and cost
    // unchanged.
    auto need = [&](std::size_t k) { return n >= k; };
    switch (b[0]) {
    case 0x00: len = 1; cost = 5; return Kind::Plain;
    case 0x3E:
        if (!need(4) || b[2] != 0xD3) return Kind::Bad;
        len = 4;
        if (b[3] == pcmPort) { cost = 20; sample = b[1]; return Kind::Sample; }
        if (b[3] == 0x99) { cost = 20 + w; if (m) vdpCtrl(*m, b[1]); return Kind::Plain; }
        if (b[3] == 0x9B) {
            cost = 20 + w;
            if (m) { m->pair.pageFlips++; m->pair.pageReg = b[1]; }
            return Kind::Plain;
        }
        return Kind::Bad;
    case 0x1E:
        if (!need(2)) return Kind::Bad;
        len = 2; cost = 8; if (m) m->e = b[1];
        return Kind::Plain;
    case 0x7B:
        if (!need(3) || b[1] != 0xD3 || b[2] != 0x98) return Kind::Bad;
        len = 3; cost = 17; if (m) portOut(*m, 0x98, m->e);
        return Kind::Plain;
    case 0x0E:
        if (!need(2) || (b[1] != 0x9A && b[1] != 0x98)) return Kind::Bad;
        len = 2; cost = 8;
        if (m) {
            m->c = b[1];
            if (b[1] == 0x9A) { m->pair.paletteRewrites++; m->paletteIndex = 0; }
        }
        return Kind::Plain;
    case 0xED:
        if (!need(2)) return Kind::Bad;
        if (b[1] == 0x59) { len = 2; cost = 14 + w; if (m) portOut(*m, m->c, m->e); return Kind::Plain; }
        // The third byte is the inline data that gets sent, so it belongs to the length. With w =
        // 1 a palette rewrite costs 8 + 32 * 19 + 8 = 624.
        if ((b[1] == 0xA3 || b[1] == 0xAB) && need(3)) {
            len = 3; cost = 18 + w; if (m) portOut(*m, m->c, b[2]);
            return Kind::Plain;
        }
        return Kind::Bad;
    case 0xDD:
        if (!need(2) || b[1] != 0x09) return Kind::Bad;
        len = 2; cost = 17; return Kind::Plain;
    case 0xE3:
        if (!need(2) || b[1] != 0xE3) return Kind::Bad;
        len = 2; cost = 40; return Kind::Plain;
    case 0xCD:
        if (!need(3) || b[1] != 0x80 || b[2] != 0x95) return Kind::Bad;
        len = 3; cost = 189; return Kind::Plain;
    case 0xC3:
        if (!need(3)) return Kind::Bad;
        len = 3; cost = 53;
        if (b[1] == 0x00 && b[2] == 0x96) return Kind::FrameEnd;
        if (b[1] == 0x03 && b[2] == 0x90) return Kind::EndJump;
        return Kind::Bad;
    default: return Kind::Bad;
    }
}

void closePair(Machine& m, DecodedStream& out) {
    // The pages are copied out because VRAM stays live: bytes the next pair leaves unwritten keep
    // these values.
    m.pair.page0.assign(m.vram.begin(), m.vram.begin() + kPage);
    m.pair.page1.assign(m.vram.begin() + 32768, m.vram.begin() + 32768 + kPage);
    out.pairs.push_back(std::move(m.pair));
    m.pair = DecodedPair{};
}

// Runs the code bytes [from, to); false with out.error on a fault.
bool runCode(Machine& m, DecodedStream& out, const std::vector<std::uint8_t>& f, std::size_t from,
             std::size_t to, std::uint8_t pcmPort, int w, bool last) {
    std::size_t p = from;
    char msg[96];
    while (p < to) {
        std::size_t len = 0;
        std::int64_t cost = 0;
        std::uint8_t sample = 0;
        // Passing to - p as the limit makes an instruction that runs over the end of its code area
        // Bad.
        const Kind k = step(&m, f.data() + p, to - p, pcmPort, w, len, cost, sample);
        if (k == Kind::Bad) {
            std::snprintf(msg, sizeof msg, "no instruction at offset %zu (byte %02X)", p, f[p]);
            out.error = msg;
            return false;
        }
        if (k == Kind::Sample) {
            out.samples++;
            out.sampleBytes.push_back(sample);
            // Taken before the cost is added, so it is the T-state at which the sample's LD A
            // starts.
            out.sampleStarts.push_back(out.cycles);
        }
        out.cycles += cost;
        if (k == Kind::FrameEnd) closePair(m, out);
        if (k == Kind::EndJump) {
            // The end jump must be the very last bytes of the final stretch.
            if (!last || p + len != to) {
                std::snprintf(msg, sizeof msg, "JP 9003h before the end, at offset %zu", p);
                out.error = msg;
                return false;
            }
            closePair(m, out);
            out.endsWithEndJump = true;
        }
        p += len;
    }
    return true;
}

}  // namespace

DecodedStream decodeStream(const std::vector<std::uint8_t>& f, std::uint8_t pcmPort, int vdpWait) {
    DecodedStream out;
    Machine m;
    std::size_t at = 0;
    char msg[96];
    // 508 bytes or fewer are the unclosed tail: 1324 bytes give two sectors and a tail of 300.
    while (f.size() - at > kCode) {
        if (!runCode(m, out, f, at, at + kCode, pcmPort, vdpWait, false)) return out;
        const std::uint8_t* t = f.data() + at + kCode;
        if (t[0] == 0x00 && t[1] == 0xC3 && t[2] == 0x00 && t[3] == 0x94) {
            out.cycles += 167;
        } else if (t[0] == 0xC3 && t[1] == 0x00 && t[2] == 0x95) {
            out.cycles += 182;
            out.samples++;
            out.trailerSamples++;
            out.sampleBytes.push_back(t[3]);
            // This sample is output by the routine the trailer enters, so -1 stands in for a start
            // and keeps the list in step with sampleBytes.
            out.sampleStarts.push_back(-1);
        } else {
            std::snprintf(msg, sizeof msg, "sector %d has no trailer", out.sectors);
            out.error = msg;
            return out;
        }
        out.sectors++;
        at += kSector;
    }
    if (!runCode(m, out, f, at, f.size(), pcmPort, vdpWait, true)) return out;
    // An empty stream passes without an error.
    if (!f.empty() && !out.endsWithEndJump) out.error = "the stream does not end with JP 9003h";
    return out;
}

std::int64_t countCode(const std::vector<std::uint8_t>& code, std::uint8_t pcmPort, int vdpWait) {
    std::int64_t total = 0;
    std::size_t p = 0;
    while (p < code.size()) {
        std::size_t len = 0;
        std::int64_t cost = 0;
        std::uint8_t sample = 0;
        if (step(nullptr, code.data() + p, code.size() - p, pcmPort, vdpWait, len, cost, sample) ==
            Kind::Bad) {
            return -1;
        }
        total += cost;
        p += len;
    }
    return total;
}

}  // namespace kelvorpw::test
