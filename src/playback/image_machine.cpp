// The machine an image was made for, as the image itself tells it: the sound
// device from the port of its first sample instruction (the stream's first
// template is always the sample due at T-state 0), the VDP wait from the
// verdict (play_run.cpp plays it with and without the wait). And the report's
// words about it: what it was made for, how that was found, and what playing
// it on another machine would give.
#include <cstdio>
#include <string>

#include "playback/image_machine.h"
#include "playback/image_stream.h"
#include "playback/player_state.h"
#include "playback/timing_verdict.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// Names the machine an image suits and words the report about it. findSoundDevice reads the sound
// port from the image's first bytes into the options; the options' sound device and VDP wait then
// select a Kind, from which the machine's name, the "made for" line and the advice follow. The
// report functions only read the player's state, so they need the wait finding, the verdict and
// the run's T-state and port write totals to be settled first.
enum class Kind { Msx2, FsA1wsx, TurboR, PcmWithoutWait, OtherPort };

// The PSG flag is tested before the port, so pcmPort counts only when the sound is not the PSG's.
// The same device gives two kinds, by whether the wait was played.
Kind kindOf(const PlayerState& s) {
    const PlaybackOptions& o = s.options;
    const bool wait = o.vdpWait > 0;
    if (o.psg) return wait ? Kind::FsA1wsx : Kind::Msx2;
    if (o.pcmPort == target::kPortPcmData) return wait ? Kind::TurboR : Kind::PcmWithoutWait;
    return Kind::OtherPort;
}

// `fmt` may hold at most three %s and no other conversion; arguments it does not use are ignored.
// Text beyond 511 characters is cut.
std::string format(const char* fmt, const char* a = "", const char* b = "", const char* c = "") {
    char text[512];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

const char* waitWords(const PlayerState& s) { return s.options.vdpWait > 0 ? "the T9769's VDP wait" : "no VDP wait"; }

std::string seconds(std::int64_t t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(t) / target::kCpuHz);
    return text;
}

// How much faster (with the wait played) or slower (without) the image runs
// on a machine with the other wait: every VDP port write takes one T-state
// more or less there.
std::string otherWaitShare(const PlayerState& s) {
    // The totals are those of the run as played: 50,000 port writes in 1,000,000 T-states give 5.0
    // %. A run of no T-states gives 0.0 % instead of a division by zero.
    const double total = static_cast<double>(s.cpu.tstates);
    const double share = total > 0 ? 100.0 * static_cast<double>(s.vdp.portWrites) / total : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", share);
    return text;
}

}  // namespace

// Matches the four bytes 3E n D3 port, which are LD A,n and OUT (port),A: n is the sample and port
// the device. 3E 80 D3 A4 gives sample 80h on port A4h. When the bytes do not match, the options
// and the detection stay as they were.
void findSoundDevice(PlayerState& s) {
    PlaybackOptions& o = s.options;
    const PlayStream& st = s.stream;
    const int b0 = streamPeek(st, 0), b2 = streamPeek(st, 2), port = streamPeek(st, 3);
    // An OUT to a VDP port carries screen data or a register value, not a sample, so it must not
    // be taken for the sound device.
    if (b0 != 0x3E || b2 != 0xD3 || port < 0 || target::isVdpPort(static_cast<std::uint8_t>(port))) return;
    // Kept even when the user named the device, because foundText looks at it for the /OPLL note
    // in either case.
    s.detection.firstSample = streamPeek(st, 1);
    if (o.soundGiven) return;
    o.pcmPort = static_cast<std::uint8_t>(port);
    // pcmPort holds the port found even for the PSG; this flag is what makes kindOf choose a PSG
    // machine.
    o.psg = port == target::kPsgDataPort;
    s.detection.soundFound = true;
}

const char* machineName(const PlayerState& s) {
    switch (kindOf(s)) {
    case Kind::Msx2: return "msx2";
    case Kind::FsA1wsx: return "fs-a1wsx";
    case Kind::TurboR: return "turbo-r";
    // Covers both kinds without a preset, a PCM at A4h without the wait and an unknown port.
    default: return "none";
    }
}

std::string madeForText(const PlayerState& s) {
    char port[8];
    std::snprintf(port, sizeof port, "%02Xh", s.options.pcmPort);
    switch (kindOf(s)) {
    case Kind::Msx2:
        return "made for: MSX2 (PSG, no VDP wait), as kelvorpw-video --machine msx2 makes it";
    case Kind::FsA1wsx:
        return "made for: FS-A1WSX or a turbo R's PSG (PSG, the T9769's VDP wait), as kelvorpw-video --machine "
               "fs-a1wsx makes it";
    case Kind::TurboR:
        return "made for: turbo R (PCM at A4h, the T9769's VDP wait), as kelvorpw-video --machine turbo-r makes it";
    case Kind::PcmWithoutWait:
        return "made for: an MSX2 with a PCM at A4h (8-bit samples, no VDP wait), no machine preset";
    case Kind::OtherPort:
        break;
    }
    return format("made for: no machine the player sets up: its samples go to port %s, neither the turbo R's PCM "
                  "(A4h) nor the PSG (A1h); %s",
                  port, waitWords(s));
}

// Builds one bracketed line from the source of the sound device, the source of the wait and, for
// some images, the /OPLL note. soundFound is tested first because findSoundDevice sets it only
// when it chose the device itself.
std::string foundText(const PlayerState& s) {
    const PlaybackOptions& o = s.options;
    const PlayDetection& d = s.detection;
    char port[8];
    std::snprintf(port, sizeof port, "%02Xh", o.pcmPort);
    std::string sound;
    if (d.soundFound)
        sound = format("the sound device from the image's first sample instruction, OUT (%s),A", port);
    else if (o.psg)
        sound = "the sound device as --sound psg gives it";
    else
        sound = format("the sound device as given (port %s)", port);
    std::string wait;
    const char* played = o.vdpWait > 0 ? "with it" : "without it";
    switch (d.wait) {
    case PlayWaitFinding::Given:
        wait = o.vdpWait > 0 ? "the VDP wait as --wait gives it" : "no VDP wait, as --nowait gives it";
        break;
    case PlayWaitFinding::Only:
        // The options hold the wait that worked, so the time quoted is the break found with the
        // other one.
        wait = o.vdpWait > 0 ? "the VDP wait from the verdict: it holds with the wait and breaks without it at " +
                                   seconds(d.breakWithout)
                             : "the VDP wait from the verdict: it holds without the wait and breaks with it at " +
                                   seconds(d.breakWith);
        break;
    case PlayWaitFinding::Both:
        // The words say "played with it", so this finding must go with a vdpWait above 0.
        wait = "the verdict holds with the VDP wait and without it: played with it";
        break;
    case PlayWaitFinding::Neither:
        wait = "the verdict breaks with the VDP wait (at " + seconds(d.breakWith) + ") and without it (at " +
               seconds(d.breakWithout) + "): played " + played + ", where it holds longer";
        break;
    }
    // The /OPLL table maps the PCM's silence 80h to 00h, and a video's
    // sound starts in silence: such an image may be meant for the FM unit.
    std::string opll;
    // Not said for the PSG, since the note concerns samples written for a PCM port. A first sample
    // of 00h is only a hint, hence the "if" in the words.
    if (!o.psg && d.firstSample == 0x00)
        opll = "; its first sample is 00h, the /OPLL table's silence: if it was made with /OPLL, its samples are "
               "for the FM sound unit, which the player does not set up";
    return "  (" + sound + "; " + wait + opll + ")";
}

// Judges the run as played: a break leads to advice on converting again or dropping the wait
// option, and a run that held leads to advice by machine. The finding is asked before the kind,
// because a broken image suits no machine, whatever its port.
std::string adviceText(const PlayerState& s) {
    const bool held = verdictFirstBreak(s) == nullptr;
    const PlayWaitFinding wait = s.detection.wait;
    if (!held) {
        if (wait == PlayWaitFinding::Neither)
            return "The timing breaks with the VDP wait and without it, so no machine plays this image right: "
                   "convert the video again (kelvorpw-video --machine msx2, fs-a1wsx or turbo-r).";
        // The user fixed the wait here, so the other one was not judged, and the advice is to let
        // the program look for it.
        if (wait == PlayWaitFinding::Given)
            return s.options.vdpWait > 0
                       ? "The timing breaks with the VDP wait; without --wait kelvorpw-play finds the wait the image "
                         "was made for."
                       : "The timing breaks without the VDP wait; without --nowait kelvorpw-play finds the wait the "
                         "image was made for.";
        return "The timing breaks: convert the video again.";
    }
    // Worked out only for a run that held; it serves the kinds below that name a machine with the
    // other wait.
    const std::string share = otherWaitShare(s);
    char port[8];
    std::snprintf(port, sizeof port, "%02Xh", s.options.pcmPort);
    if (wait == PlayWaitFinding::Both) {
        switch (kindOf(s)) {
        case Kind::TurboR:
        // Shares the turbo R's answer, since the image holds either way and only the port decides
        // who hears it. The default below does the same for the two PSG kinds.
        case Kind::PcmWithoutWait:
            return "Plays with and without the VDP wait (too short for it to matter), on the PCM at A4h: on a turbo R.";
        case Kind::OtherPort:
            return "Plays with and without the VDP wait, but no machine hears it: the player sets up nothing at "
                   "port " + std::string(port) + ".";
        default:
            return "Plays with and without the VDP wait (too short for it to matter), on the PSG: on every MSX2 "
                   "and turbo R.";
        }
    }
    // The share reads "slow" for kinds played without the wait, as the other machine adds a
    // T-state to each VDP port write, and "fast" for those played with it.
    switch (kindOf(s)) {
    case Kind::Msx2:
        return "Plays on an MSX2, or an MSX2+ without the T9769 engine; on a machine with its VDP wait (the "
               "FS-A1WSX, a turbo R) it would run " + share + " slow: for one, kelvorpw-video --machine fs-a1wsx or "
               "turbo-r.";
    case Kind::FsA1wsx:
        return "Plays on the FS-A1WSX and on a turbo R's PSG; on an MSX2 without the VDP wait it would run " + share +
               " fast: for one, kelvorpw-video --machine msx2.";
    case Kind::TurboR:
        return "Plays on a turbo R; an MSX2 has no PCM and would run it " + share +
               " fast: for one, kelvorpw-video --machine msx2.";
    case Kind::PcmWithoutWait:
        return "Plays on an MSX2 with a DAC at A4h; an MSX2 without one plays it silent, and a turbo R " + share +
               " slow: kelvorpw-video --machine msx2 or turbo-r.";
    case Kind::OtherPort:
        break;
    }
    // Reached for OtherPort alone, as the other kinds return inside the switch.
    return "Keeps its timing, but no machine hears it: the player sets up nothing at port " + std::string(port) +
           "; kelvorpw-video --machine msx2 or turbo-r makes an image that plays.";
}

}  // namespace kelvorpw
