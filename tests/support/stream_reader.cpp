/*
 * Recovers instructions, T-states, samples and VRAM contents from raw stream bytes by matching
 * them against the template tables. readStream hands the bytes to a one-use Reader, which
 * alternates between runCode for a sector's instructions and trailer for its last 4 bytes. An
 * instruction found by templateAt is noted, played on the Machine and then added to the cycle
 * count. The Machine lives across sectors and pairs, so VRAM, address and port state carry over.
 * The first fault stops the reading and leaves its message beside what was read so far.
 */
#include "support/stream_reader.h"

#include <cstdio>
#include <iterator>

namespace kelvorpw::test {

namespace {

constexpr std::size_t kSector = 512;
// The 4 bytes between this and kSector hold the trailer.
constexpr std::size_t kCode = 508;
constexpr std::size_t kPage = 24576;

// The VDP side as the stream drives it.
struct Machine {
    std::uint8_t c = 0x98;
    std::uint8_t e = 0;
    bool latched = false;
    std::uint8_t latch = 0;
    std::uint8_t r14 = 0;
    // Together with r14 as bits 16-14 this gives the full 17-bit address, so an index into the
    // 131072 bytes cannot run over.
    std::uint32_t low = 0;  // address bits 13-0
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(131072, 0);
    ReadPair pair;
    int paletteIndex = 0;
};

// Control bytes come in pairs: the first is latched, the second says what to do with it. 34h then
// 52h sets low to 1234h, since the mask drops bit 6. 02h then 8Eh has bit 7 set and selects
// register 14, so r14 becomes 2. Writes to other registers are accepted without effect.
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
        m.vram[(static_cast<std::uint32_t>(m.r14) << 14) | m.low] = v;
        m.pair.vramBytes++;
        m.low = (m.low + 1) & 0x3FFF;
        // Carries into R#14 when the 14-bit address wraps: after a write at 7FFFh (r14 1, low
        // 3FFFh) the next one goes to 8000h.
        if (m.low == 0) m.r14 = (m.r14 + 1) & 7;
    } else if (port == 0x9A) {
        // Bytes past the 32nd are still counted in paletteBytes, so a test can see the excess, but
        // they are not stored.
        if (m.paletteIndex < 32) m.pair.palette[m.paletteIndex] = v;
        m.paletteIndex++;
        m.pair.paletteBytes++;
    } else if (port == 0x99) {
        vdpCtrl(m, v);
    }
}

// The operand is set as soon as its place is reached, even if a later byte then differs, so it
// means something only after a true return.
bool matches(const StreamTemplate& f, const std::uint8_t* p, std::size_t n, std::uint8_t pcmPort,
             std::uint8_t& operand) {
    if (static_cast<std::size_t>(f.length) > n) return false;
    for (int i = 0; i < f.length; ++i) {
        if (f.pattern[i] == kOperand) {
            operand = p[i];
        } else if (p[i] != (f.pattern[i] == kPcmPortByte ? pcmPort : f.pattern[i])) {
            return false;
        }
    }
    return true;
}

// The template starting at p (n bytes available), or -1.
int templateAt(const std::uint8_t* p, std::size_t n, std::uint8_t pcmPort, std::uint8_t& operand) {
    // The first match wins. The sample template stands before the two that write to ports 99h and
    // 9Bh, so pcmPort must be neither of these.
    for (int i = 0; i < static_cast<int>(std::size(kStreamTemplates)); ++i) {
        if (matches(kStreamTemplates[i], p, n, pcmPort, operand)) return i;
    }
    return -1;
}

// What an instruction does to the VDP side.
void play(Machine& m, int tpl, std::uint8_t operand) {
    switch (tpl) {
    case kVdpControlTemplate: vdpCtrl(m, operand); break;
    case kRegIndirectTemplate:
        m.pair.pageFlips++;
        m.pair.pageReg = operand;
        break;
    case kLoadETemplate: m.e = operand; break;
    case kOutCETemplate: portOut(m, m.c, m.e); break;
    // Goes to port 98h whatever C holds, unlike OUT (C),E, OUTI and OUTD, which reach the palette
    // after LD C,9Ah.
    case kOutE98Template: portOut(m, 0x98, m.e); break;
    case kOutiTemplate:
    case kOutdTemplate: portOut(m, m.c, operand); break;
    case kLdC9ATemplate:
        m.c = 0x9A;
        m.pair.paletteRewrites++;
        m.paletteIndex = 0;
        break;
    case kLdC98Template: m.c = 0x98; break;
    default: break;
    }
}

class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t length, const ReadOptions& options)
        : b_(bytes), n_(length), o_(options) {}

    // Call once: the result is moved out of the object.
    StreamRead read() {
        if (o_.shape == StreamShape::bareCode) {
            runCode(0, n_);
            return std::move(out_);
        }
        std::size_t at = 0;
        while (n_ - at >= kSector) {
            if (!runCode(at, at + kCode) || !trailer(at + kCode)) return std::move(out_);
            out_.sectors++;
            at += kSector;
        }
        // An open last sector may hold up to 508 bytes, all instructions. With 1022 bytes, 510
        // remain after the first sector, which is too many for code and too few for a whole
        // trailer.
        if (n_ - at > kCode) {
            fail("sector %d is cut inside its trailer", out_.sectors);
            return std::move(out_);
        }
        if (!runCode(at, n_)) return std::move(out_);
        // An end jump is accepted only as the very last bytes, and a closed sector ends in its
        // trailer, so a non-empty image whose length is a multiple of 512 fails here.
        if (o_.shape == StreamShape::imageFile && n_ > 0 && !out_.endsWithEndJump) {
            out_.error = "the stream does not end with JP 9003h";
        }
        return std::move(out_);
    }

private:
    template <typename... A>
    void fail(const char* format, A... args) {
        char msg[96];
        std::snprintf(msg, sizeof msg, format, args...);
        out_.error = msg;
    }

    void note(int tpl, std::size_t at, std::int32_t length, std::uint8_t operand) {
        if (o_.listInstructions) {
            out_.instructions.push_back({tpl, static_cast<std::int32_t>(at), out_.cycles, length, operand});
        }
    }

    void sample(std::uint8_t value, std::int64_t start) {
        out_.samples++;
        out_.sampleBytes.push_back(value);
        out_.sampleStarts.push_back(start);
    }

    // Copies both pages from the running VRAM, at 0 and 32768, so bytes written in earlier pairs
    // still show. Only the pair's own counters and palette start again.
    void closePair() {
        m_.pair.page0.assign(m_.vram.begin(), m_.vram.begin() + kPage);
        m_.pair.page1.assign(m_.vram.begin() + 32768, m_.vram.begin() + 32768 + kPage);
        out_.pairs.push_back(std::move(m_.pair));
        m_.pair = ReadPair{};
    }

    // Runs the instructions in [from, to); false with the error on a fault.
    bool runCode(std::size_t from, std::size_t to) {
        std::size_t p = from;
        while (p < to) {
            std::uint8_t operand = 0;
            // The limit is the end of the code area, so an instruction that would run on into the
            // trailer is a fault.
            const int tpl = templateAt(b_ + p, to - p, o_.pcmPort, operand);
            if (tpl < 0) {
                fail("no whole instruction at offset %zu (byte %02X)", p, b_[p]);
                return false;
            }
            const StreamTemplate& f = kStreamTemplates[tpl];
            if (tpl == kJpEndTemplate && p + f.length != n_) {
                fail("JP 9003h before the end, at offset %zu", p);
                return false;
            }
            note(tpl, p, f.length, operand);
            if (tpl == kSampleTemplate) sample(operand, out_.cycles);
            play(m_, tpl, operand);
            // Added after note and sample, which need the T-state at the start. OUTI costs 18, or
            // 19 with a vdpWait of 1.
            out_.cycles += f.cost + (f.vdpWait ? o_.vdpWait : 0);
            if (tpl == kJpFrameEndTemplate) closePair();
            if (tpl == kJpEndTemplate) {
                closePair();
                out_.endsWithEndJump = true;
            }
            p += f.length;
        }
        return true;
    }

    // The caller has made sure that a whole sector is there, so 4 bytes can be read at this
    // offset.
    bool trailer(std::size_t at) {
        std::uint8_t operand = 0;
        if (matches(kStreamTrailers[0], b_ + at, 4, o_.pcmPort, operand)) {
            note(kTrailerPlain, at, 4, 0);
            out_.cycles += kStreamTrailers[0].cost;
        } else if (matches(kStreamTrailers[1], b_ + at, 4, o_.pcmPort, operand)) {
            note(kTrailerWithSample, at, 4, operand);
            sample(operand, -1);
            out_.trailerSamples++;
            out_.cycles += kStreamTrailers[1].cost;
        } else {
            fail("sector %d has no trailer (offset %zu)", out_.sectors, at);
            return false;
        }
        return true;
    }

    const std::uint8_t* b_;
    std::size_t n_;
    ReadOptions o_;
    Machine m_;
    StreamRead out_;
};

}  // namespace

// The reverse of matches: the sample template with operand 7Fh and port A4h gives 3E 7F D3 A4.
std::vector<std::uint8_t> templateBytes(const StreamTemplate& tpl, std::uint8_t operand, std::uint8_t pcmPort) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < tpl.length; ++i) {
        const int p = tpl.pattern[i];
        bytes.push_back(p == kOperand ? operand : p == kPcmPortByte ? pcmPort : static_cast<std::uint8_t>(p));
    }
    return bytes;
}

StreamRead readStream(const std::uint8_t* bytes, std::size_t length, const ReadOptions& options) {
    return Reader(bytes, length, options).read();
}

std::int64_t countCode(const std::vector<std::uint8_t>& code, std::uint8_t pcmPort, int vdpWait) {
    const StreamRead r = readStream(code, {.shape = StreamShape::bareCode, .vdpWait = vdpWait, .pcmPort = pcmPort});
    // Empty code gives 0, and LD C,98h followed by NOP gives 8 + 5 = 13.
    return r.error.empty() ? r.cycles : -1;
}

}  // namespace kelvorpw::test
