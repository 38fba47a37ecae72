/*
 * Supports the end-to-end tests by giving each test its own folder, turning one set of conversion
 * settings into command-line arguments, and running the same conversion inside the test process.
 * For the in-process run, the frame, audio and stream states are rebuilt, then the wave is loaded
 * before the stream pulls frame pairs through a callback that records them. The text printed
 * meanwhile is captured, and the slot numbers in such text can be parsed and sorted into kept and
 * dropped attempts.
 */
#include "e2e/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio/audio.h"
#include "driver/console_messages.h"
#include "frames/frames.h"
#include "stream/stream.h"

namespace kelvorpw::test {

std::string ffmpegPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is inclusive so that the entry after the last colon is tried too: for
    // "/usr/bin:/bin" (13 characters) start goes 0, 9, then 14, which ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "/usr/bin/ffmpeg";
}

void EndToEndTest::SetUp() { dir = freshDir("e2e", testName()); }

void EndToEndTest::TearDown() { std::filesystem::remove_all(dir); }

std::string commandLine(const Conversion& c, const std::string& out) {
    std::string args = "/I " + c.imageDir + " /START " + std::to_string(c.startFrame) + " /END " +
                       std::to_string(c.endFrame) + " /O " + out;
    if (c.nMode) args += " /N";
    if (c.opll) args += " /OPLL";
    // Port 0 is passed on as well; only a negative value leaves the option out.
    if (c.pcmPort >= 0) args += " /PCMPORT " + std::to_string(c.pcmPort);
    if (c.verbose) args += " /V";
    return args;
}

std::vector<std::int32_t> progressSlots(const std::string& console) {
    std::vector<std::int32_t> slots;
    for (std::size_t at = 0; (at = console.find("frame=", at)) != std::string::npos; at += 6) {
        slots.push_back(std::atoi(console.c_str() + at + 6));
    }
    return slots;
}

::testing::AssertionResult keptAttempts(const std::vector<std::int32_t>& slots, std::vector<std::size_t>& kept) {
    kept.clear();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Slots 0, 1, 3 give kept indices 1 and 2: slot 0 is retried at 1, slot 1 moves on to 3,
        // and the last attempt has no successor.
        if (i + 1 == slots.size() || slots[i + 1] == slots[i] + 2) {
            kept.push_back(i);
        } else if (slots[i + 1] != slots[i] + 1) {
            return ::testing::AssertionFailure() << "attempt " << i << " at slot " << slots[i]
                                                 << " is followed by slot " << slots[i + 1];
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

// The real pairs, and what they made (the context: the converter).
PictureFailure loadRecordedPair(void* context, std::int32_t n, std::uint8_t* target, PackOrder order,
                                std::int64_t decodeAheadLast) {
    InProcessConverter& converter = *static_cast<InProcessConverter*>(context);
    PictureFailure result = loadFramePair(converter.frames, n, target, order, decodeAheadLast);
    if (!result.failed()) {
        // Recorded only on success and always together, so pictures[i] names the first picture of
        // packed[i].
        converter.pictures.push_back(n);
        converter.packed.emplace_back(target, target + kPackedFrameBytes);
    }
    return result;
}

}  // namespace

InProcessConverter::InProcessConverter()
    : rgb_(kRgbFrameBytes), ditherA_(kDitheredBytes), ditherB_(kDitheredBytes), ring_(kRingBytes) {}

void InProcessConverter::readPicturesFrom(const std::string& imageDir) {
    // The reset clears the buffer pointers and settings, so everything below has to be set after
    // it.
    frames = FrameSourceState{};
    buildDitherTable(frames, GreyLevels{{0, 3, 5, 7}});
    frames.rgbFrame = rgb_.data();
    frames.ditherA = ditherA_.data();
    frames.ditherB = ditherB_.data();
    frames.settings.imageDir = imageDir;
}

int InProcessConverter::convert(const Conversion& c, const std::string& out) {
    pictures.clear();
    packed.clear();
    readPicturesFrom(c.imageDir);
    // Must follow readPicturesFrom, which replaces the whole of frames.
    frames.settings.decodeAheadWorkers = c.decodeAheadWorkers;
    audio = AudioState{};
    audio.settings.waveDir = c.imageDir;
    audio.settings.opllMode = c.opll;
    stream = StreamState(audio);
    StreamState& s = stream;
    s.ring.ring = ring_.data();
    s.settings.outputPath = out;
    s.settings.startFrame = c.startFrame;
    s.settings.endFrame = c.endFrame;
    s.settings.nMode = c.nMode;
    // A negative port keeps the stream's default; otherwise the cast keeps the low 8 bits, so 408
    // becomes 152.
    if (c.pcmPort >= 0) s.settings.pcmPort = static_cast<std::uint8_t>(c.pcmPort);
    FramePairSource pairs;
    pairs.loadPair = loadRecordedPair;
    pairs.context = this;
    s.settings.onAttempt = printConversionAttempt;
    // Stays -1 when the wave fails to load and the lambda returns early.
    int result = -1;
    // The console as kelvorpw prints it, up to the driver's "\n".
    console = consoleOf([&] {
        const WaveFailure wave = loadWave(audio);
        if (wave.failed()) {
            consolePrint("%s", waveFailureText(wave).c_str());
            return;
        }
        const ConversionFailure failure = runConversion(stream, pairs);
        printConversionEnd(failure, c.verbose, stream.scheduler.droppedFrames);
        result = failure.failed() ? -1 : 0;
    });
    return result;
}

}  // namespace kelvorpw::test
