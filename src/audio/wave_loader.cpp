// The wave loader: reads the whole soundtrack file, checks that it is 8-bit
// mono PCM at 15750 Hz with "fmt " as its first chunk, walks the chunks to the
// "data" chunk and, with /OPLL, maps the samples through the OPLL table in
// place. No test looks at a byte at or beyond the bytes read.
#include "audio/audio.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "target/machine_clock.h"

namespace kelvorpw {

namespace {

// The samples begin after the data chunk's 8-byte header (id and size) and
// run to the end of the bytes read: the chunk's size is not looked at, so an
// odd chunk's pad byte and any chunk after the samples are played as samples.
constexpr std::uint64_t kSampleDataOffset = 8;

// The stream's sample rate as the "fmt " chunk holds it, little-endian.
constexpr char kSampleRateBytes[] = "\x86\x3D\x00\x00";
static_assert(static_cast<unsigned char>(kSampleRateBytes[0]) + 256 * static_cast<unsigned char>(kSampleRateBytes[1]) ==
              static_cast<int>(target::kSampleHz));

// Largest file read, which keeps every sample index (and one slot past the
// last) within signed 32 bits.
constexpr long long kMaxWaveBytes = 0x7FFF0000LL;
// A chunk skip may not bring the walk past this offset.
constexpr std::uint64_t kChunkWalkLimit = 4096;

// True when the `n` bytes at `offset` lie within the bytes read and equal `text`.
bool bytesAre(const AudioState& a, std::uint64_t offset, const char* text, std::uint64_t n) {
    if (offset + n > a.waveLength) return false;
    return std::memcmp(a.wave.get() + offset, text, n) == 0;
}

// The little-endian 32-bit value at `offset`; false when it is not wholly read.
bool sizeAt(const AudioState& a, std::uint64_t offset, std::uint64_t& value) {
    if (offset + 4 > a.waveLength) return false;
    const std::uint8_t* b = a.wave.get() + offset;
    value = static_cast<std::uint64_t>(b[0]) | static_cast<std::uint64_t>(b[1]) << 8 |
            static_cast<std::uint64_t>(b[2]) << 16 | static_cast<std::uint64_t>(b[3]) << 24;
    return true;
}

// Reads the whole file into the wave buffer.
WaveFailure readWaveFile(AudioState& a, const std::string& path) {
    WaveFailure failure;
    File file;
    bool notRegular = false;
    if (!fileOpenRegular(path, file, notRegular)) {
        // A FIFO or a device: its end and its size are unknown beforehand.
        failure.fault = notRegular ? WaveFault::notRegular : WaveFault::cannotOpen;
        failure.error = notRegular ? 0 : errno;
        failure.path = path;
        return failure;
    }
    long long size = fileSize(file);
    if (size > kMaxWaveBytes) {
        fileClose(file);
        failure.fault = WaveFault::tooLarge;
        failure.path = path;
        failure.bytes = size;
        failure.limit = kMaxWaveBytes;
        return failure;
    }
    std::size_t got = 0;
    if (size > 0) {
        a.wave.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
        if (!a.wave) {
            fileClose(file);
            failure.fault = WaveFault::noMemory;
            failure.path = path;
            failure.bytes = size;
            return failure;
        }
        // A read error part-way leaves the bytes read before it.
        fileRead(file, a.wave.get(), static_cast<std::size_t>(size), got);
    }
    fileClose(file);
    a.waveLength = static_cast<std::uint32_t>(got);
    if (a.waveLength == 0) {
        failure.fault = WaveFault::nothingRead;
        failure.path = path;
    }
    return failure;
}

// The header tests and the chunk walk; `dataChunk` receives the offset of the
// data chunk's header. False on a format error.
bool findDataChunk(const AudioState& a, std::uint64_t& dataChunk) {
    if (!bytesAre(a, 0, "RIFF", 4) || !bytesAre(a, 8, "WAVE", 4) || !bytesAre(a, 12, "fmt ", 4) ||
        !bytesAre(a, 20, "\x01\x00", 2) || !bytesAre(a, 22, "\x01\x00", 2) ||
        !bytesAre(a, 24, kSampleRateBytes, 4) || !bytesAre(a, 34, "\x08\x00", 2)) {
        return false;
    }
    std::uint64_t fmtSize = 0;
    if (!sizeAt(a, 16, fmtSize)) return false;
    std::uint64_t p = 20 + fmtSize;
    while (!bytesAre(a, p, "data", 4)) {
        std::uint64_t chunkSize = 0;
        if (!sizeAt(a, p + 4, chunkSize)) return false;
        p += 8 + chunkSize;  // exactly as stored, odd sizes too
        if (p > kChunkWalkLimit) return false;
    }
    dataChunk = p;
    return true;
}

// No samples until a wave buffer is accepted.
void forgetSamples(AudioState& a) {
    a.samples = nullptr;
    a.sampleCount = target::Samples(0);
}

}  // namespace

WaveFailure loadWave(AudioState& a) {
    forgetSamples(a);
    const std::string path = joinPath(a.settings.waveDir, a.settings.waveName);
    WaveFailure failure = readWaveFile(a, path);
    if (failure.failed()) return failure;
    failure = acceptWave(a);
    if (failure.failed()) failure.path = path;
    return failure;
}

WaveFailure loadWaveBytes(AudioState& a, std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length) {
    forgetSamples(a);
    a.wave = std::move(bytes);
    a.waveLength = length;
    if (a.waveLength == 0) {
        WaveFailure failure;
        failure.fault = WaveFault::nothingRead;
        return failure;
    }
    return acceptWave(a);
}

WaveFailure useSampleSource(AudioState& a, SampleSource source) {
    a.block.reset(new (std::nothrow) std::uint8_t[kSampleBlock]);
    if (!a.block) {
        WaveFailure failure;
        failure.fault = WaveFault::noMemory;
        failure.bytes = kSampleBlock;
        return failure;
    }
    a.source = source;
    a.sourceFailed = false;
    a.wave.reset();
    a.waveLength = 0;
    forgetSamples(a);
    a.blockFilled = false;
    a.silence = a.settings.opllMode ? opllMap()[0x80] : 0x80;
    return {};
}

WaveFailure acceptWave(AudioState& a) {
    forgetSamples(a);
    std::uint64_t p = 0;
    if (!findDataChunk(a, p)) {
        WaveFailure failure;
        failure.fault = WaveFault::badFormat;
        return failure;
    }
    const std::uint64_t first = p + kSampleDataOffset;
    // A data chunk cut short in its size field has no samples.
    const std::uint64_t count = first < a.waveLength ? a.waveLength - first : 0;
    a.samples = count > 0 ? a.wave.get() + first : nullptr;
    a.sampleCount = target::Samples(static_cast<std::int32_t>(count));
    a.silence = 0x80;
    if (a.settings.opllMode) {
        const std::uint8_t* map = opllMap();
        std::uint8_t* w = a.wave.get();
        for (std::uint64_t i = first; i < a.waveLength; ++i) w[i] = map[w[i]];
        a.silence = map[0x80];
    }
    return {};
}

}  // namespace kelvorpw
