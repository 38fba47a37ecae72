// Every routine's T-states counted from the assembled player, not from its
// comments: each instruction's Z80 T-states as libz80ex's disassembler gives
// them plus the MSX's M1 waits (one, or two for a CB/DD/ED/FD prefix), walked
// from the routine's entry to the instruction that hands back to the stream.
// The only loop is DJNZ onto itself after LD B,n. The totals written in the
// source beside each routine must agree.
#include <gtest/gtest.h>
#include <z80ex/z80ex_dasm.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kBase = 0x9000;  // routines.bin is assembled for 9000h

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

struct Walk {
    int tstates = 0;
    std::string exit;                // the instruction that hands back
    std::vector<std::string> steps;  // for the failure message
};

Walk walk(const std::vector<std::uint8_t>& bin, long entry) {
    Walk w;
    Code code{&bin};
    int b = -1;  // B as the last LD B,n set it
    Z80EX_WORD pc = static_cast<Z80EX_WORD>(entry);
    for (int guard = 0; guard < 64; ++guard) {
        char text[64];
        int t = 0, t2 = 0;
        int n = z80ex_dasm(text, sizeof text, 0, &t, &t2, readCode, pc, &code);
        std::uint8_t first = readCode(pc, &code);
        int m1 = (first == 0xCB || first == 0xDD || first == 0xED || first == 0xFD) ? 2 : 1;
        std::string s = text;
        w.steps.push_back(s);
        if (s.rfind("LD B,#", 0) == 0) b = static_cast<int>(std::strtol(s.c_str() + 6, nullptr, 16));
        if (s.rfind("DJNZ", 0) == 0) {
            // DJNZ $: B - 1 jumps (t2 + wait) and one fall-through (t + wait).
            if (b < 1) return {};
            w.tstates += (b - 1) * (t2 + m1) + (t + m1);
            b = 0;
        } else {
            if (t2 != 0) return {};  // no other conditional instruction belongs in a routine
            w.tstates += t + m1;
        }
        if (s.rfind("JP ", 0) == 0 || s == "RET") {
            w.exit = s;
            return w;
        }
        pc = static_cast<Z80EX_WORD>(pc + n);
    }
    return {};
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
        {"sector_change", 0x9400, 151, "JP #4000"},
        {"sector_change_sample", 0x9500, 171, "JP #4000"},
        {"delay", 0x9580, 171, "RET"},
        {"frame_end", 0x9600, 42, "JP #4400"},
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
        Walk w = walk(bin, c.address);
        std::string steps;
        for (const auto& s : w.steps) steps += s + "; ";
        EXPECT_EQ(w.tstates, c.counted) << steps;
        EXPECT_EQ(w.exit, c.exit) << steps;
        EXPECT_EQ(written[i], c.counted) << "the total written beside the routine";
    }
}

}  // namespace
