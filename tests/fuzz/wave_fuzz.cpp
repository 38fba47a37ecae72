// The wave loader on any bytes, with and without /OPLL. The input is the wave
// file. Whether it loads, the failure it gives and where the data chunk lies
// come from a model of the acceptance rule kept here; then every byte of the
// loaded buffer and the sample at every sample index are checked.
#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/audio.h"
#include "fuzz_support.h"

namespace {

using namespace kelvorpw;


// The rule for a file of n bytes: RIFF, WAVE, "fmt " first, PCM, one channel,
// 15750 Hz, 8 bits; chunks after "fmt " are skipped by their stored sizes until
// "data", no skip going past 4096. Nothing at or beyond n is looked at.
struct Verdict {
    bool loads = false;
    WaveFault fault = WaveFault::none;
    std::uint64_t dataChunk = 0;  // offset of the data chunk's header
};

bool has(const std::uint8_t* d, std::size_t n, std::uint64_t at, const char* text, std::size_t len) {
    return at + len <= n && std::memcmp(d + at, text, len) == 0;
}

bool le32(const std::uint8_t* d, std::size_t n, std::uint64_t at, std::uint64_t& v) {
    if (at + 4 > n) return false;
    v = d[at] + (std::uint64_t{d[at + 1]} << 8) + (std::uint64_t{d[at + 2]} << 16) + (std::uint64_t{d[at + 3]} << 24);
    return true;
}

Verdict judge(const std::uint8_t* d, std::size_t n) {
    Verdict v;
    if (n == 0) {
        v.fault = WaveFault::nothingRead;
        return v;
    }
    v.fault = WaveFault::badFormat;
    const bool header = has(d, n, 0, "RIFF", 4) && has(d, n, 8, "WAVE", 4) && has(d, n, 12, "fmt ", 4) &&
                        has(d, n, 20, "\1\0", 2) && has(d, n, 22, "\1\0", 2) && has(d, n, 24, "\x86\x3d\0\0", 4) &&
                        has(d, n, 34, "\x08\0", 2);
    std::uint64_t fmtSize = 0;
    if (!header || !le32(d, n, 16, fmtSize)) return v;
    std::uint64_t at = 20 + fmtSize;
    for (bool first = true;; first = false) {
        if (!first && at > 4096) return v;
        if (has(d, n, at, "data", 4)) break;
        std::uint64_t skip = 0;
        if (!le32(d, n, at + 4, skip)) return v;
        at += 8 + skip;
    }
    v.loads = true;
    v.fault = WaveFault::none;
    v.dataChunk = at;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = fuzz::scratchDir();
    static const std::string name = "fuzz.wav";
    fuzz::takeConsole();
    fuzz::writeWhole(dir + "/" + name, data, size);
    const Verdict v = judge(data, size);

    for (bool opll : {false, true}) {
        AudioState audio;
        audio.settings = {dir, name, opll};
        const WaveFailure failure = loadWave(audio);
        const int result = failure.failed() ? -1 : 0;
        const std::string printed = fuzz::takeConsole();
        const AudioState& a = audio;
        FUZZ_CHECK(printed.empty(), "opll %d: printed \"%s\"", opll, printed.c_str());
        FUZZ_CHECK(failure.fault == v.fault, "opll %d: failure %d, expected %d", opll, static_cast<int>(failure.fault),
                   static_cast<int>(v.fault));
        if (!v.loads) {
            FUZZ_CHECK(result == -1, "opll %d: a refused file gave %d", opll, result);
            FUZZ_CHECK(a.samples == nullptr && a.sampleCount.count() == 0, "opll %d: %d samples after a failed load", opll,
                       a.sampleCount.count());
            continue;
        }
        FUZZ_CHECK(result == 0, "opll %d: the file loads, result %d", opll, result);
        FUZZ_CHECK(a.waveLength == size, "opll %d: waveLength %u of %zu bytes", opll, a.waveLength, size);
        // The samples: every byte from after the data chunk's header to the end.
        const std::uint64_t first = v.dataChunk + 8;
        const std::int64_t count = first < size ? static_cast<std::int64_t>(size - first) : 0;
        FUZZ_CHECK(a.sampleCount.count() == count, "opll %d: %d samples, data at %llu", opll, a.sampleCount.count(),
                   static_cast<unsigned long long>(v.dataChunk));
        FUZZ_CHECK(count == 0 || a.samples == a.wave.get() + first, "opll %d: the samples do not start at %llu", opll,
                   static_cast<unsigned long long>(first));
        // The header and the chunks before the samples stay as read; the samples are
        // mapped through the table with /OPLL.
        const std::uint8_t* map = opllMap();
        const std::size_t kept = opll ? static_cast<std::size_t>(std::min<std::uint64_t>(first, size)) : size;
        FUZZ_CHECK(std::memcmp(a.wave.get(), data, kept) == 0, "opll %d: the bytes before %zu changed", opll, kept);
        for (std::size_t i = kept; i < size; ++i)
            FUZZ_CHECK(a.wave[i] == map[data[i]], "opll %d: byte %zu is %02X, expected %02X", opll, i, a.wave[i],
                       map[data[i]]);
        // Silence outside the samples: 80h, or 00h (the table's 80h) with /OPLL.
        const std::uint8_t silence = opll ? 0x00 : 0x80;
        auto expected = [&](std::int64_t cursor) {
            const std::int64_t at = static_cast<std::int64_t>(first) + cursor;
            if (cursor < 0 || at >= static_cast<std::int64_t>(size)) return silence;
            return a.wave[static_cast<std::size_t>(at)];
        };
        for (std::int64_t c = -2; c <= count + 2; ++c) {
            FUZZ_CHECK(sampleAt(audio, target::Samples(static_cast<std::int32_t>(c))) == expected(c),
                       "opll %d: sample at %lld", opll, static_cast<long long>(c));
        }
        for (std::int32_t c : {INT32_MIN, INT32_MIN + 1, -(1 << 16), 0, 525, INT32_MAX - 1, INT32_MAX}) {
            FUZZ_CHECK(sampleAt(audio, target::Samples(c)) == expected(c), "opll %d: sample at %d", opll, c);
        }
    }
    return 0;
}
