// kelvorpw-play finds the machine an image was made for: the sound device
// from its first sample instruction, the VDP wait from the verdict with and
// without it; the report says so first and, under the verdict, where the
// image plays. On images of every kind the converter makes.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/play_output.h"

namespace kelvorpw::test {
namespace {

using PlayMachineTest = EndToEndTest;

// A wave file of `n` samples of `value` at 15750 Hz.
std::vector<std::uint8_t> constantWave(std::uint32_t n, std::uint8_t value) {
    std::vector<std::uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                      1, 0, 1, 0, 0x86, 0x3D, 0, 0, 0x86, 0x3D, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    wave.insert(wave.end(), n, value);
    const std::uint32_t riff = static_cast<std::uint32_t>(wave.size()) - 8;
    for (int i = 0; i < 4; ++i) wave[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
    return wave;
}

// The T-states of a whole run with the wait given.
long long tstatesWith(const std::string& image, const char* wait) {
    const RunResult r = runBinary(KELVORPW_PLAY, image + " --report-kv " + wait);
    return std::stoll(reportValue(r.out, "tstates"));
}

TEST_F(PlayMachineTest, FindsTheSoundDeviceAndTheWaitOfEveryKindOfImage) {
    ASSERT_TRUE(fixture("clip " + dir + "/img --pictures 10 --kind mixed --seed 4"));
    // PCM images begin in silence (80h), as kelvorpw-video's do, which /OPLL
    // maps to 00h; PSG images take volume codes, all of them 13 here.
    std::vector<std::uint8_t> wave = readFile(dir + "/img/img.wav");
    ASSERT_GT(wave.size(), 44u);
    wave[44] = 0x80;
    writeFile(dir + "/img/img.wav", wave);
    writeFile(dir + "/img/psg.wav", constantWave(15750, 13));
    struct Case {
        const char* name;
        const char* options;  // of kelvorpw
        bool psgWave;
        const char* machine;
        const char* sound;
        const char* port;
        const char* wait;
        const char* madeFor;
    } cases[] = {
        {"pcm", "", false, "turbo-r", "pcm", "164", "1",
         "turbo R (PCM at A4h, the T9769's VDP wait), as kelvorpw-video --machine turbo-r makes it"},
        {"pcm-n", "/N", false, "none", "pcm", "164", "0",
         "an MSX2 with a PCM at A4h (8-bit samples, no VDP wait), no machine preset"},
        {"psg-n", "/N /PCMPORT 161", true, "msx2", "psg", "161", "0",
         "MSX2 (PSG, no VDP wait), as kelvorpw-video --machine msx2 makes it"},
        {"psg", "/PCMPORT 161", true, "fs-a1wsx", "psg", "161", "1",
         "FS-A1WSX or a turbo R's PSG (PSG, the T9769's VDP wait), as kelvorpw-video --machine fs-a1wsx makes it"},
        {"opll", "/OPLL", false, "turbo-r", "pcm", "164", "1",
         "turbo R (PCM at A4h, the T9769's VDP wait), as kelvorpw-video --machine turbo-r makes it"},
        {"port-n", "/N /PCMPORT 125", false, "none", "pcm", "125", "0",
         "no machine the player sets up: its samples go to port 7Dh, neither the turbo R's PCM (A4h) nor the PSG "
         "(A1h); no VDP wait"},
        {"port", "/PCMPORT 125", false, "none", "pcm", "125", "1",
         "no machine the player sets up: its samples go to port 7Dh, neither the turbo R's PCM (A4h) nor the PSG "
         "(A1h); the T9769's VDP wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir + "/" + c.name + ".img";
        const std::string waves = c.psgWave ? " /W psg.wav" : "";
        const RunResult conv =
            runBinary(KELVORPW_BIN, "/I " + dir + "/img" + waves + " /END 8 " + c.options + " /O " + image);
        ASSERT_EQ(conv.status, 0) << conv.out;
        const RunResult kv = runBinary(KELVORPW_PLAY, image + " --report-kv");
        EXPECT_EQ(kv.status, 0) << kv.out << kv.err;
        EXPECT_EQ(kv.err, "");
        EXPECT_EQ(reportValue(kv.out, "machine"), c.machine);
        EXPECT_EQ(reportValue(kv.out, "sound"), c.sound);
        EXPECT_EQ(reportValue(kv.out, "sound_port"), c.port);
        EXPECT_EQ(reportValue(kv.out, "vdp_wait"), c.wait);
        EXPECT_EQ(reportValue(kv.out, "vdp_wait_found"), "verdict");
        EXPECT_EQ(reportValue(kv.out, "made_for"), c.madeFor);
        EXPECT_EQ(reportValue(kv.out, "verdict").rfind("ok: ", 0), 0u);
        // The same run as the options that say so give it.
        std::string given = std::string(c.wait) == "1" ? " --wait" : " --nowait";
        given += std::string(c.sound) == "psg" ? " --sound psg" : std::string(" --pcmport ") + c.port;
        const RunResult same = runBinary(KELVORPW_PLAY, image + " --report-kv" + given);
        EXPECT_EQ(reportValue(same.out, "tstates"), reportValue(kv.out, "tstates"));
        EXPECT_EQ(reportValue(same.out, "samples"), reportValue(kv.out, "samples"));
        EXPECT_EQ(reportValue(same.out, "vdp_wait_found"), "given");

        // The text report: what it was made for, how that was found, and the
        // sentence under the verdict.
        const RunResult text = runBinary(KELVORPW_PLAY, image);
        const std::string first = text.out.substr(0, text.out.find('\n'));
        EXPECT_EQ(first, "made for: " + std::string(c.madeFor));
        const std::size_t verdict = text.out.find("\nverdict: ok: ");
        ASSERT_NE(verdict, std::string::npos) << text.out;
        const std::string advice = text.out.substr(text.out.find('\n', verdict + 1) + 1);
        ASSERT_FALSE(advice.empty());
        EXPECT_EQ(advice.find('\n'), advice.size() - 1) << "one line: " << advice;
        if (std::string(c.name) == "opll")
            EXPECT_NE(text.out.find("its first sample is 00h, the /OPLL table's silence"), std::string::npos)
                << text.out;
        else
            EXPECT_EQ(text.out.find("/OPLL"), std::string::npos) << text.out;
        // How much faster or slower the other wait makes it: one T-state for
        // every VDP port write, the difference of the two whole runs.
        const long long with = tstatesWith(image, "--wait"), without = tstatesWith(image, "--nowait");
        const bool waited = std::string(c.wait) == "1";
        char share[32];
        std::snprintf(share, sizeof share, "%.1f %% %s", 100.0 * static_cast<double>(with - without) /
                                                             static_cast<double>(waited ? with : without),
                      waited ? "fast" : "slow");
        if (std::string(c.machine) != "none" || std::string(c.port) == "164")
            EXPECT_NE(advice.find(share), std::string::npos) << advice << " (" << share << ")";
        else
            EXPECT_NE(advice.find("no machine hears it: the player sets up nothing at port 7Dh"), std::string::npos)
                << advice;
    }
    // The sentences for the three presets, whole.
    const RunResult msx2 = runBinary(KELVORPW_PLAY, dir + "/psg-n.img");
    const long long with = tstatesWith(dir + "/psg-n.img", "--wait"), without = tstatesWith(dir + "/psg-n.img", "--nowait");
    char slow[16];
    std::snprintf(slow, sizeof slow, "%.1f", 100.0 * static_cast<double>(with - without) / static_cast<double>(without));
    EXPECT_NE(msx2.out.find("\nPlays on an MSX2, or an MSX2+ without the T9769 engine; on a machine with its VDP wait "
                            "(the FS-A1WSX, a turbo R) it would run " + std::string(slow) +
                            " % slow: for one, kelvorpw-video --machine fs-a1wsx or turbo-r.\n"),
              std::string::npos)
        << msx2.out;
    const RunResult found = runBinary(KELVORPW_PLAY, dir + "/psg-n.img");
    EXPECT_NE(found.out.find("\n  (the sound device from the image's first sample instruction, OUT (A1h),A; the VDP "
                             "wait from the verdict: it holds without the wait and breaks with it at "),
              std::string::npos)
        << found.out;
}

// An option given holds over what the image says: a waited image played
// with --nowait breaks, and the sentence says how to let kelvorpw-play find
// the wait; a PSG image played as a PCM one stops at its first instruction,
// naming the device it was made for.
TEST_F(PlayMachineTest, OptionsGivenOverrideTheImage) {
    ASSERT_TRUE(fixture("clip " + dir + "/img --pictures 10 --kind mixed --seed 4"));
    ASSERT_EQ(runBinary(KELVORPW_BIN, "/I " + dir + "/img /END 8 /O " + dir + "/w.img").status, 0);
    const RunResult nowait = runBinary(KELVORPW_PLAY, dir + "/w.img --nowait");
    EXPECT_EQ(nowait.status, 1);
    EXPECT_NE(nowait.out.find("\n  (the sound device from the image's first sample instruction, OUT (A4h),A; no VDP "
                              "wait, as --nowait gives it)\n"),
              std::string::npos)
        << nowait.out;
    const std::string last = nowait.out.substr(nowait.out.rfind('\n', nowait.out.size() - 2) + 1);
    EXPECT_EQ(last, "The timing breaks without the VDP wait; without --nowait kelvorpw-play finds the wait the image "
                    "was made for.\n");
    writeFile(dir + "/img/psg.wav", constantWave(15750, 13));
    ASSERT_EQ(runBinary(KELVORPW_BIN, "/I " + dir + "/img /W psg.wav /END 8 /N /PCMPORT 161 /O " + dir +
                                          "/p.img")
                  .status,
              0);
    const RunResult pcm = runBinary(KELVORPW_PLAY, dir + "/p.img --sound pcm");
    EXPECT_EQ(pcm.status, 1);
    EXPECT_EQ(pcm.err, "kelvorpw-play: " + dir + "/p.img: offset 0 (sector 0, byte 0): LD A,0Dh ; OUT (A1h),A: outside "
                       "the instruction forms (port A1h): the image is made for the PSG: play it with --sound psg\n");
    const RunResult both = runBinary(KELVORPW_PLAY, dir + "/p.img --wait --nowait");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.rfind("kelvorpw-play: --wait and --nowait exclude each other\n", 0), 0u) << both.err;
}

}  // namespace
}  // namespace kelvorpw::test
