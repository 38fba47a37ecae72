// The run: prepare the process, read the command line, load the wave file, run
// the conversion or the dither preview, and report the result.
// Exit status: 0 success (and --help, --version), 1 a failed run or an output
// file that is one of the inputs, 2 a value option without its value or a
// PCM port that is a VDP port.
#include "driver/driver.h"

#include <clocale>
#include <vector>

#include "audio/audio.h"
#include "driver/console_messages.h"
#include "driver/message_list.h"
#include "frames/frames.h"
#include "platform/platform.h"
#include "stream/converter.h"
#include "stream/stream.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int runDriver(int argc, const char* const* argv) {
    std::setlocale(LC_CTYPE, "");
    if (printInfoIfAsked(argc, argv)) return kExitSuccess;

    // The run's state, its dither table and working buffers, before the
    // command line is read.
    Converter converter;
    AudioState& audio = converter.audio;
    FrameSourceState& frames = converter.frames;
    StreamState& stream = converter.stream;
    const BufferFailure buffers = prepareConverter(converter);
    if (buffers.failed()) {
        consolePrint("%s", bufferFailureText(buffers).c_str());
        return kExitFailed;
    }

    ConversionOptions options;
    std::vector<int> ignored;
    const int parsed = parseOptions(argc, argv, options, ignored);
    printIgnoredArguments(argv, ignored);
    if (parsed != 0) return kExitUsage;
    if (target::isVdpPort(options.stream.pcmPort)) {
        consolePrint(msg::pcmPortIsVdp, options.stream.pcmPort);
        return kExitUsage;
    }
    if (!options.previewMode && outputIsAnInput(options)) {
        consolePrint(msg::outputIsInput, options.stream.outputPath.c_str());
        return kExitFailed;
    }
    // The parsed settings, to the subsystems that read them.
    audio.settings = options.wave;
    frames.settings = options.frames;
    stream.settings = options.stream;

    const WaveFailure wave = loadWave(audio);
    if (wave.failed()) {
        consolePrint("%s", waveFailureText(wave).c_str());
        consolePrint(msg::waveLoadFailed);
        return kExitFailed;
    }

    int result = 0;
    if (options.previewMode) {
        const PreviewFailure failure = runPreview(frames, printPreviewPicture);
        if (failure.failed()) {
            consolePrint("%s", previewFailureText(failure).c_str());
            result = -1;
        } else {
            consolePrint(msg::progressEnd);
        }
    } else {
        stream.settings.onAttempt = printConversionAttempt;
        const ConversionFailure failure = runConversion(stream, framePictures(frames));
        printConversionEnd(failure, options.verbose, stream.scheduler.droppedFrames);
        result = failure.failed() ? -1 : 0;
        consolePrint(msg::progressEnd);
    }
    if (result != 0) {
        consolePrint(msg::runFailed);
        return kExitFailed;
    }
    consolePrint(msg::runDone);
    return kExitSuccess;
}

}  // namespace kelvorpw
