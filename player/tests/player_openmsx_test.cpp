// The player cartridge in openMSX, an emulator this project did not write,
// against kelvorpw-play: a small clip converted with and without /N plays on
// its machine from the stream's first byte to 9003h in exactly kelvorpw-play's
// T-states, shows kelvorpw-play's picture at the times between its events,
// sounds like kelvorpw-play's wave, and every routine takes its counted
// T-states, measured between breakpoints. A waited image on the machine
// without the VDP wait ends early, and a cartridge made for another start
// sector finds the image there. A card made to send filler bytes before
// chosen blocks (through openMSX's saved state) plays as kelvorpw-play
// --player --card-filler: the same pictures, every sample with its value at
// its T-state, 21 T-states more for each filler byte past the third at a
// block; one that answers a block with an error token stops the player,
// muted, on a red border.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_picture.h"
#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

constexpr double kCpuHz = 3579545.0;
constexpr double kSamplePeriod = kCpuHz / 15750.0;
constexpr int kWidth = 256;
constexpr int kHeight = 192;

// Counts the stream relies on for each routine, from its first instruction to
// the stream byte it hands back to.
const std::map<std::string, long> kRoutineCosts = {
    {"9400", 151}, {"9500", 171}, {"9580", 171}, {"9600", 42}};

std::string quote(const std::string& s) { return "'" + s + "'"; }

// openmsx as CMake found it; the tests skip when it is not there.
bool haveOpenmsx() { return std::string(KELVORPW_OPENMSX).size() > 0 && ::access(KELVORPW_OPENMSX, X_OK) == 0; }

// `item` after the others in `list`, separated by `sep`.
void appendItem(std::string& list, char sep, const std::string& item) {
    if (!list.empty()) list += sep;
    list += item;
}

// "key value..." lines of the harness; every value of a repeated key in order.
std::multimap<std::string, std::string> readResult(const std::string& path) {
    std::multimap<std::string, std::string> r;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.find(' ');
        if (sp == std::string::npos) continue;
        r.emplace(line.substr(0, sp), line.substr(sp + 1));
    }
    return r;
}

std::string one(const std::multimap<std::string, std::string>& r, const std::string& key) {
    auto it = r.find(key);
    return it == r.end() ? std::string() : it->second;
}

// kelvorpw-play --report-kv: the numbers, and the flips in order.
struct PlayReport {
    long tstates = -1;
    long cardFiller = -1;
    long cardExtra = -1;
    std::vector<std::string> flipR2;
};

PlayReport parseReport(const std::string& text) {
    PlayReport p;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("tstates=", 0) == 0) p.tstates = std::stol(line.substr(8));
        if (line.rfind("card_filler_bytes=", 0) == 0) p.cardFiller = std::stol(line.substr(18));
        if (line.rfind("card_extra_tstates=", 0) == 0) p.cardExtra = std::stol(line.substr(19));
        if (line.rfind("flip=", 0) == 0) p.flipR2.push_back(line.substr(line.find(' ') + 1));
    }
    return p;
}

// --frames index.txt: picture name and its time in T-states.
struct Shown {
    std::string name;
    long time;
};

std::vector<Shown> readIndex(const std::string& path) {
    std::vector<Shown> v;
    std::istringstream in(readText(path));
    std::string name, kind;
    long t;
    double seconds;
    while (in >> name >> t >> seconds >> kind) v.push_back({name, t});
    return v;
}

// 16-bit PCM samples of a wave file (the first channel) and its rate.
struct Wave {
    std::vector<double> samples;
    double rate = 0;
};

Wave readWave16(const std::string& path) {
    Wave w;
    std::vector<std::uint8_t> b = readFile(path);
    if (b.size() < 44) return w;
    auto u16 = [&](std::size_t p) { return static_cast<unsigned>(b[p] | (b[p + 1] << 8)); };
    auto u32 = [&](std::size_t p) { return u16(p) | (u16(p + 2) << 16); };
    unsigned channels = 1, bits = 0;
    std::size_t p = 12;
    while (p + 8 <= b.size()) {
        std::string id(reinterpret_cast<const char*>(&b[p]), 4);
        std::size_t size = u32(p + 4);
        if (id == "fmt ") {
            channels = u16(p + 10);
            w.rate = u32(p + 12);
            bits = u16(p + 22);
        } else if (id == "data") {
            if (bits != 16 || channels == 0) return {};
            std::size_t end = std::min(b.size(), p + 8 + size);
            for (std::size_t q = p + 8; q + 2 * channels <= end; q += 2 * channels)
                w.samples.push_back(static_cast<std::int16_t>(u16(q)));
            return w;
        }
        p += 8 + size + (size & 1);
    }
    return {};
}

// The 8-bit samples of kelvorpw-play's --wav.
std::vector<std::uint8_t> readWave8(const std::string& path) {
    std::vector<std::uint8_t> b = readFile(path);
    if (b.size() < 44) return {};
    return std::vector<std::uint8_t>(b.begin() + 44, b.end());
}

// Both signals lose their DC and the lowest tones the same way (openMSX's mixer
// takes out DC too): a one-pole high-pass at 20 Hz.
void highPass(std::vector<double>& v, double rate) {
    const double r = std::exp(-2.0 * M_PI * 20.0 / rate);
    double px = 0, py = 0;
    for (double& e : v) {
        double y = e - px + r * py;
        px = e;
        py = y;
        e = y;
    }
}

// kelvorpw-play's samples as the PCM output holds them (each from its place on
// the 15750 Hz grid until the next), shifted by `shift` T-states and averaged
// over every output sample of the recording.
std::vector<double> heldSamples(const std::vector<std::uint8_t>& ref, double rate, double shift) {
    std::vector<double> y(static_cast<std::size_t>(ref.size() * kSamplePeriod / kCpuHz * rate) + 2, 0.0);
    for (std::size_t k = 0; k < ref.size(); ++k) {
        double a = (k * kSamplePeriod + shift) / kCpuHz * rate;
        double b = ((k + 1) * kSamplePeriod + shift) / kCpuHz * rate;
        for (long i = static_cast<long>(std::floor(a)); i < b; ++i) {
            if (i < 0 || static_cast<std::size_t>(i) >= y.size()) continue;
            double lo = std::max(a, static_cast<double>(i)), hi = std::min(b, static_cast<double>(i + 1));
            y[static_cast<std::size_t>(i)] += (ref[k] - 128.0) * (hi - lo);
        }
    }
    highPass(y, rate);
    return y;
}

// kelvorpw-play --sample-log: each sample's value and T-state.
struct LoggedSample {
    long time;
    int value;
};

std::vector<LoggedSample> readSampleLog(const std::string& path) {
    std::vector<LoggedSample> v;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        long number, time;
        int value;
        if (f >> number >> value >> time) v.push_back({time, value});
    }
    return v;
}

// The harness's KELVORPW_PCM_LOG: every write to the PCM ports.
struct PcmWrite {
    int port;
    long time;
    int value;
};

std::vector<PcmWrite> readPcmLog(const std::string& path) {
    std::vector<PcmWrite> v;
    std::istringstream in(readText(path));
    std::string port, value;
    long time;
    while (in >> port >> time >> value)
        v.push_back({static_cast<int>(std::strtol(port.c_str(), nullptr, 16)), time,
                     static_cast<int>(std::strtol(value.c_str(), nullptr, 16))});
    return v;
}

// The samples openMSX sent against kelvorpw-play's: the same values in the
// same order, each OUT (A4h),A starting 8 T-states (the LD A,n of a sample
// instruction, from whose start kelvorpw-play times a sample) after its time.
// Returns how many agree, -1 at the first that does not.
long samplesAgree(const std::vector<PcmWrite>& pcm, const std::vector<LoggedSample>& log) {
    long n = 0;
    std::size_t k = 0;
    for (const PcmWrite& w : pcm) {
        if (w.port != 0xA4) continue;
        if (k >= log.size()) return -1;
        const LoggedSample& l = log[k++];
        if (w.value != l.value || w.time != l.time + 8) {
            ADD_FAILURE() << "sample " << k - 1 << ": openMSX " << w.value << " at " << w.time << ", kelvorpw-play "
                          << l.value << " at " << l.time;
            return -1;
        }
        ++n;
    }
    return n;
}

double correlation(const std::vector<double>& x, long offset, const std::vector<double>& y) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    long n = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        long j = offset + static_cast<long>(i);
        if (j < 0 || static_cast<std::size_t>(j) >= x.size()) continue;
        sx += x[j];
        sy += y[i];
        sxx += x[j] * x[j];
        syy += y[i] * y[i];
        sxy += x[j] * y[i];
        ++n;
    }
    if (n == 0) return 0;
    double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
    if (vx <= 0 || vy <= 0) return 0;
    return (sxy / n - (sx / n) * (sy / n)) / std::sqrt(vx * vy);
}

// Best correlation of the recording with kelvorpw-play's samples placed from
// the stream's first byte on: the recording's own latency is searched in whole
// output samples, then the rest in steps of 4 T-states.
struct SoundMatch {
    double correlation = 0;
    long lagSamples = 0;
    double shiftTstates = 0;
};

SoundMatch matchSound(const Wave& rec, const std::vector<std::uint8_t>& ref, double firstByteSeconds) {
    std::vector<double> x = rec.samples;
    highPass(x, rec.rate);
    SoundMatch m;
    const long start = static_cast<long>(firstByteSeconds * rec.rate);
    std::vector<double> y = heldSamples(ref, rec.rate, 0);
    m.correlation = -2;
    for (long lag = -2000; lag <= 2000; ++lag) {
        double c = correlation(x, start + lag, y);
        if (c > m.correlation) {
            m.correlation = c;
            m.lagSamples = lag;
        }
    }
    const double step = kCpuHz / rec.rate;  // one output sample in T-states
    for (double s = -step; s <= step; s += 4) {
        double c = correlation(x, start + m.lagSamples, heldSamples(ref, rec.rate, s));
        if (c > m.correlation) {
            m.correlation = c;
            m.shiftTstates = s;
        }
    }
    return m;
}


// Address of a label in the routines' symbol file ("name EQU 09013H").
long symbol(const std::string& name) {
    std::istringstream in(readText(PLAYER_SYMBOLS));
    std::string label, equ, value;
    while (in >> label >> equ >> value) {
        if (label == name) return std::strtol(value.c_str(), nullptr, 16);
    }
    return -1;
}

// One clip, converted for both machines and played by kelvorpw-play.
class PlayerInOpenmsx : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveOpenmsx())
            GTEST_SKIP() << "openmsx is not installed (\"" KELVORPW_OPENMSX "\"): the player's openMSX tests do not run";
        ASSERT_FALSE(std::string(KELVORPW_FFMPEG).empty()) << "ffmpeg is needed for the test's sound";
        dir_ = freshDir("player", testName());
        clip_ = dir_ + "/clip";
        RunResult r = runBinary(KELVORPW_FIXTURE, "clip " + quote(clip_) + " --pictures 22 --kind moving --seed 3");
        ASSERT_EQ(r.status, 0) << r.err;
        // A rising sweep, 200 Hz to 4 kHz: no period repeats.
        r = runBinary(KELVORPW_FFMPEG, "-loglevel error -y -f lavfi -i 'aevalsrc=0.6*sin(2*PI*(200*t+3000*t*t)):s=15750' "
                                       "-t 0.8 -ac 1 -ar 15750 -acodec pcm_u8 " + quote(clip_ + "/img.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Converts the clip (with /N under nMode) and plays it in kelvorpw-play.
    void convert(const std::string& name, bool nMode) {
        RunResult r = runBinary(KELVORPW_BIN, std::string("/I . /END 18 /O ") + name + (nMode ? " /N" : ""), clip_);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // `kept`: the wait states match the conversion, so the verdict is ok and
    // the exit status 0; otherwise the timing is broken, exit status 1.
    PlayReport play(const std::string& image, bool nMode, const std::string& extra = "", bool kept = true) {
        RunResult r = runBinary(KELVORPW_PLAY, quote(clip_ + "/" + image) + " --report-kv" +
                                                   (nMode ? " --nowait" : "") + " " + extra);
        EXPECT_EQ(r.status, kept ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(r.out.find(kept ? "\nverdict=ok: " : "\nverdict=broken: ") != std::string::npos, true) << r.out;
        return parseReport(r.out);
    }

    // Runs the harness in openMSX; the results land in dir_/<run>/.
    std::multimap<std::string, std::string> runOpenmsx(const std::string& run, const std::string& image, bool nMode,
                                                       const std::string& env, const std::string& rom = PLAYER_ROM,
                                                       int sector = 0, bool pcm = true) {
        std::string out = dir_ + "/" + run;
        std::filesystem::create_directories(out);
        std::string cmd = "OPENMSX=" + quote(KELVORPW_OPENMSX) + " KELVORPW_OUT=" + quote(out) + " " + env + " " +
                          quote(std::string(PLAYER_DIR) + "/openmsx-run.sh") + " --headless --rom " + quote(rom) +
                          " --image " + quote(clip_ + "/" + image) + " --home " + quote(out + "/home") +
                          " --sector " + std::to_string(sector) + (nMode ? " --nowait" : "") +
                          (pcm ? "" : " --no-pcm") + " -- -script " +
                          quote(std::string(PLAYER_DIR) + "/tests/harness.tcl");
        RunResult r = runBinary("env", cmd);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::filesystem::remove_all(out + "/home");
        auto result = readResult(out + "/result.txt");
        EXPECT_EQ(one(result, "done"), "1") << "the harness did not finish: " << r.err;
        return result;
    }

    // The whole comparison for one image on its machine.
    void playsAsKelvorpwPlay(bool nMode) {
        const std::string image = nMode ? "n.img" : "w.img";
        convert(image, nMode);
        const std::string frames = dir_ + "/frames";
        PlayReport ref = play(image, nMode, "--frames " + quote(frames) + " --wav " + quote(dir_ + "/ref.wav"));
        ASSERT_GT(ref.tstates, 0);
        std::vector<Shown> shown = readIndex(frames + "/index.txt");
        ASSERT_GE(shown.size(), 6u) << "too few pictures in the clip";

        // Half-way between two changes of the picture, and nowhere near one.
        std::vector<long> times;
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) times.push_back((shown[i].time + shown[i + 1].time) / 2);
        std::string list;
        for (long t : times) {
            if (!list.empty()) list += ' ';
            list += std::to_string(t);
        }
        auto result = runOpenmsx("run", image, nMode,
                                 "KELVORPW_TIMES=" + quote(list) + " KELVORPW_ROUTINES=1 KELVORPW_WAV=" +
                                     quote(dir_ + "/run/sound.wav"));

        // From the stream's first byte to 9003h: kelvorpw-play's total, no offset.
        ASSERT_FALSE(one(result, "stream_tstates").empty()) << "playback never reached 9003h";
        EXPECT_EQ(std::stol(one(result, "stream_tstates")), ref.tstates);

        // Every routine, every time it ran, took its counted T-states.
        std::map<std::string, std::string> measured;
        for (auto [it, end] = result.equal_range("routine"); it != end; ++it) {
            std::istringstream in(it->second);
            std::string addr, count, costs;
            in >> addr >> count;
            std::getline(in >> std::ws, costs);
            measured[addr] = costs;
            std::printf("[ player ] %s: routine %sh ran %s times, each %s T-states\n", image.c_str(), addr.c_str(),
                        count.c_str(), costs.c_str());
        }
        for (const auto& [addr, cost] : kRoutineCosts)
            EXPECT_EQ(measured[addr], std::to_string(cost)) << "routine " << addr << "h";

        // The picture at each chosen time is kelvorpw-play's at that time.
        int compared = 0;
        int onPage[2] = {0, 0};  // by the page R#2 showed
        for (std::size_t i = 0; i < times.size(); ++i) {
            std::vector<std::uint8_t> dump = readFile(dir_ + "/run/dump_" + std::to_string(times[i]) + ".bin");
            std::vector<int> pic = pictureOfDump(dump);
            std::vector<std::uint8_t> want = readGreyPng(frames + "/" + shown[i].name);
            ASSERT_EQ(pic.size(), static_cast<std::size_t>(kWidth * kHeight)) << "no dump at " << times[i];
            ASSERT_EQ(want.size(), static_cast<std::size_t>(kWidth * kHeight));
            int differ = 0;
            for (int p = 0; p < kWidth * kHeight; ++p) differ += pic[p] != want[p];
            EXPECT_EQ(differ, 0) << "pixels differ at T-state " << times[i] << " (" << shown[i].name << ")";
            ++compared;
            ++onPage[(dump[0] >> 5) & 1];
        }
        EXPECT_GE(compared, 5);

        // The sound.
        Wave rec = readWave16(dir_ + "/run/sound.wav");
        std::vector<std::uint8_t> refSamples = readWave8(dir_ + "/ref.wav");
        ASSERT_GT(rec.samples.size(), 0u);
        ASSERT_GT(refSamples.size(), 1000u);
        SoundMatch m = matchSound(rec, refSamples, std::stod(one(result, "first_byte")));
        EXPECT_GE(m.correlation, 0.99);
        const double startPath = (std::stod(one(result, "first_byte")) - std::stod(one(result, "setup_entered"))) * kCpuHz;
        std::printf("[ player ] %s: %ld T-states from the stream's first byte to 9003h (kelvorpw-play %ld), "
                    "%d pictures equal (%d of page 0, %d of page 1), sound correlation %.5f (recorder lag %ld "
                    "samples %+.0f T); start path from 9000h to the first byte %.0f T-states\n",
                    image.c_str(), std::stol(one(result, "stream_tstates")), ref.tstates, compared, onPage[0],
                    onPage[1], m.correlation,
                    m.lagSamples, m.shiftTstates, startPath);

        // Afterwards the end routine holds the last picture.
        EXPECT_EQ(std::strtol(one(result, "held_pc").c_str(), nullptr, 16), symbol("held"));
        ASSERT_FALSE(ref.flipR2.empty());
        EXPECT_EQ(one(result, "held_r2"), ref.flipR2.back());
    }

    // The sector change at the start of each block, by block (1 = the change
    // after the image's first sector): 0x9400 or 0x9500, from the trailer at
    // the end of the sector before.
    std::vector<int> sectorChanges(const std::string& image) {
        std::vector<std::uint8_t> b = readFile(clip_ + "/" + image);
        std::vector<int> kinds(1, 0);
        for (std::size_t end = 512; end < b.size(); end += 512) {
            const std::uint8_t* t = &b[end - 4];
            if (t[0] == 0x00 && t[1] == 0xC3 && t[2] == 0x00 && t[3] == 0x94) kinds.push_back(0x9400);
            else if (t[0] == 0xC3 && t[1] == 0x00 && t[2] == 0x95) kinds.push_back(0x9500);
            else kinds.push_back(0);
        }
        return kinds;
    }

    // Filler bytes put before chosen blocks, in openMSX through the saved state
    // and in kelvorpw-play --player with --card-filler: both play the same
    // pictures and sound, and take the gapless total plus 21 T-states for every
    // filler byte past the third at a block.
    void fillerPlaysAsKelvorpwPlay(bool nMode) {
        const std::string image = nMode ? "n.img" : "w.img";
        convert(image, nMode);
        std::vector<int> kinds = sectorChanges(image);
        std::vector<long> plain, sample;
        for (std::size_t k = 1; k < kinds.size(); ++k) {
            ASSERT_NE(kinds[k], 0) << "sector " << k - 1 << " does not end in a sector change";
            (kinds[k] == 0x9400 ? plain : sample).push_back(static_cast<long>(k));
        }
        ASSERT_GE(plain.size(), 8u);
        ASSERT_GE(sample.size(), 8u);
        // 1 and 3 cost nothing, 4 the first 21 T-states, 200 and 255 (the most one
        // load can give) a long stall; at sector changes of both kinds, early,
        // late, and two blocks in a row.
        std::map<long, int> filler = {
            {plain[1], 1},  {plain[plain.size() / 3], 4},   {plain[2 * plain.size() / 3], 200},
            {plain.back(), 255}, {sample[2], 1}, {sample[sample.size() / 3], 3},
            {sample[sample.size() / 2], 200}, {sample[sample.size() / 2] + 1, 4}, {sample[3 * sample.size() / 4], 4},
        };
        std::string injectList, fillerList;
        long extra = 0, bytes = 0;
        std::map<int, std::set<long>> costs = {{0x9400, {151}}, {0x9500, {171}}};
        for (const auto& [block, n] : filler) {
            const std::string item = std::to_string(block) + ":" + std::to_string(n);
            appendItem(injectList, ' ', item);
            appendItem(fillerList, ',', item);
            extra += 21L * std::max(0, n - 3);
            bytes += n;
            costs[kinds[block]].insert((kinds[block] == 0x9400 ? 151 : 171) + 21L * std::max(0, n - 3));
        }

        PlayReport gapless = play(image, nMode);
        const std::string frames = dir_ + "/frames";
        const std::string log = dir_ + "/samples.txt";
        PlayReport ref = play(image, nMode,
                              "--player " + quote(PLAYER_ROM) + " --card-filler " + fillerList + " --frames " +
                                  quote(frames) + " --sample-log " + quote(log));
        ASSERT_GT(gapless.tstates, 0);
        EXPECT_EQ(ref.cardFiller, bytes);
        EXPECT_EQ(ref.cardExtra, extra);
        EXPECT_EQ(ref.tstates, gapless.tstates + extra);
        std::vector<Shown> shown = readIndex(frames + "/index.txt");
        ASSERT_GE(shown.size(), 6u);
        std::string times;
        std::vector<long> at;
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
            at.push_back((shown[i].time + shown[i + 1].time) / 2);
            appendItem(times, ' ', std::to_string(at.back()));
        }

        auto result = runOpenmsx("filler", image, nMode,
                                 "KELVORPW_INJECT=" + quote(injectList) + " KELVORPW_SYMBOLS=" + quote(PLAYER_SYMBOLS) +
                                     " KELVORPW_TIMES=" + quote(times) + " KELVORPW_ROUTINES=1 KELVORPW_PCM_LOG=" +
                                     quote(dir_ + "/filler/pcm.txt"));
        // Every injection at its block, in the routine of its kind.
        std::map<long, std::string> injected;
        for (auto [it, end] = result.equal_range("injected"); it != end; ++it) {
            std::istringstream in(it->second);
            long block;
            std::string n, pc;
            in >> block >> n >> pc;
            injected[block] = n + " " + pc;
        }
        EXPECT_EQ(one(result, "inject_failed"), "");
        for (const auto& [block, n] : filler) {
            const long token = symbol(kinds[block] == 0x9400 ? "sc_token" : "scs_token");
            char pc[8];
            std::snprintf(pc, sizeof pc, "%04lX", token);
            EXPECT_EQ(injected[block], std::to_string(n) + " " + pc) << "block " << block;
        }
        ASSERT_FALSE(one(result, "stream_tstates").empty()) << "playback never reached 9003h";
        EXPECT_EQ(std::stol(one(result, "stream_tstates")), ref.tstates);
        EXPECT_EQ(std::stol(one(result, "stream_tstates")), gapless.tstates + extra);

        // The sector changes took their counts, the slowed ones 21 T-states more
        // for every filler byte past the third.
        std::map<std::string, std::string> measured;
        for (auto [it, end] = result.equal_range("routine"); it != end; ++it) {
            std::istringstream in(it->second);
            std::string addr, count, list;
            in >> addr >> count;
            std::getline(in >> std::ws, list);
            measured[addr] = list;
        }
        for (const auto& [addr, set] : costs) {
            std::string want;
            for (long c : set) appendItem(want, ' ', std::to_string(c));
            char name[8];
            std::snprintf(name, sizeof name, "%04X", addr);
            EXPECT_EQ(measured[name], want) << "routine " << name << "h";
        }

        int compared = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            std::vector<int> pic = pictureOfDump(readFile(dir_ + "/filler/dump_" + std::to_string(at[i]) + ".bin"));
            std::vector<std::uint8_t> want = readGreyPng(frames + "/" + shown[i].name);
            ASSERT_EQ(pic.size(), static_cast<std::size_t>(kWidth * kHeight)) << "no dump at " << at[i];
            ASSERT_EQ(want.size(), static_cast<std::size_t>(kWidth * kHeight));
            int differ = 0;
            for (int p = 0; p < kWidth * kHeight; ++p) differ += pic[p] != want[p];
            EXPECT_EQ(differ, 0) << "pixels differ at T-state " << at[i] << " (" << shown[i].name << ")";
            ++compared;
        }
        // Every sample, its value and its T-state.
        std::vector<LoggedSample> samples = readSampleLog(log);
        ASSERT_GT(samples.size(), 1000u);
        // Those before 9003h; the end routine's middle level and mute follow.
        std::vector<PcmWrite> pcm, ending;
        for (const PcmWrite& w : readPcmLog(dir_ + "/filler/pcm.txt"))
            (w.time < ref.tstates ? pcm : ending).push_back(w);
        long sent = 0;
        for (const PcmWrite& w : pcm) sent += w.port == 0xA4;
        EXPECT_EQ(sent, static_cast<long>(samples.size()));
        EXPECT_EQ(samplesAgree(pcm, samples), static_cast<long>(samples.size()));
        ASSERT_EQ(ending.size(), 2u);
        EXPECT_EQ(ending[0].port * 256 + ending[0].value, 0xA480);
        EXPECT_EQ(ending[1].port * 256 + ending[1].value, 0xA500);
        std::printf("[ player ] %s with filler %s: %s T-states to 9003h (kelvorpw-play --player %ld, gapless %ld, "
                    "%ld filler bytes, %ld extra = 21 x bytes past the third), %d pictures equal, %ld samples equal "
                    "in value and T-state\n",
                    image.c_str(), injectList.c_str(), one(result, "stream_tstates").c_str(), ref.tstates,
                    gapless.tstates, bytes, extra, compared, sent);
        EXPECT_EQ(std::strtol(one(result, "held_pc").c_str(), nullptr, 16), symbol("held"));
    }

    // A card that answers a block with an error token: the player stops the
    // card, mutes the sound and turns the border red over the held picture.
    void failingCardStops(int kind) {
        convert("w.img", false);
        std::vector<int> kinds = sectorChanges("w.img");
        long block = 0;
        for (std::size_t k = 20; k < kinds.size() && block == 0; ++k)
            if (kinds[k] == kind) block = static_cast<long>(k);
        ASSERT_GT(block, 0);
        RunResult r = runBinary(KELVORPW_PLAY, quote(clip_ + "/w.img") + " --player " + quote(PLAYER_ROM) +
                                                   " --card-error " + std::to_string(block));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kelvorpw-play: the card sent the data error token 01h before block " +
                             std::to_string(block) + ": the player stopped\n");
        const std::string log = dir_ + "/samples.txt";
        r = runBinary(KELVORPW_PLAY, quote(clip_ + "/w.img") + " --player " + quote(PLAYER_ROM) + " --sample-log " +
                                         quote(log));
        EXPECT_EQ(r.status, 0) << r.out;
        auto result = runOpenmsx("failing", "w.img", false,
                                 "KELVORPW_INJECT=" + quote(std::to_string(block) + ":error") +
                                     " KELVORPW_SYMBOLS=" + quote(PLAYER_SYMBOLS) + " KELVORPW_LIMIT=7 KELVORPW_PCM_LOG=" +
                                     quote(dir_ + "/failing/pcm.txt"));
        EXPECT_EQ(one(result, "inject_failed"), "");
        std::istringstream failed(one(result, "card_failed"));
        long at = -1, time = -1;
        failed >> at >> time;
        EXPECT_EQ(at, block) << "card_failed at the sector change before that block";
        EXPECT_EQ(one(result, "end"), "") << "playback must not go on to 9003h";
        EXPECT_EQ(std::strtol(one(result, "timeout").c_str(), nullptr, 16), symbol("held"));
        EXPECT_EQ(one(result, "palette0"), "7000");  // entry 0, the border: red 7, blue 0, green 0
        // Up to the failure the samples of the gapless card; then the middle
        // level and the mute, and nothing more.
        std::vector<PcmWrite> pcm = readPcmLog(dir_ + "/failing/pcm.txt");
        std::vector<PcmWrite> before, after;
        for (const PcmWrite& w : pcm) (w.time < time ? before : after).push_back(w);
        long played = samplesAgree(before, readSampleLog(log));
        EXPECT_GT(played, 100);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].port, 0xA4);
        EXPECT_EQ(after[0].value, 0x80);
        EXPECT_EQ(after[1].port, 0xA5);
        EXPECT_EQ(after[1].value, 0x00);
        std::printf("[ player ] w.img, error token before block %ld (%04Xh): card_failed %ld T-states after the "
                    "stream's first byte, after %ld samples equal to kelvorpw-play's; muted, held on a red border\n",
                    block, kind, time, played);
    }

    std::string dir_;
    std::string clip_;
};

TEST_F(PlayerInOpenmsx, WaitedImageOnTheWaitedMachinePlaysAsKelvorpwPlay) { playsAsKelvorpwPlay(false); }

TEST_F(PlayerInOpenmsx, NImageOnThePlainMachinePlaysAsKelvorpwPlay) { playsAsKelvorpwPlay(true); }

TEST_F(PlayerInOpenmsx, FillerBeforeBlocksOfTheWaitedImagePlaysAsKelvorpwPlayPlayer) { fillerPlaysAsKelvorpwPlay(false); }

TEST_F(PlayerInOpenmsx, FillerBeforeBlocksOfTheNImagePlaysAsKelvorpwPlayPlayer) { fillerPlaysAsKelvorpwPlay(true); }

TEST_F(PlayerInOpenmsx, ErrorTokenAtAPlainSectorChangeStopsMutedOnARedBorder) { failingCardStops(0x9400); }

TEST_F(PlayerInOpenmsx, ErrorTokenAtASectorChangeWithSampleStopsMutedOnARedBorder) { failingCardStops(0x9500); }

// Without the VDP wait every VDP port write of a waited image takes one T-state
// less, so playback ends early: by kelvorpw-play --nowait's count of it. The
// plain MSX2 has no PCM either: from a card without a file system the player
// plays the PCM image all the same, without asking (silent).
TEST_F(PlayerInOpenmsx, WaitedImageOnThePlainMachineEndsEarly) {
    convert("w.img", false);
    PlayReport waited = play("w.img", false);
    PlayReport unwaited = play("w.img", true, "", false);  // played without the waits it was converted for
    ASSERT_LT(unwaited.tstates, waited.tstates);
    auto result = runOpenmsx("early", "w.img", true, "", PLAYER_ROM, 0, false);
    ASSERT_FALSE(one(result, "stream_tstates").empty());
    EXPECT_EQ(std::stol(one(result, "stream_tstates")), unwaited.tstates);
    std::printf("[ player ] w.img on the plain machine: %s T-states to 9003h (kelvorpw-play %ld, --nowait %ld)\n",
                one(result, "stream_tstates").c_str(), waited.tstates, unwaited.tstates);
}

// The PSG's registers as the harness read them ("psg_start"/"psg_end": 16
// bytes in hex); -1 where there is none.
int psgRegister(const std::multimap<std::string, std::string>& r, const std::string& key, int reg) {
    const std::string hex = one(r, key);
    if (hex.size() != 32) return -1;
    return static_cast<int>(std::strtol(hex.substr(2 * static_cast<std::size_t>(reg), 2).c_str(), nullptr, 16));
}

// An image made for the PSG (kelvorpw-video --sound psg --n, from a video of
// the clip and its sweep) on the plain MSX2, without the PCM: it plays to the
// T-state as kelvorpw-play --sound psg, and its sound correlates with
// kelvorpw-play's rendering of the PSG's levels. The player set the PSG up
// before the stream's first byte (tones and noise off, channel A at the
// silence code 13, B and C at 0), made the trailers' samples go to A1h too,
// and brings channel A down to 0 at the end.
TEST_F(PlayerInOpenmsx, PsgImageOnThePlainMachinePlaysAsKelvorpwPlay) {
    if (std::string(KELVORPW_VIDEO).empty()) GTEST_SKIP() << "kelvorpw-video is not built in this build";
    RunResult r = runBinary(KELVORPW_FFMPEG, "-loglevel error -y -framerate 30 -i " + quote(clip_ + "/img_%04d.png") +
                                                 " -i " + quote(clip_ + "/img.wav") +
                                                 " -c:v ffv1 -c:a pcm_u8 " + quote(dir_ + "/clip.mkv"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = runBinary(KELVORPW_VIDEO, quote(dir_ + "/clip.mkv") + " -o " + quote(clip_ + "/psg.img") + " --sound psg --n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("sound: for the PSG"), std::string::npos) << r.out;
    PlayReport ref = play("psg.img", true, "--sound psg --wav " + quote(dir_ + "/ref.wav"));
    ASSERT_GT(ref.tstates, 0);
    // The sector change with a sample sends it to the port of the image's first sample.
    auto result = runOpenmsx("psg", "psg.img", true,
                             "KELVORPW_WAV=" + quote(dir_ + "/psg/sound.wav") +
                                 " KELVORPW_PEEK=" + std::to_string(symbol("scs_port")),
                             PLAYER_ROM, 0, false);
    EXPECT_EQ(one(result, "peek"), "A1");
    ASSERT_FALSE(one(result, "stream_tstates").empty()) << "playback never reached 9003h";
    EXPECT_EQ(std::stol(one(result, "stream_tstates")), ref.tstates);
    EXPECT_EQ(psgRegister(result, "psg_start", 7), 0xBF);
    EXPECT_EQ(psgRegister(result, "psg_start", 8), 13);
    EXPECT_EQ(psgRegister(result, "psg_start", 9), 0);
    EXPECT_EQ(psgRegister(result, "psg_start", 10), 0);
    EXPECT_EQ(psgRegister(result, "psg_end", 8), 0);
    EXPECT_EQ(std::strtol(one(result, "held_pc").c_str(), nullptr, 16), symbol("held"));

    Wave rec = readWave16(dir_ + "/psg/sound.wav");
    std::vector<std::uint8_t> refSamples = readWave8(dir_ + "/ref.wav");
    ASSERT_GT(rec.samples.size(), 0u);
    ASSERT_GT(refSamples.size(), 1000u);
    SoundMatch m = matchSound(rec, refSamples, std::stod(one(result, "first_byte")));
    EXPECT_GE(m.correlation, 0.95);
    std::printf("[ player ] psg.img on the plain machine: %ld T-states from the stream's first byte to 9003h "
                "(kelvorpw-play %ld), sound correlation %.5f (recorder lag %ld samples %+.0f T)\n",
                std::stol(one(result, "stream_tstates")), ref.tstates, m.correlation, m.lagSamples, m.shiftTstates);
}

// A cartridge made by set-start-sector.sh plays an image that starts at that
// sector of the card (the sectors before it hold zeros).
TEST_F(PlayerInOpenmsx, CartridgeForAnotherStartSectorFindsTheImageThere) {
    convert("w.img", false);
    PlayReport ref = play("w.img", false);
    const std::string rom = dir_ + "/player_37.rom";
    RunResult r = runBinary(std::string(PLAYER_DIR) + "/set-start-sector.sh", quote(PLAYER_ROM) + " 37 " + quote(rom));
    ASSERT_EQ(r.status, 0) << r.err;
    auto result = runOpenmsx("sector37", "w.img", false, "", rom, 37);
    ASSERT_FALSE(one(result, "stream_tstates").empty()) << "playback never reached 9003h";
    EXPECT_EQ(std::stol(one(result, "stream_tstates")), ref.tstates);
}

// The start-sector tool itself: the field behind the mark, and clear refusals.
TEST(SetStartSector, WritesTheSectorAndCardAndRefusesBadInput) {
    const std::string dir = freshDir("player", testName());
    const std::string tool = std::string(PLAYER_DIR) + "/set-start-sector.sh";
    const std::string out = dir + "/out.rom";
    RunResult r = runBinary(tool, quote(PLAYER_ROM) + " 305419896 " + quote(out) + " --card 2");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::uint8_t> in = readFile(PLAYER_ROM), got = readFile(out);
    ASSERT_EQ(got.size(), 16384u);
    std::vector<std::uint8_t> want = in;
    const std::uint8_t field[] = {0x78, 0x56, 0x34, 0x12, 0x01};  // 12345678h, second card
    std::copy(std::begin(field), std::end(field), want.begin() + 0x20);
    EXPECT_EQ(std::string(in.begin() + 0x10, in.begin() + 0x20), "KELVORPW SECTOR:");
    EXPECT_TRUE(got == want);

    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const std::string rom = quote(PLAYER_ROM);
    writeFile(dir + "/short.rom", std::vector<std::uint8_t>(100, 0));
    writeFile(dir + "/other.rom", std::vector<std::uint8_t>(16384, 0));
    const Case cases[] = {
        {rom + " 4294967296 " + quote(out), 2, "the sector must be below 4294967296: 4294967296\n"},
        {rom + " 12a " + quote(out), 2, "the sector must be a decimal number: 12a\n"},
        {rom + " -1 " + quote(out), 2, "the sector must be a decimal number: -1\n"},
        {rom + " 1 " + quote(out) + " --card 3", 2, "the card must be 1 or 2: 3\n"},
        {quote(dir + "/short.rom") + " 1 " + quote(out), 1, dir + "/short.rom is not a 16384-byte player cartridge\n"},
        {quote(dir + "/other.rom") + " 1 " + quote(out), 1,
         dir + "/other.rom is not the kelvorpw player (no KELVORPW SECTOR: mark at 10h)\n"},
        {"/nonexist/x.rom 1 " + quote(out), 1, "cannot read /nonexist/x.rom: no such file\n"},
        {rom + " 1 /nonexist/x.rom", 1, "cannot write /nonexist/x.rom: the folder /nonexist does not exist\n"},
        {rom + " 1 " + quote(dir), 1, dir + " is a folder; name the cartridge file to write\n"},
    };
    for (const Case& c : cases) {
        r = runBinary(tool, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, "set-start-sector.sh: " + c.message) << c.args;
    }
    EXPECT_TRUE(readFile(out) == want) << "a refused run changed the earlier output";
    for (const char* help : {"--help", "-h"}) {
        r = runBinary(tool, help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: set-start-sector.sh IN.rom SECTOR OUT.rom [--card 1|2]\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--card 2, its second"), std::string::npos) << r.out;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvorpw::test
