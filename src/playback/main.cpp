// kelvorpw-play IMAGE [options]: plays a converted image file on a simulated
// MSX2 and reports what it saw and heard.
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "kelvorpw_version.h"
#include "platform/program_main.h"
#include "playback/card_options.h"
#include "playback/play_console.h"
#include "playback/play_messages.h"
#include "playback/play_report.h"
#include "playback/play_run.h"
#include "playback/player_state.h"
#include "target/target.h"

namespace {

// Turns the command line into playback options, runs one image through playImage and maps the
// outcome to an exit status. playMain reads the arguments from left to right into the
// PlaybackOptions inside PlayerState, so every later step shares that one object. Rules that
// involve two options are checked only after the loop, which lets the options come in any order. A
// bad command line ends with 2 before the image is touched. After the run the report is printed
// while the state still holds its results, then the state is reset and the output is checked for a
// lost report.
const char kVersion[] = "kelvorpw-play " KELVORPW_VERSION "\n";

// Always passed as a %s argument, never as the format itself, so a percent sign may be added here
// without being escaped.
const char kUsage[] =
    "usage: kelvorpw-play IMAGE [options]\n"
    "  --wav FILE         the PCM samples as an 8-bit mono 15750 Hz wave file\n"
    "  --frames DIR       every displayed picture as a 256x192 grey PNG, with DIR/index.txt\n"
    "  --video FILE       the screen 30 times per second with the sound: H.264 and AAC for .mp4\n"
    "                     and .mkv, otherwise a YUV4MPEG2 video (.y4m) without sound\n"
    "  --sample-log FILE  one line per sample: index, value, T-state, last other instruction, kind, file offset\n"
    "  --sound pcm|psg    the sound device: the PCM at --pcmport, or the PSG: samples to port A1h\n"
    "                     as volume codes 0 to 15, --wav gives the levels it plays; default: the\n"
    "                     device of the image's first sample instruction (the PSG at A1h, else\n"
    "                     the PCM at its port)\n"
    "  --pcmport N        the PCM's port (default 164 = A4h, or the image's; 0x.. for hexadecimal)\n"
    "  --wait, --nowait   one wait state on every VDP port write (the T9769's), or none (images\n"
    "                     converted with /N); default: the one under which the image keeps its\n"
    "                     timing (tried with the wait first, each try ending at its first break)\n"
    "  --report-kv        key=value report lines instead of the text report\n"
    "  --events           the text report lists every page flip and palette rewrite\n"
    "  --recognize        only tell whether IMAGE is a kelvorpw image (its first sector), playing\n"
    "                     nothing: exit status 0 when it is, 1 with what it is instead\n"
    "  --player ROM       run the player cartridge's own routines, against a model of its SD card\n"
    "  --card-gap N       with --player: N filler bytes (FFh) before every block's start token;\n"
    "                     MIN-MAX: a number from MIN to MAX drawn for each block\n"
    "  --card-seed S      with --player: the seed of those draws (default 1)\n"
    "  --card-filler B:N  with --player: exactly N filler bytes before block B (from 1); B:N,B:N,...\n"
    "  --card-error B[:T] with --player: a data error token T (01h-0Fh, default 01h) at block B; B,B:T,...\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "  --                 ends the options: what follows is the image, even when it starts with -\n"
    "The report begins with the machine the image was made for and ends with the timing\n"
    "verdict and a sentence on where it plays; exit status 0 when the timing is kept,\n"
    "1 when it is broken or the image cannot be played, 2 for a bad command line.\n"
    "Messages go to standard error, the report to standard output.\n";

// Decimal, or hexadecimal after 0x; a leading zero is still decimal.
bool parsePort(const char* text, std::uint8_t& port) {
    // Example: "0xA4" is read from "A4" in base 16 and gives 164; "010" has no x, so base 10 gives
    // 10 and not the octal 8.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const unsigned char lead = static_cast<unsigned char>(*digits);
    // strtol would skip leading spaces and accept a sign, so the first character must already be a
    // digit. This also refuses an empty text and a bare "0x".
    if (!(hex ? std::isxdigit(lead) : std::isdigit(lead))) return false;  // no sign, no spaces
    char* end = nullptr;
    long v = std::strtol(digits, &end, hex ? 16 : 10);
    // The whole text must be used up, so "164h" fails. A number too large for long comes back as
    // LONG_MAX and fails the range test like 256 does.
    if (end == digits || *end != '\0' || v < 0 || v > 255) return false;
    port = static_cast<std::uint8_t>(v);
    return true;
}

// The options that take the next argument as their value.
bool takesValue(const char* option) {
    // These names must match the branches in playMain that test hasValue. An option left out here
    // would be reported as an unexpected argument when its value is missing.
    for (const char* name : {"--wav", "--frames", "--video", "--sample-log", "--sound", "--pcmport"})
        if (std::strcmp(option, name) == 0) return true;
    return kelvorpw::isCardOption(option);
}

// A report that did not reach standard output (a full disk, a reader that
// has gone) fails the run: true after the message.
bool reportLost() {
    // The message goes to standard error, since standard output is the stream that failed.
    std::string reason;
    if (!kelvorpw::consoleOutputFailed(reason)) return false;
    kelvorpw::consoleError("kelvorpw-play: cannot write the report to the standard output (%s)\n", reason.c_str());
    return true;
}

int playMain(int argc, char** argv) {
    using namespace kelvorpw;
#ifdef SIGPIPE
    // A reader that has gone makes the write fail (EPIPE) instead of ending
    // the process unseen, so that the run says so and its files are kept.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    PlayerState state;
    PlaybackOptions& o = state.options;
    bool portGiven = false;
    bool optionsEnded = false;  // after "--" every argument is the image
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Before "--" only the first argument without a dash lands here. A second one falls
        // through to the last branch, while after "--" a second one is refused just below.
        if (optionsEnded || (a[0] != '-' && o.imagePath.empty())) {
            if (!o.imagePath.empty()) {
                consoleError("kelvorpw-play: unexpected argument %s\n%s", a, kUsage);
                return 2;
            }
            o.imagePath = a;
        } else if (std::strcmp(a, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(a, "--nowait") == 0 || std::strcmp(a, "--wait") == 0) {
            const int wait = std::strcmp(a, "--wait") == 0 ? 1 : 0;
            // Repeating the same option is harmless; only a contradiction is refused. waitGiven is
            // tested first because vdpWait means nothing as a user's choice until it is set.
            if (o.waitGiven && o.vdpWait != wait) {
                consoleError("kelvorpw-play: --wait and --nowait exclude each other\n%s", kUsage);
                return 2;
            }
            o.vdpWait = wait;
            o.waitGiven = true;
        } else if (std::strcmp(a, "--report-kv") == 0) {
            o.reportKv = true;
        } else if (std::strcmp(a, "--events") == 0) {
            o.events = true;
        } else if (std::strcmp(a, "--recognize") == 0) {
            o.recognizeOnly = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            consolePrint("%s\n%s", kVersion, kUsage);  // as kelvorpw --help: the version, a blank line, the usage
            // Help and version end the run at once, so later arguments are not looked at, but a
            // bad argument before them has already returned 2.
            return reportLost() ? 1 : 0;
        } else if (std::strcmp(a, "--version") == 0) {
            consolePrint("%s", kVersion);
            return reportLost() ? 1 : 0;
        } else if (hasValue && std::strcmp(a, "--wav") == 0) {
            // The next argument is taken as the value even when it starts with a dash: "--wav
            // --events" writes to a file named "--events".
            o.wavPath = argv[++i];
        } else if (hasValue && std::strcmp(a, "--frames") == 0) {
            o.picturesDir = argv[++i];
        } else if (hasValue && std::strcmp(a, "--video") == 0) {
            o.videoPath = argv[++i];
        } else if (hasValue && std::strcmp(a, "--sample-log") == 0) {
            o.sampleLogPath = argv[++i];
        } else if (hasValue && isCardOption(a)) {
            const PlayFailure bad = cardOptionParse(o, a, argv[++i]);
            if (bad.failed()) {
                consoleError("%s%s", playFailureText(bad).c_str(), kUsage);
                return 2;
            }
        } else if (hasValue && std::strcmp(a, "--sound") == 0) {
            const std::string device = argv[++i];
            if (device != "pcm" && device != "psg") {
                consoleError("kelvorpw-play: bad sound device %s (pcm or psg)\n%s", argv[i], kUsage);
                return 2;
            }
            o.psg = device == "psg";
            o.soundGiven = true;
        } else if (hasValue && std::strcmp(a, "--pcmport") == 0) {
            portGiven = true;
            // Naming a port settles the sound device as well, so the image's first sample
            // instruction is not used to choose one.
            o.soundGiven = true;
            if (!parsePort(argv[++i], o.pcmPort)) {
                consoleError("kelvorpw-play: bad port %s\n%s", argv[i], kUsage);
                return 2;
            }
            // The number is valid but taken: 0x98 to 0x9B (152 to 155) would mix samples with VDP
            // writes.
            if (target::isVdpPort(o.pcmPort)) {
                consoleError("kelvorpw-play: port %s (%02Xh) is a VDP port (98h to 9Bh); the PCM port must be another "
                             "one\n%s",
                             argv[i], o.pcmPort, kUsage);
                return 2;
            }
        } else if (!hasValue && takesValue(a)) {
            consoleError("kelvorpw-play: %s needs a value\n%s", a, kUsage);
            return 2;
        } else {
            consoleError("kelvorpw-play: unexpected argument %s\n%s", a, kUsage);
            return 2;
        }
    }
    if (o.imagePath.empty()) {
        consoleError("%s", kUsage);
        return 2;
    }
    const PlayFailure card = cardOptionsCheck(o);
    if (card.failed()) {
        consoleError("%s%s", playFailureText(card).c_str(), kUsage);
        return 2;
    }
    // Checked after the loop so that "--pcmport 164 --sound psg" and the reverse order are both
    // refused. With "--sound psg --sound pcm" the last one counts and a port is allowed.
    if (o.psg) {
        if (portGiven) {
            consoleError("kelvorpw-play: --sound psg takes the samples from port A1h: no --pcmport with it\n%s", kUsage);
            return 2;
        }
        // The samples' port is kept in pcmPort for either device.
        o.pcmPort = target::kPsgDataPort;
    }
    // The run prints nothing itself: its failures come here as they happen,
    // and its progress, on a terminal.
    PlayProgress line;
    // The failure handler keeps the address of `line`, so `line` has to outlive playImage.
    o.failures = consoleFailures(&line);
    if (consoleOutputIsTerminal()) o.progressSink = consoleProgress(line);
    const PlayOutcome outcome = playImage(state);
    // Broken timing still gets its report; only a run that failed, or one that merely recognizes
    // the image, has none.
    if (outcome != PlayOutcome::failed && !o.recognizeOnly) printReport(state);
    resetPlayer(state);
    if (reportLost()) return 1;
    // A lost report has already returned 1 above, even when the timing was kept.
    return outcome == PlayOutcome::kept ? 0 : 1;
}

}  // namespace

// playMain has internal linkage, so this line must stay in the same source file to name it.
KELVORPW_PROGRAM_MAIN(playMain)
