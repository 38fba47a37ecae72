// kelvorpw-play's settings, as its command line gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playback/play_failure.h"
#include "playback/play_progress_sink.h"
#include "target/ports.h"

namespace kelvorpw {

// The card model of --player: how many filler bytes (FFh) it sends before
// each block's start token, and where it sends a data error token instead.
// Blocks count from the image's first sector, 0; block 0's token is read by
// the cartridge's start path, so the options name blocks from 1 on.
struct PlayCardBlock {
    std::int64_t block;
    std::uint32_t value;  // filler bytes, or the error token
};
struct PlayCardOptions {
    bool gapGiven = false;              // --card-gap N or MIN-MAX
    std::uint32_t gapMin = 0;
    std::uint32_t gapMax = 0;
    bool seedGiven = false;             // --card-seed
    std::uint64_t seed = 1;
    std::vector<PlayCardBlock> filler;  // --card-filler BLOCK:N,...: exactly N there
    std::vector<PlayCardBlock> errors;  // --card-error BLOCK[:TOKEN],...
    bool any() const { return gapGiven || seedGiven || !filler.empty() || !errors.empty(); }
};

struct PlaybackOptions {
    std::string imagePath;
    std::string playerRomPath;  // --player: the cartridge's own routines instead of the simulator's
    PlayCardOptions card;       // --card-gap, --card-seed, --card-filler, --card-error
    std::string wavPath;        // --wav
    std::string picturesDir;    // --frames
    std::string videoPath;      // --video
    std::string sampleLogPath;  // --sample-log
    std::uint8_t pcmPort = target::kPortPcmData;
    int vdpWait = 1;            // 0 with --nowait
    bool psg = false;           // --sound psg: the samples are PSG volume codes to port A1h
    // --sound or --pcmport given; otherwise the image's first sample
    // instruction names the device. --wait or --nowait given; otherwise the
    // verdict finds the wait the image was counted for.
    bool soundGiven = false;
    bool waitGiven = false;
    bool stopAtBreak = false;   // a run that only asks whether the timing holds ends at its first break
    bool reportKv = false;      // --report-kv: key=value lines instead of the text report
    bool events = false;        // --events: the text report lists every page flip and palette rewrite
    bool recognizeOnly = false; // --recognize: only whether the file is a kelvorpw image, nothing played
    // Where the run's failures and its progress go (the program's console);
    // a run prints nothing itself.
    PlayFailureSink failures;
    PlayProgressSink progressSink;
};

}  // namespace kelvorpw
