// The wave loader on generated files: header tests, the chunk walk and its
// limit, files cut short, and the /OPLL conversion in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <functional>

#include "audio/audio.h"
#include "support/test_support.h"
#include "wave_bytes.h"

namespace kelvorpw {
namespace {

using test::Bytes;

// Each rejected row of the case table expects this fault, except the empty file, which is reported
// as nothingRead.
constexpr WaveFault kFormatError = WaveFault::badFormat;
constexpr WaveFault kLoads = WaveFault::none;

// One row of the load table. The file's bytes come from a function, so they are built when the
// row's test runs, and the name serves as both the test's name and its temp folder's name.
struct WaveCase {
    const char* name;
    std::function<Bytes()> build;
    // 0 for a load and -1 for a failure, compared with failed(); it also selects which checks on
    // the samples run.
    int result;
    std::size_t firstSample;  // when loaded: where the file's first sample stands
    WaveFault fault;
};

// The header takes 36 bytes and the chunk's id and size 8 more, so the first sample stands at 44
// and the default file is 144 bytes long. The chunk is appended without a body because the samples
// follow separately.
Bytes standard(std::size_t samples = 100) {
    Bytes b = test::waveHeader();
    test::appendChunk(b, "data", static_cast<std::uint32_t>(samples), 0);
    test::appendSamples(b, samples);
    return b;
}

// A "LIST" chunk of `size` (stored) and `body` (actual) bytes before "data".
Bytes withExtraChunk(std::uint32_t size, std::size_t body) {
    // The extra chunk starts at 36, so "data" stands at 44 + body, while the loader looks for it
    // at 44 + size. The two agree only when size equals body; tests pass different values to make
    // the walk miss.
    Bytes b = test::waveHeader();
    test::appendChunk(b, "LIST", size, body);
    test::appendChunk(b, "data", 10, 0);
    test::appendSamples(b, 10);
    return b;
}

Bytes edited(Bytes b, const std::function<void(Bytes&)>& edit) {
    edit(b);
    return b;
}

// Takes its bytes by value, so a caller can cut the same full file again and again.
Bytes cut(Bytes b, std::size_t length) {
    b.resize(length);
    return b;
}

// The walk starts at 20 + the fmt size, and a chunk at p with size s leads to p + 8 + s, with no
// rounding up for an odd s. Size 7 at 36 leads to 51; with a pad byte "data" stands at 52 and is
// missed. A skip may land on 4096 but not on 4097. The huge sizes would wrap in 32 bits: 20 +
// FFFFFFF0h gives 4. The rate 15750 + 65536 has the low 16 bits of a valid rate, so it catches a
// comparison of only those bits.
const WaveCase kCases[] = {
    {"standard_44_byte_header", [] { return standard(); }, 0, 44, kLoads},
    {"fmt_size_18", [] {
         // With a fmt size of 18 the chunk walk starts at 38 instead of 36, which moves the first
         // sample to 46.
         Bytes b = test::waveHeader(18);
         test::appendChunk(b, "data", 4, 0);
         test::appendSamples(b, 4);
         return b;
     }, 0, 46, kLoads},
    {"extra_chunk_even_size", [] { return withExtraChunk(10, 10); }, 0, 36 + 18 + 8, kLoads},
    {"extra_chunk_odd_size_not_padded", [] { return withExtraChunk(7, 7); }, 0, 36 + 15 + 8, kLoads},
    {"odd_size_with_pad_byte_misses_data",
     [] { return withExtraChunk(7, 8); }, -1, 0, kFormatError},
    {"skip_to_exactly_4096", [] { return withExtraChunk(4096 - 36 - 8, 4096 - 36 - 8); }, 0, 4096 + 8, kLoads},
    {"skip_to_4097", [] { return withExtraChunk(4097 - 36 - 8, 4097 - 36 - 8); }, -1, 0, kFormatError},
    {"first_position_not_limited", [] {
         // The fmt chunk alone puts the first position at 5000, beyond the 4096 that stops a skip.
         // The file must still load, so the limit may be tested only after skipping a chunk.
         Bytes b = test::waveHeader(5000 - 20);
         test::appendChunk(b, "data", 3, 0);
         test::appendSamples(b, 3);
         return b;
     }, 0, 5008, kLoads},
    {"huge_fmt_size", [] { return edited(standard(), [](Bytes& b) { test::put32(b, 16, 0xFFFFFFF0u); }); },
     -1, 0, kFormatError},
    {"huge_chunk_size", [] { return withExtraChunk(0xFFFFFFFFu, 4); }, -1, 0, kFormatError},
    {"wrong_riff_id", [] { return edited(standard(), [](Bytes& b) { test::putId(b, 0, "RIFX"); }); },
     -1, 0, kFormatError},
    {"wrong_wave_id", [] { return edited(standard(), [](Bytes& b) { test::putId(b, 8, "AVI "); }); },
     -1, 0, kFormatError},
    {"first_chunk_not_fmt", [] { return edited(standard(), [](Bytes& b) { test::putId(b, 12, "LIST"); }); },
     -1, 0, kFormatError},
    {"format_tag_3", [] { return edited(standard(), [](Bytes& b) { test::put16(b, 20, 3); }); },
     -1, 0, kFormatError},
    {"two_channels", [] { return edited(standard(), [](Bytes& b) { test::put16(b, 22, 2); }); },
     -1, 0, kFormatError},
    {"rate_44100", [] { return edited(standard(), [](Bytes& b) { test::put32(b, 24, 44100); }); },
     -1, 0, kFormatError},
    {"rate_15750_plus_65536", [] { return edited(standard(), [](Bytes& b) { test::put32(b, 24, 15750 + 65536); }); },
     -1, 0, kFormatError},
    {"sixteen_bits", [] { return edited(standard(), [](Bytes& b) { test::put16(b, 34, 16); }); },
     -1, 0, kFormatError},
    {"riff_size_byte_rate_align_ignored", [] {
         return edited(standard(), [](Bytes& b) {
             test::put32(b, 4, 12345);
             test::put32(b, 28, 1);
             test::put16(b, 32, 7);
         });
     }, 0, 44, kLoads},
    {"empty_file", [] { return Bytes{}; }, -1, 0, WaveFault::nothingRead},
    {"cut_at_36_before_data_id", [] { return cut(standard(), 36); }, -1, 0, kFormatError},
    {"cut_inside_data_id", [] { return cut(standard(), 39); }, -1, 0, kFormatError},
    {"data_id_without_size_field", [] { return cut(standard(), 40); }, 0, 44, kLoads},
    {"chunk_size_field_cut", [] { return cut(withExtraChunk(10, 10), 42); }, -1, 0, kFormatError},
    {"chunk_id_cut_after_skip", [] { return cut(withExtraChunk(10, 10), 56); }, -1, 0, kFormatError},
    {"fewer_than_525_samples", [] { return standard(3); }, 0, 44, kLoads},
};

// GoogleTest finds this by its name and signature; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

class WaveLoad : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveLoad, ResultMessageAndSamples) {
    const WaveCase& c = GetParam();
    test::TempFolder folder("audio", c.name);
    const std::string& dir = folder.path();
    Bytes bytes = c.build();
    test::writeFile(dir + "/img.wav", bytes);
    AudioState audio;
    audio.settings.waveDir = dir;
    // Stale values the load has to replace: a row that ends without samples must not leave this
    // pointer or the count of 7 behind.
    const std::uint8_t earlier[7] = {};  // samples of a load before, forgotten
    audio.samples = earlier;
    audio.sampleCount = target::Samples(7);
    const std::string console = test::consoleOf([&] {
        const WaveFailure failure = loadWave(audio);
        EXPECT_EQ(failure.fault, c.fault);
        EXPECT_EQ(failure.failed() ? -1 : 0, c.result);
        EXPECT_EQ(failure.path, failure.failed() ? dir + "/img.wav" : "");
    });
    EXPECT_EQ(console, "");  // nothing printed: the program renders the failure
    // Holds for rejected files too: a format error still leaves the length of what was read, and
    // the empty file gives 0.
    EXPECT_EQ(audio.waveLength, bytes.size());
    if (c.result == 0) {
        // Every byte from the first sample to the end of the file is a sample.
        const std::size_t count = bytes.size() > c.firstSample ? bytes.size() - c.firstSample : 0;
        // The count comes from the file's length, not from the data chunk's size field. A file cut
        // at 40 has its first sample position, 44, past its end and counts 0.
        EXPECT_EQ(audio.sampleCount.count(), static_cast<std::int32_t>(count));
        if (count > 0) {
            EXPECT_EQ(audio.samples, audio.wave.get() + c.firstSample);
        }
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), audio.wave.get())) << "buffer differs from file";
    }
    // A load can succeed and still have no samples, as with the file cut right after the "data"
    // id. It must then look like a failed one here: a null pointer and a count of 0, not a pointer
    // past the buffer.
    if (c.result != 0 || c.firstSample >= bytes.size()) {
        EXPECT_EQ(audio.samples, nullptr);
        EXPECT_EQ(audio.sampleCount.count(), 0);
    }
}

// GoogleTest requires unique names made of letters, digits and underscores, so new rows must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Headers, WaveLoad, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// These lengths all end inside the 36-byte header. Length 0 is left out because it gives
// nothingRead, and the table goes on from 36.
TEST(WaveLoadShort, EveryLengthFrom1To35IsAFormatError) {
    test::TempFolder folder("audio", "short");
    const std::string& dir = folder.path();
    Bytes full = standard();
    for (std::size_t n = 1; n <= 35; ++n) {
        test::writeFile(dir + "/img.wav", cut(full, n));
        AudioState audio;
        audio.settings.waveDir = dir;
        EXPECT_EQ(loadWave(audio).fault, kFormatError) << n;
    }
}

TEST(WaveLoadOpen, MissingFileAndFolderCannotBeOpened) {
    test::TempFolder folder("audio", "open");
    const std::string& dir = folder.path();
    std::filesystem::create_directories(dir + "/folder.wav");
    // A folder counts as cannotOpen, like a missing file, and not as notRegular, which the FIFO
    // and the device get.
    for (const char* name : {"missing.wav", "folder.wav"}) {
        AudioState audio;
        audio.settings.waveDir = dir;
        audio.settings.waveName = name;
        const WaveFailure failure = loadWave(audio);
        EXPECT_EQ(failure.fault, WaveFault::cannotOpen) << name;
        EXPECT_EQ(failure.path, dir + "/" + name);
        EXPECT_NE(failure.error, 0) << name;
    }
}

// A FIFO (even one without a writer, which would block a read forever) and a
// device are refused without being read; a link to a wave file is the file.
TEST(WaveLoadOpen, OnlyARegularFileIsLoaded) {
    test::TempFolder folder("audio", "kind");
    const std::string& dir = folder.path();
    test::writeFile(dir + "/real.wav", standard());
    ASSERT_EQ(::mkfifo((dir + "/fifo.wav").c_str(), 0600), 0);
    // Reading this device never comes to an end, so a loader that tried to read it whole would not
    // return.
    std::filesystem::create_symlink("/dev/zero", dir + "/device.wav");
    // The relative target is resolved from the link's own folder, so it names the real.wav written
    // above whatever the working directory is.
    std::filesystem::create_symlink("real.wav", dir + "/link.wav");
    const struct { const char* name; WaveFault fault; } cases[] = {
        {"fifo.wav", WaveFault::notRegular},
        {"device.wav", WaveFault::notRegular},
        {"link.wav", WaveFault::none},
    };
    // Declared outside the loop because the length check after it looks at the last case's load;
    // link.wav, the one that loads, has to stay last.
    AudioState audio;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio = AudioState{};
        audio.settings.waveDir = dir;
        audio.settings.waveName = c.name;
        EXPECT_EQ(loadWave(audio).fault, c.fault);
    }
    EXPECT_EQ(audio.waveLength, standard().size());
}

// A file too large to load gets a failure of its own with its size and the
// limit (it used to be taken for an empty file); the file is never read.
TEST(WaveLoadOpen, FileTooLargeToLoadIsRefusedWithItsSize) {
    // 7FFF0001h is 2147418113, one byte over the limit, and tests the boundary. 3000000000 is
    // beyond a signed 32-bit integer, so a size narrowed on its way into the failure would show.
    for (const long long size : {0x7FFF0001LL, 3000000000LL}) {
        SCOPED_TRACE(size);
        test::TempFolder folder("audio", "huge");
        const std::string& dir = folder.path();
        test::writeFile(dir + "/img.wav", standard());
        std::filesystem::resize_file(dir + "/img.wav", static_cast<std::uintmax_t>(size));  // sparse
        AudioState audio;
        audio.settings.waveDir = dir;
        const WaveFailure failure = loadWave(audio);
        EXPECT_EQ(failure.fault, WaveFault::tooLarge);
        EXPECT_EQ(failure.bytes, size);
        EXPECT_EQ(failure.limit, 2147418112LL);
        EXPECT_EQ(audio.waveLength, 0u);
    }
}

TEST(WaveLoadFile, WholeFileIsReadBeyondFourMiB) {
    test::TempFolder folder("audio", "long");
    const std::string& dir = folder.path();
    // 5 x 1048576 samples and 44 bytes before them; the last sample is then read back by its
    // index, which fails if the tail was not loaded.
    Bytes b = standard(5 * 1048576);
    test::writeFile(dir + "/img.wav", b);
    AudioState audio;
    audio.settings.waveDir = dir;
    ASSERT_FALSE(loadWave(audio).failed());
    EXPECT_EQ(audio.waveLength, b.size());
    EXPECT_EQ(sampleAt(audio, target::Samples(5 * 1048576 - 1)), b.back());
}

TEST(WaveLoadFile, OpllConvertsEverySampleOnceAndNothingBefore) {
    test::TempFolder folder("audio", "opll");
    const std::string& dir = folder.path();
    Bytes b = test::waveHeader();
    test::appendChunk(b, "data", 4, 0);
    for (std::uint8_t s : {0x80, 0x00, 0x7F, 0xFF}) b.push_back(s);
    test::appendChunk(b, "LIST", 0, 0);  // behind the data chunk: samples too
    test::writeFile(dir + "/img.wav", b);
    AudioState audio;
    audio.settings.waveDir = dir;
    audio.settings.opllMode = true;
    ASSERT_FALSE(loadWave(audio).failed());
    const std::uint8_t* w = audio.wave.get();
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 44, w)) << "header bytes changed";
    // The four inputs are the ends of the table's two halves. A second conversion would show: 80h
    // becomes 00h, and 00h would then become FEh.
    const Bytes converted = {0x00, 0xFE, 0xAB, 0x53};
    EXPECT_TRUE(std::equal(converted.begin(), converted.end(), w + 44));
    // The eight bytes of the trailing chunk's id and size are converted as well, since the samples
    // run to the end of the file.
    for (std::size_t i = 48; i < b.size(); ++i) EXPECT_EQ(w[i], opllMap()[b[i]]) << i;
    EXPECT_EQ(audio.silence, 0x00);
}

// Sets a name of its own; the tests that leave waveName alone load img.wav, its default.
TEST(WaveLoadFile, PathIsFolderThenName) {
    test::TempFolder folder("audio", "path");
    const std::string& dir = folder.path();
    std::filesystem::create_directories(dir + "/sub");
    test::writeFile(dir + "/sub/sound.wav", standard());
    AudioState audio;
    audio.settings.waveDir = dir + "/sub";
    audio.settings.waveName = "sound.wav";
    EXPECT_FALSE(loadWave(audio).failed());
}

}  // namespace
}  // namespace kelvorpw
