// The command line of kelvorpw-video.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/platform.h"
#include "target/ports.h"
#include "video/image_limit.h"
#include "video/machine_presets.h"
#include "video/video_options.h"
#include "video/video_times.h"

namespace kelvorpw {

// Turns the argument list into a VideoOptions, or into one message that says what is wrong. A loop
// takes the arguments from left to right and checks each value alone with the small parsers. The
// checks across options follow, and they fill in what was left open: the end of the range, the
// sound device, the wait, the port and the output name. Their order matters, as later steps read
// what earlier ones set: a duration becomes an end before the range is tested, and a preview
// becomes a range of one picture after that.
const char kVideoUsage[] =
    "usage: kelvorpw-video INPUT [-o IMAGE] [options]\n"
    "       kelvorpw-video INPUT... [-o FOLDER/] [options]\n"
    "  INPUT               a video file, or - for the standard input (cat in.ts | kelvorpw-video - ...);\n"
    "                      several, or a folder of them: each to FOLDER/NAME.img, a table at the end\n"
    "  -o, --output IMAGE  the image file (default: INPUT's name with .img, in the current folder);\n"
    "                      - for the standard output (a pipe or a device; the progress goes to the error output)\n"
    "  --machine NAME      the machine the image is for, which sets the sound device and the VDP wait:\n"
    "                        msx2      MSX2, and MSX2+ without the T9769 engine: the PSG, no VDP wait\n"
    "                                  (the default)\n"
    "                        fs-a1wsx  Panasonic FS-A1WSX (MSX2+ with the T9769C), or a turbo R's PSG:\n"
    "                                  the PSG, one wait state on every VDP port write\n"
    "                        turbo-r   turbo R (FS-A1ST, FS-A1GT): the PCM at A4h, the VDP wait\n"
    "  --start T           where the range starts: a time as ffmpeg takes it, seconds (90, 2.5, 500ms)\n"
    "                      or [HH:]MM:SS[.m] (1:30, 00:19:00), or a picture number (75p; 30 a second, from 0p)\n"
    "  --end T             where it ends, not included (default: the whole video)\n"
    "  -t, --duration T    the range's length instead of --end\n"
    "  --stretch           fill 512x384 instead of keeping the aspect ratio with black bars\n"
    "  --no-autorotate     keep the pictures as stored, not turned upright by the video's rotation\n"
    "  --brightness B      -1 to 1 (default 0), as ffmpeg's eq filter: the picture's tones\n"
    "  --contrast C        -1000 to 1000 (default 1), as eq\n"
    "  --gamma G           0.1 to 10 (default 1), as eq\n"
    "  --levels B:W        the grey B (0 to 255) becomes black and W white, the greys between stretched\n"
    "                      (a dark video: --levels 0:100); after the scale to grey, as ffmpeg's lut step\n"
    "  --tone NAME         the picture's tones fitted to the four levels:\n"
    "                        none  as the video has them, with the controls above (the default)\n"
    "                        auto  a stretch fitted to each scene, moving slowly (half a second after a\n"
    "                              cut); --pictures writes the pictures with it\n"
    "  --filter CHAIN      a libavfilter chain for the pictures first, e.g. \"hqdn3d,unsharp\"\n"
    "  --video-track N     the video's N-th video track, from 0 (as ffmpeg's -map 0:v:N, also taken);\n"
    "                      default: ffmpeg's choice, the default track first\n"
    "  --audio-track N     the N-th sound track (-map 0:a:N)\n"
    "  --no-sound          silence instead of the video's sound (also -an)\n"
    "  --dither NAME       how a grey between the four levels is shared out between them:\n"
    "                        blue-noise  a fixed blue-noise pattern, each grey in proportion (the default)\n"
    "                        diffusion   error diffusion that keeps a pixel's level while its grey stays\n"
    "                                    near the one it was chosen for\n"
    "                        classic     the converter's own (a fixed random pattern, the lower and the\n"
    "                                    upper quarter of each step on its level); the only one of --pictures\n"
    "  --no-sync           no sound delay for the picture latency of the playback\n"
    "  --sound pcm|psg     the sound device: the PSG of every MSX (port A1h, the sound as its 4-bit\n"
    "                      volume codes) or the PCM (8-bit samples to --pcmport); default: the machine's\n"
    "  --n, --wait         no VDP wait state (as the converter's /N), or one on every VDP port write\n"
    "                      (without /N); default: the machine's\n"
    "  --opll              map the sound through the OPLL table (as /OPLL; for the PCM's port)\n"
    "  --pcmport N         PCM port, 0 to 255, decimal or 0x.. (default 164 = A4h; as /PCMPORT)\n"
    "                      --sound, --n, --wait, --opll and --pcmport must agree with a --machine given;\n"
    "                      without one, --opll and --pcmport make it --sound pcm\n"
    "  --split SIZE        write the image in parts of at most SIZE bytes (K, M, G: 1024, 1024^2,\n"
    "                      1024^3; 1M to 4G, 4G meaning the 4G-1 a FAT32 file holds): NAME-1.img,\n"
    "                      NAME-2.img, ..., each a whole image\n"
    "  --pictures DIR      write img_NNNN.png and img.wav into DIR for the converter instead\n"
    "  --preview T         write the picture that the MSX shows for time T (as --start) as a PNG file\n"
    "                      (-o NAME.png; default: INPUT's name with .png), without converting\n"
    "  --force-name        write the image under a name that ends as a video's (-o clip.mp4) all the same\n"
    "  --help, --version\n"
    "  --                  ends the options: what follows are inputs, even when they start with -\n";

// Blue noise is the fall-through, so a method added to the enum would be named "blue-noise" until
// it gets a case here.
const char* ditherName(DitherMethod method) {
    return method == DitherMethod::classic ? "classic" : method == DitherMethod::diffusion ? "diffusion" : "blue-noise";
}

namespace {

// The message of a command line that does not parse: `format` with its one
// string `value`.
std::string usageText(const char* format, const char* value) {
    // The first call measures and the second writes. The size + 1 lets snprintf put its terminator
    // on the string's own. `format` must hold exactly one %s; a caller with a finished text passes
    // "%s" and the text as `value`, so that a percent sign typed by the user is not read as a
    // format.
    const int n = std::snprintf(nullptr, 0, format, value);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, format, value);
    return "kelvorpw-video: " + text + "; see kelvorpw-video --help\n";
}


// A plain decimal number ("-0.25", "1.5", "2", ".5") from `low` to `high`;
// the text goes into the filter chain as it stands.
bool parseControl(const char* text, double low, double high) {
    // One sign is stepped over here, and strtod below gets the text with it.
    const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    const std::size_t n = std::strlen(digits);
    // strtod alone would also take "1e3", "0x10", "inf", "nan" and leading blanks; the digit set
    // refuses them.
    if (n == 0 || std::strspn(digits, "0123456789.") != n) return false;
    const char* point = std::strchr(digits, '.');
    // Refuses a second point ("1.2.3") and a point alone, whose length is 1.
    if (point != nullptr && (std::strchr(point + 1, '.') != nullptr || n == 1)) return false;
    errno = 0;
    char* end = nullptr;
    // runVideo sets the locale for LC_CTYPE only, so the decimal sign stays the point. Were it a
    // comma, strtod would stop at the point of "1.5" and the test of `end` would refuse the
    // number.
    const double value = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// A grey from 0 to 255, decimal digits only.
bool parseGrey(const std::string& text, int& grey) {
    // Three digits at most also keep atoi within its range. Leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    grey = std::atoi(text.c_str());
    // 256 to 999 fail here, after `grey` has been written, so the value counts only when this
    // returns true.
    return grey <= 255;
}

// BLACK:WHITE; "" or what is wrong with it.
std::string parseLevels(const std::string& text, int& black, int& white) {
    // "16:200" splits at 2 into "16" and "200". A missing side, as in ":200", is an empty text,
    // which parseGrey refuses.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        return "give BLACK:WHITE, two greys from 0 to 255 (16:200)";
    if (!parseGrey(text.substr(0, colon), black) || !parseGrey(text.substr(colon + 1), white))
        return "BLACK and WHITE are whole greys from 0 to 255 (16:200)";
    // Equal greys are refused too, since they leave no span to stretch.
    if (black >= white) return "BLACK must be below WHITE (16:200)";
    return {};
}

// Decimal, or hexadecimal after 0x; no sign.
bool parsePort(const char* text, std::uint8_t& port) {
    // "0xA4" goes on as "A4" in base 16 and gives 164. Without the prefix the base is 10 even
    // after a leading zero: "010" is port 10.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // strtol would skip blanks and take a sign, so the digits are tested first; "0x" with nothing
    // after it fails as empty.
    if (*digits == '\0' || std::strspn(digits, hex ? "0123456789abcdefABCDEF" : "0123456789") != std::strlen(digits))
        return false;
    errno = 0;
    long v = std::strtol(digits, nullptr, hex ? 16 : 10);
    // errno catches a number too long for a long, which strtol would return as the largest one.
    if (errno != 0 || v < 0 || v > 255) return false;
    port = static_cast<std::uint8_t>(v);
    return true;
}

// kelvorpw-video's option for one of kelvorpw's ("/O"), or null. A path of
// that name that is there is a path.
const char* classicOption(const char* a) {
    // The second text goes into the error message as it stands, so it may be words where there is
    // no option to name.
    static const char* const kClassic[][2] = {{"/I", "the input video"}, {"/O", "-o"}, {"/START", "--start"},
                                              {"/END", "--end"},         {"/N", "--n"}, {"/OPLL", "--opll"},
                                              {"/PCMPORT", "--pcmport"}, {"/V", "none: the summary gives the drops"}};
    // The case must match: "/start" is not found here and goes on as the name of an input.
    for (const auto& c : kClassic)
        if (std::strcmp(a, c[0]) == 0 && pathKind(a) == PathKind::missing) return c[1];
    return nullptr;
}

// A size in bytes: whole digits, then K, M or G (either case) for 1024,
// 1024^2 or 1024^3; from 1M to 4G, and 4G stands for the most a FAT32 file
// holds, one byte less.
bool parseSplitSize(const char* text, std::int64_t& bytes) {
    const std::size_t n = std::strlen(text);
    const std::size_t digits = std::strspn(text, "0123456789");
    // One character may follow the digits: "10MB" has two and fails, and so does "1.5G", whose
    // digits end at the point.
    if (digits == 0 || digits > 12 || n > digits + 1) return false;
    std::int64_t unit = 1;
    // Without a letter the number is in bytes, and the unit stays 1.
    if (n == digits + 1) {
        switch (text[digits]) {
        case 'k': case 'K': unit = std::int64_t{1} << 10; break;
        case 'm': case 'M': unit = std::int64_t{1} << 20; break;
        case 'g': case 'G': unit = std::int64_t{1} << 30; break;
        default: return false;
        }
    }
    const std::int64_t value = std::strtoll(std::string(text, digits).c_str(), nullptr, 10) * unit;
    // The + 1 lets 4G itself in: 4 x 1024^3 is 4294967296, which the min below brings down to
    // 4294967295.
    if (value < kSmallestSplit || value > kFat32FileLimit + 1) return false;
    bytes = std::min(value, kFat32FileLimit);
    return true;
}

}  // namespace

// `o` must come in with its defaults, because -1 for a track and 0 for the split size are read as
// "not given". On usageError it is left partly filled. --help and --version return as soon as they
// are reached, so a mistake after them is not reported, while one before them is.
ParseResult parseVideoOptions(int argc, const char* const* argv, VideoOptions& o, std::string& message) {
    // Returns the result as well as setting the message, so that a check can end the parse in one
    // statement.
    auto fail = [&message](const char* format, const char* value) {
        message = usageText(format, value);
        return ParseResult::usageError;
    };
    // These flags tell an option that was typed from a default of the same value: o.sound starts
    // as pcm, for example, which looks the same as --sound pcm.
    bool inputGiven = false;
    bool portGiven = false;
    bool soundGiven = false;
    bool ditherGiven = false;
    bool noWaitGiven = false;
    bool waitGiven = false;
    // The port as typed, so that a message can show "0xA4" rather than 164.
    const char* portText = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        // The first "--" is dropped; a second one is taken as an input by the branch below.
        if (!optionsEnded && is("--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded) {
            o.inputs.push_back(a);
            inputGiven = true;
            continue;
        }
        // An option whose branch below reads argv[++i] must be in this list. Otherwise, as the
        // last argument, it would read past the last value.
        const bool takesValue = is("-o") || is("--output") || is("--start") || is("--end") || is("-t") ||
                                is("--duration") || is("--pcmport") || is("--machine") ||
                                is("--pictures") || is("--sound") || is("--brightness") || is("--contrast") ||
                                is("--gamma") || is("--filter") || is("--preview") || is("--video-track") ||
                                is("--audio-track") || is("-map") || is("--dither") || is("--tone") ||
                                is("--levels") || is("--split");
        // The value may start with a dash ("-o -", "--brightness -0.2"), so whatever comes next is
        // taken as the value, even another option's name.
        if (takesValue && i + 1 >= argc) return fail("%s needs a value", a);
        if (is("--help") || is("-h")) return ParseResult::help;
        if (is("--version")) return ParseResult::version;
        if (is("-o") || is("--output")) {
            o.output = argv[++i];
            // An empty output later stands for "no -o given", so an empty name has to be refused
            // while the two can still be told apart.
            if (o.output.empty()) return fail("%s", "the output name is empty");
        } else if (is("--split")) {
            if (!parseSplitSize(argv[++i], o.splitBytes))
                return fail("bad --split size %s: whole bytes or K, M, G (1024 each), from 1M to 4G", argv[i]);
        } else if (is("--pictures")) {
            o.picturesDir = argv[++i];
            // The same holds here: an empty picturesDir means that --pictures was not given.
            if (o.picturesDir.empty()) return fail("%s", "the --pictures folder name is empty");
        } else if (is("--start") || is("--end") || is("-t") || is("--duration") || is("--preview")) {
            // The four times share one parser and differ in where the result goes; -t and
            // --duration are what is left at the end of the chain.
            RangeBound& b = is("--start") ? o.start : is("--end") ? o.end : is("--preview") ? o.preview : o.duration;
            const char* name = is("-t") ? "--duration" : a;
            const std::string wrong = parseTimeValue(argv[++i], b.value);
            if (!wrong.empty()) {
                // This local text hides the parameter of the same name; fail still writes to the
                // parameter, which it captured outside the loop.
                const std::string message = "bad time " + std::string(argv[i]) + " for " + name + ": " + wrong;
                return fail("%s", message.c_str());
            }
            b.given = true;
            // The checks after the loop compare picture numbers, not the times as typed.
            b.picture = b.value.picture;
        } else if (is("--sound")) {
            const std::string device = argv[++i];
            if (device != "pcm" && device != "psg") return fail("bad sound device %s (pcm or psg)", argv[i]);
            o.sound = device == "psg" ? SoundDevice::psg : SoundDevice::pcm;
            soundGiven = true;
        } else if (is("--machine")) {
            const MachinePreset* m = machinePresetNamed(argv[++i]);
            if (m == nullptr) return fail("unknown machine %s (msx2, fs-a1wsx or turbo-r)", argv[i]);
            o.machine = m->machine;
            // Tells a typed --machine msx2 from the default machine, which is the same one. A
            // machine that was not typed cannot contradict other options.
            o.machineGiven = true;
        } else if (is("--pcmport")) {
            portGiven = true;
            // Must be read before the next line, which moves `i` on to the value.
            portText = argv[i + 1];
            if (!parsePort(argv[++i], o.pcmPort)) return fail("bad port %s (0 to 255)", argv[i]);
            // 98h to 9Bh are 152 to 155: --pcmport 155 is refused and 156 passes.
            if (o.pcmPort >= 0x98 && o.pcmPort <= 0x9B)
                return fail("port %s is a VDP port (98h to 9Bh); the samples would reach the video chip", argv[i]);
        } else if (is("--stretch")) {
            o.stretch = true;
        } else if (is("--brightness") || is("--contrast") || is("--gamma")) {
            // The range and the target field of each control, as a pointer to member, so that one
            // loop serves the three.
            struct Control {
                const char* name;
                double low, high;
                std::string VideoOptions::*text;
            };
            static const Control controls[] = {{"--brightness", -1, 1, &VideoOptions::brightness},
                                               {"--contrast", -1000, 1000, &VideoOptions::contrast},
                                               {"--gamma", 0.1, 10, &VideoOptions::gamma}};
            // `is` compares with the option held in `a`, not with argv[i], so after `i` has moved
            // on to the value no second row can match.
            for (const Control& c : controls) {
                if (!is(c.name)) continue;
                const char* text = argv[++i];
                if (!parseControl(text, c.low, c.high)) {
                    char range[64];
                    std::snprintf(range, sizeof range, " (a number from %g to %g)", c.low, c.high);
                    // The + 2 leaves out the two dashes: "bad gamma 20 (a number from 0.1 to 10)".
                    const std::string message = "bad " + std::string(c.name + 2) + " " + text + range;
                    return fail("%s", message.c_str());
                }
                // Keeps the text, not the number: an empty text means that the control was not
                // given. The expression reads as o.*(c.text).
                o.*c.text = text;
            }
        } else if (is("--dither")) {
            const std::string name = argv[++i];
            if (name == "classic") o.dither = DitherMethod::classic;
            else if (name == "blue-noise") o.dither = DitherMethod::blueNoise;
            else if (name == "diffusion") o.dither = DitherMethod::diffusion;
            else return fail("unknown dither %s (blue-noise, diffusion or classic)", argv[i]);
            // Needed with --pictures, which refuses another dither that was typed but silently
            // replaces the default.
            ditherGiven = true;
        } else if (is("--tone")) {
            const std::string name = argv[++i];
            if (name == "auto") o.tone = ToneMode::autoFit;
            else if (name == "none") o.tone = ToneMode::none;
            else return fail("unknown tone %s (none or auto)", argv[i]);
        } else if (is("--levels")) {
            const std::string wrong = parseLevels(argv[++i], o.levelsBlack, o.levelsWhite);
            if (!wrong.empty()) {
                const std::string message = "bad --levels " + std::string(argv[i]) + ": " + wrong;
                return fail("%s", message.c_str());
            }
        } else if (is("--filter")) {
            o.userChain = argv[++i];
            // A chain of blanks alone is refused as well; an empty userChain means that there was
            // no --filter.
            if (o.userChain.find_first_not_of(" \t\n") == std::string::npos)
                return fail("%s", "the --filter chain is empty");
        } else if (is("--video-track") || is("--audio-track") || is("-map")) {
            // "-map 0:v:N" as ffmpeg writes it: input 0, the N-th stream of its kind.
            std::string text = argv[++i];
            bool video = is("--video-track");
            if (is("-map")) {
                // The shortest form, "0:v:0", has five characters, so the length test also makes
                // the reads of text[2] and text[3] valid.
                if (text.size() < 5 || text.compare(0, 2, "0:") != 0 || (text[2] != 'v' && text[2] != 'a') ||
                    text[3] != ':') {
                    const std::string message = "-map " + text + ": give one track, 0:v:N for the pictures or 0:a:N " +
                                                "for the sound (from 0), or --video-track N, --audio-track N";
                    return fail("%s", message.c_str());
                }
                video = text[2] == 'v';
                // Leaves the number: "0:a:1" becomes "1", and from here on -map and the two track
                // options are handled alike.
                text = text.substr(4);
            }
            int& track = video ? o.videoTrack : o.audioTrack;
            // Four digits at most, so atoi cannot overflow.
            if (text.empty() || text.size() > 4 || std::strspn(text.c_str(), "0123456789") != text.size())
                return fail("bad track %s (a number from 0, as ffmpeg counts them)", text.c_str());
            // -1 means not yet given, so a second track of the same kind is refused, whichever of
            // the two spellings was used. One of each kind is fine.
            if (track >= 0) return fail("%s", video ? "one video track a run" : "one sound track a run");
            track = std::atoi(text.c_str());
        } else if (is("--no-sound") || is("-an")) {
            o.noSound = true;
        } else if (is("--force-name")) {
            o.forceName = true;
        } else if (is("--no-autorotate")) {
            o.autorotate = false;
        } else if (is("--no-sync")) {
            o.noSync = true;
        } else if (is("--n")) {
            noWaitGiven = true;
        } else if (is("--wait")) {
            waitGiven = true;
        } else if (is("--opll")) {
            o.opllMode = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            // A lone "-" does not come here: its second character is the terminator, and it goes
            // on to be an input, the standard input.
            return fail("unknown option %s", a);
        } else if (const char* own = classicOption(a)) {
            // kelvorpw's own options, given to this program by habit: not
            // taken as the names of videos.
            std::string message = std::string(a) + " is an option of kelvorpw; kelvorpw-video's is " + own;
            // --start reads a bare number as seconds, so the hint adds the p that makes it a
            // picture: "/START 75" gives "(75p: picture 75)".
            if ((is("/START") || is("/END")) && i + 1 < argc && std::strspn(argv[i + 1], "0123456789") == std::strlen(argv[i + 1]))
                message += std::string(" (") + argv[i + 1] + "p: picture " + argv[i + 1] + ")";
            return fail("%s", message.c_str());
        } else {
            o.inputs.push_back(a);
            inputGiven = true;
        }
    }
    if (!inputGiven) return fail("%s", "no input video given");
    // The first input stands in for the run until a run of several sets its own.
    o.input = o.inputs.front();
    for (const std::string& input : o.inputs)
        if (input.empty()) return fail("%s", "the input name is empty");
    if (o.inputs.size() > 1) {
        // Several videos, each to an image of its own in the folder of -o.
        for (const std::string& input : o.inputs)
            if (input == "-") return fail("%s", "the standard input (-) is one video: give it alone");
        if (!o.picturesDir.empty()) return fail("%s", "--pictures takes one video; several convert to images (-o FOLDER/)");
        if (o.preview.given) return fail("%s", "--preview takes one video");
        if (o.output == "-") return fail("%s", "-o - takes one video; several convert to images in a folder (-o FOLDER/)");
    }
    // Turns the length into an end, so that the tests below know one kind of range. The clash with
    // --end has to be tested before end.given is set here. Only the picture is filled in, so
    // messages must take their text from o.duration.
    if (o.duration.given) {
        if (o.end.given) return fail("%s", "--duration and --end exclude each other: give one of them");
        if (o.duration.value.ticks == 0) return fail("%s", "--duration 0 is no range: give a length");
        o.end.given = true;
        o.end.picture = endPictureAfter(o.start.value, o.duration.value);
    }
    // Without --start the range begins at picture 0, and the end is not included, so an end of 0
    // leaves nothing. With --start the next test covers it.
    if (o.end.given && !o.start.given && o.end.picture == 0) {
        const std::string message = "--end " + o.end.value.text + " holds no picture: the range ends before the first";
        return fail("%s", message.c_str());
    }
    // The end is exclusive: 75p to 75p is refused, and 75p to 76p is one picture.
    if (o.start.given && o.end.given && o.end.picture <= o.start.picture) {
        if (o.duration.given)
            return fail("--duration %s holds no picture: one is 1p (33ms)", o.duration.value.text.c_str());
        const std::string message = "--end " + o.end.value.text + " (" + pictureTimeText(o.end.picture) +
                                    ") must come after --start " + o.start.value.text + " (" +
                                    pictureTimeText(o.start.picture) + ")";
        return fail("%s", message.c_str());
    }
    if (!o.picturesDir.empty() && !o.output.empty()) return fail("%s", "-o and --pictures exclude each other");
    // The converter that the pictures are for dithers them its own way.
    if (!o.picturesDir.empty()) {
        // Only a dither that was typed can clash; the default, blue noise, is replaced below
        // without a word.
        if (ditherGiven && o.dither != DitherMethod::classic)
            return fail("--pictures writes pictures for kelvorpw, which gives the classic dither only: leave out "
                        "--dither %s, or convert with kelvorpw-video -o", ditherName(o.dither));
        o.dither = DitherMethod::classic;
    }
    if (o.splitBytes > 0 && (!o.picturesDir.empty() || o.preview.given))
        return fail("%s", "--split is for images: not with --pictures or --preview");
    if (o.preview.given) {
        // A --duration is caught here too, because it has set end.given above.
        if (o.start.given || o.end.given)
            return fail("%s", "--preview takes no --start, --end or --duration: it is one time itself");
        if (!o.picturesDir.empty()) return fail("%s", "--preview and --pictures exclude each other");
        const std::size_t n = o.output.size();
        if (o.output == "-") return fail("%s", "-o - is for the image: the preview needs a file name ending in .png");
        // An empty output passes and gets its .png name further down. The length test comes first
        // so that the pointer stays inside the text.
        if (n > 0 && (n < 4 || strcasecmp(o.output.c_str() + n - 4, ".png") != 0))
            return fail("the preview is a PNG file: give -o with a name ending in .png, not %s", o.output.c_str());
        // The preview goes on as a range of one picture: --preview 75p gives start 75 and end 76.
        // This has to follow the test for --start and --end, which would otherwise find these
        // values.
        o.start = o.preview;
        o.end.given = true;
        o.end.picture = o.preview.picture + 1;
    }
    if (noWaitGiven && waitGiven) return fail("%s", "--n and --wait exclude each other");
    // The machine sets the sound device and the wait; a fine control given
    // with it must say the same.
    const MachinePreset& m = machinePreset(o.machine);
    if (o.machineGiven) {
        const bool psg = m.sound == SoundDevice::psg;
        const std::string machine = "--machine " + std::string(m.name);
        const std::string device = psg ? " sends the sound to the PSG at A1h: " : " sends the sound to the PCM at A4h: ";
        std::string contradiction;
        // The first clash found is the one reported. A port passes if it equals the PCM's own on a
        // PCM machine, while --opll is refused with any --machine.
        if (soundGiven && o.sound != m.sound)
            contradiction = machine + device + (psg ? "--sound pcm" : "--sound psg");
        else if (portGiven && (psg || o.pcmPort != target::kPortPcmData))
            contradiction = machine + device + "--pcmport " + portText;
        else if (o.opllMode)
            contradiction = machine + device + "--opll";
        else if (noWaitGiven && m.vdpWait)
            contradiction = machine + " counts the T9769's VDP wait: --n";
        else if (waitGiven && !m.vdpWait)
            contradiction = machine + " has no VDP wait: --wait";
        if (!contradiction.empty()) return fail("%s contradicts it", contradiction.c_str());
    }
    // A typed --sound wins. Without it and without --machine, --pcmport or --opll imply the PCM.
    // In the remaining cases the machine decides.
    if (!soundGiven) o.sound = !o.machineGiven && (portGiven || o.opllMode) ? SoundDevice::pcm : m.sound;
    // --n gives true, --wait gives false, and with neither the machine decides. Both together were
    // refused above, so the order of the terms does not matter.
    o.nMode = noWaitGiven || (!waitGiven && !m.vdpWait);
    if (o.noSound && o.audioTrack >= 0) return fail("%s", "--no-sound and --audio-track exclude each other");
    // Without a typed --sound psg these two clashes cannot arise: --pcmport or --opll would have
    // chosen the PCM, or a given machine would have refused them. The port is then overwritten, so
    // that later steps can use pcmPort for either device.
    if (o.sound == SoundDevice::psg) {
        if (portGiven) return fail("%s", "--sound psg sends the sound to port A1h: no --pcmport with it");
        if (o.opllMode) return fail("%s", "--sound psg and --opll exclude each other");
        o.pcmPort = target::kPsgDataPort;
    }
    // Must come before the default name is filled in, after which the output is no longer empty.
    o.outputGiven = !o.output.empty();
    // Leaves before the default name and the extension test, which are for a single image.
    if (o.inputs.size() > 1) return ParseResult::run;  // -o names the images' folder
    if (o.output.empty() && o.picturesDir.empty()) {
        std::string name = o.input;
        // The folder goes, so the image lands in the current one: "in/clip.mp4" becomes "clip.mp4"
        // and then "clip.img".
        name = name.substr(lastNameStart(name));
        std::size_t dot = name.find_last_of('.');
        // Cuts at the last point, so "a.b.mp4" gives "a.b". A point in first place is kept, or
        // ".clip" would leave nothing.
        if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        if (name == "-") name = "stdin";
        // Inputs that end in a separator or name a folder by points leave no usable name: ".." is
        // cut to "." above and becomes "video" here.
        if (name.empty() || name == "." || name == "..") name = "video";
        o.output = name + (o.preview.given ? ".png" : ".img");
    }
    // back() needs a text that is not empty. It is not: with no --pictures folder the output was
    // either given or filled in just above. A name that ends in a separator is a folder, and
    // runOneVideo adds the image's name to it.
    if (!o.preview.given && !o.forceName && o.picturesDir.empty() && !isPathSeparator(o.output.back()) && hasVideoExtension(o.output)) {
        const std::size_t dot = o.output.find_last_of('.');
        // Proposes the same name with the extension changed: for "clip.mp4" it says to give
        // "clip.img".
        const std::string message = "-o " + o.output + ": the image is no video file, and the player's menu lists .img "
                                    "files only: give " + o.output.substr(0, dot) + ".img, or --force-name to write " +
                                    o.output + " all the same";
        return fail("%s", message.c_str());
    }
    return ParseResult::run;
}

bool hasVideoExtension(const std::string& name) {
    static const char* const kVideoExtensions[] = {
        ".mp4", ".m4v", ".mov", ".qt",  ".mkv", ".mk3d", ".webm", ".avi", ".ts",  ".m2ts", ".mts", ".mpg", ".mpeg",
        ".m2v", ".vob", ".flv", ".wmv", ".asf", ".3gp",  ".3g2",  ".ogv", ".ogg", ".mxf",  ".dv",  ".rm",  ".rmvb",
        ".divx", ".y4m", ".h264", ".264", ".hevc", ".265", ".gif"};
    const std::size_t dot = name.find_last_of('.');
    // A last point that lies before the file's own name belongs to a folder: "a.mp4/clip" has no
    // extension.
    if (dot == std::string::npos || dot < lastNameStart(name)) return false;
    // The comparison ignores case and takes in the point, so the whole extension must match: ".ts"
    // does not match ".m2ts".
    for (const char* e : kVideoExtensions)
        if (strcasecmp(name.c_str() + dot, e) == 0) return true;
    return false;
}

}  // namespace kelvorpw
