// The timing model on the core: z80ex's T-states, one wait state on every M1
// cycle (so two for ED- and DD-prefixed instructions), and one on every write
// to a VDP port unless --nowait is given.
#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

struct TimingCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // one instruction, with the data byte of OUTI/OUTD
    int vdpWait;
    int tstates;                      // per machine cycle, M1 waits included
};

class MachineTimingTest : public PlayTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(MachineTimingTest, OneInstruction) {
    const TimingCase& c = GetParam();
    PlayerState& s = testPlayer();
    s.options.vdpWait = c.vdpWait;
    streamUse(s, c.bytes);
    ASSERT_TRUE(machineStart(s));
    EXPECT_EQ(machineStepInstruction(s.cpu), c.tstates) << c.name;
    EXPECT_EQ(s.cpu.tstates, c.tstates);
    EXPECT_EQ(s.stream.pos, c.bytes.size()) << "every byte comes from the stream FIFO";
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, MachineTimingTest,
    ::testing::Values(
        TimingCase{"NOP: 4 + 1", {0x00}, 1, 5},
        TimingCase{"LD E,n: (4 + 1) + 3", {0x1E, 0x12}, 1, 8},
        TimingCase{"LD A,E: 4 + 1", {0x7B}, 1, 5},
        TimingCase{"LD C,n: (4 + 1) + 3", {0x0E, 0x9A}, 1, 8},
        // two M1 cycles: the DD prefix and the opcode each get their wait state
        TimingCase{"ADD IX,BC: (4 + 1) + (4 + 1) + 4 + 3", {0xDD, 0x09}, 1, 17},
        TimingCase{"EX (SP),HL: (4 + 1) + 3 + 4 + 3 + 5", {0xE3}, 1, 20},
        TimingCase{"OUT (n),A to the PCM port: (4 + 1) + 3 + 4, no VDP wait", {0xD3, 0xA4}, 1, 12},
        TimingCase{"OUT (99h),A: (4 + 1) + 3 + 4 + 1 VDP wait", {0xD3, 0x99}, 1, 13},
        TimingCase{"OUT (99h),A with --nowait", {0xD3, 0x99}, 0, 12},
        TimingCase{"OUT (C),E: (4 + 1) + (4 + 1) + 4 + 1 VDP wait", {0xED, 0x59}, 1, 15},
        TimingCase{"OUT (C),E with --nowait", {0xED, 0x59}, 0, 14},
        TimingCase{"OUTI: (4 + 1) + (5 + 1) + 3 + 4 + 1 VDP wait", {0xED, 0xA3, 0x55}, 1, 19},
        TimingCase{"OUTD with --nowait: (4 + 1) + (5 + 1) + 3 + 4", {0xED, 0xAB, 0x05}, 0, 18},
        TimingCase{"JP nn: (4 + 1) + 3 + 3", {0xC3, 0x00, 0x96}, 1, 11},
        TimingCase{"CALL nn: (4 + 1) + 3 + 4 + 3 + 3", {0xCD, 0x80, 0x95}, 1, 18}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return "case" + std::to_string(info.index); });

// The timing rules' own counts of LD A,n and JP nn are what the core takes to
// run them.
using MachineRuleCostTest = PlayTest;

TEST_F(MachineRuleCostTest, CountsAreTheCoresTimes) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int counted;
    } cases[] = {
        {"LD A,n of a sample instruction", {0x3E, 0x80}, kPlayLdAnCost},
        {"JP 9500h of a sector trailer", {0xC3, 0x00, 0x95}, kPlayJpNnCost},
    };
    for (const auto& c : cases) {
        PlayerState& s = testPlayer();
        resetPlayer(s);
        streamUse(s, c.bytes);
        ASSERT_TRUE(machineStart(s)) << c.name;
        EXPECT_EQ(machineStepInstruction(s.cpu), c.counted) << c.name;
    }
}

}  // namespace
}  // namespace kelvorpw::test
