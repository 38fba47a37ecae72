// Every routine's T-states counted from the assembled player, not from its
// comments: each instruction's Z80 T-states as libz80ex's disassembler gives
// them plus the MSX's M1 waits (one, or two for a CB/DD/ED/FD prefix), walked
// from the routine's entry to the instruction that hands back to the stream,
// on a model of the few registers and flags the routines use and of the
// card's bytes, so that every path is taken: the start token at once, after
// any number of filler bytes, never, or a data error token instead. The
// totals written in the source beside each routine and the addresses and
// costs of the machine-side contract (src/target) must agree.
#include <gtest/gtest.h>
#include <z80ex/z80ex_dasm.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "target/target.h"

namespace {

using namespace kelvorpw;

constexpr int kBase = target::kRoutines;  // routines.bin is assembled for 9000h

std::vector<std::uint8_t> readBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string readAll(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long symbol(const std::string& name) {
    std::istringstream in(readAll(PLAYER_SYMBOLS));
    std::string label, equ, value;
    while (in >> label >> equ >> value)
        if (label == name) return std::strtol(value.c_str(), nullptr, 16);
    return -1;
}

struct Code {
    const std::vector<std::uint8_t>* bytes;
};

Z80EX_BYTE readCode(Z80EX_WORD addr, void* userData) {
    const auto& b = *static_cast<const Code*>(userData)->bytes;
    int i = addr - kBase;
    return i >= 0 && i < static_cast<int>(b.size()) ? b[i] : 0xFF;
}

// The card as the routines see it: every read in the window takes its next
// byte; after the bytes given it sends FFh.
struct Card {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    int next() { return pos < bytes.size() ? bytes[pos++] : 0xFF; }
};

// A routine run from its entry to the instruction that hands back (JP into the
// window, RET) or to card_failed, on the registers and flags its instructions
// use. Each step costs the disassembler's T-states (the taken figure for a
// jump that is taken) plus the M1 waits.
struct Walk {
    long tstates = 0;
    std::string exit;                // the instruction that hands back, or "card_failed"
    long outAt = -1;                 // T-state at which OUT (#A4),A began
    int outValue = -1;
    int hl = -1;
    std::size_t reads = 0;           // bytes taken from the card
    std::vector<std::string> steps;  // the first ones, for the failure message
};

struct Decoded {
    std::string text;
    int length = 0, t = 0, t2 = 0, m1 = 1;
};

std::string trace(const Walk& w) {
    std::string s;
    for (const auto& step : w.steps) s += step + "; ";
    return s;
}

Walk walk(const std::vector<std::uint8_t>& bin, long entry, Card card = {}) {
    static std::map<int, Decoded> cache;  // by address, for this one binary
    static const std::vector<std::uint8_t>* cached = nullptr;
    if (cached != &bin) cache.clear(), cached = &bin;
    const long failed = symbol("card_failed");
    Walk w;
    Code code{&bin};
    int a = 0, b = 0, d = 0, hl = 0, altA = 0;
    bool z = false, c = false, altZ = false, altC = false;
    Z80EX_WORD pc = static_cast<Z80EX_WORD>(entry);
    auto operand = [](const std::string& s) {
        return static_cast<int>(std::strtol(s.c_str() + s.rfind('#') + 1, nullptr, 16));
    };
    for (long guard = 0; guard < 5000000; ++guard) {
        if (pc == failed) {
            w.exit = "card_failed";
            w.hl = hl;
            w.reads = card.pos;
            return w;
        }
        auto found = cache.find(pc);
        if (found == cache.end()) {
            Decoded dec;
            char text[64];
            dec.length = z80ex_dasm(text, sizeof text, 0, &dec.t, &dec.t2, readCode, pc, &code);
            std::uint8_t first = readCode(pc, &code);
            dec.m1 = (first == 0xCB || first == 0xDD || first == 0xED || first == 0xFD) ? 2 : 1;
            dec.text = text;
            found = cache.emplace(pc, dec).first;
        }
        const Decoded& dec = found->second;
        const std::string& s = dec.text;
        if (w.steps.size() < 80) w.steps.push_back(s);
        Z80EX_WORD next = static_cast<Z80EX_WORD>(pc + dec.length);
        bool taken = false;
        auto read = [&]() {
            if (hl < 0x4000 || hl > 0x4FFF) return -1;
            return card.next();
        };
        auto jumpIf = [&](bool cond) {
            if (cond) {
                next = static_cast<Z80EX_WORD>(operand(s));
                taken = true;
            }
        };
        if (s == "NOP") {
        } else if (s.rfind("LD HL,#", 0) == 0) {
            hl = operand(s);
        } else if (s == "LD A,(HL)" || s == "CP (HL)") {
            int v = read();
            if (v < 0) return {};
            if (s[0] == 'L') {
                a = v;
            } else {
                z = a == v;
                c = a < v;
            }
        } else if (s.rfind("LD A,#", 0) == 0) {
            a = operand(s);
        } else if (s.rfind("LD B,#", 0) == 0) {
            b = operand(s);
        } else if (s.rfind("LD D,#", 0) == 0) {
            d = operand(s);
        } else if (s == "LD B,D") {
            b = d;
        } else if (s == "DEC D") {
            d = (d - 1) & 0xFF;
            z = d == 0;
        } else if (s == "EX AF,AF'") {
            std::swap(a, altA);
            std::swap(z, altZ);
            std::swap(c, altC);
        } else if (s == "OUT (#A4),A") {
            w.outAt = w.tstates;
            w.outValue = a;
        } else if (s.rfind("DJNZ #", 0) == 0) {
            b = (b - 1) & 0xFF;
            jumpIf(b != 0);
        } else if (s.rfind("JR #", 0) == 0) {
            jumpIf(true);
        } else if (s.rfind("JR NC,#", 0) == 0) {
            jumpIf(!c);
        } else if (s.rfind("JR NZ,#", 0) == 0) {
            jumpIf(!z);
        } else if (s.rfind("JP NZ,#", 0) == 0) {
            jumpIf(!z);
        } else if (s.rfind("JP #", 0) == 0) {
            jumpIf(true);
        } else if (s != "ADD IX,BC" && s != "RET") {
            w.exit = "unexpected " + s;
            return w;
        }
        w.tstates += (taken && dec.t2 != 0 ? dec.t2 : dec.t) + dec.m1;
        if (s == "RET" || (s.rfind("JP #", 0) == 0 && (next < 0x9000 || next >= 0xA000))) {
            w.exit = s;
            w.hl = hl;
            w.reads = card.pos;
            return w;
        }
        pc = next;
    }
    return {};
}

// CRC, CRC, `filler` FFh bytes, then `token`; the 9500h routine's sample first.
Card cardFor(bool sample, long filler, std::uint8_t token = 0xFE, std::uint8_t crc = 0x5A) {
    Card k;
    if (sample) k.bytes.push_back(0x9C);
    k.bytes.push_back(crc);
    k.bytes.push_back(crc);
    k.bytes.insert(k.bytes.end(), static_cast<std::size_t>(filler), 0xFF);
    k.bytes.push_back(token);
    k.bytes.push_back(0x3E);  // the next sector's first byte: never read
    return k;
}

TEST(PlayerRoutines, CountedFromTheAssembledCodeAsTheStreamCountsThem) {
    const std::vector<std::uint8_t> bin = readBytes(PLAYER_ROUTINES_BIN);
    ASSERT_GT(bin.size(), 0x600u);
    struct Case {
        const char* label;
        long address;
        int counted;       // what the stream counts for the routine
        const char* exit;  // where it hands back
    };
    const Case cases[] = {
        {"sector_change", target::kSectorChange, target::kSectorChangeCost, "JP #4000"},
        {"sector_change_sample", target::kSectorChangeWithSample, target::kSectorChangeWithSampleCost, "JP #4000"},
        {"delay", target::kDelayRoutine, target::kDelayRoutineCost, "RET"},
        {"frame_end", target::kFrameEnd, target::kFrameEndCost, "JP #4400"},
    };
    // "; total ... = N" in the source, in the routines' order.
    const std::string source = readAll(PLAYER_SOURCE);
    std::vector<int> written;
    std::regex total(R"(; total [0-9 +x]+ = ([0-9]+))");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), total); it != std::sregex_iterator(); ++it)
        written.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(written.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(symbol(c.label), c.address);
        Walk w = walk(bin, c.address, cardFor(c.address == target::kSectorChangeWithSample, 0));
        EXPECT_EQ(w.tstates, c.counted) << trace(w);
        EXPECT_EQ(w.exit, c.exit) << trace(w);
        EXPECT_EQ(written[i], c.counted) << "the total written beside the routine";
    }
}

// The end of playback, where the stream's last jump goes, and the machine the
// start path leaves for the stream: R#2 as the contract has it (page 0 shown).
TEST(PlayerRoutines, PlaybackEndAndTheShownPageAreTheContracts) {
    const std::vector<std::uint8_t> bin = readBytes(PLAYER_ROUTINES_BIN);
    EXPECT_EQ(symbol("playback_end"), target::kPlaybackEnd);
    const long table = symbol("vdp_table");
    ASSERT_GT(table, kBase);
    int r2 = -1;
    for (long at = table - kBase; at + 1 < static_cast<long>(bin.size()) && bin[at] != 0xFF; at += 2)
        if (bin[at] == 2) r2 = bin[at + 1];
    EXPECT_EQ(r2, target::kR2ShowPage0) << "R#2 in vdp_table";
}

// The sector changes with filler before the token: the first three filler
// bytes cost nothing, every further one 21 T-states; the routine reads the
// two CRC bytes, the filler and the token and nothing more, and hands back
// with HL at 4800h; 9500h sends the trailer's sample just before its jump
// back (OUT 12, JP 11). CRC bytes that look like a token or an error token
// are not looked at.
TEST(PlayerRoutines, SectorChangesWaitForTheStartTokenAt21TStatesAFillerByteFromTheFourth) {
    const std::vector<std::uint8_t> bin = readBytes(PLAYER_ROUTINES_BIN);
    const long maxFiller = symbol("TOKEN_FILLER_MAX");
    ASSERT_EQ(maxFiller, 51408);  // 3 + 5 x (41 + 40 x 256)
    const long fillers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 200, 255, 1283, 1284, 1285, 20000,
                            maxFiller - 1, maxFiller};
    struct Routine {
        long address;
        bool sample;
        long cost;
    };
    for (const Routine r : {Routine{target::kSectorChange, false, target::kSectorChangeCost},
                            Routine{target::kSectorChangeWithSample, true, target::kSectorChangeWithSampleCost}}) {
        for (long n : fillers) {
            for (std::uint8_t crc : {0x5A, 0xFE, 0x00, 0xFF}) {
                SCOPED_TRACE(::testing::Message() << std::hex << r.address << "h, " << std::dec << n
                                                  << " filler bytes, CRC bytes " << std::hex << int(crc));
                Card card = cardFor(r.sample, n, 0xFE, crc);
                const std::size_t reads = card.bytes.size() - 1;
                Walk w = walk(bin, r.address, card);
                ASSERT_EQ(w.exit, "JP #4000") << trace(w);
                EXPECT_EQ(w.tstates, r.cost + 21 * std::max(0L, n - 3)) << trace(w);
                EXPECT_EQ(w.hl, 0x4800);
                EXPECT_EQ(w.reads, reads) << "bytes read from the card";
                if (r.sample) {
                    EXPECT_EQ(w.outValue, 0x9C);
                    EXPECT_EQ(w.outAt, w.tstates - 23) << "the sample goes out just before the jump back";
                } else {
                    EXPECT_EQ(w.outAt, -1);
                }
            }
        }
    }
}

// No token within the bound, or a data error token (0000xxxxb, or any other
// byte that is neither filler nor token) where the token belongs: the routine
// goes to card_failed and never back into the stream. The bound lies between
// 100 ms and 1 s.
TEST(PlayerRoutines, SectorChangesGiveUpAfterTheBoundOrOnADataErrorToken) {
    const std::vector<std::uint8_t> bin = readBytes(PLAYER_ROUTINES_BIN);
    const long maxFiller = symbol("TOKEN_FILLER_MAX");
    ASSERT_GT(maxFiller, 0);
    for (long address : {long{target::kSectorChange}, long{target::kSectorChangeWithSample}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << address << "h");
        const bool sample = address == target::kSectorChangeWithSample;
        Walk w = walk(bin, address, cardFor(sample, maxFiller + 1));
        EXPECT_EQ(w.exit, "card_failed") << trace(w);
        const double seconds = w.tstates / 3579545.0;
        EXPECT_GE(seconds, 0.1);
        EXPECT_LE(seconds, 1.0);
        std::printf("[ player ] %lXh: gives up after %ld filler bytes, %ld T-states (%.3f s)\n", address,
                    maxFiller, w.tstates, seconds);
        for (long n : {0L, 1L, 2L, 3L, 4L, 5L, 7L, 8L, 9L, 50L}) {
            for (std::uint8_t token : {0x00, 0x01, 0x08, 0x0F, 0x7F, 0xFD}) {
                SCOPED_TRACE(::testing::Message() << n << " filler bytes, token " << std::hex << int(token));
                Card card = cardFor(sample, n, token);
                const std::size_t reads = card.bytes.size() - 1;
                Walk e = walk(bin, address, card);
                EXPECT_EQ(e.exit, "card_failed") << trace(e);
                EXPECT_EQ(e.reads, reads) << "bytes read from the card";
            }
        }
    }
}

// The loop that measures the VDP wait at the menu: its two halves (VR high,
// VR low) each a round of 150 T-states with 8 VDP port writes, as WAIT_ROUND
// and WAIT_WRITES say, and the counts it tells apart lie between the player's
// bounds with room on both sides: a frame of the VDP, 262 lines of 1368 ticks
// at six ticks a T-state, over a round and the waits of its writes.
TEST(PlayerRoutines, TheVdpWaitsLoopIsCountedAndItsBoundsPartTheCounts) {
    const std::vector<std::uint8_t> bin = readBytes(PLAYER_ROUTINES_BIN);
    Code code{&bin};
    for (const char* half : {"vw_blank", "vw_shown"}) {
        SCOPED_TRACE(half);
        long at = symbol(half), tstates = 0, writes = 0;
        ASSERT_GT(at, kBase);
        for (;;) {
            char text[64];
            int t = 0, t2 = 0;
            const int length = z80ex_dasm(text, sizeof text, 0, &t, &t2, readCode, static_cast<Z80EX_WORD>(at), &code);
            const std::uint8_t first = readCode(static_cast<Z80EX_WORD>(at), &code);
            tstates += t + ((first == 0xCB || first == 0xDD || first == 0xED || first == 0xFD) ? 2 : 1);
            const std::string s = text;
            if (s.rfind("OUT (C),", 0) == 0) ++writes;
            at += length;
            if (s.rfind("JP ", 0) == 0) {
                EXPECT_EQ(static_cast<long>(std::strtol(s.c_str() + s.rfind('#') + 1, nullptr, 16)), symbol(half))
                    << "the round jumps back to its start";
                break;
            }
            ASSERT_LT(tstates, 1000) << "no jump back";
        }
        EXPECT_EQ(tstates, symbol("WAIT_ROUND"));
        EXPECT_EQ(writes, symbol("WAIT_WRITES"));
        if (std::string(half) == "vw_blank") {
            EXPECT_EQ(at, symbol("vw_shown")) << "VR low goes on in the other half";
        }
    }
    const long frame = 262 * 1368 / 6;
    auto rounds = [&](int waits) { return frame / (150 + 8 * waits); };
    EXPECT_EQ(rounds(0), 398);
    EXPECT_EQ(rounds(1), 378);
    // A count is the frame over the round, less one or more one (where the
    // edges fall): the bounds keep 6 counts or more from each class's.
    struct Class {
        const char* from;
        const char* below;
        int waits;
    };
    for (const Class c : {Class{"WAIT_FROM_0", "WAIT_FROM_FAST", 0}, Class{"WAIT_FROM_1", "WAIT_FROM_0", 1},
                          Class{"WAIT_FROM_2", "WAIT_FROM_1", 2}}) {
        SCOPED_TRACE(c.from);
        EXPECT_LE(symbol(c.from), rounds(c.waits) - 1 - 6);
        EXPECT_GT(symbol(c.below), rounds(c.waits) + 1 + 6);
        std::printf("[ player ] VDP wait %d a write: %ld rounds in a frame, counted as such from %ld to %ld\n",
                    c.waits, rounds(c.waits), symbol(c.from), symbol(c.below) - 1);
    }
}

}  // namespace
