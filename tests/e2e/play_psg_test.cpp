// kelvorpw-play --sound psg through the binary, on hand-made streams: the
// samples come from port A1h as volume codes, --wav holds the levels the PSG
// plays as 8-bit linear samples, and a code above 15 (in a sample instruction
// or a sector trailer) is a fault of the stream.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/play_output.h"

namespace kelvorpw::test {
namespace {

using PlayPsgTest = EndToEndTest;

// LD A,code ; OUT (A1h),A, then CALL 9580h and ADD IX,BC (189 + 17 T-states):
// 226 T-states a sample, within the verdict's bounds for a few samples.
std::vector<std::uint8_t> psgSamples(const std::vector<std::uint8_t>& codes) {
    std::vector<std::uint8_t> image;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        image.insert(image.end(), {0x3E, codes[i], 0xD3, 0xA1});
        if (i + 1 < codes.size()) image.insert(image.end(), {0xCD, 0x80, 0x95, 0xDD, 0x09});
    }
    image.insert(image.end(), {0xC3, 0x03, 0x90});  // JP 9003h
    return image;
}

TEST_F(PlayPsgTest, WaveHoldsTheLevelsThePsgPlays) {
    const std::string image = dir + "/codes.img";
    writeFile(image, psgSamples({13, 15, 0, 14, 1, 7, 12}));
    const RunResult run = runBinary(KELVORPW_PLAY, image + " --report-kv --sound psg --wav " + dir + "/play.wav");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(reportValue(run.out, "samples"), "7");
    // 256 x 2^((code - 15) / 2), rounded, held at 255: 0.5 x 256 = 128, 1.0 to
    // 255, 0, 0.7071 x 256 = 181.02, 0.0078 x 256 = 2, 0.0625 x 256 = 16,
    // 0.3536 x 256 = 90.51.
    const std::vector<std::uint8_t> wave = readFile(dir + "/play.wav");
    ASSERT_EQ(wave.size(), 44u + 8u);  // 7 samples and a pad byte
    EXPECT_EQ(std::vector<std::uint8_t>(wave.begin() + 44, wave.end() - 1),
              (std::vector<std::uint8_t>{128, 255, 0, 181, 2, 16, 91}));
    // The same stream for the PCM is played as it stands, at its port.
    const RunResult pcm = runBinary(KELVORPW_PLAY, image + " --report-kv --pcmport 161 --wav " + dir + "/pcm.wav");
    ASSERT_EQ(pcm.status, 0) << pcm.out;
    const std::vector<std::uint8_t> raw = readFile(dir + "/pcm.wav");
    ASSERT_EQ(raw.size(), 52u);
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin() + 44, raw.end() - 1),
              (std::vector<std::uint8_t>{13, 15, 0, 14, 1, 7, 12}));
}

TEST_F(PlayPsgTest, CodeAboveFifteenIsAStreamFault) {
    // In a sample instruction: the second sample, at offset 9.
    const std::string inTemplate = dir + "/form.img";
    writeFile(inTemplate, psgSamples({13, 0x10, 13}));
    // In a sector trailer: a sample, NOPs up to byte 508, JP 9500h with 1Fh.
    std::vector<std::uint8_t> trailer = {0x3E, 0x0D, 0xD3, 0xA1};
    trailer.resize(508, 0x00);
    trailer.insert(trailer.end(), {0xC3, 0x00, 0x95, 0x1F, 0xC3, 0x03, 0x90});
    const std::string inTrailer = dir + "/trailer.img";
    writeFile(inTrailer, trailer);
    struct Case {
        std::string image;
        std::string message;
    } cases[] = {
        {inTemplate, "offset 9 (sector 0, byte 9): sample 10h for the PSG"},
        {inTrailer, "offset 508 (sector 0, byte 508): sample 1Fh for the PSG"},
    };
    for (const Case& c : cases) {
        const RunResult run = runBinary(KELVORPW_PLAY, c.image + " --sound psg");
        EXPECT_EQ(run.status, 1) << c.image;
        EXPECT_EQ(run.err, "kelvorpw-play: " + c.image + ": " + c.message +
                               " is above 0Fh (bit 4 would set its envelope mode)\n");
    }
    // For the PCM at port A1h the same bytes are samples like any other.
    const RunResult pcm = runBinary(KELVORPW_PLAY, inTemplate + " --report-kv --pcmport 161");
    EXPECT_EQ(pcm.status, 0) << pcm.out;
    EXPECT_EQ(reportValue(pcm.out, "samples"), "3");
}

TEST_F(PlayPsgTest, ImageForAnotherDeviceNamesIt) {
    struct Case {
        std::uint8_t port;
        std::string hint;
    } cases[] = {
        {0xA4, "the image is made for the PCM at A4h: play it without --sound psg"},
        {0xA5, "the image is made for port A5h: play it with --pcmport 165, without --sound psg"},
    };
    for (const Case& c : cases) {
        const std::string image = dir + "/pcm.img";
        writeFile(image, {0x3E, 0x80, 0xD3, c.port, 0xC3, 0x03, 0x90});
        const RunResult run = runBinary(KELVORPW_PLAY, image + " --sound psg");
        EXPECT_EQ(run.status, 1) << c.hint;
        char port[3];
        std::snprintf(port, sizeof port, "%02X", c.port);
        EXPECT_EQ(run.err, "kelvorpw-play: " + image + ": offset 0 (sector 0, byte 0): LD A,80h ; OUT (" + port +
                               "h),A: outside the instruction forms (port " + port + "h): " + c.hint + "\n");
    }
}

TEST_F(PlayPsgTest, CommandLine) {
    struct Case {
        std::string args;
        std::string first;  // the message before the usage
    } cases[] = {
        {"x.img --sound fm", "kelvorpw-play: bad sound device fm (pcm or psg)\n"},
        {"x.img --sound psg --pcmport 161",
         "kelvorpw-play: --sound psg takes the samples from port A1h: no --pcmport with it\n"},
        {"x.img --pcmport 164 --sound psg",
         "kelvorpw-play: --sound psg takes the samples from port A1h: no --pcmport with it\n"},
    };
    const RunResult help = runBinary(KELVORPW_PLAY, "");
    for (const Case& c : cases) {
        const RunResult run = runBinary(KELVORPW_PLAY, c.args, dir);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.err, c.first + help.err) << c.args;
    }
    // --sound pcm is the default.
    const std::string image = dir + "/one.img";
    writeFile(image, {0x3E, 0x80, 0xD3, 0xA4, 0xC3, 0x03, 0x90});
    const RunResult pcm = runBinary(KELVORPW_PLAY, image + " --report-kv --sound pcm");
    EXPECT_EQ(pcm.status, 0) << pcm.out;
    EXPECT_EQ(reportValue(pcm.out, "samples"), "1");
}

}  // namespace
}  // namespace kelvorpw::test
