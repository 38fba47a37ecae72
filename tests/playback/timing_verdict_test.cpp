// The verdict on hand streams whose sample times are worked out by hand: a
// sample LD A,n ; OUT (A4h),A costs 20 T-states, a NOP 5, so the times below
// are sums of those. Sample k is due at k x 227.27269841269842; the stream's
// length calls for one sample per k with k x 227.27... at or before 8 T-states
// after the start of the final JP 9003h (when no sample or trailer stands
// right before it).
#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

struct VerdictCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string verdict;  // verdictText()
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// Builds a stream from S (a sample), N<n> (n NOPs), W (LD E,0 ; OUT (C),E: a
// VRAM write to address 0, in page 0, which is shown at the start), ending
// with JP 9003h.
std::vector<std::uint8_t> build(std::initializer_list<const char*> parts) {
    HandStream s;
    for (const char* p : parts) {
        const std::string part = p;
        if (part == "S") s.add({0x3E, 0x80, 0xD3, 0xA4});
        else if (part == "W") s.add({0x1E, 0x00, 0xED, 0x59});
        else
            for (int i = std::stoi(part.substr(1)); i > 0; --i) s.add({0x00});
    }
    s.add({0xC3, 0x03, 0x90});
    return s.bytes;
}

const std::string kOk = " samples, as many as the stream's length calls for, each from -53.273 to 227.273 T-states of "
                        "its time; no VRAM write into the shown page";

std::string counts(int late, int early, int shown) {
    return "; in all: late samples " + std::to_string(late) + ", early samples " + std::to_string(early) +
           ", VRAM writes into the shown page " + std::to_string(shown);
}

class TimingVerdictTest : public PlayTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(TimingVerdictTest, FirstBrokenRuleAndWhere) {
    const VerdictCase& c = GetParam();
    ASSERT_EQ(playBytes(c.bytes), 0) << c.name;
    EXPECT_EQ(verdictText(testPlayer()), c.verdict) << c.name;
    EXPECT_EQ(verdictFirstBreak(testPlayer()) == nullptr, c.verdict.substr(0, 3) == "ok:") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TimingVerdictTest,
    ::testing::Values(
        // samples at 0 and 220 (-7.273); JP at 240: 248 / 227.27 -> k = 0, 1
        VerdictCase{"kept", build({"S", "N40", "S"}), "ok: 2" + kOk},
        // 20 + 86 x 5 = 450: 222.727 late, within one period; another at 470; JP at 490 calls for 3
        VerdictCase{"late by less than a period", build({"S", "N86", "S", "S"}), "ok: 3" + kOk},
        // 20 + 87 x 5 = 455: 227.727 late
        VerdictCase{"late by more than a period", build({"S", "N87", "S"}),
                    "broken: sample 1 is 227.727 T-states late, more than one sample period (227.273), at T-state "
                    "455 (0.000127 s), file offset 91 (sector 0, byte 91)" + counts(1, 0, 0)},
        // 20 + 31 x 5 = 175: 52.273 early, within the bound; JP at 220 calls for 2
        VerdictCase{"early within the trailer-swap bound", build({"S", "N31", "S", "N5"}), "ok: 2" + kOk},
        // 20 + 30 x 5 = 170: 57.273 early
        VerdictCase{"early beyond the trailer-swap bound", build({"S", "N30", "S", "N10"}),
                    "broken: sample 1 is 57.273 T-states early, more than the trailer-swap bound (53.273), at "
                    "T-state 170 (0.000047 s), file offset 34 (sector 0, byte 34)" + counts(0, 1, 0)},
        // one sample; JP at 20 + 60 x 5 = 320: 328 / 227.27 calls for k = 0, 1
        VerdictCase{"too few samples", build({"S", "N60"}),
                    "broken: 1 sample, where the stream's length calls for 2 or more, at its end, at T-state 320 "
                    "(0.000089 s), file offset 64 (sector 0, byte 64)" + counts(0, 0, 0)},
        // a sample more than the length calls for comes before its time by more than the bound:
        // the second at 20 + 5 x 5 = 45, 182.273 early; JP at 65 calls for 1
        VerdictCase{"a sample too many", build({"S", "N5", "S"}),
                    "broken: sample 1 is 182.273 T-states early, more than the trailer-swap bound (53.273), at "
                    "T-state 45 (0.000013 s), file offset 9 (sector 0, byte 9)" + counts(0, 1, 0)},
        // the OUT (C),E after S and LD E,0 starts at 28; its write falls 11 T-states in
        VerdictCase{"VRAM write into the shown page", build({"S", "W"}),
                    "broken: a VRAM write into the shown page, address 00000h, at T-state 39 (0.000011 s), file "
                    "offset 6 (sector 0, byte 6)" + counts(0, 0, 1)},
        // the write at 39 comes before the late sample at 43 + 83 x 5 = 458
        VerdictCase{"the earlier of two breaks: the write", build({"S", "W", "N83", "S", "S"}),
                    "broken: a VRAM write into the shown page, address 00000h, at T-state 39 (0.000011 s), file "
                    "offset 6 (sector 0, byte 6)" + counts(1, 0, 1)},
        // the late sample at 455 comes before the write at 475 + 8 + 11 = 494
        VerdictCase{"the earlier of two breaks: the sample", build({"S", "N87", "S", "W", "N30"}),
                    "broken: sample 1 is 227.727 T-states late, more than one sample period (227.273), at T-state "
                    "455 (0.000127 s), file offset 91 (sector 0, byte 91)" + counts(1, 0, 1)}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return "case" + std::to_string(info.index); });

// Streams of NOPs laid out as the converter lays out any stream: before each
// template a sample goes first when it is due within 8 T-states; a template
// that does not fit closes the sector, with a sample trailer when the next
// sample is due within 176 T-states (which re-bases the sample clock), else a
// plain one. This model keeps to the timing rules, so every length must pass,
// also when the final JP 9003h opens a sector behind either trailer.
class ConverterLayout {
public:
    std::vector<std::uint8_t> finish() {
        emitTimed({0xC3, 0x03, 0x90}, 11);
        return s_.bytes;
    }
    void emitTimed(std::initializer_list<int> tpl, int cost) {
        if (static_cast<double>(cycles_ + 8) >= next_) emitSample();
        place(tpl, cost);
    }

private:
    static constexpr double kPeriod = 227.27269841269842;
    HandStream s_;
    std::int64_t cycles_ = 0;
    std::int64_t samples_ = 0;
    double next_ = 0.0;

    void emitSample() {
        place({0x3E, 0x80, 0xD3, 0xA4}, 0);
        next_ += kPeriod;
        ++samples_;
        cycles_ += 20;
    }
    void place(std::initializer_list<int> tpl, int cost) {
        const int fill = s_.sectorByte();
        if (fill + static_cast<int>(tpl.size()) > 508) {
            const int filler = 508 - fill;
            s_.nopsTo(508);
            if (next_ - static_cast<double>(cycles_) > 176.0) {
                s_.add({0x00, 0xC3, 0x00, 0x94});
                cycles_ += 5 * filler + 167;
            } else {
                s_.add({0xC3, 0x00, 0x95, 0x80});
                ++samples_;
                cycles_ += 5 * filler + 182;
                next_ = static_cast<double>(samples_) * kPeriod;
            }
        }
        s_.add(tpl);
        cycles_ += cost;
    }
};

using TimingVerdictLayoutTest = PlayTest;

TEST_F(TimingVerdictLayoutTest, EveryLengthOfAConverterLayoutIsKept) {
    // LD E,n templates (8 T-states, 2 bytes) and every third one a VDP control
    // write (21 T-states, 4 bytes) in front shift the sample times against the
    // sector ends; every length whose JP opens a sector is played, and every
    // 37th of the others.
    int opened[2] = {0, 0};  // behind a plain trailer, behind a sample trailer
    for (int loads = 0; loads < 30; ++loads) {
        for (int nops = 0; nops < 1100; ++nops) {
            ConverterLayout layout;
            for (int i = 0; i < loads; ++i) {
                if (i % 3 == 2) layout.emitTimed({0x3E, 0x00, 0xD3, 0x99}, 21);  // a VDP control byte, 4 bytes
                else layout.emitTimed({0x1E, 0x00}, 8);
            }
            for (int i = 0; i < nops; ++i) layout.emitTimed({0x00}, 5);
            const std::vector<std::uint8_t> bytes = layout.finish();
            const bool opensSector = (bytes.size() - 3) % 512 == 0 && bytes.size() > 3;
            if (!opensSector && nops % 37 != 0) continue;
            if (opensSector) ++opened[bytes[bytes.size() - 4 - 3] == 0xC3 ? 1 : 0];
            ASSERT_EQ(playBytes(bytes), 0) << loads << " loads, " << nops << " NOPs";
            ASSERT_EQ(verdictFirstBreak(testPlayer()), nullptr)
                << loads << " loads, " << nops << " NOPs: " << verdictText(testPlayer());
        }
    }
    EXPECT_GE(opened[0], 5) << "the final JP should open a sector behind a plain trailer";
    EXPECT_GE(opened[1], 5) << "the final JP should open a sector behind a sample trailer";
}

// The binary: the text report ends with the verdict line and the sentence
// under it, the key=value report with the verdict; a broken timing fails the
// run.
using TimingVerdictBinaryTest = PlayTest;

TEST_F(TimingVerdictBinaryTest, ReportEndsWithTheVerdict) {
    writeFile(dir + "/kept.img", build({"S", "N40", "S"}));
    writeFile(dir + "/late.img", build({"S", "N87", "S"}));
    const RunResult kept = runBinary(KELVORPW_PLAY, dir + "/kept.img");
    EXPECT_EQ(kept.status, 0) << kept.out;
    // No VDP write at all: the wait changes nothing.
    const std::string okLine = "\nverdict: ok: 2" + kOk +
                               "\nPlays with and without the VDP wait (too short for it to matter), on the PCM at "
                               "A4h: on a turbo R.\n";
    ASSERT_GE(kept.out.size(), okLine.size());
    EXPECT_EQ(kept.out.substr(kept.out.size() - okLine.size()), okLine);

    const RunResult late = runBinary(KELVORPW_PLAY, dir + "/late.img --report-kv");
    EXPECT_EQ(late.status, 1) << late.out;
    const std::string lateLine =
        "\nverdict=broken: sample 1 is 227.727 T-states late, more than one sample period (227.273), at T-state 455 "
        "(0.000127 s), file offset 91 (sector 0, byte 91)" + counts(1, 0, 0) + "\n";
    ASSERT_GE(late.out.size(), lateLine.size());
    EXPECT_EQ(late.out.substr(late.out.size() - lateLine.size()), lateLine);
}

}  // namespace
}  // namespace kelvorpw::test
