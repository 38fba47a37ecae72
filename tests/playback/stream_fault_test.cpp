// Streams the converter must never write: each fault is reported with its file
// offset and the run fails.
#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

// `name` only labels failures; the generated test names use the case's index. `message` leaves out
// the prefix and the final newline, which the test adds.
struct FaultCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;  // after "kelvorpw-play: hand.img: "
};

// Puts `tail` at sector byte `n` of the first sector: nops(508, ...) starts it where the trailer
// belongs. `n` must stay below 512, because nopsTo compares the size modulo 512, which never
// reaches that value, and its loop would not end.
std::vector<std::uint8_t> nops(int n, std::initializer_list<int> tail) {
    HandStream s;
    s.nopsTo(n);
    s.add(tail);
    return s.bytes;
}

// LD C,9Ah, one entry, LD C,9Ah again, sixteen entries, LD C,98h: 34 bytes
// go to the palette between the first LD C,9Ah and LD C,98h.
std::vector<std::uint8_t> paletteRestarted() {
    // Bytes 0 to 9: the first LD C,9Ah, one entry (two palette bytes), and the second LD C,9Ah at
    // offset 8. The repeated load must not restart the count, or the 32 bytes that follow would
    // pass as a complete rewrite.
    HandStream s;
    s.add({0x0E, 0x9A, 0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03, 0x0E, 0x9A});
    // An entry is an OUTI and an OUTD, each followed by its data byte: six stream bytes for two
    // palette bytes. Sixteen entries fill offsets 10 to 105.
    for (int e = 0; e < 16; ++e) s.add({0xED, 0xA3, 0x00, 0xED, 0xAB, 0x00});
    // Leaving C = 9Ah ends the rewrite, so the fault is reported at this instruction, offset 106,
    // with 2 + 32 = 34 bytes counted.
    s.add({0x0E, 0x98});
    return s.bytes;
}

// PlayTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StreamFaultTest : public PlayTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StreamFaultTest, Reported) {
    const FaultCase& c = GetParam();
    int result = 0;
    // errorsOf hands back the console text, so the run's result leaves the lambda through the
    // captured variable.
    std::string console = errorsOf([&] { result = playBytes(c.bytes); });
    // -1 has to come from runStream: playBytes returns -2 when starting the machine, opening the
    // display or sound, or closing the sound fails, so a setup failure cannot pass for a reported
    // fault.
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(console, "kelvorpw-play: hand.img: " + c.message + "\n") << c.name;
}

const std::vector<std::uint8_t> kEnd = {0xC3, 0x03, 0x90};

// The offset is where the faulty instruction starts, not its wrong byte: LD A,12h ; OUT (98h),A is
// reported at 0 although the port is byte 3. The plain trailer's JP belongs at byte 509, after its
// NOP, and the sample trailer's at 508. The four bytes from 506 would end at 509, hence the
// crossing. A hint about playback options is expected only when the sample opens the stream; with
// a NOP ahead of it the message stops at the port. The OUTD case loads no C first, so it relies on
// C starting as 98h.
INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFaultTest,
    ::testing::Values(
        FaultCase{"instruction outside the forms", {0x00, 0x01, 0x00, 0x00},
                  "offset 1 (sector 0, byte 1): opcode 01: outside the instruction forms"},
        FaultCase{"LD A,n ; OUT to the VRAM port", {0x3E, 0x12, 0xD3, 0x98},
                  "offset 0 (sector 0, byte 0): LD A,12h ; OUT (98h),A: outside the instruction forms (port 98h)"},
        FaultCase{"first sample to the PSG", {0x3E, 0x0D, 0xD3, 0xA1},
                  "offset 0 (sector 0, byte 0): LD A,0Dh ; OUT (A1h),A: outside the instruction forms (port A1h): "
                  "the image is made for the PSG: play it with --sound psg"},
        FaultCase{"first sample to another port", {0x3E, 0x80, 0xD3, 0xA5},
                  "offset 0 (sector 0, byte 0): LD A,80h ; OUT (A5h),A: outside the instruction forms (port A5h): "
                  "the image is made for port A5h: play it with --pcmport 165"},
        FaultCase{"a later OUT to another port", {0x00, 0x3E, 0x80, 0xD3, 0xA1},
                  "offset 1 (sector 0, byte 1): LD A,80h ; OUT (A1h),A: outside the instruction forms (port A1h)"},
        FaultCase{"LD A,n alone", {0x3E, 0x12, 0x00, 0x00},
                  "offset 0 (sector 0, byte 0): LD A,n not followed by OUT (n),A: outside the instruction forms"},
        FaultCase{"a single EX (SP),HL", {0xE3, 0x00},
                  "offset 0 (sector 0, byte 0): a single EX (SP),HL: outside the instruction forms"},
        FaultCase{"ED prefix other than the forms", {0xED, 0xB0},
                  "offset 0 (sector 0, byte 0): ED B0: outside the instruction forms"},
        FaultCase{"call elsewhere", {0xCD, 0x81, 0x95},
                  "offset 0 (sector 0, byte 0): CALL 9581h: a call elsewhere than the playback routines"},
        FaultCase{"jump elsewhere", {0x00, 0x00, 0xC3, 0x34, 0x12},
                  "offset 2 (sector 0, byte 2): JP 1234h: a jump elsewhere than the playback routines"},
        FaultCase{"conditional jump", {0xCA, 0x00, 0x96},
                  "offset 0 (sector 0, byte 0): conditional JP 9600h: a jump elsewhere than the playback routines"},
        FaultCase{"relative jump", {0x18, 0xFE},
                  "offset 0 (sector 0, byte 0): JR: a jump elsewhere than the playback routines"},
        FaultCase{"return", {0xC9}, "offset 0 (sector 0, byte 0): RET: a jump elsewhere than the playback routines"},
        FaultCase{"VRAM write with C = 9Ah", {0x0E, 0x9A, 0x1E, 0x00, 0xED, 0x59},
                  "offset 4 (sector 0, byte 4): OUT (C),E writes VRAM with C = 9Ah, not 98h"},
        FaultCase{"palette write with C = 98h", {0xED, 0xAB, 0x00},
                  "offset 0 (sector 0, byte 0): OUTD writes the palette with C = 98h, not 9Ah"},
        FaultCase{"palette rewrite cut short", {0x0E, 0x9A, 0xED, 0xA3, 0x33, 0xED, 0xAB, 0x03, 0x0E, 0x98},
                  "offset 8 (sector 0, byte 8): the palette rewrite ends after 2 of its 32 bytes"},
        FaultCase{"palette rewrite restarted inside a rewrite", paletteRestarted(),
                  "offset 106 (sector 0, byte 106): the palette rewrite ends after 34 of its 32 bytes"},
        FaultCase{"plain trailer inside the sector", {0x00, 0xC3, 0x00, 0x94},
                  "offset 1 (sector 0, byte 1): sector trailer JP 9400h not at the sector's end (its byte 509)"},
        FaultCase{"sample trailer one byte early", nops(507, {0xC3, 0x00, 0x95, 0x80}),
                  "offset 507 (sector 0, byte 507): sector trailer JP 9500h not at the sector's end (its byte 508)"},
        FaultCase{"no trailer at byte 508", nops(508, {0x00, 0x00, 0x00, 0x00}),
                  "offset 508 (sector 0, byte 508): no sector trailer at the sector's end: 00 00 00 00 is neither "
                  "00 C3 00 94 nor C3 00 95 nn"},
        FaultCase{"instruction across byte 508", nops(506, {0x3E, 0x80, 0xD3, 0xA4}),
                  "offset 506 (sector 0, byte 506): instruction of 4 bytes crosses byte 508, where the sector "
                  "trailer belongs"},
        FaultCase{"fault in a later sector", nops(508, {0x00, 0xC3, 0x00, 0x94, 0x00, 0x76}),
                  "offset 513 (sector 1, byte 1): opcode 76: outside the instruction forms"},
        FaultCase{"stream without JP 9003h", {0x00, 0x00, 0xC3, 0x00, 0x96},
                  "offset 5 (sector 0, byte 5): the stream ends without JP 9003h"},
        FaultCase{"stream cut inside an instruction", {0x00, 0x3E, 0x80, 0xD3},
                  "offset 1 (sector 0, byte 1): the stream ends inside an instruction"},
        FaultCase{"stream cut inside a trailer", nops(508, {0x00, 0xC3}),
                  "offset 508 (sector 0, byte 508): the stream ends inside the sector trailer (2 of 4 bytes)"},
        FaultCase{"bytes after the end", {0xC3, 0x03, 0x90, 0x00, 0x00},
                  "offset 3 (sector 0, byte 3): bytes follow JP 9003h: 2"},
        FaultCase{"empty stream", {}, "offset 0 (sector 0, byte 0): the image is empty"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return "case" + std::to_string(info.index); });

// A truncated image file through the binary: a clear message, no crash.
using TruncatedImageTest = PlayTest;

TEST_F(TruncatedImageTest, CutInTheSecondSector) {
    // The trailer fills the first sector to byte 511, so 1Eh, the opcode of LD E,n, is alone at
    // offset 512 without its operand, and the file is 513 bytes long.
    std::vector<std::uint8_t> bytes = nops(508, {0x00, 0xC3, 0x00, 0x94, 0x1E});
    writeFile(dir + "/cut.img", bytes);
    RunResult run = runBinary(KELVORPW_PLAY, dir + "/cut.img");
    // The failure that a library run returns as -1 reaches the shell as exit status 1.
    EXPECT_EQ(run.status, 1);
    // The offset names the start of the incomplete instruction, 512, not the end of the file at
    // 513.
    EXPECT_EQ(run.err,
              "kelvorpw-play: " + dir + "/cut.img: offset 512 (sector 1, byte 0): the stream ends inside an instruction\n");
    // The error goes to standard error alone; a failed run leaves nothing on standard output.
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kelvorpw::test
