// The frame scheduler in-process, with packed frames from a test loader: the
// range edges, the budget edge and the drop, the delay fill, the audio start,
// the picture mapping, and the stream it leaves, re-decoded.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "frames/frames.h"
#include "stream/emission.h"
#include "stream/stream.h"
#include "support/stream_reader.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The pack orders: a pair's first picture in the high field, or the low.
constexpr PackOrder H = PackOrder::firstHigh;
constexpr PackOrder L = PackOrder::firstLow;

// What the loader saw at each call, and what it made.
struct LoaderLog {
    std::vector<std::int32_t> pictures;
    std::vector<Bytes> oldFrames;
    std::vector<PackOrder> packOrders;               // the order the scheduler asked for
    std::vector<std::int64_t> decodeAheadLasts;      // and how far to decode ahead
    std::vector<bool> paletteFlags;
    std::vector<std::uint8_t> knownR14s;
    std::vector<Bytes> made;
    std::int32_t heavyPicture = -1;  // a picture whose packed frame changes every byte
    std::int32_t heavyBytes = kPackedFrameBytes;  // or only its first this many
    std::int32_t firstBytes = 0;     // picture 0 changes its first this many bytes
    std::int32_t failAt = INT32_MIN;  // a picture that cannot be loaded
};

LoaderLog& log() {
    static LoaderLog l;
    return l;
}

// Packed frames that make the encoder write every changed byte with OUTI:
// neighbours always differ.
Bytes packedFrameFor(std::int32_t n) {
    Bytes f(kPackedFrameBytes, 0);
    const LoaderLog& l = log();
    if (n == l.heavyPicture) {
        for (std::int32_t i = 0; i < l.heavyBytes; ++i) f[i] = static_cast<std::uint8_t>(1 + (i * 7 + n) % 250);
    } else if (n == 0) {
        for (std::int32_t i = 0; i < l.firstBytes; ++i) f[i] = static_cast<std::uint8_t>(1 + i % 200);
    } else if (n % 2 == 0) {
        for (std::int32_t i = 0; i < 40; ++i) f[n * 3 + i * 5] = static_cast<std::uint8_t>(n + i);
    }
    return f;
}

int testLoader(const StreamState& stream, std::int32_t n, std::uint8_t* target, PackOrder order,
               std::int64_t decodeAheadLast) {
    LoaderLog& l = log();
    if (n == l.failAt) return -1;
    l.pictures.push_back(n);
    l.oldFrames.emplace_back(stream.scheduler.oldFrame, stream.scheduler.oldFrame + kPackedFrameBytes);
    l.packOrders.push_back(order);
    l.decodeAheadLasts.push_back(decodeAheadLast);
    l.paletteFlags.push_back(stream.palette.paletteFlag);
    l.knownR14s.push_back(stream.encoder.knownR14);
    const Bytes f = packedFrameFor(n);
    std::memcpy(target, f.data(), f.size());
    l.made.push_back(f);
    return 0;
}

// The scheduler's pairs from testLoader, which looks at the stream making
// them (the context).
PictureFailure loadTestPair(void* context, std::int32_t n, std::uint8_t* target, PackOrder order,
                            std::int64_t decodeAheadLast) {
    PictureFailure failure;
    if (testLoader(*static_cast<const StreamState*>(context), n, target, order, decodeAheadLast) != 0) {
        failure.fault = PictureFault::unreadable;
        failure.index = n;
        failure.path = "img_" + std::to_string(n) + ".png";
    }
    return failure;
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::freshDir("sched", test::testName());
        reset();
    }
    void TearDown() override { fs::remove_all(dir); }
    // A new stream and audio source for the next run.
    void reset() {
        audio = AudioState{};
        stream = StreamState(audio);
        log() = LoaderLog{};
        stream.ring.ring = ring.data();
        stream.settings.outputPath = (dir / "out.img").string();
    }
    // The conversion; `console` receives the attempts as kelvorpw's progress
    // lines, from the attempt report (the scheduler itself prints nothing),
    // and `failure` what stopped it.
    int run(std::int32_t start, std::int32_t end, std::string* console = nullptr) {
        stream.settings.startFrame = start;
        stream.settings.endFrame = end;
        std::string attempts;
        stream.settings.onAttempt = [](void* context, std::int32_t slot, std::int32_t) {
            *static_cast<std::string*>(context) += "frame=" + std::to_string(slot) + " \r";
        };
        stream.settings.onAttemptContext = &attempts;
        ::testing::internal::CaptureStdout();
        failure = runConversion(stream, {loadTestPair, nullptr, &stream});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        if (console) *console = attempts;
        return failure.failed() ? -1 : 0;
    }
    Bytes output() const { return test::readFile((dir / "out.img").string()); }

    fs::path dir;
    ConversionFailure failure;
    Bytes ring = Bytes(kRingBytes, 0);
    AudioState audio;
    StreamState stream{audio};
};

TEST_F(SchedulerTest, EmptyRangeGivesAnEmptyFile) {
    for (const auto& [start, end] : std::vector<std::pair<int, int>>{{0, 0}, {5, 5}, {7, 3}}) {
        reset();
        std::string console;
        EXPECT_EQ(run(start, end, &console), 0);
        EXPECT_TRUE(fs::exists(dir / "out.img"));
        EXPECT_EQ(fs::file_size(dir / "out.img"), 0u);
        EXPECT_EQ(console, "");
        EXPECT_TRUE(log().pictures.empty());
    }
}

TEST_F(SchedulerTest, DefaultRangeIsOnePairEndingInTheEndJump) {
    log().firstBytes = 300;
    std::string console;
    ASSERT_EQ(run(0, 1, &console), 0);
    EXPECT_EQ(console, "frame=0 \r");
    EXPECT_EQ(log().pictures, std::vector<std::int32_t>{0});
    const Bytes file = output();
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{0xC3, 0x03, 0x90}));
    const test::StreamRead d = test::readStream(file, {.vdpWait = 1});
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.pairs.size(), 1u);
    EXPECT_EQ(d.pairs[0].pageFlips, 1);
    EXPECT_EQ(d.pairs[0].pageReg, 0x3F);
    EXPECT_EQ(d.pairs[0].paletteRewrites, 1);
    EXPECT_EQ(d.pairs[0].page1, log().made[0]);
    EXPECT_EQ(d.cycles, stream.clock.cycles.count());
    EXPECT_EQ(d.samples, stream.clock.samplesOut.count());
    EXPECT_GE(d.samples, 1051);
    EXPECT_EQ(stream.scheduler.drawPage, 0);
    EXPECT_EQ(stream.scheduler.streamFrame, 2);
}

// The samples that the first pair's encoding of picture 0 emits, with picture
// 0 changing its first `k` bytes, from the state the conversion starts in.
std::int32_t firstPairSamples(std::int32_t k, Bytes& ring) {
    AudioState silence;
    StreamState stream(silence);
    stream.ring.ring = ring.data();
    log().firstBytes = k;
    const Bytes zero(kPackedFrameBytes, 0);
    const Bytes f = packedFrameFor(0);
    encodeFramePair(stream, zero.data(), f.data());
    return stream.clock.frameSamples.count();
}

// Smallest first-bytes count whose encoding emits at least `samples`.
std::int32_t bytesForSamples(std::int32_t samples, Bytes& ring) {
    std::int32_t lo = 0, hi = kPackedFrameBytes;
    while (lo < hi) {
        const std::int32_t mid = (lo + hi) / 2;
        if (firstPairSamples(mid, ring) >= samples) hi = mid; else lo = mid + 1;
    }
    return lo;
}

TEST_F(SchedulerTest, BudgetEdgeAt1072And1073Samples) {
    const std::int32_t keep = bytesForSamples(1072, ring);
    const std::int32_t drop = bytesForSamples(1073, ring);
    ASSERT_EQ(firstPairSamples(keep, ring), 1072);
    ASSERT_EQ(firstPairSamples(drop, ring), 1073);

    reset();
    log().firstBytes = keep;
    ASSERT_EQ(run(0, 1), 0);
    EXPECT_EQ(stream.scheduler.droppedFrames, 0);
    EXPECT_EQ(log().pictures, std::vector<std::int32_t>{0});
    EXPECT_EQ(log().packOrders, std::vector<PackOrder>{H});
    EXPECT_EQ(stream.packOrder, L);  // the next pair takes the other order
    EXPECT_DOUBLE_EQ(stream.scheduler.pairBudget, 1051.3449335041184);

    reset();
    log().firstBytes = drop;
    std::string console;
    ASSERT_EQ(run(0, 1, &console), 0);
    EXPECT_EQ(console, "frame=0 \rframe=1 \r");
    EXPECT_EQ(stream.scheduler.droppedFrames, 1);
    // The retry: from startFrame + 1, picture 1, half a pair more budget,
    // against the same oldFrame and with the state the first attempt began with.
    EXPECT_EQ(log().pictures, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(stream.scheduler.pairBudget, 1577.0174002561776);
    EXPECT_EQ(log().oldFrames[1], log().oldFrames[0]);
    EXPECT_EQ(log().packOrders, (std::vector<PackOrder>{H, H}));
    EXPECT_EQ(stream.packOrder, L);
    EXPECT_EQ(log().paletteFlags[1], log().paletteFlags[0]);
    EXPECT_EQ(log().knownR14s[1], 255);
    EXPECT_EQ(stream.scheduler.streamFrame, 3);
    const test::StreamRead d = test::readStream(output(), {.vdpWait = 1});
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.pairs.size(), 1u);
    EXPECT_EQ(d.pairs[0].vramBytes, 0);  // picture 1's packed frame is all zero
    EXPECT_EQ(d.pairs[0].paletteRewrites, 1);
    EXPECT_EQ(d.cycles, stream.clock.cycles.count());
}

// A drop in the third pair: the retry is encoded against the packed frame of
// the first pair (what the page being drawn holds), and every kept pair's
// page holds its packed frame afterwards.
TEST_F(SchedulerTest, DropRestoresTheFramesAndTheStreamState) {
    log().firstBytes = 500;
    log().heavyPicture = 4;
    ASSERT_EQ(run(0, 8), 0);
    EXPECT_EQ(log().pictures, (std::vector<std::int32_t>{0, 2, 4, 5, 7}));
    EXPECT_EQ(stream.scheduler.droppedFrames, 1);
    EXPECT_EQ(log().oldFrames[2], log().made[0]);
    EXPECT_EQ(log().oldFrames[3], log().made[0]);
    EXPECT_EQ(log().packOrders, (std::vector<PackOrder>{H, L, H, H, L}));
    EXPECT_EQ(log().paletteFlags[3], log().paletteFlags[2]);
    EXPECT_EQ(log().knownR14s[3], log().knownR14s[2]);
    EXPECT_EQ(log().oldFrames[4], log().made[1]);

    const test::StreamRead d = test::readStream(output(), {.vdpWait = 1});
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.pairs.size(), 4u);
    const std::vector<std::size_t> kept = {0, 1, 3, 4};  // loader calls of the kept attempts
    for (std::size_t k = 0; k < d.pairs.size(); ++k) {
        SCOPED_TRACE(k);
        const test::ReadPair& p = d.pairs[k];
        EXPECT_EQ(p.pageFlips, 1);
        EXPECT_EQ(p.paletteRewrites, 1);
        EXPECT_EQ(p.pageReg, k % 2 == 0 ? 0x3F : 0x1F);
        EXPECT_EQ(k % 2 == 0 ? p.page1 : p.page0, log().made[kept[k]]);
        // Even pairs show the high field (entry 6 = 01 10b: level 1), odd
        // pairs the low field (level 2).
        EXPECT_EQ(p.palette[2 * 6], k % 2 == 0 ? 0x33 : 0x55);
    }
    EXPECT_EQ(d.cycles, stream.clock.cycles.count());
    EXPECT_EQ(d.samples, stream.clock.samplesOut.count());
}

// A drop leaves nothing of the undone attempt behind: two conversions whose
// third pair is dropped after different encodings give the same image, byte
// for byte. One encoding writes every byte of the packed frame, the other its
// first 16000 only, so that they end at other T-states, samples, sector fills
// and R#14 values, leave other packed frames, and take the sound to another
// place (a ramp here, so that a sample from the wrong place shows). Both
// toggle the pack order and the palette flag alike, and rotate the same packed
// frames: the tests above follow those.
TEST_F(SchedulerTest, DroppedAttemptLeavesNothingBehind) {
    // The two encodings, each on its own from the start state, end apart.
    struct Ends {
        std::int64_t cycles;
        std::int32_t samples, sectorFill, knownR14;
    };
    const std::int32_t heavyBytes[2] = {kPackedFrameBytes, 16000};
    Ends ends[2];
    for (int k = 0; k < 2; ++k) {
        AudioState silence;
        StreamState alone(silence);
        alone.ring.ring = ring.data();
        log().heavyPicture = 4;
        log().heavyBytes = heavyBytes[k];
        const Bytes zero(kPackedFrameBytes, 0);
        const Bytes heavy = packedFrameFor(4);
        encodeFramePair(alone, zero.data(), heavy.data());
        ends[k] = {alone.clock.cycles.count(), alone.clock.frameSamples.count(), alone.packer.sectorFill,
                   alone.encoder.knownR14};
    }
    ASSERT_NE(ends[0].cycles, ends[1].cycles);
    ASSERT_NE(ends[0].samples, ends[1].samples);
    ASSERT_NE(ends[0].sectorFill, ends[1].sectorFill);
    ASSERT_NE(ends[0].knownR14, ends[1].knownR14);

    Bytes sound(100000);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(i * 37 + i / 256);
    Bytes image[2];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(heavyBytes[k]);
        reset();
        audio.samples = sound.data();
        audio.sampleCount = Samples(static_cast<std::int32_t>(sound.size()));
        log().firstBytes = 500;
        log().heavyPicture = 4;
        log().heavyBytes = heavyBytes[k];
        ASSERT_EQ(run(0, 10), 0);
        ASSERT_EQ(log().pictures, (std::vector<std::int32_t>{0, 2, 4, 5, 7, 9}));
        ASSERT_EQ(stream.scheduler.droppedFrames, 1);
        image[k] = output();
    }
    ASSERT_EQ(image[0].size(), image[1].size());
    EXPECT_TRUE(image[0] == image[1]);
}

// The pack order alternates from one kept pair to the next, starting with
// picture n in the high field; a dropped attempt's retry takes the order the
// dropped one had, whichever it was. Decode-ahead goes up to the second picture
// of the pair at endFrame - 1: slot 7 shows pictures 7 and 8.
TEST_F(SchedulerTest, PackOrderIsTheSchedulers) {
    struct Case {
        std::int32_t heavy;
        std::vector<std::int32_t> pictures;
        std::vector<PackOrder> orders;
    };
    const std::vector<Case> cases = {
        {-1, {0, 2, 4, 6}, {H, L, H, L}},
        {2, {0, 2, 3, 5, 7}, {H, L, L, H, L}},  // the drop retries under firstLow
        {4, {0, 2, 4, 5, 7}, {H, L, H, H, L}},  // and under firstHigh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heavy);
        reset();
        log().heavyPicture = c.heavy;
        ASSERT_EQ(run(0, 8), 0);
        EXPECT_EQ(log().pictures, c.pictures);
        EXPECT_EQ(log().packOrders, c.orders);
        EXPECT_EQ(log().decodeAheadLasts, std::vector<std::int64_t>(c.pictures.size(), 8));
        EXPECT_EQ(stream.packOrder, H);  // after four kept pairs
    }
}

struct FillCase {
    double d;
    Bytes first;
};

TEST_F(SchedulerTest, FillThresholds) {
    const std::vector<FillCase> cases = {
        {188.5, {0xCD, 0x80, 0x95}}, {188.0, {0xE3, 0xE3}}, {39.5, {0xE3, 0xE3}}, {39.0, {0xDD, 0x09}},
        {16.5, {0xDD, 0x09}},        {16.0, {0x00}},        {0.5, {0x00}},        {0.0, {0x3E, 0x80, 0xD3, 0xA4}},
        {-3.0, {0x3E, 0x80, 0xD3, 0xA4}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.d);
        reset();
        stream.tpl.tplSample.bytes[3] = 0xA4;
        stream.palette.flipDone = true;
        stream.clock.cycles = TStates(1000);
        stream.clock.nextSampleAt = TStateTime(1008.0 + c.d);
        fillToBudget(stream, 1);
        const Bytes out(ring.begin(), ring.begin() + stream.ring.ringPos);
        ASSERT_GE(out.size(), c.first.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.first.size()), c.first);
        EXPECT_EQ(stream.clock.frameSamples.count(), 1);
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x3E, 0x80, 0xD3, 0xA4}));  // stops at the target
        EXPECT_EQ(stream.clock.cycles.count(), 1000 + test::countCode(out, 0xA4, 1));
    }
    reset();
    fillToBudget(stream, 0);
    EXPECT_EQ(stream.ring.ringPos, 0);
}

// Start slot f begins at sample 525 + trunc((f - 1) x 525.6724667520592).
TEST_F(SchedulerTest, AudioCursorFromStartFrame) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {0, 0}, {1, 525}, {2, 525 + 525}, {3, 525 + 1051}, {-1, 525 - 1051}, {100, 525 + 52041}};
    for (const auto& [start, cursor] : cases) {
        SCOPED_TRACE(start);
        reset();
        ASSERT_EQ(run(start, start + 1), 0);
        EXPECT_EQ(stream.scheduler.saved.attempt.clock.audioCursor, Samples(cursor));
    }
}

// A wave file of hand-made bytes: the 44-byte header of 8-bit mono 15750 Hz
// with `before` between "fmt " and "data", the data chunk's size field, then
// `after`, every byte to the end of the file.
Bytes waveFile(const Bytes& before, std::uint32_t dataSize, const Bytes& after) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
               1, 0, 1, 0, 0x86, 0x3D, 0, 0, 0x86, 0x3D, 0, 0, 1, 0, 8, 0};
    b.insert(b.end(), before.begin(), before.end());
    b.insert(b.end(), {'d', 'a', 't', 'a', static_cast<std::uint8_t>(dataSize), 0, 0, 0});
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// The samples a pair plays from a loaded wave file at its edges. Everything
// after the data chunk's header, to the end of the file, is played as
// samples, whatever the chunk's size says: an odd chunk's pad byte and the
// chunks after it too; before the first sample and past the last the stream
// plays silence, never a byte of the header. `first` is the sample index the
// pair starts at: one slot (525 samples, cut toward zero) per start slot
// after 525, trunc((start - 1) x 525.6724667520592) + 525.
TEST_F(SchedulerTest, SamplesAtTheWaveFileEdges) {
    const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    Bytes ramp;  // 2000 samples, 7 apart
    for (int i = 0; i < 2000; ++i) ramp.push_back(static_cast<std::uint8_t>(i * 7));
    struct Case {
        const char* name;
        Bytes file;
        bool opll;
        std::int32_t start;
        std::int32_t first;
        Bytes played;     // from sample 0 on; silence after them
        std::uint8_t silence;
    };
    // Five samples of a chunk of 5, the pad byte and a LIST chunk.
    const Bytes tail = {0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    Bytes padded = {0x11, 0x22, 0x33, 0x44, 0x55, 0x00};
    padded.insert(padded.end(), list.begin(), list.end());
    const Case cases[] = {
        {"pad byte and a chunk after the samples", waveFile({}, 5, padded), false, 0, 0, tail, 0x80},
        // A chunk before "data": the samples start after the data chunk's header.
        {"a chunk before the data", waveFile(list, 2, {0x90, 0xA0}), false, 0, 0, {0x90, 0xA0}, 0x80},
        // The size field counts for nothing: 200 said, 3 there.
        {"a size past the end", waveFile({}, 200, {1, 2, 3}), false, 0, 0, {1, 2, 3}, 0x80},
        {"no samples", waveFile({}, 0, {}), false, 0, 0, {}, 0x80},
        // Start slot -1 begins 526 samples before the first one: silence,
        // then the samples.
        {"a start before the sound", waveFile({}, 2, {0x90, 0xA0}), false, -1, -526, {0x90, 0xA0}, 0x80},
        {"start slot 3", waveFile({}, 2000, ramp), false, 3, 1576, ramp, 0x80},
        // 705 samples before the cursor passes 2^31 - 1 and wraps to silence
        // (the samples lie far behind it).
        {"the cursor wraps", waveFile({}, 2, {0x90, 0xA0}), false, 4085211, 2147482942, {0x90, 0xA0}, 0x80},
        // With /OPLL the samples, the pad byte and the silence go through the
        // table: 80h -> 00h, 00h -> FEh, 7Fh -> ABh.
        {"OPLL", waveFile({}, 3, {0x80, 0x00, 0x7F, 0x00}), true, 0, 0, {0x00, 0xFE, 0xAB, 0xFE}, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        audio.settings.opllMode = c.opll;
        auto bytes = std::make_unique<std::uint8_t[]>(c.file.size());
        std::memcpy(bytes.get(), c.file.data(), c.file.size());
        ASSERT_FALSE(loadWaveBytes(audio, std::move(bytes), static_cast<std::uint32_t>(c.file.size())).failed());
        ASSERT_EQ(run(c.start, c.start + 1), 0);
        const test::StreamRead d = test::readStream(output(), {.vdpWait = 1});
        ASSERT_EQ(d.error, "");
        ASSERT_GE(d.sampleBytes.size(), 1051u);
        for (std::size_t k = 0; k < d.sampleBytes.size(); ++k) {
            const std::int64_t n = static_cast<std::int64_t>(c.first) + static_cast<std::int64_t>(k);
            const std::uint8_t want =
                n >= 0 && n < static_cast<std::int64_t>(c.played.size()) ? c.played[static_cast<std::size_t>(n)] : c.silence;
            ASSERT_EQ(d.sampleBytes[k], want) << "sample " << k << " of the pair, " << n << " of the sound";
        }
    }
}

TEST_F(SchedulerTest, PictureMapping) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {0, 0}, {2, 2}, {780, 780}, {782, 783}, {1560, 1561}, {1562, 1564}, {5, 5}};
    for (const auto& [slot, picture] : cases) {
        SCOPED_TRACE(slot);
        reset();
        ASSERT_EQ(run(slot, slot + 1), 0);
        EXPECT_EQ(log().pictures, std::vector<std::int32_t>{picture});
        // the last slot's pair: decode-ahead stops at its second picture
        EXPECT_EQ(log().decodeAheadLasts, std::vector<std::int64_t>{picture + 1});
    }
}

// No changed byte: the fill alone makes up the pair and holds the rewrite.
TEST_F(SchedulerTest, PairWithoutChanges) {
    ASSERT_EQ(run(1, 2), 0);
    const Bytes file = output();
    const test::StreamRead d = test::readStream(file, {.vdpWait = 1});
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.pairs.size(), 1u);
    EXPECT_EQ(d.pairs[0].vramBytes, 0);
    EXPECT_EQ(d.pairs[0].paletteRewrites, 1);
    EXPECT_EQ(d.pairs[0].pageFlips, 1);
    // The stream opens with the first sample and a delay: nothing was encoded.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7), (Bytes{0x3E, 0x80, 0xD3, 0xA4, 0xCD, 0x80, 0x95}));
    EXPECT_EQ(d.cycles, stream.clock.cycles.count());
    EXPECT_EQ(stream.scheduler.budgetCarry,
              1051.3449335041184 - static_cast<double>(stream.clock.frameSamples.count()));
}

TEST_F(SchedulerTest, BudgetCarryLinksThePairs) {
    log().firstBytes = 3000;
    ASSERT_EQ(run(0, 20), 0);
    EXPECT_EQ(stream.scheduler.droppedFrames, 0);
    EXPECT_EQ(log().packOrders, (std::vector<PackOrder>{H, L, H, L, H, L, H, L, H, L}));
    const test::StreamRead d = test::readStream(output(), {.vdpWait = 1});
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pairs.size(), 10u);
    // Ten pairs of 1051.34 samples: the carry keeps the total within one sample.
    EXPECT_GE(d.samples, 10513);
    EXPECT_LE(d.samples, 10515);
    EXPECT_EQ(d.samples, stream.clock.samplesOut.count());
}

TEST_F(SchedulerTest, OutputFileThatCannotBeCreated) {
    stream.settings.outputPath = (dir / "missing" / "out.img").string();
    std::string console;
    EXPECT_EQ(run(0, 1, &console), -1);
    EXPECT_EQ(console, "");
    EXPECT_EQ(failure.fault, StreamFault::cannotCreate);
    EXPECT_EQ(failure.path, stream.settings.outputPath);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_FALSE(failure.inPlace);
    EXPECT_FALSE(failure.replacing);
    EXPECT_TRUE(log().pictures.empty());
}

TEST_F(SchedulerTest, PictureThatCannotBeLoadedStopsTheConversion) {
    log().failAt = 2;
    std::string console;
    EXPECT_EQ(run(0, 6, &console), -1);
    EXPECT_EQ(console, "frame=0 \rframe=2 \r");
    EXPECT_EQ(failure.fault, StreamFault::pictures);
    EXPECT_EQ(failure.picture.fault, PictureFault::unreadable);  // the source's failure, handed on
    EXPECT_EQ(failure.picture.path, "img_2.png");
    // Nothing is left behind: no image file and no temporary file.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SchedulerTest, StoppedConversionLeavesAnExistingImageFileAsItWas) {
    const Bytes before = {'o', 'l', 'd', 0, 0xFF};
    test::writeFile((dir / "out.img").string(), before);
    log().failAt = 2;
    EXPECT_EQ(run(0, 6), -1);
    EXPECT_EQ(output(), before);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"out.img"});
}

// A sample source that fails for every block from sample `failFrom` on,
// writing silence; it notes the first sample of each block asked for.
struct FailingSource {
    std::int32_t failFrom = 0;
    std::vector<std::int32_t> asked;
    static bool fill(void* context, Samples first, std::uint8_t* out, std::int32_t count) {
        auto& source = *static_cast<FailingSource*>(context);
        source.asked.push_back(first.count());
        std::memset(out, 0x80, static_cast<std::size_t>(count));
        return first.count() < source.failFrom;
    }
};

// A sound that fails while the stream is made stops the conversion as the
// sound's failure, in the pair that asked for the failing block, and leaves
// no image: none where there was none, an existing one as it was, no
// temporary file. Pairs of 1051.34 samples, none dropped (the pictures change
// 40 bytes at most): sample 4096 falls in the fourth pair, at slot 6.
TEST_F(SchedulerTest, SoundThatFailsStopsTheConversionAndKeepsNoImage) {
    const Bytes before = {'o', 'l', 'd', 0, 0xFF};
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an image" : "no image before");
        reset();
        if (existing) test::writeFile((dir / "out.img").string(), before);
        FailingSource source{2 * kSampleBlock, {}};
        ASSERT_FALSE(useSampleSource(audio, SampleSource{FailingSource::fill, &source}).failed());
        std::string console;
        EXPECT_EQ(run(0, 40, &console), -1);
        EXPECT_EQ(failure.fault, StreamFault::sound);
        EXPECT_EQ(console, "frame=0 \rframe=2 \rframe=4 \rframe=6 \r");
        EXPECT_EQ(source.asked, (std::vector<std::int32_t>{0, 2048, 4096}));
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
        if (existing) {
            EXPECT_EQ(left, std::vector<fs::path>{"out.img"});
            EXPECT_EQ(output(), before);
            EXPECT_TRUE(failure.replacing);
        } else {
            EXPECT_TRUE(left.empty());
        }
        EXPECT_FALSE(failure.inPlace);
        fs::remove(dir / "out.img");
    }
}

TEST_F(SchedulerTest, FailedWriteStopsTheConversion) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    stream.settings.outputPath = "/dev/full";
    std::string console;
    EXPECT_EQ(run(0, 3, &console), -1);
    EXPECT_EQ(console, "frame=0 \rframe=2 \r");
    EXPECT_EQ(failure.fault, StreamFault::finalWriteLast);
    EXPECT_EQ(failure.error, ENOSPC);
    EXPECT_TRUE(failure.inPlace);
    EXPECT_EQ(failure.bytesWritten, 0);
}

// A segment that cannot be written stops the conversion at once: no further
// pair is begun and no final write is tried.
TEST_F(SchedulerTest, FailedSegmentWriteStopsTheConversion) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    stream.settings.outputPath = "/dev/full";
    std::string console;
    EXPECT_EQ(run(0, 2000, &console), -1);
    EXPECT_EQ(failure.fault, StreamFault::segmentWrite);
    EXPECT_EQ(failure.error, ENOSPC);
    // The segment flush came with the 2 MiB of stream, far before the range's end.
    EXPECT_EQ(stream.ring.ringFlushState, RingFlush::writeSegment1);
    EXPECT_LT(stream.scheduler.streamFrame, 1998);
    // The attempt that wrote it was the last one begun.
    const std::string last = "frame=" + std::to_string(stream.scheduler.streamFrame) + " \r";
    ASSERT_GE(console.size(), last.size());
    EXPECT_EQ(console.substr(console.size() - last.size()), last);
}

// The parts' names: the number before the file name's extension, or at its
// end; a dot in a folder's name is no extension.
TEST(ImagePartPath, NumberGoesBeforeTheExtension) {
    const struct {
        const char* path;
        const char* part2;
    } cases[] = {{"video.img", "video-2.img"},         {"out/long.3h.IMG", "out/long.3h-2.IMG"},
                 {"noext", "noext-2"},                 {"some.dir/noext", "some.dir/noext-2"},
                 {".hidden", ".hidden-2"},             {"/abs/a.b/c.img", "/abs/a.b/c-2.img"}};
    for (const auto& c : cases) EXPECT_EQ(imagePartPath(c.path, 2), c.part2) << c.path;
    EXPECT_EQ(imagePartPath("video.img", 12), "video-12.img");
}

}  // namespace
}  // namespace kelvorpw
