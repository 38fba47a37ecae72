// The end-to-end tests' harness: the real binaries of this build, a folder of
// its own for every test, kelvorpw's command line from one set of conversion
// settings, and the same conversion run in this process for what only the
// converter knows (its own T-state and sample counts, and the frame pair of
// every attempt).
//
// The binaries' paths come as KELVORPW_BIN (kelvorpw), KELVORPW_PLAY
// (kelvorpw-play) and KELVORPW_FIXTURE (kelvorpw-fixture; the fixture tool is
// run with test::fixture), with KELVORPW_CASES_DIR (tests/cases) and
// KELVORPW_SANITIZED (1 in the sanitizer build), to every test program made
// with kelvorpw_add_e2e_test (see tests/e2e/CMakeLists.txt); KELVORPW_VIDEO
// too where kelvorpw-video is built. KELVORPW_VERSION comes from the
// generated kelvorpw_version.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "frames/frames.h"
#include "kelvorpw_version.h"
#include "stream/stream.h"
#include "support/test_support.h"

namespace kelvorpw::test {

// ffmpeg found along PATH, as a user's shell finds it (/usr/bin/ffmpeg when
// none is).
std::string ffmpegPath();

// A fresh folder `dir` for every test, removed after it.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir;
};

// A conversion as kelvorpw's command line gives it.
struct Conversion {
    std::string imageDir;          // /I: the pictures and img.wav
    std::int32_t startFrame = 0;   // /START
    std::int32_t endFrame = 1;     // /END
    bool nMode = false;            // /N
    bool opll = false;             // /OPLL
    int pcmPort = -1;              // /PCMPORT, -1: not given
    bool verbose = false;          // /V
    // In this process only: the decode-ahead workers (-1: as the converter
    // chooses, 0: every picture decoded when it is asked for).
    int decodeAheadWorkers = -1;
};

// kelvorpw's arguments for `c` writing `out` (a command line the shell splits).
std::string commandLine(const Conversion& c, const std::string& out);

// The slot of every frame-pair attempt, in order, from the progress text
// ("frame=N" for each attempt).
std::vector<std::int32_t> progressSlots(const std::string& console);

// The attempts the stream kept, by index: a kept attempt is followed by the
// next attempt two slots on (or by none), a dropped one by its retry one slot
// on. A failure when the slots follow neither rule.
::testing::AssertionResult keptAttempts(const std::vector<std::int32_t>& slots, std::vector<std::size_t>& kept);

// The converter's subsystems in this process, with state and working buffers
// of their own and the binary's dither table.
class InProcessConverter {
public:
    InProcessConverter();
    InProcessConverter(const InProcessConverter&) = delete;
    InProcessConverter& operator=(const InProcessConverter&) = delete;

    // The frame source reads the pictures of `imageDir` (for loadDitheredImage).
    void readPicturesFrom(const std::string& imageDir);

    // Converts as kelvorpw with commandLine(c, out) does; the result, 0 or -1.
    // The state stays for inspection until the next conversion.
    int convert(const Conversion& c, const std::string& out);

    std::string console;                           // printed during convert()
    std::vector<std::int32_t> pictures;            // first picture of every frame-pair attempt
    std::vector<std::vector<std::uint8_t>> packed; // the frame pair it packed
    AudioState audio;                              // the wave file of the last conversion
    FrameSourceState frames;                       // the pictures of readPicturesFrom
    StreamState stream{audio};                     // the stream of the last conversion

private:
    std::vector<std::uint8_t> rgb_, ditherA_, ditherB_, ring_;
};

}  // namespace kelvorpw::test
