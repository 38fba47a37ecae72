// kelvorpw-play's image reader on any bytes. The first input byte chooses the
// output options (--wav, --sample-log, --video, --nowait, --report-kv and,
// for one value in eight of its top bits, --frames), the second the PCM port;
// the rest is the image file. A stream is played only when it ends with its
// JP 9003h, and a fault names an offset inside the file with its sector and
// byte; every output asked for must agree with the samples and pictures the
// run recorded.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "playback/playback.h"

namespace {

using namespace kelvorpw;

constexpr std::size_t kOptionBytes = 2;
constexpr std::size_t kVideoHeaderBytes = sizeof "YUV4MPEG2 W256 H192 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n" - 1;
constexpr std::size_t kVideoFrameBytes = 6 + 256 * 192 + 2 * 128 * 96;

struct Paths {
    std::string image, wav, log, video, frames;
};

const Paths& paths() {
    static const Paths p = [] {
        const std::string& d = fuzz::scratchDir();
        return Paths{d + "/fuzz.img", d + "/play.wav", d + "/samples.txt", d + "/play.y4m", d + "/pics"};
    }();
    return p;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::size_t lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The one fault line: "kelvorpw-play: PATH: offset N (sector S, byte B): what".
void checkFault(const std::string& printed, std::size_t imageBytes) {
    const std::string lead = "kelvorpw-play: " + paths().image + ": offset ";
    FUZZ_CHECK(printed.compare(0, lead.size(), lead) == 0 && lines(printed) == 1, "fault text \"%s\"",
               printed.c_str());
    unsigned long long offset = 0, sector = 0, byte = 0;
    FUZZ_CHECK(std::sscanf(printed.c_str() + lead.size(), "%llu (sector %llu, byte %llu): ", &offset, &sector, &byte) == 3,
               "fault text \"%s\"", printed.c_str());
    FUZZ_CHECK(offset <= imageBytes && sector == offset / 512 && byte == offset % 512, "fault at \"%s\" in %zu bytes",
               printed.c_str(), imageBytes);
}

void checkWave(const PlayerState& s) {
    bool ok = false;
    const std::string w = fuzz::readWhole(paths().wav, ok);
    const std::size_t n = s.samples.size();
    const std::size_t pad = n & 1;
    FUZZ_CHECK(ok && w.size() == 44 + n + pad, "wave file of %zu bytes for %zu samples", w.size(), n);
    FUZZ_CHECK(w.compare(0, 4, "RIFF") == 0 && le32(w, 4) == 36 + n + pad && w.compare(8, 8, "WAVEfmt ") == 0 &&
                   le32(w, 24) == 15750 && w.compare(36, 4, "data") == 0 && le32(w, 40) == n,
               "wave header for %zu samples", n);
    for (std::size_t k = 0; k < n; ++k)
        FUZZ_CHECK(static_cast<std::uint8_t>(w[44 + k]) == s.samples[k].value, "wave sample %zu", k);
    FUZZ_CHECK(pad == 0 || w.back() == 0, "pad byte %02X", static_cast<std::uint8_t>(w.back()));
}

void checkSampleLog(const PlayerState& s) {
    bool ok = false;
    const std::string log = fuzz::readWhole(paths().log, ok);
    FUZZ_CHECK(ok && lines(log) == s.samples.size(), "sample log of %zu lines for %zu samples", lines(log),
               s.samples.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < s.samples.size(); ++k) {
        const PlaySample& p = s.samples[k];
        char want[128];
        std::snprintf(want, sizeof want, "%zu %u %" PRId64 " %" PRId64 " %c %zu\n", k, p.value, p.time, p.prevPlain,
                      p.byTrailer ? 't' : 'i', p.offset);
        const std::size_t len = std::strlen(want);
        FUZZ_CHECK(log.compare(at, len, want) == 0, "sample log line %zu", k);
        at += len;
    }
}

void checkVideo(const PlayerState& s) {
    bool ok = false;
    const std::string v = fuzz::readWhole(paths().video, ok);
    // One frame at every n / 30 s before the end of playback.
    const std::int64_t t = s.cpu.tstates;
    const std::int64_t frames = (t * 30 + 3579545 - 1) / 3579545;
    FUZZ_CHECK(ok && v.size() == kVideoHeaderBytes + static_cast<std::size_t>(frames) * kVideoFrameBytes,
               "video of %zu bytes for %" PRId64 " T-states", v.size(), t);
}

void checkFrames(const PlayerState& s) {
    bool ok = false;
    const std::string index = fuzz::readWhole(paths().frames + "/index.txt", ok);
    FUZZ_CHECK(ok && lines(index) == s.display.events.size(), "index of %zu lines for %zu pictures", lines(index),
               s.display.events.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Paths& p = paths();
    std::uint8_t choice = 0, port = 0xA4;
    if (size >= kOptionBytes) {
        choice = data[0];
        port = data[1];
        data += kOptionBytes;
        size -= kOptionBytes;
    }
    if (port >= 0x98 && port <= 0x9B) port = 0xA4;  // the VDP ports are refused on the command line
    fuzz::takeConsole();
    fuzz::writeWhole(p.image, data, size);

    resetPlayer();
    PlaybackOptions& o = player().options;
    o.imagePath = p.image;
    if (choice & 1) o.wavPath = p.wav;
    if (choice & 2) o.sampleLogPath = p.log;
    if (choice & 4) o.videoPath = p.video;
    if (choice & 8) o.vdpWait = 0;
    if (choice & 16) o.reportKv = true;
    if ((choice >> 5) == 7) o.framesDir = p.frames;
    o.pcmPort = port;

    const int result = playImage();
    const std::string printed = fuzz::takeConsole();
    const PlayerState& s = player();

    if (size == 0) {
        FUZZ_CHECK(result == -1 && printed == "kelvorpw-play: " + p.image + " is empty: no stream to play\n",
                   "empty image: %d, \"%s\"", result, printed.c_str());
    } else if (result != 0) {
        FUZZ_CHECK(result == -1, "result %d", result);
        checkFault(printed, size);
    } else {
        FUZZ_CHECK(size >= 3 && std::memcmp(data + size - 3, "\xC3\x03\x90", 3) == 0,
                   "played to the end without ending in JP 9003h");
        FUZZ_CHECK(s.stream.pos == size && s.cpu.ended, "stopped at %zu of %zu", s.stream.pos, size);
        char first[64];
        if (o.reportKv) std::snprintf(first, sizeof first, "bytes=%zu\n", size);
        else std::snprintf(first, sizeof first, ", %zu bytes, %zu sectors\n", size, (size + 511) / 512);
        const std::string lead = o.reportKv ? std::string(first) : "image: " + p.image + first;
        FUZZ_CHECK(printed.compare(0, lead.size(), lead) == 0, "report begins \"%.80s\"", printed.c_str());
        for (std::size_t k = 1; k < s.samples.size(); ++k)
            FUZZ_CHECK(s.samples[k].time >= s.samples[k - 1].time, "sample %zu before sample %zu", k, k - 1);
        FUZZ_CHECK(s.vdp.shownPageWrites <= s.vdp.vramWrites, "more writes into the shown page than VRAM writes");
        if (!o.wavPath.empty()) checkWave(s);
        if (!o.sampleLogPath.empty()) checkSampleLog(s);
        if (!o.videoPath.empty()) checkVideo(s);
        if (!o.framesDir.empty()) checkFrames(s);
    }
    resetPlayer();
    return 0;
}
