// The PCM port: every sample with the T-state it counts from, written out as a
// wave file and, for checks, as a per-sample log.
#include <cinttypes>
#include <cstdio>

#include "playback/playback.h"
#include "stream/playback_side.h"

namespace kelvorpw {

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Creates the file and writes all n bytes; 0, or -1 after a message.
int writeWholeFile(const std::string& path, const void* data, std::size_t n) {
    File f;
    if (!fileCreateAlways(path, f)) {
        consolePrint("kelvorpw-play: cannot create %s\n", path.c_str());
        return -1;
    }
    std::size_t written = 0;
    const bool ok = fileWrite(f, data, n, written);
    fileClose(f);
    if (!ok) {
        consolePrint("kelvorpw-play: cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

void pcmSample(std::uint8_t value, std::int64_t time, bool byTrailer) {
    PlayerState& s = player();
    s.samples.push_back({time, s.cpu.lastPlainStart, s.cpu.templateOffset, value, static_cast<std::uint8_t>(byTrailer ? 1 : 0)});
}

int writeWave(const std::string& path) {
    const std::vector<PlaySample>& samples = player().samples;
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t pad = n & 1;  // a RIFF chunk of odd length is followed by one zero byte
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                      1,   0,   1,   0,   0, 0, 0, 0, 0,   0,   0,   0,   1,   0,   8,   0,   'd', 'a', 't', 'a',
                                      0,   0,   0,   0};
    put32(file.data() + 4, 36 + n + pad);
    // Sample rate, and byte rate at one byte per sample.
    put32(file.data() + 24, static_cast<std::uint32_t>(playback::kSampleHz));
    put32(file.data() + 28, static_cast<std::uint32_t>(playback::kSampleHz));
    put32(file.data() + 40, n);
    file.reserve(file.size() + n + pad);
    for (const PlaySample& sample : samples) file.push_back(sample.value);
    if (pad) file.push_back(0);
    return writeWholeFile(path, file.data(), file.size());
}

// One line per sample: index, value, T-state, T-state of the last other
// instruction form before it (-1 when there is none), 'i' for a sample
// instruction or 't' for a sector trailer, file offset of the form.
int writeSampleLog(const std::string& path) {
    const std::vector<PlaySample>& samples = player().samples;
    std::string text;
    char line[96];
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const PlaySample& p = samples[k];
        std::snprintf(line, sizeof line, "%zu %u %" PRId64 " %" PRId64 " %c %zu\n", k, p.value, p.time,
                      p.prevPlain, p.byTrailer ? 't' : 'i', p.offset);
        text += line;
    }
    return writeWholeFile(path, text.data(), text.size());
}

}  // namespace kelvorpw
