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
#include "playback/player_rom.h"
#include "playback/player_state.h"
#include "playback/stream_run.h"
#include "playback/timing_verdict.h"
#include "playback/z80_machine.h"

namespace kelvorpw {

PlayOutcome playOnce(PlayerState& s) {
    if (!streamOpen(s, s.options.imagePath) || !recognizeImage(s)) return PlayOutcome::failed;
    if (s.options.recognizeOnly) return PlayOutcome::kept;
    findSoundDevice(s);
    if (!s.options.playerRomPath.empty() && !playerRomLoad(s, s.options.playerRomPath)) return PlayOutcome::failed;
    if (!machineStart(s)) return PlayOutcome::failed;
    // Outputs that could not all be opened are removed (resetPlayer).
    if (!displayOpen(s) || !soundOpen(s)) return PlayOutcome::failed;
    const PlayRunEnd ran = runStream(s);
    const PlayProgressSink& progress = s.options.progressSink;
    if (progress.clear != nullptr) progress.clear(progress.context);
    if (ran == PlayRunEnd::failed) {
        // What was played up to the fault stays readable and takes its
        // place: the wave gets its sizes, an H.264 video its end.
        soundClose(s);
        movieClose(s);
        displayEnd(s, true);
        soundEnd(s, true);
        return PlayOutcome::failed;
    }
    bool whole = displayClose(s, s.cpu.tstates);
    if (!soundClose(s)) whole = false;
    // Each output of a whole run takes its place when it is whole; a try
    // that ended at its first break leaves them as they were.
    const bool keep = ran == PlayRunEnd::ended;
    if (!displayEnd(s, keep) && keep) whole = false;
    if (!soundEnd(s, keep) && keep) whole = false;
    if (!whole) return PlayOutcome::failed;
    if (ran == PlayRunEnd::stoppedAtBreak) return PlayOutcome::stoppedAtBreak;
    return verdictFirstBreak(s) != nullptr ? PlayOutcome::broken : PlayOutcome::kept;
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

}  // namespace

PlayOutcome playImage(PlayerState& s) {
    PlayDetection& d = s.detection;
    if (s.options.recognizeOnly) return playOnce(s);
    if (s.options.waitGiven) {
        d.wait = PlayWaitFinding::Given;
        return playOnce(s);
    }
    // A mismatched wait breaks the timing within the first few hundred VDP
    // writes, so the run that is not the image's ends almost at once.
    playAgain(s, 1, true);
    const PlayOutcome with = playOnce(s);
    if (with == PlayOutcome::failed) return with;
    if (with == PlayOutcome::kept) {
        // Whether it holds without the wait too (an image of a pair or two):
        // a run without outputs that ends at its first break.
        auto probe = std::make_unique<PlayerState>();
        probe->options = s.options;
        probe->options.vdpWait = 0;
        probe->options.wavPath.clear();
        probe->options.picturesDir.clear();
        probe->options.videoPath.clear();
        probe->options.sampleLogPath.clear();
        const PlayOutcome without = playOnce(*probe);
        d.breakWithout = firstBreakTime(*probe);
        resetPlayer(*probe);
        d.wait = without == PlayOutcome::kept ? PlayWaitFinding::Both : PlayWaitFinding::Only;
        return PlayOutcome::kept;
    }
    d.breakWith = firstBreakTime(s);
    playAgain(s, 0, true);
    const PlayOutcome without = playOnce(s);
    if (without == PlayOutcome::failed) return without;
    if (without == PlayOutcome::kept) {
        d.wait = PlayWaitFinding::Only;
        return PlayOutcome::kept;
    }
    d.breakWithout = firstBreakTime(s);
    d.wait = PlayWaitFinding::Neither;
    // The whole run, with the wait under which the timing holds longer.
    playAgain(s, d.breakWith >= d.breakWithout ? 1 : 0, false);
    return playOnce(s);
}

}  // namespace kelvorpw
