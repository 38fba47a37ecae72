// The opened input: its demuxer, its picture and sound streams with their
// decoders and filter graphs.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "video/filter_graph.h"
#include "video/video_failure.h"

extern "C" {
struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
}

namespace kelvorpw {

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
    VideoFailure soundFailure;  // the sound's decoding failed (with the sink)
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
    VideoFailure demuxFailure;  // the demuxer failed: the failure of every stream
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
    // A FIFO that no program writes into within a second: told, with its context.
    void (*fifoWaiting)(void* context) = nullptr;
    void* fifoWaitingContext = nullptr;
};
// The tracks that the summary names: "video 0:v:0 (h264, 320x240), sound 0:a:1 of 2 (aac, stereo, default)".
std::string tracksText(const MediaInput& pictures, const MediaInput& sound);

// Opens `path` (a file, or a pipe or FIFO read as it comes) and the streams
// wanted. noStream: pictures are wanted and it has no video stream, or only
// sound is wanted and it has no audio stream. A wanted sound that the input
// lacks leaves sound.stream at -1.
enum class MediaOpened { opened, noStream, failed };
MediaOpened mediaOpen(MediaInput& in, const std::string& path, const MediaWanted& wanted, VideoFailure& failure);
// The next frame of stream `s` (in.pictures or in.sound) out of its filter
// graph into `out`, or the end, or a failure (in `failure`, with the input's path).
enum class NextFrame { frame, end, failed };
NextFrame mediaNextFrame(MediaInput& in, MediaStream& s, AVFrame* out, VideoFailure& failure);
// Reads one more packet: for the queue of the stream that is not being
// decoded, the sound to its sink. With `demux` held.
enum class PacketRead { packet, end, failed };
PacketRead mediaReadAhead(MediaInput& in, VideoFailure& failure);
// With `demux` held and the input read to its end: the rest of the sound
// through the sink. False with `failure`.
bool mediaFinishSound(MediaInput& in, VideoFailure& failure);
void mediaClose(MediaInput& in);

// The pictures of the whole video as far as it has been read (the fps
// step's count up to the end of its last picture packet).
std::int64_t videoPictureCount(const MediaInput& in);

}  // namespace kelvorpw
