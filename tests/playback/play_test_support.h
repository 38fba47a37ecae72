// Shared pieces of the playback simulator tests: hand-assembled streams,
// library runs and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "playback/card_model.h"
#include "playback/card_options.h"
#include "playback/display_output.h"
#include "playback/image_recognition.h"
#include "playback/image_stream.h"
#include "playback/pcm_capture.h"
#include "playback/play_console.h"
#include "playback/play_messages.h"
#include "playback/player_state.h"
#include "playback/stream_run.h"
#include "playback/timing_verdict.h"
#include "playback/z80_machine.h"
#include "support/play_output.h"
#include "support/test_support.h"

namespace kelvorpw::test {

// A stream assembled by hand, byte by byte.
struct HandStream {
    std::vector<std::uint8_t> bytes;

    HandStream& add(std::initializer_list<int> b) {
        for (int v : b) bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // NOPs up to sector byte `offset` of the current sector.
    HandStream& nopsTo(int offset) {
        while (static_cast<int>(bytes.size() % 512) < offset) bytes.push_back(0x00);
        return *this;
    }
    int sectorByte() const { return static_cast<int>(bytes.size() % 512); }
};

// Files a library run writes besides the report ("": none).
struct PlayFiles {
    std::string wav;
    std::string sampleLog;
};

// The simulator state the library runs of these tests use, kept from one
// run to the next for inspection.
inline PlayerState& testPlayer() {
    static PlayerState state;
    return state;
}

// runStream's end as a number: 0 at JP 9003h, 1 at the timing's first
// break, -1 at a fault.
inline int runCode(PlayRunEnd end) {
    switch (end) {
    case PlayRunEnd::ended: return 0;
    case PlayRunEnd::stoppedAtBreak: return 1;
    case PlayRunEnd::failed: return -1;
    }
    return -3;
}

// The failure printed on standard error, as kelvorpw-play prints it: -1, or
// 0 for none.
inline int printed(const PlayFailure& failure) {
    consoleFailures(nullptr)(failure);
    return failure.failed() ? -1 : 0;
}

// Plays `bytes` through the library with the given wait and PCM port, the
// verdict taken at the end; returns runStream's result (runCode), its
// failures printed as kelvorpw-play prints them. The state stays for
// inspection.
inline int playBytes(const std::vector<std::uint8_t>& bytes, int vdpWait = 1, std::uint8_t pcmPort = 0xA4,
                     const PlayFiles& files = {}) {
    PlayerState& s = testPlayer();
    resetPlayer(s);
    PlaybackOptions& o = s.options;
    o.imagePath = "hand.img";
    o.vdpWait = vdpWait;
    o.pcmPort = pcmPort;
    o.wavPath = files.wav;
    o.sampleLogPath = files.sampleLog;
    o.failures = consoleFailures(nullptr);
    streamUse(s, bytes);
    if (!machineStart(s)) return -2;
    if (!displayOpen(s) || !soundOpen(s)) return -2;
    const int result = runCode(runStream(s));
    if (!soundClose(s) || !soundEnd(s, true)) return -2;
    return result;
}

// A temporary folder of its own for every test.
class PlayTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        resetPlayer(testPlayer());
        dir = freshDir("play", testName());
    }

    void TearDown() override {
        resetPlayer(testPlayer());
        std::filesystem::remove_all(dir);
    }
};

}  // namespace kelvorpw::test
