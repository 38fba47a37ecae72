// The counted cost of every instruction template and sector trailer against
// libz80ex's own disassembler: each instruction's Z80 T-states as z80ex_dasm
// gives them, plus the target's M1 waits (one for an unprefixed instruction,
// two for a CB-, DD-, ED- or FD-prefixed one), plus the T-states counted for
// the playback routine it enters.
#include <gtest/gtest.h>
#include <z80ex/z80ex_dasm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stream/emission.h"
#include "audio/audio.h"
#include "stream/stream.h"
#include "target/target.h"

namespace kelvorpw::test {
namespace {

struct Code {
    const std::uint8_t* bytes;
    int length;
};

Z80EX_BYTE readCode(Z80EX_WORD addr, void* userData) {
    const Code* code = static_cast<const Code*>(userData);
    return addr < code->length ? code->bytes[addr] : 0x00;
}

int m1Waits(std::uint8_t first) {
    const bool prefixed = first == 0xCB || first == 0xDD || first == 0xED || first == 0xFD;
    return prefixed ? 2 : 1;
}

struct DasmCase {
    const char* name;
    const std::uint8_t* bytes;
    int codeBytes;                       // bytes executed as instructions (a data byte follows OUTI/OUTD)
    std::vector<std::string> mnemonics;  // as z80ex_dasm writes them, operands 0
    int routine;                         // T-states counted in the playback routine it enters
    int counted;                         // the cost the stream counts (vdpWait not included)
};

TEST(TemplateDasm, CountedCostIsTheDisassemblersTStatesPlusM1Waits) {
    const Templates& t = templateTable();
    AudioState audio;
    const StreamState stream(audio);
    const SectorPacker& packer = stream.packer;
    using namespace target;
    const DasmCase cases[] = {
        {"tplSample", t.tplSample.bytes, 4, {"LD A,#00", "OUT (#A4),A"}, 0, t.tplSample.cost},
        {"tplVdpCtrl", t.tplVdpCtrl.bytes, 4, {"LD A,#00", "OUT (#99),A"}, 0, t.tplVdpCtrl.cost},
        {"tplRegIndirect", t.tplRegIndirect.bytes, 4, {"LD A,#00", "OUT (#9B),A"}, 0, t.tplRegIndirect.cost},
        {"tplLoadE", t.tplLoadE.bytes, 2, {"LD E,#00"}, 0, t.tplLoadE.cost},
        {"tplOutCE", t.tplOutCE.bytes, 2, {"OUT (C),E"}, 0, t.tplOutCE.cost},
        {"tplOutE98", t.tplOutE98.bytes, 3, {"LD A,E", "OUT (#98),A"}, 0, t.tplOutE98.cost},
        {"tplOutiData", t.tplOutiData.bytes, 2, {"OUTI"}, 0, t.tplOutiData.cost},
        {"tplOutdData", t.tplOutdData.bytes, 2, {"OUTD"}, 0, t.tplOutdData.cost},
        {"tplLdC9A", t.tplLdC9A.bytes, 2, {"LD C,#9A"}, 0, t.tplLdC9A.cost},
        {"tplLdC98", t.tplLdC98.bytes, 2, {"LD C,#98"}, 0, t.tplLdC98.cost},
        {"tplNop", t.tplNop.bytes, 1, {"NOP"}, 0, t.tplNop.cost},
        {"tplDelay17", t.tplDelay17.bytes, 2, {"ADD IX,BC"}, 0, t.tplDelay17.cost},
        {"tplDelay40", t.tplDelay40.bytes, 2, {"EX (SP),HL", "EX (SP),HL"}, 0, t.tplDelay40.cost},
        {"tplDelay189", t.tplDelay189.bytes, 3, {"CALL #9580"}, kDelayRoutineCost, t.tplDelay189.cost},
        {"tplJumpFrameEnd", t.tplJumpFrameEnd.bytes, 3, {"JP #9600"}, kFrameEndCost, t.tplJumpFrameEnd.cost},
        {"trailerPlain", packer.trailerPlain, 4, {"NOP", "JP #9400"}, kSectorChangeCost, kCostTrailerPlain},
        {"trailerWithSample", packer.trailerWithSample, 3, {"JP #9500"}, kSectorChangeWithSampleCost,
         kCostTrailerWithSample},
    };
    for (const DasmCase& c : cases) {
        SCOPED_TRACE(c.name);
        Code code{c.bytes, c.codeBytes};
        std::vector<std::string> seen;
        int total = c.routine;
        int at = 0;
        while (at < c.codeBytes) {
            char text[64];
            int tstates = 0;
            int branchTstates = 0;
            const int n = z80ex_dasm(text, sizeof text, 0, &tstates, &branchTstates, readCode,
                                     static_cast<Z80EX_WORD>(at), &code);
            ASSERT_GT(n, 0);
            EXPECT_EQ(branchTstates, 0) << text;  // no conditional instruction in the stream
            seen.push_back(text);
            total += tstates + m1Waits(c.bytes[at]);
            at += n;
        }
        EXPECT_EQ(at, c.codeBytes);
        EXPECT_EQ(seen, c.mnemonics);
        EXPECT_EQ(total, c.counted);
    }
}

}  // namespace
}  // namespace kelvorpw::test
