// kelvorpw-play --player: the player cartridge's own routines, taken from the
// ROM through its header, run on the core against the card model. Without
// filler they give exactly what the simulator's own routines give (T-states,
// sound, pictures, verdict); with filler, the same sound and pictures, later
// by exactly the extra T-states the report gives; filler past the player's
// bound, or a data error token, stops the player; a routine that does not
// take its counted T-states is refused by name; a cartridge without the
// header is refused.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

// The value of `key=` in a --report-kv text; "" when absent.
std::string kv(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// Every line of a --report-kv text that starts with `key=`.
std::vector<std::string> kvAll(const std::string& report, const std::string& key) {
    std::vector<std::string> v;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) v.push_back(line);
    return v;
}

// The lines of a sample log whose kind is `kind` ('i' or 't').
std::vector<std::string> logLines(const std::string& path, char kind) {
    std::vector<std::string> v;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string k, value, time, plain, what;
        f >> k >> value >> time >> plain >> what;
        if (what.size() == 1 && what[0] == kind) v.push_back(line);
    }
    return v;
}

// A value from the player's symbol file (pasmo's "NAME EQU 0XXXXH" lines); -1 when absent.
long symbol(const std::string& name) {
    std::istringstream in(readText(PLAYER_SYMBOLS));
    std::string label, equ, value;
    while (in >> label >> equ >> value)
        if (label == name) return std::strtol(value.c_str(), nullptr, 16);
    return -1;
}

std::uint16_t word(const std::vector<std::uint8_t>& rom, std::size_t at) {
    return static_cast<std::uint16_t>(rom[at] | (rom[at + 1] << 8));
}

// ROM offset of RAM address `addr`, from the header after "KELVORPW RAMIMG:" at 25h.
std::size_t romOffsetOf(const std::vector<std::uint8_t>& rom, int addr) {
    return word(rom, 0x35) + static_cast<std::size_t>(addr - word(rom, 0x39));
}

// A copy of the ROM whose routine at `entry` runs longer on its path without
// filler. A routine that begins with a 3-byte load (LD HL,nn, LD A,(nn) and
// the like) has it moved into the zero padding before the routine, with a
// NOP and a jump back, and a jump there in its place: JP 11 + NOP 5 + JP 11
// more. Otherwise the first LD B,n before a DJNZ onto itself gets n + 1 (one
// more 14-T-state turn), or else the first two NOPs become ADD IX,BC (17
// T-states for 10). Returns the T-states added, 0 when none of these fits.
int slowDown(std::vector<std::uint8_t>& rom, int entry) {
    const std::size_t at = romOffsetOf(rom, entry);
    const std::uint8_t op = rom[at];
    if (op == 0x01 || op == 0x11 || op == 0x21 || op == 0x31 || op == 0x3A || op == 0x2A) {
        const std::size_t pad = at - 8;
        for (std::size_t i = pad; i < at; ++i)
            if (rom[i] != 0x00) return 0;
        const int padAddr = entry - 8, back = entry + 3;
        const std::uint8_t moved[] = {rom[at], rom[at + 1], rom[at + 2], 0x00, 0xC3,
                                      static_cast<std::uint8_t>(back & 0xFF), static_cast<std::uint8_t>(back >> 8)};
        std::copy(std::begin(moved), std::end(moved), rom.begin() + static_cast<std::ptrdiff_t>(pad));
        rom[at] = 0xC3;
        rom[at + 1] = static_cast<std::uint8_t>(padAddr & 0xFF);
        rom[at + 2] = static_cast<std::uint8_t>(padAddr >> 8);
        return 27;
    }
    for (std::size_t i = at; i + 3 < at + 48; ++i)
        if (rom[i] == 0x06 && rom[i + 2] == 0x10 && rom[i + 3] == 0xFE) {
            ++rom[i + 1];
            return 14;
        }
    for (std::size_t i = at; i + 1 < at + 48; ++i)
        if (rom[i] == 0x00 && rom[i + 1] == 0x00) {
            rom[i] = 0xDD;
            rom[i + 1] = 0x09;
            return 7;
        }
    return 0;
}

class PlayerOnCard : public ::testing::Test {
protected:
    std::string dir_;
    std::string image_;

    void SetUp() override {
        dir_ = freshDir("player", testName());
        const std::string clip = dir_ + "/clip";
        ASSERT_TRUE(fixture("clip " + quote(clip) + " --pictures 22 --kind mixed --seed 4"));
        RunResult r = runBinary(KELVORPW_BIN, "/I . /END 18", clip);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        image_ = clip + "/KELVORPW.IMG";
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    RunResult play(const std::string& args) { return runBinary(KELVORPW_PLAY, quote(image_) + " " + args); }
};

TEST_F(PlayerOnCard, WithoutFillerTheRomsRoutinesGiveTheSimulatorsRun) {
    const std::string m = dir_ + "/model", p = dir_ + "/rom";
    const RunResult model = play("--report-kv --wav " + quote(m + ".wav") + " --frames " + quote(m) +
                                 " --sample-log " + quote(m + ".log") + " --video " + quote(m + ".y4m"));
    ASSERT_EQ(model.status, 0) << model.out << model.err;
    const RunResult rom = play("--report-kv --player " + quote(PLAYER_ROM) + " --wav " + quote(p + ".wav") +
                               " --frames " + quote(p) + " --sample-log " + quote(p + ".log") + " --video " +
                               quote(p + ".y4m"));
    ASSERT_NE(kv(rom.out, "tstates"), "") << rom.out << rom.err;
    // The trailer's sample goes out where the cartridge sends it, and the timing is kept.
    EXPECT_EQ(rom.status, 0) << rom.out << rom.err;
    EXPECT_EQ(kv(rom.out, "verdict"), kv(model.out, "verdict"));
    EXPECT_EQ(kv(rom.out, "tstates"), kv(model.out, "tstates"));
    EXPECT_EQ(kvAll(rom.out, "flip"), kvAll(model.out, "flip"));
    EXPECT_EQ(kvAll(rom.out, "palette"), kvAll(model.out, "palette"));
    EXPECT_EQ(kv(rom.out, "samples"), kv(model.out, "samples"));
    EXPECT_EQ(kv(rom.out, "trailer_samples"), kv(model.out, "trailer_samples"));
    EXPECT_TRUE(readFile(p + ".wav") == readFile(m + ".wav")) << "the wave files differ";
    const std::vector<std::uint8_t> video = readFile(m + ".y4m");
    EXPECT_GT(video.size(), 18u * 256 * 192) << "0.6 s at 30 pictures a second";
    EXPECT_TRUE(readFile(p + ".y4m") == video) << "the videos differ";
    EXPECT_EQ(readText(p + "/index.txt"), readText(m + "/index.txt"));
    const std::vector<std::string> pictures = namesIn(m);
    ASSERT_GT(pictures.size(), 10u);
    EXPECT_EQ(namesIn(p), pictures);
    for (const std::string& name : pictures)
        EXPECT_TRUE(readFile(p + "/" + name) == readFile(m + "/" + name)) << name;
    // A sample instruction counts from the same T-state either way.
    const std::vector<std::string> instructions = logLines(m + ".log", 'i');
    ASSERT_GT(instructions.size(), 4000u);
    EXPECT_EQ(logLines(p + ".log", 'i'), instructions);
    // 212117 bytes: 415 sectors, each one block; no filler, nothing extra.
    EXPECT_EQ(kv(rom.out, "bytes"), "212117");
    EXPECT_EQ(kv(rom.out, "card_blocks"), "415");
    EXPECT_EQ(kv(rom.out, "card_filler_bytes"), "0");
    EXPECT_EQ(kv(rom.out, "card_extra_tstates"), "0");
    EXPECT_EQ(kv(model.out, "card_blocks"), "") << "the card line belongs to --player runs only";
}

// An image for another port than A4h (the PSG's A1h, or any): the start path
// gives the trailers' samples the image's port too, so the cartridge's
// routines send every sample where the simulator's do.
TEST_F(PlayerOnCard, TheTrailersSamplesGoToTheImagesPort) {
    RunResult r = runBinary(KELVORPW_BIN, "/I . /END 18 /PCMPORT 125 /O port.img", dir_ + "/clip");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    image_ = dir_ + "/clip/port.img";
    const RunResult model = play("--report-kv --pcmport 125 --wav " + quote(dir_ + "/model.wav"));
    ASSERT_EQ(model.status, 0) << model.out << model.err;
    const RunResult rom = play("--report-kv --pcmport 125 --player " + quote(PLAYER_ROM) + " --wav " +
                               quote(dir_ + "/rom.wav"));
    EXPECT_EQ(rom.status, 0) << rom.out << rom.err;
    EXPECT_EQ(kv(rom.out, "verdict"), kv(model.out, "verdict"));
    ASSERT_NE(kv(model.out, "trailer_samples"), "0");
    EXPECT_EQ(kv(rom.out, "trailer_samples"), kv(model.out, "trailer_samples"));
    EXPECT_TRUE(readFile(dir_ + "/rom.wav") == readFile(dir_ + "/model.wav")) << "the wave files differ";
}

// Each routine measured on the core as it runs: one made slower is refused
// with its count and the stream's.
TEST_F(PlayerOnCard, ARoutineThatDoesNotTakeItsCountIsRefused) {
    struct Case {
        int entry;
        int counted;  // the stream's count for the routine
        const char* filler;
    };
    const std::vector<std::uint8_t> original = readFile(PLAYER_ROM);
    ASSERT_EQ(original.size(), 16384u);
    for (const Case& c : {Case{0x9400, 151, " with no filler"}, Case{0x9500, 171, " with no filler"},
                          Case{0x9580, 171, ""}, Case{0x9600, 42, ""}}) {
        std::vector<std::uint8_t> rom = original;
        const int added = slowDown(rom, c.entry);
        ASSERT_NE(added, 0) << std::hex << c.entry;
        const std::string path = dir_ + "/slow.rom";
        writeFile(path, rom);
        const RunResult r = play("--player " + quote(path));
        EXPECT_EQ(r.status, 1) << std::hex << c.entry;
        char want[160];
        std::snprintf(want, sizeof want, "the player's %04Xh routine took %d T-states%s, where the stream counts %d\n",
                      c.entry, c.counted + added, c.filler, c.counted);
        EXPECT_NE((r.out + r.err).find(want), std::string::npos) << want << "\n" << r.out << r.err;
    }
}

TEST_F(PlayerOnCard, ACartridgeWithoutTheHeaderIsRefused) {
    std::vector<std::uint8_t> rom = readFile(PLAYER_ROM);
    ASSERT_EQ(std::string(rom.begin() + 0x25, rom.begin() + 0x35), "KELVORPW RAMIMG:");
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string why;
    };
    std::vector<std::uint8_t> noMark = rom, outside = rom, low = rom;
    noMark[0x25] = 'X';
    outside[0x36] = 0x3F;  // the image from offset 3Fxxh on, its length past the end
    low[0x3A] = 0x40;      // loaded at 40xxh, outside RAM
    const Case cases[] = {
        {"short.rom", std::vector<std::uint8_t>(100, 0), "it is not 16384 bytes long"},
        {"nomark.rom", noMark, "no KELVORPW RAMIMG: mark at 25h (a cartridge older than --player?)"},
        {"outside.rom", outside, "its RAM image lies outside the ROM"},
        {"low.rom", low, "its RAM image does not cover 9003h to 9600h in RAM"},
    };
    for (const Case& c : cases) {
        const std::string path = dir_ + "/" + c.name;
        writeFile(path, c.bytes);
        const RunResult r = play("--player " + quote(path));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out + r.err, "kelvorpw-play: " + path + " is not a kelvorpw player cartridge: " + c.why + "\n");
    }
}

// What the player's sector changes cost per filler byte, as routines.asm
// counts it: the first three free (read by the probes in the padding), every
// further one 21 T-states.
long extraFor(long filler) { return filler > 3 ? 21 * (filler - 3) : 0; }

// The sector trailers of an image: for each block from 1 on, whether the
// change before it is 9500h's (true) or 9400h's.
std::vector<bool> withSample(const std::vector<std::uint8_t>& image) {
    std::vector<bool> v(1, false);
    for (std::size_t at = 508; at + 4 <= image.size(); at += 512) v.push_back(image[at] == 0xC3);
    return v;
}

// Filler slows playback down, by exactly what the report says it cost, and
// changes nothing else: the same samples, the same pictures in the same order.
TEST_F(PlayerOnCard, FillerDelaysPlaybackByItsCostAndChangesNothingElse) {
    const std::string m = dir_ + "/model";
    const RunResult model = play("--report-kv --player " + quote(PLAYER_ROM) + " --wav " + quote(m + ".wav") +
                                 " --frames " + quote(m) + " --sample-log " + quote(m + ".log"));
    ASSERT_EQ(model.status, 0) << model.out << model.err;
    const long total = std::stol(kv(model.out, "tstates"));
    const std::vector<std::string> pictures = namesIn(m);
    struct Case {
        const char* args;
        long filler;  // filler bytes in all, -1: drawn
        long extra;   // -1: drawn
    };
    // 415 blocks: 414 sector changes. Stalls of 2000 and 1999 at three of them.
    const Case cases[] = {
        {"--card-gap 1", 414, 0},
        {"--card-gap 3", 3 * 414, 0},
        {"--card-gap 4", 4 * 414, 414 * extraFor(4)},
        {"--card-gap 12", 12 * 414, 414 * extraFor(12)},
        {"--card-filler 1:2000,100:2000,414:1999", 5999, 2 * extraFor(2000) + extraFor(1999)},
        {"--card-gap 1-12", -1, -1},
        {"--card-gap 1-12 --card-seed 7 --card-filler 5:2000,200:2000", -1, -1},
        {"--card-gap 0-2000", -1, -1},
    };
    for (const Case& c : cases) {
        const std::string g = dir_ + "/gap";
        const RunResult r = play(std::string("--report-kv --player ") + quote(PLAYER_ROM) + " " + c.args + " --wav " +
                                 quote(g + ".wav") + " --frames " + quote(g) + " --sample-log " + quote(g + ".log"));
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out << r.err;
        EXPECT_EQ(kv(r.out, "verdict").rfind("ok: ", 0), 0u) << c.args << " " << kv(r.out, "verdict");
        const long filler = std::stol("0" + kv(r.out, "card_filler_bytes"));
        const long extra = std::stol("0" + kv(r.out, "card_extra_tstates"));
        EXPECT_EQ(kv(r.out, "card_blocks"), "415") << c.args;
        if (c.filler >= 0) {
            EXPECT_EQ(filler, c.filler) << c.args;
        } else {
            EXPECT_GT(filler, 414) << c.args;
        }
        if (c.extra >= 0) {
            EXPECT_EQ(extra, c.extra) << c.args;
        }
        EXPECT_EQ(std::stol("0" + kv(r.out, "tstates")) - total, extra) << c.args << ": the extra T-states are all the difference";
        EXPECT_TRUE(readFile(g + ".wav") == readFile(m + ".wav")) << c.args << ": the samples differ";
        EXPECT_EQ(namesIn(g), pictures) << c.args;
        for (const std::string& name : pictures) {
            if (name != "index.txt") {
                EXPECT_TRUE(readFile(g + "/" + name) == readFile(m + "/" + name)) << c.args << " " << name;
            }
        }
        // Every sample comes later by what the card has cost up to it: never
        // less than before, never more than all of it.
        std::istringstream a(readText(m + ".log")), b(readText(g + ".log"));
        std::string la, lb;
        long shift = 0, samples = 0;
        bool ordered = true;
        while (std::getline(a, la) && std::getline(b, lb)) {
            std::istringstream fa(la), fb(lb);
            long ka, va, ta, kb, vb, tb;
            fa >> ka >> va >> ta;
            fb >> kb >> vb >> tb;
            ordered = ordered && ka == kb && va == vb && tb - ta >= shift && tb - ta <= extra;
            shift = tb - ta;
            ++samples;
        }
        EXPECT_TRUE(ordered) << c.args << ": sample " << samples;
        EXPECT_EQ(samples, std::stol(kv(model.out, "samples"))) << c.args;
    }
}

// The player waits for a start token up to its bound; a card whose filler
// outlasts it, or that sends a data error token, stops the player, before a
// block of either kind of sector change.
TEST_F(PlayerOnCard, FillerPastTheBoundOrAnErrorTokenStopsThePlayer) {
    const std::vector<bool> kinds = withSample(readFile(image_));
    long plain = -1, sample = -1;
    for (long b = 2; b < static_cast<long>(kinds.size()); ++b) {
        if (kinds[static_cast<std::size_t>(b)] && sample < 0) sample = b;
        if (!kinds[static_cast<std::size_t>(b)] && plain < 0) plain = b;
    }
    ASSERT_GT(plain, 0);
    ASSERT_GT(sample, 0);
    const long bound = symbol("TOKEN_FILLER_MAX");
    ASSERT_GE(bound, 3579545 / 10 / 21) << "at least 100 ms of 21-T-state polls";
    for (long block : {plain, sample}) {
        const std::string b = std::to_string(block);
        RunResult r = play("--report-kv --player " + quote(PLAYER_ROM) + " --card-filler " + b + ":" +
                           std::to_string(bound));
        EXPECT_EQ(r.status, 0) << block << r.out << r.err;
        EXPECT_EQ(kv(r.out, "card_extra_tstates"), std::to_string(extraFor(bound))) << block;
        for (long filler : {bound + 1, 2000000L}) {
            r = play("--report-kv --player " + quote(PLAYER_ROM) + " --card-filler " + b + ":" + std::to_string(filler));
            EXPECT_EQ(r.status, 1) << block;
            EXPECT_EQ(r.out + r.err, "kelvorpw-play: the card sent no start token before block " + b + " within " +
                                         std::to_string(filler) + " filler bytes: the player stopped\n");
        }
        r = play("--report-kv --player " + quote(PLAYER_ROM) + " --card-gap 2 --card-error " + b + ":0x0B");
        EXPECT_EQ(r.status, 1) << block;
        EXPECT_EQ(r.out + r.err, "kelvorpw-play: the card sent the data error token 0Bh before block " + b +
                                     ": the player stopped\n");
    }
}

// A player that stops without muting the sound is told apart.
TEST_F(PlayerOnCard, APlayerThatStopsUnmutedIsNamed) {
    std::vector<std::uint8_t> rom = readFile(PLAYER_ROM);
    const long failed = symbol("card_failed");
    ASSERT_GT(failed, 0);
    const std::size_t at = romOffsetOf(rom, static_cast<int>(failed));
    std::size_t i = at;
    while (i < at + 16 && !(rom[i] == 0xD3 && rom[i + 1] == 0xA5)) ++i;  // OUT (A5h),A: the mute
    ASSERT_LT(i, at + 16);
    rom[i + 1] = 0xA6;
    const std::string path = dir_ + "/unmuted.rom";
    writeFile(path, rom);
    const RunResult r = play("--player " + quote(path) + " --card-error 3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "kelvorpw-play: the card sent the data error token 01h before block 3: the player "
                             "stopped, without muting the sound\n");
}

TEST_F(PlayerOnCard, CardOptionsNeedThePlayer) {
    for (const char* args : {"--card-gap 3", "--card-seed 5", "--card-filler 4:1", "--card-error 3"}) {
        const RunResult r = play(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ((r.out + r.err).rfind("kelvorpw-play: --card-gap, --card-seed, --card-filler and --card-error need "
                                        "--player\nusage: ",
                                        0),
                  0u)
            << args;
    }
}

}  // namespace
}  // namespace kelvorpw::test
