// kelvorpw-video: a video file that the FFmpeg libraries read, turned into
// the image that the converter writes for the same pictures and sound, with
// the pictures decoded straight into the frame source and the sound into the
// wave buffer. Or, with --pictures, the picture files and wave file of the
// classic route.
#pragma once

#include <atomic>
#include <cstdarg>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "platform/platform.h"
#include "audio/psg_map.h"
#include "frames/frames.h"
#include "stream/conversion_failure.h"
#include "stream/stream.h"
#include "stream/time_base.h"
#include "target/ports.h"
#include "video/tone_curve.h"

extern "C" {
struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterContext;
struct AVPacket;
struct AVFrame;
}

namespace kelvorpw {

constexpr int kVideoPictureRate = 30;        // pictures per second into the frame source
constexpr int kVideoSampleRate = static_cast<int>(target::kSampleHz);  // sound samples per second
constexpr int kSamplesPerPicture = kVideoSampleRate / kVideoPictureRate;  // exactly 525
static_assert(kSamplesPerPicture * kVideoPictureRate == kVideoSampleRate && kSamplesPerPicture == 525);
// The sound is delayed by the time from a frame pair's start to the showing
// of its first picture: the pair is drawn during its two slots and shown by
// the page flip at their end (and its second picture one slot after that by
// the palette rewrite, again two slots after its own time).
// Two slots of 525.67 samples, cut toward zero.
constexpr int kSyncDelaySamples = static_cast<int>(kPairSamples);
static_assert(kSyncDelaySamples == 1051);

// A time as given on the command line: ffmpeg's time duration syntax
// ("90", "2.5", "1:30", "00:19:00.5", "500ms") or a picture number ("75p").
struct TimeValue {
    std::string text;           // as given
    std::int64_t ticks = 0;     // in 30,000,000ths of a second: whole for pictures and microseconds alike
    std::int64_t picture = 0;   // the first picture at or after it (30 per second, from 0)
    bool pictureForm = false;   // "75p"
    bool bareNumber = false;    // a whole number without a unit, not 0: a picture number before, seconds now
};
// Reads `text` into `value`: "" or what is wrong with it, for the message.
std::string parseTimeValue(const std::string& text, TimeValue& value);
// The end of a range of `duration` from `start`: the first picture at or after it.
std::int64_t endPictureAfter(const TimeValue& start, const TimeValue& duration);
// A time as ffmpeg writes it, cut to the millisecond: "00:19:00.000". Cut,
// not rounded, so that a picture's time given back as --start is that picture.
std::string timeText(double seconds);
std::string pictureTimeText(std::int64_t picture);
// A size in MB (10^6 bytes), two decimals: "2.37 MB".
std::string megabytesText(long long bytes);

// A picture range bound.
struct RangeBound {
    bool given = false;
    std::int64_t picture = 0;
    TimeValue value;
};

// The sound device the image's samples are for: the PCM (8-bit samples to
// --pcmport, A4h by default) or the PSG (volume codes to A1h).
enum class SoundDevice { pcm, psg };

// The machines an image is made for (--machine): each sets the sound device
// and the VDP wait together. Which machines have which VDP wait is in
// docs/kelvorpw-video.md (openMSX's machine configurations, measured).
enum class Machine { msx2, fsA1wsx, turboR };
struct MachinePreset {
    Machine machine;
    const char* name;      // as --machine takes it
    SoundDevice sound;
    bool vdpWait;          // one wait state on every VDP port write (the converter without /N)
    const char* machines;  // the machines it is for, in the summary's words
};
// msx2 (the default), fs-a1wsx, turbo-r, in that order.
extern const MachinePreset kMachinePresets[3];
const MachinePreset& machinePreset(Machine machine);
// The preset of that name; nullptr when there is none.
const MachinePreset* machinePresetNamed(const std::string& name);

// --tone: none (the default), or auto: a curve fitted to each scene (tone_curve.h).
enum class ToneMode { none, autoFit };

struct VideoOptions {
    std::string input;         // the one converted: the first given, or in a run of several the one at hand
    std::vector<std::string> inputs;  // every input given (videos or folders of videos)
    bool outputGiven = false;  // -o given: for several inputs the images' folder
    std::string output;        // -o; default: the input's name with ".img", in the current folder
    std::string picturesDir;   // --pictures
    RangeBound start;          // --start
    RangeBound end;            // --end (exclusive); with --duration, the end it gives
    RangeBound duration;       // -t, --duration
    RangeBound preview;        // --preview: the one picture of a preview
    bool stretch = false;
    bool autorotate = true;    // --no-autorotate: the pictures as stored
    // Picture controls, as the text given (a plain number; empty: the
    // default), for libavfilter's eq step on the grey picture.
    std::string brightness;    // --brightness, -1 to 1
    std::string contrast;      // --contrast, -1000 to 1000
    std::string gamma;         // --gamma, 0.1 to 10
    std::string userChain;     // --filter: the user's chain, first after the decoder
    bool noSync = false;
    Machine machine = Machine::msx2;  // --machine; the sound and the wait below follow it
    bool machineGiven = false;
    bool nMode = false;                // no VDP wait: --n, or the machine's
    bool opllMode = false;
    std::uint8_t pcmPort = target::kPortPcmData;
    SoundDevice sound = SoundDevice::pcm;  // --sound
    bool forceName = false;    // --force-name: an image name that ends as a video's is taken all the same
    int videoTrack = -1;       // --video-track N, -map 0:v:N; -1: ffmpeg's choice
    int audioTrack = -1;       // --audio-track N, -map 0:a:N
    bool noSound = false;      // --no-sound, -an: silence in the image
    DitherMethod dither = DitherMethod::blueNoise;  // --dither; classic with --pictures
    ToneMode tone = ToneMode::none;  // --tone
    // --levels BLACK:WHITE: the grey BLACK to 0, WHITE to 255, the greys
    // between stretched evenly; -1: not given.
    int levelsBlack = -1;
    int levelsWhite = -1;
    std::int64_t splitBytes = 0;  // --split: the most bytes of each part; 0: one image
};
// The name --dither takes for a method ("classic", "blue-noise").
const char* ditherName(DitherMethod method);
// Whether `name` ends in the extension of a video file (".mp4", ".MKV", ...).
bool hasVideoExtension(const std::string& name);

// The most bytes a file on FAT32 holds, and so an image on a FAT card: 4 GiB - 1.
constexpr std::int64_t kFat32FileLimit = (std::int64_t{1} << 32) - 1;
// The smallest --split size: a frame pair adds less than kMostPairBytes.
constexpr std::int64_t kSmallestSplit = std::int64_t{1} << 20;
// The environment variable that sets the limit of an image without --split in
// place of kFat32FileLimit, for the tests (a number of bytes).
constexpr const char kImageLimitVariable[] = "KELVORPW_TEST_IMAGE_LIMIT";

enum class ParseResult { run, help, version, usageError };
// Parses argv; on usageError the message has been printed (to stderr).
ParseResult parseVideoOptions(int argc, const char* const* argv, VideoOptions& options);
extern const char kVideoUsage[];
// The line that says how bare numbers given to the range options were read
// (seconds, where a picture number was meant before), or "" when none was.
std::string rangeReadingNote(const VideoOptions& options);
// Why a range (or preview) from past the end of a video of `videoPictures`
// pictures has none: the video's length and the range that converts.
std::string emptyRangeText(const VideoOptions& options, std::int64_t videoPictures);

// A filter graph from a buffer source through a chain to a sink.
struct FilterGraph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};
// `sourceArgs`: the buffer (or abuffer) source's arguments. 0, or -1 with `failure`.
int filterGraphOpen(FilterGraph& g, const std::string& chain, const std::string& sourceArgs, bool video,
                    std::string& failure);
// One frame in, one frame out (for chains that make one picture of each).
int filterGraphRun(FilterGraph& g, AVFrame* in, AVFrame* out, std::string& failure);
// Whether the graph's step `filterName` hands on its pictures as they come:
// fed straight by the source, with their size and format unchanged (a pad
// step whose bars come out empty, which copies every picture all the same).
bool filterGraphStepChangesNothing(const FilterGraph& g, const char* filterName);
void filterGraphClose(FilterGraph& g);

// A count that the libraries' threads raise (through their log) while the
// stream's own thread reads it; a copy starts again from 0.
struct SharedCount {
    std::atomic<std::int64_t> value{0};
    SharedCount() = default;
    SharedCount(const SharedCount&) {}
    SharedCount& operator=(const SharedCount&) {
        value = 0;
        return *this;
    }
};

// One stream of the input with its decoder and filter graph; frames come out
// of the graph's sink in order. Its packets come from the input's demuxer,
// either straight away or from its queue, where they wait after the demuxer
// read them for the other stream.
struct MediaStream {
    AVFormatContext* format = nullptr;  // the input's, for the stream's parameters
    AVCodecContext* decoder = nullptr;
    FilterGraph filters;
    std::string sourceArgs;     // of the graph's source, once it is built
    AVFrame* decoded = nullptr;
    std::deque<AVPacket*> queue;
    std::size_t queuedBytes = 0;
    int stream = -1;            // -1: the input has no such stream, or it is not read
    bool video = false;
    std::string chain;          // the filter chain between source and sink
    bool autorotate = false;    // pictures turned upright first, by their display matrix
    std::int64_t startOffset = 0;  // the file's start time in the stream's time base
    double lastTime = 0.0;      // seconds up to the end of the stream's last packet, for messages
    std::int64_t nextPts = INT64_MIN;  // microseconds after the last decoded picture (AV_NOPTS_VALUE: none)
    double endAfter = -1.0;     // pictures from this time on (seconds) end the stream; -1: none
    double endShift = 0.0;      // seconds added to endAfter by timestamps that jumped back
    // The decoding times of the stream's packets, in microseconds, for the
    // jumps of a format whose timestamps may jump (AV_NOPTS_VALUE: none yet).
    std::int64_t nextDts = INT64_MIN;
    std::int64_t lastDts = INT64_MIN;
    // After the first picture (which sets the timing chain's start), the
    // demuxer seeks to the key frame at or before this time (seconds); -1:
    // no seek. Pictures before `rangeFrom` count no damage.
    double seekTo = -1.0;
    double rangeFrom = 0.0;
    // A later start in a file without an index of its key frames, or a
    // pipe: after the first picture, the packets up to the last key frame
    // before the start are read but not decoded.
    std::int64_t skipPictures = 0;  // the range's first picture; 0: decode every packet
    double skipTo = -1.0;           // key frames up to this time (seconds) may go on; -1: not known yet
    bool skipDone = false;
    std::deque<AVPacket*> skipHeld;  // read since the latest such key frame (or the first picture)
    std::size_t skipHeldBytes = 0;
    bool packetsDone = false;
    bool decoderDone = false;
    bool graphFlushed = false;
    bool ended = false;         // the sink said so: nothing more comes
    // Pictures (or sound frames) that the decoder reported damaged and
    // concealed, or packets it refused, and the time of the first. A picture
    // counts when the decoder flags it, or logged an error since the one
    // before it (every decoder logs its errors; few flag the picture), or
    // the demuxer logged an error or marked the data corrupt before it.
    std::int64_t damaged = 0;
    double firstDamage = 0.0;
    SharedCount loggedErrors;   // errors the decoder logged (decoder->opaque)
    int corruptCountdown = 0;   // packets until a corrupt mark counts (0: none waits)
    std::int64_t errorsSeen = 0;
    double farTime = -1.0;      // a picture time far past the stated length that ended the stream
};

// The FFmpeg libraries' log (av_log_set_callback): nothing is printed; an
// error that a decoder or demuxer of an input logs is counted for it,
// through the context's opaque pointer, which mediaOpen sets.
void countLibraryErrors(void* object, int level, const char* format, va_list args);

// Decoded sound handed on as it comes out of the sound's graph, while the
// demuxer is held. False: no more sound is wanted; its packets are dropped.
using SoundSink = bool (*)(void* context, const AVFrame* frame);

// The opened input: one demuxer for its first video stream and its first
// audio stream. The demuxer, both queues and the sound's decoding are under
// `demux`; the pictures' decoding belongs to one thread at a time (the
// store's decoding thread), which takes `demux` only for packets.
struct MediaInput {
    std::string path;
    AVFormatContext* format = nullptr;
    AVIOContext* pipeIo = nullptr;  // ours, for a pipe or FIFO
    File pipeFile;              // the pipe or FIFO, open while it is read
    bool pipe = false;          // read as it comes: no seeking back
    bool seekRefused = false;   // the demuxer wanted to seek back in the pipe
    AVPacket* packet = nullptr;
    MediaStream pictures;
    MediaStream sound;
    std::recursive_mutex demux;
    SoundSink soundSink = nullptr;  // set: sound packets are decoded as they are read
    void* soundContext = nullptr;
    AVFrame* soundFrame = nullptr;
    bool soundStopped = false;  // the sink wants no more
    std::string soundFailure;   // the sound's decoding failed (with the sink)
    int videoTrack = -1;        // the pictures' track among the video streams (0:v:N); -1: none
    int audioTrack = -1;        // the sound's among the audio streams (0:a:N); -1: none
    int videoTracks = 0;        // the file's video streams
    int audioTracks = 0;        // and audio streams
    double fileTime = 0.0;      // seconds up to the end of the last packet of any stream
    // A format whose timestamps may jump (MPEG-TS, MPEG-PS: files joined, a
    // stream restarted): the time added to every packet from a jump on, in
    // microseconds, and each jump (where, in seconds, and by how much; less
    // than 0 back).
    std::int64_t jumpOffset = 0;
    struct TimeJump {
        double at;
        double by;
    };
    std::vector<TimeJump> jumps;
    std::string pipeTail;       // the last bytes read from a pipe (the end of a TS packet)
    SharedCount demuxErrors;    // errors the demuxer logged (format->opaque)
    std::int64_t demuxErrorsSeen = 0;
    bool demuxEnded = false;    // the last packet has been read
    std::string demuxFailure;   // the demuxer failed: the text for every stream
};

// What mediaOpen reads: the pictures through `pictureChain`, the sound
// through `soundChain`, each only when wanted.
struct MediaWanted {
    bool pictures = false;
    std::string pictureChain;
    int pictureThreads = 2;  // of the pictures' decoder
    bool sound = false;
    std::string soundChain;
    int videoTrack = -1;     // the N-th video stream; -1: ffmpeg's choice
    int audioTrack = -1;     // the N-th audio stream
};
// The tracks that the summary names: "video 0:v:0 (h264, 320x240), sound 0:a:1 of 2 (aac, stereo, default)".
std::string tracksText(const MediaInput& pictures, const MediaInput& sound);

// Any one allocation in the FFmpeg libraries is bounded, so that a damaged
// file whose header claims gigabytes is refused at once instead of taking
// them (a 7680x4320 picture of 16-bit RGBA still fits).
constexpr std::size_t kMaxLibraryAllocation = 256u << 20;
void limitLibraryAllocations();
// The text of an FFmpeg error code, for messages.
std::string libraryErrorText(int code);

// Opens `path` (a file, or a pipe or FIFO read as it comes) and the streams
// wanted. 0; 1 when pictures are wanted and it has no video stream, or only
// sound is wanted and it has no audio stream (no message); -1 after its
// message. A wanted sound that the input lacks leaves sound.stream at -1.
int mediaOpen(MediaInput& in, const std::string& path, const MediaWanted& wanted);
// The next frame of stream `s` (in.pictures or in.sound) out of its filter
// graph into `out`: 1, 0 at the end, -1 with `failure` set (not printed: the
// caller may be a worker thread).
int mediaNextFrame(MediaInput& in, MediaStream& s, AVFrame* out, std::string& failure);
// Reads one more packet: for the queue of the stream that is not being
// decoded, the sound to its sink. 1, 0 at the end of the input, -1 with
// `failure`. With `demux` held.
int mediaReadAhead(MediaInput& in, std::string& failure);
// With `demux` held and the input read to its end: the rest of the sound
// through the sink. 0, or -1 with `failure`.
int mediaFinishSound(MediaInput& in, std::string& failure);
void mediaClose(MediaInput& in);

// The steps that turn pictures upright as the ffmpeg command line does by
// default, for a display matrix (null: none), each followed by a comma.
std::string pictureRotationChain(const std::int32_t* matrix);
// Whether libavfilter takes the picture chain with the user's steps of
// --filter in it; when not, false after libavfilter's messages. With the
// buffer source's `sourceArgs` of the video's pictures (and the `rotation`
// steps they get), the chain is also joined up for them.
bool userChainParses(const VideoOptions& options, const std::string& sourceArgs = {},
                     const std::string& rotation = {});
// The user's chain for the opened video's pictures as its stream describes
// them: true when it fits or they are not described; false after the messages.
bool userChainFitsTheVideo(const VideoOptions& options, const MediaInput& in);
// The whole picture chain of the classic route, and its parts.
std::string pictureFilterChain(const VideoOptions& options, bool forFiles);
std::string pictureTimingChain(const VideoOptions& options);
std::string pictureScaleChain(const VideoOptions& options);
std::string soundFilterChain(const VideoOptions& options);

// The pictures of the range behind a mutex: the frame source's decode-ahead
// workers and the scheduler ask for them by index. The video is decoded and
// put through the timing chain forward only, under the mutex, by whoever
// needs a picture not yet there; each picture is then scaled to grey once,
// outside the mutex, by the first asker, with one of the pooled scale graphs.
// The last kHeldPictures have a place: a picture out of the timing chain
// waits there for its scaling. The grey picture is kept only while it may be
// asked for again: the decode-ahead asks once for each picture, but the pair
// loader without it asks again for the highest picture asked for (the second
// of a pair, the first of the pair after a drop), and the newest picture
// stands for every one past the end.
constexpr int kHeldPictures = 32;
// Decode-ahead workers at most, and threads of the pictures' decoder.
constexpr int kMostVideoWorkers = 6;
struct HeldPicture {
    std::int64_t index = -1;
    AVFrame* source = nullptr;  // out of the timing chain, until scaled
    AVFrame* grey = nullptr;    // 512x384 grey, while it may be asked for again
    AVFrame* toned = nullptr;   // --tone auto: scaled and toned as it came, until handed out
    bool scaling = false;       // a thread is scaling it
    bool copyOfPrevious = false;  // the fps step's copy of the picture before: the same pixels
};
struct PictureStore {
    std::mutex mutex;
    std::condition_variable changed;  // a picture decoded or scaled, decoding free
    MediaInput input;                 // used by the decoding thread only
    bool decoding = false;            // a thread is decoding, without the mutex
    std::string scaleChain;
    std::string plainScaleChain;      // the same without the bars, for pictures that need none
    std::string scaleArgs;            // the scale graphs' source, from the first picture
    std::vector<FilterGraph> idleScalers;
    std::vector<FilterGraph> allScalers;
    AVFrame* previous = nullptr;      // a reference to the last picture out of the timing chain
    HeldPicture held[kHeldPictures];
    std::int64_t produced = 0;   // pictures out of the timing chain so far (no spare)
    std::int64_t highestAsked = -1;  // the highest picture asked for, past the end as asked
    bool ended = false;          // the timing chain is done: `produced` is the count
    bool failed = false;
    std::string failure;         // the message, printed by the scheduler's thread
    bool failurePrinted = false;
    bool emptyRange = false;     // the failure: the range holds no picture of the video
    // --tone auto: the curve follows the pictures in their order, so each is
    // scaled and toned by the decoding thread as it comes out of the timing
    // chain, with a scale graph of its own; a picture asked for again (after
    // a drop) is the same picture. Used by the decoding thread only.
    bool toneAuto = false;
    ToneFollower tone;
    FilterGraph toneScaler;
    AVFrame* previousGrey = nullptr;  // the last picture scaled, before its tone: a copy's
};
// The pictures of the whole video as far as it has been read (the fps
// step's count up to the end of its last picture packet).
std::int64_t videoPictureCount(const MediaInput& in);

// Progress and drop accounting of a conversion.
struct VideoProgress {
    bool terminal = false;
    double startSeconds = 0.0;   // monotonic clock at the start
    double lastShown = -1.0;
    int lastPercentShown = -1;
    std::int32_t lastStreamFrame = -1;
    std::int32_t lastDropped = 0;
    std::int32_t run = 0;            // drops in a row in the current pair
    std::int32_t longestRun = 0;
    std::int32_t runPicture = 0;         // first dropped picture of the current run
    std::int32_t longestRunPicture = 0;  // first dropped picture of the longest run
    std::int64_t estimatedPictures = 0;  // from the video stream's times, or the container's length
    bool estimateExact = false;          // from the stream's own times
    int outputError = 0;                 // errno of a failed write to the standard output
    bool outputReported = false;
};

// The sound of the range as 8-bit mono 15750 Hz samples, from the sync
// delay's silence on, held from the earliest sample the stream may still ask
// for to the newest decoded. Decoded as the demuxer reads its packets, which
// a file interleaves with the pictures' packets; the stream reading behind
// releases the samples it is done with. Under the input's `demux` mutex.
constexpr std::int64_t kSoundAhead = std::int64_t{1} << 24;  // samples held ahead: 17.75 minutes, 16 MiB
struct SoundWindow {
    std::vector<std::uint8_t> bytes;  // samples from `base` on
    std::int64_t base = 0;
    std::int64_t released = 0;        // samples before this are not asked for again
    bool keepAll = false;             // --pictures: the whole sound, for the wave file
    bool psg = false;                 // kept as PSG volume codes
    PsgMapper psgMapper;
    std::uint8_t silence = 0x80;      // the byte past the end
    bool ended = false;               // every sample is in
    std::int64_t cutAt = -1;          // from here on none were kept: too far ahead of the pictures
    std::string failure;
    std::int64_t end() const { return base + static_cast<std::int64_t>(bytes.size()); }
};

// The estimate that stopped an image without --split as too large.
struct ImageSizeEstimate {
    std::int64_t limit = 0;       // the image's most bytes
    bool estimated = false;       // stopped by the estimate (else by the bytes themselves)
    double estimateBytes = 0.0;   // the whole image, estimated
    std::int32_t doneSlots = 0;   // slots converted when it was made
    std::int32_t endSlot = 0;     // the slots of the whole range
};

// kelvorpw-video's state for one run, owned by runVideo and handed to every
// step (the C callbacks of the frame source, the sample source and the
// attempt report get it as their context).
struct VideoState {
    VideoOptions options;
    // The progress and the results. Standard output, or during a run a copy
    // of it: the console (where the converter's modules print their
    // messages) then goes to the error output with this program's own.
    std::FILE* results = stdout;
    PictureStore store;
    // The sound's own opening of the input, when the pictures' seek past its
    // start: the sound's chain counts its samples from the first one.
    MediaInput soundInput;
    SoundWindow sound;
    bool hasSound = false;
    VideoProgress progress;
    // Where the image goes and its name in messages: the output, or for
    // "-o -" the standard output (the copy of it that `results` had).
    std::string outputPath;
    std::string outputName;
    // In a run of several videos: the progress line's label ("[2/10] b.mkv"),
    // and what the table at the end gives; the summary is not printed.
    bool batch = false;
    std::string progressLabel;
    struct Outcome {
        bool converted = false;
        long long bytes = 0;
        double seconds = 0.0;
        std::int64_t pictures = 0;
        std::int32_t dropped = 0;
        std::string tracks;   // "0:v:0, 0:a:1"
        std::string notes;    // the summary's lines that the table does not give, each ending in \n
        std::string image;  // --split: its parts (empty: the output)
    } outcome;
    ImageSizeEstimate sizeEstimate;
};

// Several videos in one run (or a folder of them): whether the options ask
// for it, the images' names (made safe for a FAT card and the player's menu,
// one for each input), and the run itself, with the results to `results`.
bool runsAsBatch(const VideoOptions& options);
std::string safeImageStem(const std::string& input);
std::vector<std::string> imageNamesFor(const std::vector<std::string>& inputs);
int runVideoBatch(const VideoOptions& options, std::FILE* results);
// One video's run with the state made for it; the result is the exit status.
int runOneVideo(VideoState& v);


// The store's pictures as the frame source's picture source (frames.h).
PictureSource videoPictureSource(VideoState& v);
// Makes sure pictures up to `index` are decoded, or the end is known.
// The count of pictures with the spare when known, -1 when not yet, -2 after
// a failure (printed). A spare picture, and any past it, is the last one.
std::int64_t picturesKnownUpTo(VideoState& v, std::int64_t index);
// The stored failure, printed once.
void printPictureFailure(VideoState& v);
// A failure of the input found elsewhere (the sound), stored unless one is
// there already, and printed once.
void failPictures(VideoState& v, const std::string& text);
// Closes the input and drops the held pictures.
void closeVideoPictures(VideoState& v);

// Sets up v.sound for the opened input: the sound is decoded into it
// as the packets are read. `keepAll`: nothing is released (--pictures).
void startSound(VideoState& v, bool keepAll);
// Makes sure that the samples before `sample` are in the window, or the end
// of the sound is known, reading the input as far as needed. 0, or -1 with
// `failure`.
int soundReadyUpTo(VideoState& v, std::int64_t sample, std::string& failure);
// The window as the stream's sample source (audio.h).
void fillSoundSamples(void* context, std::int64_t first, std::uint8_t* out, std::int32_t count);
// The bytes of a wave file holding `samples` as the converter's wave loader
// reads it: 8-bit mono 15750 Hz, a pad byte after an odd count.
std::vector<std::uint8_t> waveFileBytes(const std::vector<std::uint8_t>& samples);
// The sound as the converter would hold the loaded wave file.
int holdSoundInWaveBuffer(AudioState& audio, const std::vector<std::uint8_t>& samples);

// The sound for the device the image is for (sound_device.cpp). With the
// PSG every sample becomes its volume code; for picture files (`pictures`
// >= 0, without the spare) the codes go on with the silence code as far as
// the stream of those pictures can take samples, since the converter would
// send its own 8-bit silence past the end of the wave file.
void soundForDevice(const VideoOptions& options, std::vector<std::uint8_t>& sound, std::int64_t pictures);
// The byte sent where the sound has no samples.
std::uint8_t silenceForDevice(const VideoOptions& options);
// Which device the image's sound is for, and a warning (to stderr) when it is
// one the player does not set up.
void printSoundDevice(VideoState& v, const VideoOptions& options);
// The summary's first line: the machines the image is for (the preset its
// sound and VDP wait make, or what they are when they make none) and how to
// choose another, with its newline.
std::string machineLine(const VideoOptions& options);

// The end of the range for the converter: the smallest /END for which the
// frame pairs without drops show picture `pictures` - 1.
std::int32_t endFrameFor(std::int64_t pictures);

// --pictures DIR: the range's pictures and the sound as files. 0 or -1.
int writePictureFiles(VideoState& v, const std::string& dir);
// Encodes one picture with the opened PNG encoder into `out`. 0 or a negative error.
int encodePng(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, std::vector<std::uint8_t>& out);
// The whole file through a temporary file beside it and a rename, so that no
// half file ever stands under its name. False with `reason`.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& reason);
// --preview T: the picture the MSX shows for picture `options.preview` (the
// first of the store's range), dithered to its four grey levels, as a PNG
// file at twice its size. 0 or -1 after the message.
int writePreviewPicture(VideoState& v, const std::string& path);

// Progress line, updated in place on a terminal.
void progressStart(VideoState& v);
void progressAttempt(void* context, std::int32_t streamFrame, std::int32_t droppedFrames);
void progressEnd(VideoState& v);
// The same for `done` pictures of a run without frame pairs (--pictures).
void progressPictures(VideoState& v, std::int64_t done, std::int32_t droppedFrames);
// Ends a progress line shown in place, before a message.
void progressBreak(VideoState& v);
// After a failed write to the standard output: true, with the message printed once.
bool progressOutputFailed(VideoState& v);
// The progress line for a terminal `width` columns wide (0: not known): at
// most one column short of it (79 when not known), the bar and the words
// given up first. `left` < 0: not known yet; a total not `exact` shows as "~N".
std::string progressLine(std::int64_t done, std::int64_t total, bool exact, double elapsed, double left,
                         std::int32_t dropped, int width);
// The pictures that the timing chain will give for the range, from the video
// stream's times (`exact`) or else the container's length; 0 when unknown.
std::int64_t estimatePictureCount(const MediaInput& in, const VideoOptions& options, bool& exact);

// What stopped a conversion writing `output`, in English, one line for each
// message ("" for a failure of the pictures or the sound, which the store
// reports itself).
std::string conversionFailureText(const std::string& output, const ConversionFailure& failure);
// What a failed conversion left at `output`.
std::string outputLeftText(const std::string& output, const ConversionFailure& failure);

// The image's limit (image_limit.cpp): kFat32FileLimit, or for the tests the
// bytes that kImageLimitVariable gives.
std::int64_t imageLimit();
// The stream's SizeCheck (context: the VideoState): true, with the estimate
// kept in sizeEstimate, once the bytes per slot so far make the whole range's
// image larger than sizeEstimate.limit; not before 2 % of the range and 300
// slots (10 s) are converted.
bool imageTooLarge(void* context, std::int64_t bytes, std::int64_t tstates, std::int32_t streamFrame);
// The message of an image stopped as too large, naming --split and --end.
std::string imageTooLargeText(const VideoState& v, std::int64_t bytes);
// The player's menu shows this many characters of a name.
constexpr int kMenuNameColumns = 29;
// --split: the parts in the summary; the notes on their names (to the error
// output); after a failure, the parts that were completed.
void printParts(VideoState& v, const StreamState& stream);
void printPartNotes(const VideoState& v, const StreamState& stream);
std::string partsLeftText(const StreamState& stream);

// The whole run; the result is the exit status.
int runVideo(int argc, const char* const* argv);

}  // namespace kelvorpw
