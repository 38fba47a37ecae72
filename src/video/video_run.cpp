// The run of kelvorpw-video: the command line, the checks of input and
// output, the sound, then either the conversion (the frame scheduler over the
// decoded pictures, written to a temporary file that replaces the image only
// when it is complete) or the picture files of --pictures.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include "audio/audio.h"
#include "frames/frames.h"
#include "kelvorpw_version.h"
#include "platform/platform.h"
#include "stream/converter.h"
#include "stream/stream.h"
#include "video/batch_run.h"
#include "video/failure_messages.h"
#include "video/filter_chains.h"
#include "video/image_limit.h"
#include "video/library_limits.h"
#include "video/machine_presets.h"
#include "video/media_input.h"
#include "video/picture_files.h"
#include "video/picture_preview.h"
#include "video/picture_store.h"
#include "video/progress.h"
#include "video/sound_device.h"
#include "video/sound_track.h"
#include "video/video_options.h"
#include "video/video_rates.h"
#include "video/video_run.h"
#include "video/video_state.h"
#include "video/video_failure.h"
#include "video/video_times.h"

namespace kelvorpw {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kOwnPagesFrom = 128 * 1024;
// Pictures decoded ahead of the pair being made: enough for every worker, and
// well inside the kHeldPictures that the store keeps. Each costs a dithered
// image (48 KiB) in the decode-ahead.
constexpr std::int64_t kVideoDecodeAhead = 12;
static_assert(kVideoDecodeAhead + 8 < kHeldPictures);
// A --start past this (seconds) seeks to the key frame at least kSeekMargin
// before it instead of decoding from the beginning.
constexpr double kSeekFrom = 2.0;
constexpr double kSeekMargin = 1.0;


// A step's failure, after the progress line.
void report(VideoState& v, const VideoFailure& failure) {
    if (!failure.failed()) return;
    progressBreak(v);
    std::fputs(videoFailureText(failure, v.options).c_str(), stderr);
}

// The store's failure, the first time it is asked for.
void reportPictureFailure(VideoState& v) {
    VideoFailure failure;
    if (takePictureFailure(v.store, failure)) report(v, failure);
}

// Whether a write to the standard output failed; said the first time.
bool resultsFailed(VideoState& v) {
    VideoFailure failure;
    const bool failed = progressOutputFailed(v, failure);
    std::fputs(videoFailureText(failure, v.options).c_str(), stderr);
    return failed;
}

// The FIFO that no program writes into yet (context: its name).
void sayWaitingForWriter(void* path) {
    std::fprintf(stderr, "kelvorpw-video: %s: waiting for a program to write into this FIFO\n",
                 static_cast<const std::string*>(path)->c_str());
}

// Prints a failure found before the run reads anything (no progress yet).
int refuse(const VideoState& v, const VideoFailure& failure, int status) {
    std::fputs(videoFailureText(failure, v.options).c_str(), stderr);
    return status;
}

// The input must be a readable file. False with `failure`.
bool checkInput(const std::string& path, VideoFailure& failure) {
    // A FIFO is opened once, when it is read: opened and closed here, it
    // would let its writer start and then fail.
    if (pathIsFifo(path)) return true;
    if (pathKind(path) == PathKind::folder) {
        failure = videoFailure(VideoFault::inputIsFolder, path);
        return false;
    }
    if (!pathReadable(path)) {
        failure = videoFailure(VideoFault::cannotOpen, path);
        failure.error = errno;
        return false;
    }
    return true;
}

// Decode-ahead workers for a video, each scaling and dithering the pictures
// it is given, and the threads of the pictures' decoder. Measured side by side
// with `ffmpeg -i in.mp4 -f null -` (bench/video_bench.sh, 60 s of 640x480
// H.264 on 15 processors shared with other work): 2 decoder threads, 2 scale
// graphs and 4 workers took 2.2 times ffmpeg's time, 4/4/4 1.5 times, 6/6/6
// 1.35 times; 8/8/8 was no faster, and each decoder thread keeps pictures of
// its own (about 2.5 MiB at 640x480).
int videoWorkers() {
    const int cpus = usableProcessors();
    return cpus <= 1 ? 1 : std::clamp(cpus - 1, 2, kMostVideoWorkers);
}
int videoDecoderThreads() { return std::clamp(usableProcessors(), 1, kMostVideoWorkers); }

// The image can be written: a path in an existing folder, not a folder
// itself. The conversion writes it as a temporary file beside it and renames
// that over it when it is complete. False with `failure`.
bool checkOutput(const std::string& path, VideoFailure& failure) {
    if (const std::string fault = fileNameFault(path); !fault.empty()) {
        failure = videoFailure(VideoFault::cannotWrite, path, fault);
        return false;
    }
    if (pathKind(path) == PathKind::folder) {
        failure = videoFailure(VideoFault::outputIsFolder, path);
        return false;
    }
    const std::size_t name = lastNameStart(path);
    const std::string folder = name == 0 ? "." : name == 1 ? path.substr(0, 1) : path.substr(0, name - 1);
    if (pathKind(folder) != PathKind::folder) {
        failure = videoFailure(VideoFault::noOutputFolder, path, folder);
        return false;
    }
    return true;
}

// --pictures DIR writes img_NNNN.png and img.wav there: none of them may be
// the input (also through a link), or the input would be replaced before it
// is read. True with `failure`.
bool inputIsAPictureFile(const std::string& input, const std::string& dir, VideoFailure& failure) {
    FileId in;
    std::vector<std::string> names;
    if (!fileIdOf(input, in) || !folderNames(dir, names)) return false;
    for (const std::string& name : names) {
        const bool picture = name.size() > 8 && name.compare(0, 4, "img_") == 0 &&
                             name.compare(name.size() - 4, 4, ".png") == 0;
        FileId id;
        if ((picture || name == "img.wav") && fileIdOf(joinPath(dir, name), id) && id == in) {
            failure = videoFailure(VideoFault::inputIsPictureFile, input, joinPath(dir, name));
            return true;
        }
    }
    return false;
}

// The frame pairs' pictures, with the range's end handed to the scheduler as
// soon as the end of the video has been seen: three pictures past the pair
// are enough for the range test after it. The context of videoPairSource's
// pair source.
struct VideoPairs {
    VideoState& v;
    FrameSourceState& frames;
    AudioState& audio;  // whose sample source is the sound (fillSoundSamples)
    bool endKnown = false;  // the end of the video has been seen
    std::int32_t end = 0;
};

// A failure of the store, or of reading the input for the sound, is the
// store's, which the conversion reports when it stops (reportPictureFailure);
// one of the sound itself is the sample source's (v.sound.failure); the
// progress output's is said by resultsFailed.
PictureFailure loadVideoPair(void* context, std::int32_t n, std::uint8_t* target, PackOrder order,
                             std::int64_t decodeAheadLast) {
    VideoPairs& pairs = *static_cast<VideoPairs*>(context);
    VideoState& v = pairs.v;
    PictureFailure own;
    own.fault = PictureFault::sourceFailed;
    own.index = n;
    if (resultsFailed(v)) return own;
    std::int64_t count = 0;
    const PicturesKnown known = picturesKnownUpTo(v.store, static_cast<std::int64_t>(n) + 3, count);
    if (known == PicturesKnown::failed) return own;
    // The sound of the pair and a few after it is there before the stream
    // asks for it, so that a failure stops the conversion here as the
    // sound's: the stream stops on the source's failure before it looks at
    // the pair, which is not made.
    VideoFailure failure;
    if (!soundReadyUpTo(v, (static_cast<std::int64_t>(n) + 8) * (kSamplesPerPicture + 1) + kSyncDelaySamples,
                        failure)) {
        if (!v.sound.inputFailed) {
            pairs.audio.sourceFailed = true;
            return {};
        }
        failPictures(v.store, failure);
        return own;
    }
    if (known == PicturesKnown::known) {
        pairs.end = endSlotFor(count - 1);
        pairs.endKnown = true;
    }
    // The decode-ahead stays within the pictures the store holds.
    const std::int64_t near = static_cast<std::int64_t>(n) + kVideoDecodeAhead;
    return loadFramePair(pairs.frames, n, target, order, std::min(decodeAheadLast, near));
}

std::int32_t videoRangeEnd(void* context, std::int32_t given) {
    const VideoPairs& pairs = *static_cast<const VideoPairs*>(context);
    return pairs.endKnown ? pairs.end : given;
}

FramePairSource videoPairSource(VideoPairs& pairs) {
    FramePairSource source;
    source.loadPair = loadVideoPair;
    source.rangeEnd = videoRangeEnd;
    source.context = &pairs;
    return source;
}

// The jumps of the timestamps that the input's times followed, after the
// progress: a few named, the rest counted.
void printTimeJumps(const VideoState& v) {
    constexpr std::size_t kNamed = 5;
    const std::vector<MediaInput::TimeJump>& jumps = v.store.input.jumps;
    for (std::size_t i = 0; i < jumps.size() && i < kNamed; ++i) {
        const MediaInput::TimeJump& j = jumps[i];
        std::fprintf(stderr,
                     "kelvorpw-video: warning: %s: the timestamps jump %s by %.2f s at %s (files joined, or the stream "
                     "started again); what follows goes on from there, as ffmpeg takes it\n",
                     v.options.input.c_str(), j.by < 0 ? "back" : "ahead", j.by < 0 ? -j.by : j.by,
                     timeText(j.at).c_str());
    }
    if (jumps.size() > kNamed)
        std::fprintf(stderr, "kelvorpw-video: warning: %s: and %zu more jumps of the timestamps\n",
                     v.options.input.c_str(), jumps.size() - kNamed);
}

// --pictures DIR: the summary of the `pictures` written (and the spare).
void printPictureFiles(VideoState& v, const std::string& dir, std::int64_t pictures) {
    // Pictures left from an earlier, longer run would be read by a last pair
    // that drops more pictures than the spare covers.
    const std::string stale = picturePathIn(dir, static_cast<std::int32_t>(pictures + 1));
    if (pathKind(stale) != PathKind::missing)
        std::fprintf(stderr, "kelvorpw-video: note: %s is left from before; remove it and the pictures after it\n",
                     stale.c_str());
    const VideoOptions& o = v.options;
    std::fputs(machineLine(o).c_str(), v.results);
    std::fprintf(v.results, "wrote %s .. img_%04lld.png (%lld %s and a spare) and %s\n",
                 joinPath(dir, "img_0000.png").c_str(), static_cast<long long>(pictures),
                 static_cast<long long>(pictures), pictures == 1 ? "picture" : "pictures",
                 joinPath(dir, "img.wav").c_str());
    std::fputs(tracksText(v.store.input, v.soundInput.format != nullptr ? v.soundInput : v.store.input).c_str(),
               v.results);
    std::string settings;
    if (o.nMode) settings += " /N";
    if (o.opllMode) settings += " /OPLL";
    if (o.pcmPort != target::kPortPcmData) settings += " /PCMPORT " + std::to_string(o.pcmPort);
    std::fprintf(v.results, "convert them with: kelvorpw /I %s /END %d%s\n", dir.c_str(), endSlotFor(pictures),
                 settings.c_str());
    std::fputs(rangeReadingNote(o).c_str(), v.results);
    std::fputs(soundDeviceLine(o).c_str(), v.results);
    std::fputs(soundDeviceWarning(o).c_str(), stderr);
}

void printSummary(VideoState& v, const StreamState& stream, const std::string& output) {
    // A device or a pipe written in place: the bytes that reached it; parts: all of theirs.
    long long size = stream.ring.inPlace ? static_cast<long long>(stream.ring.bytesWritten)
                                         : std::max(pathSize(stream.ring.targetPath), 0LL);
    if (v.options.splitBytes > 0) {
        size = 0;
        for (const ImagePart& part : stream.parts) size += part.bytes;
    }
    std::int64_t tstates = 0;
    for (const ImagePart& part : stream.parts) tstates += part.tstates;
    const double seconds = static_cast<double>(tstates) / target::kCpuHz;
    std::int64_t pictures = 0;
    {
        std::lock_guard<std::mutex> lock(v.store.mutex);
        pictures = v.store.produced;
    }
    const std::int64_t first = v.options.start.given ? v.options.start.picture : 0;
    v.outcome.converted = true;
    v.outcome.bytes = size;
    v.outcome.seconds = seconds;
    v.outcome.pictures = pictures;
    v.outcome.dropped = stream.scheduler.droppedFrames;
    if (v.options.splitBytes > 0 && !stream.parts.empty()) {
        // The parts, the first to the last.
        const std::string& last = stream.parts.back().path;
        v.outcome.image = stream.parts.size() == 1
                              ? last
                              : stream.parts.front().path + " to " + last.substr(last.find_last_of('/') + 1);
    }
    const MediaInput& soundIn = v.soundInput.format != nullptr ? v.soundInput : v.store.input;
    v.outcome.tracks = "0:v:" + std::to_string(v.store.input.videoTrack) +
                       (soundIn.sound.stream >= 0 ? ", 0:a:" + std::to_string(soundIn.audioTrack) : std::string(", no sound"));
    const MediaStream& in = v.store.input.pictures;
    std::string damage;
    if (in.damaged > 0)
        damage += "damaged pictures: " + std::to_string(in.damaged) + ", concealed as the decoder gave them, the first at " +
                  timeText(in.firstDamage) + " in the video\n";
    // The sound comes from the pictures' opening, or from one of its own.
    const MediaStream& sound = soundIn.sound;
    if (sound.damaged > 0)
        damage += "damaged sound: " + std::to_string(sound.damaged) + (sound.damaged == 1 ? " frame" : " frames") +
                  ", concealed or left out as the decoder gave them, the first at " + timeText(sound.firstDamage) +
                  " in the video\n";
    // In a run of several videos the table gives the rest; what it does not
    // give goes under it.
    if (v.batch) {
        v.outcome.notes += damage;
        return;
    }
    std::fputs(machineLine(v.options).c_str(), v.results);
    if (v.options.splitBytes > 0) {
        std::fputs(partsText(v.options, stream).c_str(), v.results);
    } else {
        std::fprintf(v.results, "image: %s, %s (%lld bytes)\n", output.c_str(), megabytesText(size).c_str(), size);
    }
    std::fputs(tracksText(v.store.input, soundIn).c_str(), v.results);
    std::fprintf(v.results, "playing time: %s, %lld %s (%s to %s of the video)%s\n", timeText(std::round(seconds * 1000) / 1000).c_str(),
                 static_cast<long long>(pictures), pictures == 1 ? "picture" : "pictures", pictureTimeText(first).c_str(),
                 pictureTimeText(first + pictures).c_str(),
                 v.hasSound ? "" : v.options.noSound ? ", no sound (--no-sound)" : ", no sound");
    std::fputs(rangeReadingNote(v.options).c_str(), v.results);
    const VideoProgress& p = v.progress;
    const std::int32_t dropped = stream.scheduler.droppedFrames;
    std::fputs(damage.c_str(), v.results);
    if (dropped == 0) {
        std::fprintf(v.results, "dropped frames: none\n");
    } else {
        std::fprintf(v.results, "dropped frames: %d, each shown a slot later; the longest run %d from %s (picture %lld)\n",
                     dropped, p.longestRun, pictureTimeText(first + p.longestRunPicture).c_str(),
                     static_cast<long long>(first + p.longestRunPicture));
    }
    if (v.options.dither == DitherMethod::classic)
        std::fprintf(v.results, "dither: classic, the converter's own\n");
    else if (v.options.dither == DitherMethod::diffusion)
        std::fprintf(v.results, "dither: diffusion, kept where the picture stands still; the converter's own: --dither classic\n");
    else
        std::fprintf(v.results, "dither: blue noise; the converter's own: --dither classic\n");
    if (v.options.tone == ToneMode::autoFit) {
        const std::int64_t cuts = v.store.tone.cuts;
        std::fprintf(v.results, "tone: auto, fitted to %lld %s\n", static_cast<long long>(cuts + 1),
                     cuts == 0 ? "scene" : "scenes");
    }
}

int convert(VideoState& v, const VideoOptions& o) {
    // The converter's state for the run; the frame source's decode-ahead
    // workers are stopped when the conversion is done.
    Converter converter;
    AudioState& audio = converter.audio;
    FrameSourceState& frames = converter.frames;
    StreamState& stream = converter.stream;
    frames.settings.dither = o.dither;
    const BufferFailure buffers = prepareConverter(converter);
    if (buffers.failed()) {
        VideoFailure memory = videoFailure(VideoFault::noMemory, {}, std::string("the ") + buffers.name);
        memory.number = buffers.bytes;
        return refuse(v, memory, kExitFailed);
    }
    audio.settings.opllMode = o.opllMode;
    const WaveFailure sound = useSampleSource(audio, SampleSource{fillSoundSamples, &v});
    if (sound.failed()) {
        VideoFailure memory = videoFailure(VideoFault::soundBlock);
        memory.number = sound.bytes;
        return refuse(v, memory, kExitFailed);
    }
    audio.silence = silenceForDevice(o);
    frames.settings.pictureSource = videoPictureSource(v);
    frames.settings.decodeAheadWorkers = videoWorkers();
    progressStart(v);
    std::int64_t count = 0;
    if (picturesKnownUpTo(v.store, 0, count) == PicturesKnown::failed) {
        reportPictureFailure(v);
        return kExitFailed;
    }

    StreamSettings& s = stream.settings;
    s.outputPath = v.outputPath;
    s.pcmPort = o.pcmPort;
    s.startFrame = 0;
    s.endFrame = INT32_MAX;  // until the video's end is seen
    s.nMode = o.nMode;
    s.onAttempt = progressAttempt;
    s.onAttemptContext = &v;
    if (o.splitBytes > 0) {
        s.imageLimit = o.splitBytes;
        s.split = true;
    } else if (pathKind(v.outputPath) == PathKind::regular || pathKind(v.outputPath) == PathKind::missing) {
        // A file, as a FAT32 card takes it; a card's device written raw has no such limit.
        v.sizeEstimate.limit = imageLimit();
        v.sizeEstimate.pictures = v.progress.estimatedPictures;
        s.imageLimit = v.sizeEstimate.limit;
        s.onPairKept = imageTooLarge;
        s.onPairKeptContext = &v.sizeEstimate;
    }
    VideoPairs pairs{v, frames, audio};
    const ConversionFailure failure = runConversion(stream, videoPairSource(pairs));
    stopDecodeAhead(frames);
    if (failure.failed()) {
        // The sample source's failure to read the input is the input's, which
        // the pictures' reader meets as well: told once, as the store's.
        const bool inputFailed = failure.fault == StreamFault::sound && v.sound.inputFailed;
        if (inputFailed) failPictures(v.store, v.sound.failure);
        reportPictureFailure(v);
        progressBreak(v);
        const std::string& output = o.splitBytes > 0 ? failure.path : v.outputName;
        const std::string reason = failure.fault == StreamFault::tooLarge && o.splitBytes == 0
                                       ? imageTooLargeText(o.input, v.sizeEstimate, v.progress.lastSlot, failure.imageBytes)
                                   : failure.fault == StreamFault::sound ? (inputFailed ? "" : soundFailureText(v.sound.failure, o))
                                                                         : conversionFailureText(output, failure);
        const std::string text = reason + outputLeftText(output, failure) + partsLeftText(stream);
        std::fputs(text.c_str(), stderr);
        return kExitFailed;
    }
    progressEnd(v);
    printTimeJumps(v);
    const MediaStream& in = v.store.input.pictures;
    if (in.farTime >= 0)
        std::fprintf(stderr,
                     "kelvorpw-video: warning: %s: a picture at %.2f s lies far past the length the file gives (%.2f s); "
                     "the pictures end before it\n",
                     o.input.c_str(), in.farTime, in.endAfter - 10.0);
    printSummary(v, stream, o.output == "-" ? "- (the standard output)" : o.output);
    if (!v.batch) {
        std::fputs(soundDeviceLine(o).c_str(), v.results);
        std::fputs(soundDeviceWarning(o).c_str(), stderr);
    }
    if (o.splitBytes > 0) std::fputs(partNotesText(o, stream).c_str(), stderr);
    // The image is complete; the run still says that its report got lost.
    if (resultsFailed(v)) return kExitFailed;
    return kExitSuccess;
}

}  // namespace

int runVideo(int argc, const char* const* argv) {
    // Picture buffers (from 128 KiB on) get pages of their own, handed back
    // when they are freed. Without this, the threshold rises with the first
    // freed picture and the pictures come from the threads' heaps, which keep
    // what is freed, as much as the busiest moment needed, in every thread.
    allocateOwnPagesFrom(kOwnPagesFrom);
    std::setlocale(LC_CTYPE, "");
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(countLibraryErrors);
    limitLibraryAllocations();
    VideoOptions o;
    std::string usage;
    switch (parseVideoOptions(argc, argv, o, usage)) {
    case ParseResult::usageError:
        std::fputs(usage.c_str(), stderr);
        return kExitUsage;
    case ParseResult::help:
        std::printf("%s", kVideoUsage);
        return kExitSuccess;
    case ParseResult::version:
        std::printf("kelvorpw-video %s (FFmpeg %s)\n", KELVORPW_VERSION, av_version_info());
        return kExitSuccess;
    case ParseResult::run:
        break;
    }
    // Every message goes to the error output and only the progress and the
    // results to standard output (a copy of it): the converter's modules
    // print nothing, and anything else written on the console is sent to the
    // error output too.
    std::fflush(stdout);
    std::FILE* results = takeStandardOutput();
    if (results == nullptr) results = stdout;
    VideoFailure chainFailure;
    if (!o.userChain.empty() && !userChainParses(o, chainFailure)) {
        std::fputs(videoFailureText(chainFailure, o).c_str(), stderr);
        return kExitUsage;
    }
    if (runsAsBatch(o)) return runVideoBatch(o, results);
    // The run's state, handed to every step; the converter's own is made by
    // the conversion.
    auto v = std::make_unique<VideoState>();
    v->options = o;
    v->results = results;
    return runOneVideo(*v);
}

int runVideoOfSeveral(const VideoOptions& options, std::FILE* results, const std::string& label, VideoOutcome& outcome) {
    auto v = std::make_unique<VideoState>();
    v->options = options;
    v->results = results;
    v->batch = true;
    v->progressLabel = label;
    const int status = runOneVideo(*v);
    outcome = v->outcome;
    return status;
}

int runOneVideo(VideoState& v) {
    VideoOptions& o = v.options;
    // "-o FOLDER/": the image in that folder, named after the input.
    if (!v.batch && !o.output.empty() && o.output != "-" && isPathSeparator(o.output.back()))
        o.output += safeImageStem(o.input == "-" ? std::string("stdin") : o.input) + (o.preview.given ? ".png" : ".img");
    // "-": the standard input, read as a pipe (or, redirected from a file, as that file).
    if (o.input == "-") {
        if (isTerminal(stdin)) return refuse(v, videoFailure(VideoFault::stdinIsTerminal, "-"), kExitFailed);
        o.input = "/dev/stdin";
    }
    const bool files = !o.picturesDir.empty();
    v.outputPath = o.output;
    v.outputName = o.output;
    if (!files && o.output == "-") {
        // The image to standard output, the progress and the summary to the error output.
        if (v.results == stdout || isTerminal(v.results))
            return refuse(v, videoFailure(VideoFault::stdoutUnusable, "-", v.results == stdout ? "not open" : "a terminal"),
                          kExitFailed);
        v.outputPath = "/dev/fd/" + std::to_string(::fileno(v.results));
        v.outputName = "the standard output";
        v.results = stderr;
    }
    VideoFailure failure;
    if (!checkInput(o.input, failure)) return refuse(v, failure, kExitFailed);
    if (!files && sameFile(o.input, v.outputPath))
        return refuse(v, videoFailure(VideoFault::outputIsInput, v.outputName), kExitFailed);
    if (!files && o.output != "-" && !checkOutput(o.output, failure)) return refuse(v, failure, kExitFailed);
    if (o.splitBytes > 0 && (o.output == "-" || pathKind(o.output) == PathKind::other))
        return refuse(v, videoFailure(VideoFault::splitNeedsFile, o.output), kExitFailed);
    if (files && inputIsAPictureFile(o.input, o.picturesDir, failure)) return refuse(v, failure, kExitFailed);
    v.store.scaleChain = pictureScaleChain(o);
    v.store.toneAuto = o.tone == ToneMode::autoFit;
    VideoOptions plain = o;
    plain.stretch = true;
    v.store.plainScaleChain = pictureScaleChain(plain);
    v.store.toneTableChanges = pictureToneTable(o, v.store.toneTable);
    MediaWanted wanted;
    wanted.pictures = true;
    wanted.pictureChain = files ? pictureFilterChain(o) : pictureTimingChain(o);
    wanted.pictureThreads = videoDecoderThreads();
    wanted.videoTrack = o.videoTrack;
    wanted.audioTrack = o.audioTrack;
    // A file read from a start well inside it: the pictures seek there, and
    // the sound, whose chain counts its samples from its first one, is read
    // from its start through an opening of its own.
    const double startSeconds = o.start.given ? static_cast<double>(o.start.picture) / kVideoPictureRate : 0.0;
    // Not with the user's steps, which may carry one picture into the next.
    const bool seek = startSeconds > kSeekFrom && o.userChain.empty() && pathKind(o.input) == PathKind::regular;
    // A preview reads no sound at all.
    wanted.sound = !seek && !o.preview.given && !o.noSound;
    wanted.soundChain = soundFilterChain(o);
    wanted.fifoWaiting = sayWaitingForWriter;
    wanted.fifoWaitingContext = &o.input;
    MediaOpened opened = mediaOpen(v.store.input, o.input, wanted, failure);
    if (opened == MediaOpened::opened && seek && !o.preview.given && !o.noSound) {
        MediaWanted sound;
        sound.sound = true;
        sound.soundChain = soundFilterChain(o);
        sound.videoTrack = o.videoTrack;
        sound.audioTrack = o.audioTrack;
        const MediaOpened soundOpened = mediaOpen(v.soundInput, o.input, sound, failure);
        if (soundOpened == MediaOpened::noStream) mediaClose(v.soundInput);
        if (soundOpened == MediaOpened::failed) opened = MediaOpened::failed;
    }
    if (opened == MediaOpened::opened && seek) {
        // Only by an index of the key frames (MP4, Matroska's cues, AVI's
        // index): a format without one (MPEG-TS) may land between key frames.
        const AVStream* st = v.store.input.format->streams[v.store.input.pictures.stream];
        const bool cues = std::strncmp(v.store.input.format->iformat->name, "matroska", 8) == 0;
        if (cues || avformat_index_get_entries_count(st) > 1) v.store.input.pictures.seekTo = startSeconds - kSeekMargin;
    }
    v.store.input.pictures.rangeFrom = startSeconds;
    // Without an index to seek by (MPEG-TS, a pipe), the packets before the
    // key frame are still read (and the sound decoded) but not decoded.
    if (opened == MediaOpened::opened && o.start.given && !o.preview.given && o.userChain.empty() &&
        v.store.input.pictures.seekTo < 0)
        v.store.input.pictures.skipPictures = o.start.picture;
    if (opened != MediaOpened::opened) {
        if (opened == MediaOpened::noStream) {
            failure = VideoFailure{};
            failure.fault = VideoFault::noVideoStream;
            failure.path = o.input;
        }
        report(v, failure);
        mediaClose(v.soundInput);
        closeVideoPictures(v);
        return kExitFailed;
    }
    v.store.input.pictures.autorotate = o.autorotate;
    if (!userChainFitsTheVideo(o, v.store.input, failure)) {
        report(v, failure);
        closeVideoPictures(v);
        return kExitUsage;
    }
    v.progress.estimatedPictures = estimatePictureCount(v.store.input, o, v.progress.estimateExact);
    // A preview takes one picture and no sound.
    if (!o.preview.given) startSound(v, files);
    // The opening probe's decoders are gone: their freed memory goes back
    // before the conversion takes what it needs.
    releaseFreedMemory();
    int status = kExitFailed;
    if (o.preview.given) {
        status = writePreviewPicture(v, o.output, failure) ? kExitSuccess : kExitFailed;
        report(v, failure);
        if (status == kExitSuccess) {
            const std::int64_t picture = o.preview.picture;
            std::fprintf(v.results, "preview: %s, picture %lld (%s of the video) as the MSX shows it\n",
                         o.output.c_str(), static_cast<long long>(picture), pictureTimeText(picture).c_str());
            std::fputs(rangeReadingNote(o).c_str(), v.results);
        }
    } else if (files) {
        progressStart(v);
        std::int64_t pictures = 0;
        const bool written = writePictureFiles(v, o.picturesDir, pictures, failure);
        report(v, failure);
        if (written) printPictureFiles(v, o.picturesDir, pictures);
        status = written && !resultsFailed(v) ? kExitSuccess : kExitFailed;
        if (status == kExitSuccess) printTimeJumps(v);
    } else {
        status = convert(v, o);
    }
    closeVideoPictures(v);
    mediaClose(v.soundInput);
    return status;
}

}  // namespace kelvorpw
