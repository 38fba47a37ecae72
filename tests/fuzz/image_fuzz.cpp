// kelvorpw-play's image reader on any bytes. The first input byte chooses the
// output options (--wav, --sample-log, --video, --nowait, --report-kv and, for
// one value in eight of its top bits, --frames), the second the PCM port; the
// rest is the image file. A stream is played only when it ends with its JP
// 9003h, and a fault names an offset inside the file with its sector and byte,
// unless the file was refused as no image at all. The outputs are checked
// against each other and against the report, not against the player's inner
// state: the wave file holds the samples of the sample log, as many as the
// report counts, the video as many video frames as the playback time calls for,
// the picture index one line per picture. Where the report ends with a timing
// verdict, the result follows the verdict.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "playback/play_console.h"
#include "playback/play_report.h"
#include "playback/play_run.h"
#include "playback/player_state.h"
#include "target/target.h"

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

// A file refused before it is played, as no image at all: one line, and
// never for a file whose first sector begins with a sample instruction (as
// every stream does) or ends in a sector trailer, unless a known signature
// was named.
bool checkForeign(const std::string& printed, const std::uint8_t* data, std::size_t size) {
    const std::string lead = "kelvorpw-play: " + paths().image + ": not a kelvorpw image: ";
    if (printed.compare(0, lead.size(), lead) != 0) return false;
    FUZZ_CHECK(lines(printed) == 1, "foreign-file text \"%s\"", printed.c_str());
    const std::string why = printed.substr(lead.size());
    if (why.rfind("it is ", 0) == 0) return true;
    FUZZ_CHECK(why == "its first sector holds none of the stream's instruction forms\n", "foreign-file text \"%s\"",
               printed.c_str());
    const bool sample = data[0] == 0x3E && (size < 3 || data[2] == 0xD3);
    const std::uint8_t* t = data + 508;
    const bool trailer = size >= 512 && ((t[0] == 0x00 && t[1] == 0xC3 && t[2] == 0x00 && t[3] == 0x94) ||
                                         (t[0] == 0xC3 && t[1] == 0x00 && t[2] == 0x95));
    FUZZ_CHECK(!sample && !trailer, "called no image, yet its first sector %s",
               sample ? "begins with a sample instruction" : "ends in a sector trailer");
    return true;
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

// A number of the report: after "key=" in the key=value form, after `label`
// at the start of a line in the text form; -1 when it is missing.
long long reportNumber(const std::string& report, bool kv, const char* key, const char* label) {
    const std::string lead = kv ? std::string(key) + "=" : std::string(label);
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        const std::size_t len = (end == std::string::npos ? report.size() : end) - at;
        if (report.compare(at, lead.size(), lead) == 0 && len > lead.size()) {
            long long v = -1;
            if (std::sscanf(report.c_str() + at + lead.size(), "%lld", &v) == 1) return v;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return -1;
}

// The sample log's values, one line per sample "k value time reference kind offset".
std::string sampleLogValues(const std::string& log) {
    std::string values;
    long long index = 0, last = -1;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        FUZZ_CHECK(end != std::string::npos, "sample log line %lld without its end", index);
        long long k = 0, time = 0, reference = 0;
        unsigned value = 0;
        char kind = 0;
        unsigned long long offset = 0;
        FUZZ_CHECK(std::sscanf(log.c_str() + at, "%lld %u %lld %lld %c %llu", &k, &value, &time, &reference, &kind,
                               &offset) == 6,
                   "sample log line %lld: \"%.60s\"", index, log.c_str() + at);
        FUZZ_CHECK(k == index && value < 256 && (kind == 'i' || kind == 't') && time >= last,
                   "sample log line %lld: \"%.60s\"", index, log.c_str() + at);
        values.push_back(static_cast<char>(value));
        last = time;
        ++index;
        at = end + 1;
    }
    return values;
}

// The samples of the wave file, after its header is checked.
std::string waveSamples(const std::string& w) {
    FUZZ_CHECK(w.size() >= 44 && w.compare(0, 4, "RIFF") == 0 && w.compare(8, 8, "WAVEfmt ") == 0 &&
                   le32(w, 24) == 15750 && w.compare(36, 4, "data") == 0,
               "wave header of a %zu-byte file", w.size());
    const std::uint32_t n = le32(w, 40);
    const std::uint32_t pad = n & 1;
    FUZZ_CHECK(w.size() == 44 + static_cast<std::size_t>(n) + pad && le32(w, 4) == 36 + n + pad,
               "wave of %zu bytes, data %u, RIFF %u", w.size(), n, le32(w, 4));
    FUZZ_CHECK(pad == 0 || w.back() == 0, "pad byte %02X", static_cast<std::uint8_t>(w.back()));
    return w.substr(44, n);
}

std::string outputFile(const std::string& path) {
    bool ok = false;
    std::string bytes = fuzz::readWhole(path, ok);
    FUZZ_CHECK(ok, "no %s", path.c_str());
    return bytes;
}

// The report's line of the image (after the lines of the machine it was made for).
std::string reportLead(const PlaybackOptions& o, std::size_t size) {
    char first[96];
    if (o.reportKv) std::snprintf(first, sizeof first, "bytes=%zu\n", size);
    else std::snprintf(first, sizeof first, ", %zu bytes, %zu sectors\n", size, (size + 511) / 512);
    return o.reportKv ? std::string(first) : "image: " + paths().image + first;
}

// The text after "verdict: " (or "verdict=") at the start of a line, or "".
std::string verdictOf(const std::string& report, bool kv) {
    const std::string lead = kv ? "verdict=" : "verdict: ";
    const std::size_t at = report.rfind("\n" + lead);
    if (at == std::string::npos) return "";
    const std::size_t from = at + 1 + lead.size();
    return report.substr(from, report.find('\n', from) - from);
}

// A stream played to its JP 9003h: the report and every output asked for.
void checkPlayed(const PlaybackOptions& o, const std::string& printed) {
    const long long samples = reportNumber(printed, o.reportKv, "samples", "samples: ");
    const long long tstates = reportNumber(printed, o.reportKv, "tstates", "playback: ");
    const long long flips = reportNumber(printed, o.reportKv, "page_flips", "page flips: ");
    const long long palettes = reportNumber(printed, o.reportKv, "palette_rewrites", "palette rewrites: ");
    FUZZ_CHECK(samples >= 0 && tstates > 0 && flips >= 0 && palettes >= 0,
               "report: samples %lld, T-states %lld, flips %lld, palette rewrites %lld", samples, tstates, flips,
               palettes);
    std::string fromWave, fromLog;
    if (!o.wavPath.empty()) {
        fromWave = waveSamples(outputFile(o.wavPath));
        FUZZ_CHECK(static_cast<long long>(fromWave.size()) == samples, "wave of %zu samples, report %lld",
                   fromWave.size(), samples);
    }
    if (!o.sampleLogPath.empty()) {
        fromLog = sampleLogValues(outputFile(o.sampleLogPath));
        FUZZ_CHECK(static_cast<long long>(fromLog.size()) == samples, "sample log of %zu lines, report %lld",
                   fromLog.size(), samples);
    }
    if (!o.wavPath.empty() && !o.sampleLogPath.empty())
        FUZZ_CHECK(fromWave == fromLog, "the wave file and the sample log differ");
    if (!o.videoPath.empty()) {
        // One video frame at every n / 30 s before the end of playback.
        const long long frames = (tstates * 30 + 3579545 - 1) / 3579545;
        const std::size_t bytes = outputFile(o.videoPath).size();
        FUZZ_CHECK(bytes == kVideoHeaderBytes + static_cast<std::size_t>(frames) * kVideoFrameBytes,
                   "video of %zu bytes for %lld T-states", bytes, tstates);
    }
    if (!o.picturesDir.empty()) {
        // The picture at the start, then one after every flip and every rewrite.
        const std::size_t pictures = lines(outputFile(o.picturesDir + "/index.txt"));
        FUZZ_CHECK(static_cast<long long>(pictures) == 1 + flips + palettes,
                   "index of %zu pictures for %lld flips and %lld rewrites", pictures, flips, palettes);
    }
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
    if (target::isVdpPort(port)) port = 0xA4;  // refused on the command line
    fuzz::takeConsole();
    fuzz::takeErrors();
    fuzz::writeWhole(p.image, data, size);

    // One state for the whole run, as main has one for its one image.
    static PlayerState& s = *new PlayerState;
    resetPlayer(s);
    PlaybackOptions& o = s.options;
    o.imagePath = p.image;
    if (choice & 1) o.wavPath = p.wav;
    if (choice & 2) o.sampleLogPath = p.log;
    if (choice & 4) o.videoPath = p.video;
    if (choice & 8) o.vdpWait = 0;
    if (choice & 16) o.reportKv = true;
    if ((choice >> 5) == 7) o.picturesDir = p.frames;
    o.pcmPort = port;
    o.failures = consoleFailures(nullptr);  // as kelvorpw-play's main prints them
    const PlaybackOptions asked = o;

    const PlayOutcome outcome = playImage(s);
    if (outcome != PlayOutcome::failed) printReport(s);
    const int result = outcome == PlayOutcome::kept ? 0 : -1;
    const std::string printed = fuzz::takeConsole();
    const std::string errors = fuzz::takeErrors();
    resetPlayer(s);

    if (size == 0) {
        FUZZ_CHECK(result == -1 && printed.empty() &&
                       errors == "kelvorpw-play: " + p.image + " is empty: no stream to play\n",
                   "empty image: %d, \"%s\"", result, errors.c_str());
        return 0;
    }
    const std::string lead = reportLead(asked, size);
    if (!errors.empty()) {
        // Stopped by a fault in the stream: its one message on standard
        // error, and no report.
        FUZZ_CHECK(result == -1 && printed.empty(), "result %d after \"%.100s\", with \"%.100s\"", result,
                   errors.c_str(), printed.c_str());
        if (!checkForeign(errors, data, size)) checkFault(errors, size);
        return 0;
    }
    // The report opens with the machine the image was made for, then its line
    // of the image.
    const std::string opening = asked.reportKv ? "machine=" : "made for: ";
    FUZZ_CHECK(printed.compare(0, opening.size(), opening) == 0 && printed.find("\n" + lead) != std::string::npos,
               "no report and no message: \"%.100s\"", printed.c_str());
    FUZZ_CHECK(size >= 3 && std::memcmp(data + size - 3, "\xC3\x03\x90", 3) == 0,
               "played to the end without ending in JP 9003h");
    checkPlayed(asked, printed);
    // Where the report ends with a timing verdict, it alone decides the result.
    const std::string verdict = verdictOf(printed, asked.reportKv);
    if (verdict.empty()) {
        FUZZ_CHECK(result == 0, "played, no verdict, result %d", result);
    } else {
        const bool ok = verdict.rfind("ok: ", 0) == 0;
        FUZZ_CHECK(ok || verdict.rfind("broken: ", 0) == 0, "verdict \"%s\"", verdict.c_str());
        FUZZ_CHECK(result == (ok ? 0 : -1), "result %d with the verdict \"%s\"", result, verdict.c_str());
    }
    return 0;
}
