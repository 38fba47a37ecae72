// One playback run: open the image, play it to JP 9003h sector by sector,
// write what was asked for as it goes. And the whole run the command line
// asks for: unless --wait or --nowait says which, the image is played with
// the VDP wait and, when its timing breaks there, without it, each run ending
// at its first break; the report is for the one that holds.
#include <memory>

#include "playback/play_run.h"
#include "playback/display_output.h"
#include "playback/image_machine.h"
#include "playback/image_recognition.h"
#include "playback/image_stream.h"
#include "playback/movie_output.h"
#include "playback/pcm_capture.h"
#include "playback/play_progress.h"
#include "playback/play_report.h"
#include "playback/player_rom.h"
#include "playback/player_state.h"
#include "playback/stream_run.h"
#include "playback/timing_verdict.h"
#include "playback/z80_machine.h"

namespace kelvorpw {

int playOnce(PlayerState& s) {
    if (streamOpen(s, s.options.imagePath) != 0) return -1;
    if (recognizeImage(s) != 0) return -1;
    if (s.options.recognizeOnly) return 0;
    findSoundDevice(s);
    if (!s.options.playerRomPath.empty() && playerRomLoad(s, s.options.playerRomPath) != 0) return -1;
    if (machineStart(s) != 0) return -1;
    // Outputs that could not all be opened are removed (resetPlayer).
    if (displayOpen(s) != 0 || soundOpen(s) != 0) return -1;
    const int ran = runStream(s);
    progressClear(s);
    if (ran < 0) {
        // What was played up to the fault stays readable and takes its
        // place: the wave gets its sizes, an H.264 video its end.
        soundClose(s);
        movieClose(s);
        displayEnd(s, true);
        soundEnd(s, true);
        return -1;
    }
    int result = displayClose(s, s.cpu.tstates);
    if (soundClose(s) != 0) result = -1;
    // Each output of a whole run takes its place when it is whole; a try
    // that ended at its first break leaves them as they were.
    const bool keep = ran == 0;
    if (displayEnd(s, keep) != 0 && keep) result = -1;
    if (soundEnd(s, keep) != 0 && keep) result = -1;
    if (result != 0) return -1;
    if (ran == 1) return 2;
    return verdictFirstBreak(s) != nullptr ? 1 : 0;
}

namespace {

// The state for another run of the same image with the wait given.
void playAgain(PlayerState& s, int vdpWait, bool stopAtBreak) {
    const PlaybackOptions options = s.options;
    const PlayDetection detection = s.detection;
    resetPlayer(s);
    s.options = options;
    s.options.vdpWait = vdpWait;
    s.options.stopAtBreak = stopAtBreak;
    s.detection = detection;
}

std::int64_t firstBreakTime(const PlayerState& s) {
    const PlayBreak* b = verdictFirstBreak(s);
    return b != nullptr ? b->time : -1;
}

int reported(PlayerState& s, int result) {
    printReport(s);
    return result == 0 ? 0 : -1;
}

}  // namespace

int playImage(PlayerState& s) {
    PlayDetection& d = s.detection;
    if (s.options.recognizeOnly) return playOnce(s) == 0 ? 0 : -1;
    if (s.options.waitGiven) {
        d.wait = PlayWaitFinding::Given;
        const int result = playOnce(s);
        return result < 0 ? -1 : reported(s, result);
    }
    // A mismatched wait breaks the timing within the first few hundred VDP
    // writes, so the run that is not the image's ends almost at once.
    playAgain(s, 1, true);
    const int with = playOnce(s);
    if (with < 0) return -1;
    if (with == 0) {
        // Whether it holds without the wait too (an image of a pair or two):
        // a run without outputs that ends at its first break.
        auto probe = std::make_unique<PlayerState>();
        probe->options = s.options;
        probe->options.vdpWait = 0;
        probe->options.wavPath.clear();
        probe->options.picturesDir.clear();
        probe->options.videoPath.clear();
        probe->options.sampleLogPath.clear();
        const int without = playOnce(*probe);
        d.breakWithout = firstBreakTime(*probe);
        resetPlayer(*probe);
        d.wait = without == 0 ? PlayWaitFinding::Both : PlayWaitFinding::Only;
        return reported(s, 0);
    }
    d.breakWith = firstBreakTime(s);
    playAgain(s, 0, true);
    const int without = playOnce(s);
    if (without < 0) return -1;
    if (without == 0) {
        d.wait = PlayWaitFinding::Only;
        return reported(s, 0);
    }
    d.breakWithout = firstBreakTime(s);
    d.wait = PlayWaitFinding::Neither;
    // The whole run, with the wait under which the timing holds longer.
    playAgain(s, d.breakWith >= d.breakWithout ? 1 : 0, false);
    const int result = playOnce(s);
    return result < 0 ? -1 : reported(s, result);
}

}  // namespace kelvorpw
