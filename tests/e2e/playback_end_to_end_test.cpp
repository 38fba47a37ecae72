// Generated clips converted by the real kelvorpw binary and played by the real
// kelvorpw-play binary. The same conversion also runs in this process, for the
// converter's own T-state count and the pictures of every frame-pair attempt;
// the player's results are checked against those and against the input files.
#include <png.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "audio/audio.h"
#include "e2e/harness.h"
#include "frames/frames.h"
#include "stream/stream.h"
#include "support/play_output.h"

namespace kelvorpw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct ClipCase {
    const char* name;
    int pictures;
    int samples;  // 0: the fixture's default, as long as the pictures
    int startFrame;
    int endFrame;
    bool nMode;
    bool opll;
    int pcmPort;  // -1: the default A4h
};
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

// The sample bytes of a RIFF/WAVE file as the fixture writes it.
Bytes waveSamples(const Bytes& file) {
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) |
                                   (static_cast<std::uint32_t>(file[at + 7]) << 24);
        if (std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4) == "data")
            return Bytes(file.begin() + static_cast<long>(at) + 8, file.end());
        at += 8 + size;
    }
    return {};
}

Bytes readGreyPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Bytes pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    image.format = PNG_FORMAT_GRAY;
    if (image.width != 256 || image.height != 192) {
        png_image_free(&image);
        return pixels;
    }
    pixels.resize(256 * 192);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 256, nullptr)) pixels.clear();
    return pixels;
}

struct IndexLine {
    std::string name;
    std::int64_t time;
    std::string kind;
};

std::vector<IndexLine> readIndex(const std::string& path) {
    std::istringstream in(readText(path));
    std::vector<IndexLine> lines;
    IndexLine l;
    double seconds;
    while (in >> l.name >> l.time >> seconds >> l.kind) lines.push_back(l);
    return lines;
}

class PlaybackEndToEnd : public EndToEndTest, public ::testing::WithParamInterface<ClipCase> {
protected:
    Conversion conversion() const {
        const ClipCase& c = GetParam();
        Conversion conv;
        conv.imageDir = dir + "/img";
        conv.startFrame = c.startFrame;
        conv.endFrame = c.endFrame;
        conv.nMode = c.nMode;
        conv.opll = c.opll;
        conv.pcmPort = c.pcmPort;
        conv.decodeAheadWorkers = 0;
        return conv;
    }
};

TEST_P(PlaybackEndToEnd, PlaysWhatTheConverterCounted) {
    const ClipCase& c = GetParam();
    std::string fixtureArgs = "clip " + dir + "/img --pictures " + std::to_string(c.pictures) +
                              " --kind mixed --seed 4";
    if (c.samples > 0) fixtureArgs += " --samples " + std::to_string(c.samples);
    ASSERT_TRUE(fixture(fixtureArgs));
    const RunResult converter = runBinary(KELVORPW_BIN, commandLine(conversion(), dir + "/bin.img"));
    ASSERT_EQ(converter.status, 0) << converter.err;

    InProcessConverter inProcess;
    EXPECT_EQ(inProcess.convert(conversion(), dir + "/lib.img"), 0) << inProcess.console;
    const std::string& console = inProcess.console;
    ASSERT_EQ(readFile(dir + "/lib.img"), readFile(dir + "/bin.img"));
    ASSERT_GT(inProcess.stream.scheduler.droppedFrames, 0) << "the clip must force dropped frames";

    std::string playArgs = dir + "/bin.img --report-kv --wav " + dir + "/out.wav --frames " + dir + "/pics" +
                           " --sample-log " + dir + "/samples.txt --video " + dir + "/out.y4m";
    if (c.nMode) playArgs += " --nowait";
    if (c.pcmPort >= 0) playArgs += " --pcmport " + std::to_string(c.pcmPort);
    const RunResult play = runBinary(KELVORPW_PLAY, playArgs);
    ASSERT_EQ(play.status, 0) << play.out << play.err;

    // Length: the converter counted the last JP as JP 9600h, 11 + 42 in the
    // frame-end routine; its end patch makes it JP 9003h, where playback stops
    // after the JP's own 11, so the 42 are never spent.
    const std::int64_t cycles = inProcess.stream.clock.cycles.count();
    EXPECT_EQ(reportValue(play.out, "tstates"), std::to_string(cycles - 42));
    EXPECT_EQ(reportValue(play.out, "samples"), std::to_string(inProcess.stream.clock.samplesOut.count()));
    EXPECT_EQ(reportValue(play.out, "shown_page_writes"), "0");
    EXPECT_EQ(reportValue(play.out, "verdict"),
              "ok: " + std::to_string(inProcess.stream.clock.samplesOut.count()) +
                  " samples, as many as the stream's length calls for, each from -53.273 to 227.273 T-states of "
                  "its time; no VRAM write into the shown page");

    // Kept attempts: followed by an attempt two slots on, or the last one.
    const std::vector<std::int32_t> slots = progressSlots(console);
    ASSERT_EQ(slots.size(), inProcess.pictures.size());
    std::vector<std::size_t> keptAttempt;
    ASSERT_TRUE(keptAttempts(slots, keptAttempt));
    std::vector<std::int32_t> kept;
    for (const std::size_t i : keptAttempt) kept.push_back(inProcess.pictures[i]);
    const std::string pairs = std::to_string(kept.size());
    EXPECT_EQ(reportValue(play.out, "page_flips"), pairs);
    EXPECT_EQ(reportValue(play.out, "palette_rewrites"), pairs);
    EXPECT_EQ(reportValue(play.out, "frame_pairs_shown"), pairs);

    // Sound: the wave's samples in order from the start slot's position, the
    // silence byte outside them (80h, 00h with /OPLL).
    const Bytes raw = waveSamples(readFile(dir + "/img/img.wav"));
    ASSERT_FALSE(raw.empty());
    const Bytes wav = readFile(dir + "/out.wav");
    ASSERT_GE(wav.size(), 44u);
    const std::size_t dataBytes = wav[40] | (wav[41] << 8) | (wav[42] << 16) | (static_cast<std::size_t>(wav[43]) << 24);
    ASSERT_EQ(wav.size(), 44 + dataBytes + (dataBytes & 1)) << "an odd data chunk is followed by its pad byte";
    const Bytes played(wav.begin() + 44, wav.begin() + 44 + static_cast<long>(dataBytes));
    ASSERT_EQ(static_cast<std::int64_t>(played.size()), inProcess.stream.clock.samplesOut.count());
    const std::int64_t first = 525 + static_cast<std::int64_t>((c.startFrame - 1) * 525.6724667520592);
    bool silence = false;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const std::int64_t j = first + static_cast<std::int64_t>(i);
        const bool inside = j >= 0 && j < static_cast<std::int64_t>(raw.size());
        silence = silence || !inside;
        const std::uint8_t want = inside ? (c.opll ? opllMap()[raw[static_cast<std::size_t>(j)]]
                                                   : raw[static_cast<std::size_t>(j)])
                                         : (c.opll ? 0x00 : 0x80);
        ASSERT_EQ(played[i], want) << "sample " << i;
    }
    if (c.samples > 0) {
        EXPECT_TRUE(silence) << "the clip's sound should end before its pictures";
    }

    // Pictures: black at the start and after the first palette rewrite (page 0
    // still blank); then each kept pair's first picture after its page flip and
    // its second after the next pair's palette rewrite. The last pair's second
    // picture is never shown: playback ends at that pair's page flip.
    const std::vector<IndexLine> index = readIndex(dir + "/pics/index.txt");
    ASSERT_EQ(index.size(), 2 * kept.size() + 1);
    const std::uint8_t grey[4] = {0, 109, 182, 255};
    Bytes dithered(kDitheredBytes);
    for (std::size_t p = 0; p < index.size(); ++p) {
        SCOPED_TRACE(index[p].name);
        EXPECT_EQ(index[p].kind, p == 0 ? "start" : (p % 2 == 1 ? "palette" : "flip"));
        if (p > 0) {
            EXPECT_GT(index[p].time, index[p - 1].time);
        }
        Bytes expected(kDitheredBytes, 0);
        if (p >= 2) {
            ASSERT_FALSE(loadDitheredImage(inProcess.frames, dithered.data(), kept[(p - 2) / 2] + static_cast<std::int32_t>(p % 2)).failed());
            for (int i = 0; i < kDitheredBytes; ++i) expected[i] = grey[dithered[i]];
        }
        ASSERT_TRUE(readGreyPng(dir + "/pics/" + index[p].name) == expected);
    }

    // Video: video frame n shows the screen at n / 30 s, that is the picture of
    // the last change at or before then; video frames taken while a palette
    // rewrite is under way (it ends at the palette event) show a mix and are
    // passed over.
    const Bytes video = readFile(dir + "/out.y4m");
    const std::string header = "YUV4MPEG2 W256 H192 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
    const std::size_t videoFrameBytes = 6 + 256 * 192 + 2 * 128 * 96;
    const std::int64_t length = cycles - 42;
    const std::size_t videoFrameCount = static_cast<std::size_t>((length * 30 + 3579545 - 1) / 3579545);
    ASSERT_EQ(video.size(), header.size() + videoFrameCount * videoFrameBytes);
    std::size_t compared = 0;
    for (std::size_t n = 0; n < videoFrameCount; ++n) {
        SCOPED_TRACE("video frame " + std::to_string(n));
        const std::int64_t at = static_cast<std::int64_t>(n) * 3579545 / 30;  // n x 3579545 / 30, rounded down
        std::size_t p = 0;
        while (p + 1 < index.size() && index[p + 1].time * 30 <= static_cast<std::int64_t>(n) * 3579545) ++p;
        if (p + 1 < index.size() && index[p + 1].kind == "palette" && index[p + 1].time - at < 1000) continue;
        const Bytes picture = readGreyPng(dir + "/pics/" + index[p].name);
        ASSERT_EQ(picture.size(), 256u * 192u);
        const std::uint8_t* frame = video.data() + header.size() + n * videoFrameBytes;
        ASSERT_EQ(std::string(frame, frame + 6), "FRAME\n");
        for (int i = 0; i < 256 * 192; ++i)
            ASSERT_EQ(frame[6 + i], 16 + (picture[i] * 219 + 127) / 255) << "pixel " << i;
        for (int i = 0; i < 2 * 128 * 96; ++i) ASSERT_EQ(frame[6 + 256 * 192 + i], 128);
        ++compared;
    }
    EXPECT_GE(compared + 1, videoFrameCount) << "at most one frame falls into a palette rewrite";

    // Timing of every sample, due at k x 227.27269841269842:
    // - no earlier than 8 T-states before it, except a sample instruction that
    //   a sector change swapped behind the trailer's sample: it was placed for
    //   the earlier sample, due at most 8 after the filler began, and starts
    //   182 after that, so it is at most 227.27 - 174 early;
    // - the template before it went out because no sample was due 8 T-states
    //   after the converter decided so, which bounds how late the sample is.
    const double period = 227.27269841269842;
    const std::vector<SampleLine> log = readSampleLog(dir + "/samples.txt");
    ASSERT_EQ(static_cast<std::int64_t>(log.size()), inProcess.stream.clock.samplesOut.count());
    int swapped = 0;
    for (std::size_t k = 0; k < log.size(); ++k) {
        const SampleLine& s = log[k];
        const double due = static_cast<double>(k) * period;
        const double deviation = static_cast<double>(s.time) - due;
        const bool swappedBehindTrailer = k > 0 && s.kind == 'i' && log[k - 1].kind == 't' &&
                                          log[k - 1].time == s.time;
        swapped += swappedBehindTrailer ? 1 : 0;
        EXPECT_GE(deviation, swappedBehindTrailer ? 174.0 - period - 1e-6 : -8.0 - 1e-6) << "sample " << k;
        if (s.decided >= 0) {
            EXPECT_GT(due + 1e-6, static_cast<double>(s.decided) + 8.0) << "sample " << k;
        }
    }
    // Trailer samples: one for every sector of the image that ends in
    // JP 9500h with its sample byte (C3 00 95 nn at bytes 508..511).
    const Bytes image = readFile(dir + "/bin.img");
    std::int64_t withSample = 0;
    for (std::size_t at = 0; at + 512 <= image.size(); at += 512)
        if (image[at + 508] == 0xC3 && image[at + 509] == 0x00 && image[at + 510] == 0x95) ++withSample;
    EXPECT_GT(withSample, 0) << "the clip must change sectors with a sample";
    EXPECT_EQ(reportValue(play.out, "trailer_samples"), std::to_string(withSample));
    RecordProperty("swapped_samples", swapped);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, PlaybackEndToEnd,
    // Each clip ends where the last kept pair's second picture is; the first
    // pairs, drawn over a blank page, are dropped three times each.
    ::testing::Values(ClipCase{"plain", 10, 0, 0, 8, false, false, -1},
                      ClipCase{"N", 10, 0, 0, 8, true, false, -1},
                      ClipCase{"OPLL_short_sound", 10, 3000, 0, 8, false, true, -1},
                      ClipCase{"PCMPORT", 10, 0, 0, 8, false, false, 12},
                      ClipCase{"START", 13, 0, 3, 9, false, false, -1},
                      ClipCase{"all", 11, 5000, 1, 9, true, true, 170}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// The wait states must match the conversion: an image converted with /N and
// played with the VDP's wait states runs late, one converted without /N and
// played with --nowait runs early, and the verdict fails the run with the
// first sample that broke its bound, as the sample log shows it.
struct WaitCase {
    const char* name;
    bool nMode;     // converted with /N
    int vdpWait;    // played with this VDP wait: 0 is --nowait
    const char* rule;  // "" when the timing is kept
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitMismatchTest : public EndToEndTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitMismatchTest, Verdict) {
    const WaitCase& c = GetParam();
    ASSERT_TRUE(fixture("clip " + dir + "/img --pictures 10 --kind mixed --seed 4"));
    const RunResult converter =
        runBinary(KELVORPW_BIN, " /I " + dir + "/img /END 8" + (c.nMode ? " /N" : "") + " /O " + dir + "/bin.img");
    ASSERT_EQ(converter.status, 0) << converter.err;
    const RunResult play = runBinary(KELVORPW_PLAY, dir + "/bin.img --sample-log " + dir + "/samples.txt" +
                                                        (c.vdpWait == 0 ? " --nowait" : " --wait"));
    const std::size_t at = play.out.rfind("\nverdict: ");
    ASSERT_NE(at, std::string::npos) << play.out;
    const std::string line = play.out.substr(at + 1);
    ASSERT_EQ(line.back(), '\n');
    if (std::string(c.rule).empty()) {
        EXPECT_EQ(play.status, 0) << line;
        EXPECT_EQ(line.substr(0, 13), "verdict: ok: ") << line;
        return;
    }
    EXPECT_EQ(play.status, 1) << line;
    // The first sample past the bound, from the log.
    const double period = 227.27269841269842;
    const bool late = std::string(c.rule) == "late";
    const std::vector<SampleLine> log = readSampleLog(dir + "/samples.txt");
    std::size_t k = 0;
    while (k < log.size()) {
        const double dev = static_cast<double>(log[k].time) - static_cast<double>(k) * period;
        if (late ? dev > period + 1e-3 : dev < 182.0 - 8.0 - period - 1e-3) break;
        ++k;
    }
    ASSERT_LT(k, log.size()) << "no sample past the bound in the log";
    const double dev = static_cast<double>(log[k].time) - static_cast<double>(k) * period;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "verdict: broken: sample %zu is %.3f T-states %s, more than %s, at T-state %lld (%.6f s), file "
                  "offset %zu (sector %zu, byte %zu); in all: ",
                  k, late ? dev : -dev, c.rule, late ? "one sample period (227.273)" : "the trailer-swap bound (53.273)",
                  static_cast<long long>(log[k].time), static_cast<double>(log[k].time) / 3579545.0, log[k].offset,
                  log[k].offset / 512, log[k].offset % 512);
    EXPECT_EQ(line.substr(0, std::strlen(expected)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitMismatchTest,
    ::testing::Values(WaitCase{"N_played_with_waits", true, 1, "late"},
                      WaitCase{"N_played_with_nowait", true, 0, ""},
                      WaitCase{"waits_played_with_nowait", false, 0, "early"},
                      WaitCase{"waits_played_with_waits", false, 1, ""}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvorpw::test
