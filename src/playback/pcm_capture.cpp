// The PCM port: every sample is placed against its time on the sample grid
// as it comes, and written out at once to the wave file and the per-sample
// log; no sample is kept, however long the video.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "playback/pcm_capture.h"
#include "playback/movie_output.h"
#include "playback/player_state.h"
#include "playback/psg_output.h"
#include "playback/timing_verdict.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

constexpr std::size_t kWaveHeaderBytes = 44;

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The RIFF header of an 8-bit mono 15750 Hz wave with n samples.
void waveHeader(std::uint8_t* h, std::uint32_t n) {
    static const std::uint8_t fixed[kWaveHeaderBytes] = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0,   0,   0,   0,   0, 0, 0, 0, 1,   0,   8,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::memcpy(h, fixed, kWaveHeaderBytes);
    const std::uint32_t pad = n & 1;  // a RIFF chunk of odd length is followed by one zero byte
    put32(h + 4, 36 + n + pad);
    // Sample rate, and byte rate at one byte per sample.
    put32(h + 24, static_cast<std::uint32_t>(target::kSampleHz));
    put32(h + 28, static_cast<std::uint32_t>(target::kSampleHz));
    put32(h + 40, n);
}

void outputFlush(PlayOutput& out, const PlayFailureSink& failures) {
    if (out.file.fd < 0 || out.buffer.empty()) return;
    std::size_t written = 0;
    // One failure; nothing more is written to it.
    if (!out.failed && !fileWrite(out.file, out.buffer.data(), out.buffer.size(), written))
        playOutputFailed(out, failures);
    out.buffer.clear();
}

void outputPut(PlayOutput& out, const void* data, std::size_t n, const PlayFailureSink& failures) {
    if (out.file.fd < 0 || out.failed) return;
    if (out.buffer.capacity() < kPlayReadBlock) out.buffer.reserve(kPlayReadBlock);
    if (out.buffer.size() + n > kPlayReadBlock) outputFlush(out, failures);
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    out.buffer.insert(out.buffer.end(), p, p + n);
}

int deviationBin(double dev) {
    int bin = 0;
    while (bin < kPlayDeviationEdgeCount && dev >= kPlayDeviationEdges[bin]) ++bin;
    return bin;
}

}  // namespace

bool soundOpen(PlayerState& s) {
    PlaySound& snd = s.sound;
    const PlayFailureSink& failures = s.options.failures;
    if (!s.options.wavPath.empty()) {
        if (!playOutputCreate(snd.wav, s.options.wavPath, failures)) return false;
        std::uint8_t header[kWaveHeaderBytes];
        waveHeader(header, 0);  // the sizes follow when the run ends
        outputPut(snd.wav, header, sizeof header, failures);
    }
    return s.options.sampleLogPath.empty() || playOutputCreate(snd.log, s.options.sampleLogPath, failures);
}

void pcmSample(PlayerState& s, std::uint8_t value, std::int64_t time, bool byTrailer, std::int64_t shift) {
    PlaySound& snd = s.sound;
    const std::int64_t k = snd.count++;
    const double dev = static_cast<double>(time - shift) - static_cast<double>(k) * kPlaySamplePeriod;
    if (k == 0 || dev < snd.minDev) snd.minDev = dev;
    if (k == 0 || dev > snd.maxDev) snd.maxDev = dev;
    ++snd.bins[deviationBin(dev)];
    if (byTrailer) ++snd.trailerSamples;
    verdictSample(s, k, time, dev);
    const std::uint8_t heard = s.options.psg ? psgLinearSample(value) : value;
    outputPut(snd.wav, &heard, 1, s.options.failures);
    if (s.display.movie != nullptr) movieSample(s, heard);
    if (snd.log.file.fd >= 0) {
        // Index, value, T-state, T-state of the last other template
        // before it (-1 when there is none), 'i' for a sample instruction or
        // 't' for a sector trailer, file offset of the template.
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%" PRId64 " %u %" PRId64 " %" PRId64 " %c %zu\n", k, value,
                                    time, s.cpu.lastPlainStart, byTrailer ? 't' : 'i', s.cpu.templateOffset);
        outputPut(snd.log, line, static_cast<std::size_t>(n), s.options.failures);
    }
}

bool soundClose(PlayerState& s) {
    PlaySound& snd = s.sound;
    const PlayFailureSink& failures = s.options.failures;
    if (snd.wav.file.fd >= 0) {
        const std::uint32_t n = static_cast<std::uint32_t>(snd.count);
        if (n & 1) {
            const std::uint8_t pad = 0;
            outputPut(snd.wav, &pad, 1, failures);
        }
        outputFlush(snd.wav, failures);
        std::uint8_t header[kWaveHeaderBytes];
        waveHeader(header, n);
        std::size_t written = 0;
        if (!snd.wav.failed && !fileWriteAt(snd.wav.file, 0, header, sizeof header, written))
            playOutputFailed(snd.wav, failures);
    }
    if (snd.log.file.fd >= 0) outputFlush(snd.log, failures);
    return !snd.wav.failed && !snd.log.failed;
}

bool soundEnd(PlayerState& s, bool keep) {
    const bool wav = playOutputEnd(s.sound.wav, keep, s.options.failures);
    const bool log = playOutputEnd(s.sound.log, keep, s.options.failures);
    return wav && log;
}

}  // namespace kelvorpw
