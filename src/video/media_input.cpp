// The input file: one demuxer whose packets go to the pictures' and the
// sound's decoders, each stream decoded and put through a filter graph, as
// the ffmpeg command line does with the same filter chain. A graph is built
// when the stream's first frame is decoded, from that frame's format. A pipe
// or FIFO is read as it comes, through an I/O context of our own.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "video/filter_chains.h"
#include "video/filter_graph.h"
#include "video/library_limits.h"
#include "video/media_input.h"
#include "video/video_failure.h"
#include "video/video_rates.h"

namespace kelvorpw {

namespace {

VideoFailure noMemoryFor(const char* what) { return videoFailure(VideoFault::noMemory, {}, what); }

// A failure of reading stream `s` where it stands.
VideoFailure readFailure(VideoFault fault, double seconds, int error) {
    VideoFailure f = videoFailure(fault);
    f.seconds = seconds;
    f.error = error;
    return f;
}

// The buffer source's arguments for frames like `frame` of stream `st`.
std::string sourceArgs(const MediaStream& in, const AVFrame* frame) {
    AVStream* st = in.format->streams[in.stream];
    char args[512];
    if (in.video) {
        AVRational sar = av_guess_sample_aspect_ratio(in.format, st, const_cast<AVFrame*>(frame));
        if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
        AVRational rate = av_guess_frame_rate(in.format, st, nullptr);
        std::snprintf(args, sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d",
                      frame->width, frame->height, frame->format, st->time_base.num, st->time_base.den,
                      sar.num, sar.den, rate.num > 0 ? rate.num : 0, rate.num > 0 ? rate.den : 1);
    } else {
        char layout[128] = {};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            AVChannelLayout def{};
            av_channel_layout_default(&def, frame->ch_layout.nb_channels);
            av_channel_layout_describe(&def, layout, sizeof layout);
            av_channel_layout_uninit(&def);
        } else {
            av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout);
        }
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                      frame->sample_rate, frame->sample_rate,
                      av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)), layout);
    }
    return args;
}

// Whether the sound can be read at `rate` (kLowestSoundRate to kHighestSoundRate).
bool soundRateFits(int rate) { return rate >= kLowestSoundRate && rate <= kHighestSoundRate; }

VideoFailure soundRateFailure(int rate) {
    VideoFailure f = videoFailure(VideoFault::soundRate);
    f.number = rate;
    return f;
}

// The display matrix that the ffmpeg command line turns a video upright by:
// the first picture's own, or else the stream's. Null when there is none.
const std::int32_t* displayMatrix(const MediaStream& in, const AVFrame* frame) {
    const AVFrameSideData* own = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
    if (own != nullptr && own->size >= 9 * sizeof(std::int32_t)) return reinterpret_cast<const std::int32_t*>(own->data);
    std::size_t size = 0;
    const std::uint8_t* stream = av_stream_get_side_data(in.format->streams[in.stream], AV_PKT_DATA_DISPLAYMATRIX, &size);
    return stream != nullptr && size >= 9 * sizeof(std::int32_t) ? reinterpret_cast<const std::int32_t*>(stream) : nullptr;
}

// A format whose timestamps may jump: a packet whose decoding time lies
// more than this from the one its stream expects, or 0.1 s behind its
// last, moves the times on from there, as the ffmpeg command line does
// (its -dts_delta_threshold, 10 s).
constexpr std::int64_t kJumpThreshold = 10 * static_cast<std::int64_t>(AV_TIME_BASE);
constexpr std::int64_t kJumpBack = AV_TIME_BASE / 10;
// Packets of its stream after one marked corrupt within which a jump of the
// times takes the mark back.
constexpr int kCorruptDelay = 4;

// Seconds that the packets may end short of the header's length.
constexpr double kBreakTolerance = 0.25;
// A picture this many seconds past the stated length ends the pictures: a
// damaged time far ahead would have the fps step copy the picture before
// it up to there.
constexpr double kFarPastLength = 10.0;
// Packets waiting for a stream that is read behind the other: far more than
// any real file's interleaving needs.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;
// Decoding failures in a row after which a stream counts as unreadable.
constexpr int kMaxFailuresInARow = 1000;

// The length that the header gives, in seconds; -1 when it gives none (a
// length guessed from the bit rate proves nothing).
double declaredLength(const AVFormatContext* format) {
    if (format->duration == AV_NOPTS_VALUE || format->duration <= 0 ||
        format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return -1.0;
    return static_cast<double>(format->duration) / AV_TIME_BASE;
}

// The last `n` bytes of the file at `path` (fewer in a shorter file).
std::string lastBytes(const std::string& path, std::size_t n) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    if (size <= 0) return {};
    std::string tail(static_cast<std::size_t>(std::min<std::streamoff>(size, static_cast<std::streamoff>(n))), '\0');
    file.seekg(size - static_cast<std::streamoff>(tail.size()));
    file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return tail;
}

// MPEG-TS packets are 188 bytes (204 with error correction, 192 with the
// Blu-ray time stamp before each), each with the sync byte 47h first: a
// whole last packet has it 188 (or 204) bytes before the end. A TS has no
// length in a header, so this is how a cut one shows.
constexpr std::size_t kTsPacket = 188;
constexpr std::size_t kTsLongPacket = 204;

bool endsInAPartTsPacket(const MediaInput& in) {
    if (std::strcmp(in.format->iformat->name, "mpegts") != 0) return false;
    const std::string tail = in.pipe ? in.pipeTail : lastBytes(in.path, kTsLongPacket);
    if (tail.size() < kTsPacket) return false;
    const bool whole = tail[tail.size() - kTsPacket] == 0x47 ||
                       (tail.size() >= kTsLongPacket && tail[tail.size() - kTsLongPacket] == 0x47);
    return !whole;
}

// The demuxer has no more packets: the normal end, or the file breaks off
// short of the length its header gives (or, in a TS, in a packet). Packets
// of every stream count, so that a video track shorter than the sound is no
// break.
bool endsEarly(const MediaInput& in) {
    const double declared = declaredLength(in.format);
    if (declared >= 0 && in.fileTime + kBreakTolerance < declared + in.pictures.endShift) return true;
    return endsInAPartTsPacket(in);
}

// In a format whose timestamps may jump (MPEG-TS, MPEG-PS): every packet
// gets the offset of the jumps so far, and a packet of a stream read whose
// decoding time jumps from the one expected moves the offset on, so that
// what follows keeps its place after what came before, as the ffmpeg command
// line takes it. The pictures' far-past length grows by the time that came
// again. True at a jump.
bool followTimeJumps(MediaInput& in, AVPacket& p) {
    if ((in.format->iformat->flags & AVFMT_TS_DISCONT) == 0) return false;
    const AVStream* st = in.format->streams[p.stream_index];
    const AVRational base = st->time_base;
    if (in.jumpOffset != 0) {
        const std::int64_t shift = av_rescale_q(in.jumpOffset, AV_TIME_BASE_Q, base);
        if (p.dts != AV_NOPTS_VALUE) p.dts += shift;
        if (p.pts != AV_NOPTS_VALUE) p.pts += shift;
    }
    MediaStream* s = p.stream_index == in.pictures.stream ? &in.pictures
                     : p.stream_index == in.sound.stream  ? &in.sound
                                                          : nullptr;
    if (s == nullptr || p.dts == AV_NOPTS_VALUE) return false;
    bool jumped = false;
    std::int64_t dts = av_rescale_q_rnd(p.dts, base, AV_TIME_BASE_Q,
                                        static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (s->nextDts != AV_NOPTS_VALUE) {
        const std::int64_t delta = dts - s->nextDts;
        if (delta < -kJumpThreshold || delta > kJumpThreshold ||
            (s->lastDts != AV_NOPTS_VALUE && dts + kJumpBack < s->lastDts)) {
            in.jumpOffset -= delta;
            const std::int64_t shift = av_rescale_q(delta, AV_TIME_BASE_Q, base);
            p.dts -= shift;
            if (p.pts != AV_NOPTS_VALUE) p.pts -= shift;
            dts -= delta;
            const double start =
                in.format->start_time != AV_NOPTS_VALUE ? static_cast<double>(in.format->start_time) / AV_TIME_BASE : 0.0;
            in.jumps.push_back({static_cast<double>(s->nextDts) / AV_TIME_BASE - start,
                                static_cast<double>(delta) / AV_TIME_BASE});
            const double shifted = static_cast<double>(std::max<std::int64_t>(in.jumpOffset, 0)) / AV_TIME_BASE;
            in.pictures.endShift = in.sound.endShift = shifted;
            jumped = true;
        }
    }
    s->lastDts = std::max(dts, s->lastDts);
    std::int64_t duration = p.duration > 0 ? av_rescale_q(p.duration, base, AV_TIME_BASE_Q) : 0;
    if (duration == 0 && s->video && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        duration = av_rescale_q(1, av_inv_q(st->avg_frame_rate), AV_TIME_BASE_Q);
    s->nextDts = dts + duration;
    return jumped;
}

std::string formatName(const AVInputFormat* format);

// A pipe's input that its demuxer needs to seek in.
VideoFailure pipeRefusal(const MediaInput& in, const AVInputFormat* format) {
    VideoFailure f = videoFailure(VideoFault::pipeNeedsSeek);
    f.path = in.path;
    f.detail = formatName(format);
    return f;
}

// A demuxer that stops: where the file breaks off (`error`: FFmpeg's code,
// 0 for packets that end short of the length), or a pipe's seek.
VideoFailure breakFailure(const MediaInput& in, int error) {
    if (in.pipe && in.seekRefused) return pipeRefusal(in, in.format->iformat);
    return readFailure(VideoFault::breaksOff, in.fileTime, error);
}

void freeQueue(MediaStream& s) {
    for (AVPacket*& p : s.queue) av_packet_free(&p);
    s.queue.clear();
    s.queuedBytes = 0;
    for (AVPacket*& p : s.skipHeld) av_packet_free(&p);
    s.skipHeld.clear();
    s.skipHeldBytes = 0;
}

bool pumpSound(MediaInput& in);

// With `demux` held: reads one packet. One of `forStream` is handed over in
// `out`; one of the other stream goes to its queue, or to the sound's sink.
PacketRead readPacket(MediaInput& in, const MediaStream* forStream, AVPacket*& out, VideoFailure& failure) {
    if (in.demuxFailure.failed()) {
        failure = in.demuxFailure;
        return PacketRead::failed;
    }
    if (in.demuxEnded) return PacketRead::end;
    int r = av_read_frame(in.format, in.packet);
    if (r == AVERROR_EOF) {
        if (endsEarly(in)) {
            in.demuxFailure = breakFailure(in, 0);
            failure = in.demuxFailure;
            return PacketRead::failed;
        }
        in.demuxEnded = true;
        for (MediaStream* s : {&in.pictures, &in.sound})
            if (s->corruptCountdown > 0) ++s->loggedErrors.value;
        // A failure of the sound is the sound's (in.soundFailure), not the
        // failure of the read that met it.
        if (in.soundSink != nullptr) pumpSound(in);
        return PacketRead::end;
    }
    if (r < 0) {
        in.demuxFailure = breakFailure(in, r);
        failure = in.demuxFailure;
        return PacketRead::failed;
    }
    // A packet marked corrupt (TS packets lost or damaged) damages a frame,
    // unless the times jump within the next few packets of its stream: the TS
    // demuxer marks one of the last packets before every join of two files.
    if (followTimeJumps(in, *in.packet)) in.pictures.corruptCountdown = in.sound.corruptCountdown = 0;
    const AVStream* st = in.format->streams[in.packet->stream_index];
    const std::int64_t at = in.packet->pts != AV_NOPTS_VALUE ? in.packet->pts : in.packet->dts;
    double end = 0.0;
    if (at != AV_NOPTS_VALUE) {
        end = static_cast<double>(at + in.packet->duration) * av_q2d(st->time_base);
        if (in.format->start_time != AV_NOPTS_VALUE) end -= static_cast<double>(in.format->start_time) / AV_TIME_BASE;
        if (end > in.fileTime) in.fileTime = end;
    }
    MediaStream* target = nullptr;
    if (in.packet->stream_index == in.pictures.stream) target = &in.pictures;
    if (in.packet->stream_index == in.sound.stream) target = &in.sound;
    if (target == nullptr || target->packetsDone || (target == &in.sound && in.soundStopped)) {
        av_packet_unref(in.packet);
        return PacketRead::packet;
    }
    if (at != AV_NOPTS_VALUE && end > target->lastTime) target->lastTime = end;
    if (target->corruptCountdown > 0 && --target->corruptCountdown == 0) ++target->loggedErrors.value;
    if ((in.packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
        if (target->corruptCountdown > 0) ++target->loggedErrors.value;  // the one before, at once
        target->corruptCountdown = kCorruptDelay;
    }
    // An error that the demuxer logged (data skipped) damages the next
    // picture.
    const std::int64_t demuxErrors = in.demuxErrors.value.load();
    if (demuxErrors > in.demuxErrorsSeen) {
        in.demuxErrorsSeen = demuxErrors;
        if (in.pictures.stream >= 0) ++in.pictures.loggedErrors.value;
    }
    // The file's start time is taken off, as the ffmpeg command line does.
    if (in.packet->pts != AV_NOPTS_VALUE) in.packet->pts -= target->startOffset;
    if (in.packet->dts != AV_NOPTS_VALUE) in.packet->dts -= target->startOffset;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        av_packet_unref(in.packet);
        failure = noMemoryFor("a packet");
        return PacketRead::failed;
    }
    av_packet_move_ref(packet, in.packet);
    if (target == forStream) {
        out = packet;
        return PacketRead::packet;
    }
    target->queuedBytes += static_cast<std::size_t>(packet->size);
    target->queue.push_back(packet);
    if (target == &in.sound && in.soundSink != nullptr) {
        pumpSound(in);  // a failure is the sound's, as above
        return PacketRead::packet;
    }
    if (target->queuedBytes > kMaxQueuedBytes) {
        failure = readFailure(VideoFault::streamBehind, in.fileTime, 0);
        failure.pictures = target->video;
        return PacketRead::failed;
    }
    return PacketRead::packet;
}

// What takePacket gives: a packet in `out`, the end of the stream's packets,
// or none without reading one, which it may not.
enum class PacketTaken { packet, end, wouldRead, failed };

// The next packet for `s`: from its queue, or read (`mayRead`).
PacketTaken takePacket(MediaInput& in, MediaStream& s, bool mayRead, AVPacket*& out, VideoFailure& failure) {
    std::lock_guard<std::recursive_mutex> lock(in.demux);
    out = nullptr;
    for (;;) {
        if (!s.queue.empty()) {
            out = s.queue.front();
            s.queue.pop_front();
            s.queuedBytes -= static_cast<std::size_t>(out->size);
            return PacketTaken::packet;
        }
        if (in.demuxEnded) return PacketTaken::end;
        if (in.demuxFailure.failed()) {
            failure = in.demuxFailure;
            return PacketTaken::failed;
        }
        if (!mayRead) return PacketTaken::wouldRead;
        const PacketRead r = readPacket(in, &s, out, failure);
        if (r == PacketRead::end) return PacketTaken::end;
        if (r == PacketRead::failed) return PacketTaken::failed;
        if (out != nullptr) return PacketTaken::packet;
    }
}

// Packets held while looking for the key frame to go on from: beyond, the
// latest one found (or none) has to do.
constexpr std::size_t kMaxSkipHeldBytes = 32u << 20;
// Key frames this many seconds before the range's first picture may start
// the decoding: the fps step gives that picture from the last one at or
// before its time.
constexpr double kSkipMargin = 0.1;

// The skip is over: the held packets go first, before any queued since.
void endSkip(MediaInput& in, MediaStream& s) {
    std::lock_guard<std::recursive_mutex> lock(in.demux);
    while (!s.skipHeld.empty()) {
        AVPacket* p = s.skipHeld.back();
        s.skipHeld.pop_back();
        s.queuedBytes += static_cast<std::size_t>(p->size);
        s.queue.push_front(p);
    }
    s.skipHeldBytes = 0;
    s.skipDone = true;
}

// takePacket for the pictures of a range that starts later, where the
// demuxer cannot seek by an index. Packets are held from the latest key
// frame at or before `skipTo` (or, before one is found, from the first
// picture on) and dropped when a later such key frame comes. That key frame
// is the last one once a packet is read whose decoding time lies past
// `skipTo`: later key frames are shown after they are decoded. From the key
// frame on, the decoder gives the pictures it gives when it decodes from
// the start; the timing chain counts the ones skipped as copies of the
// first, which the range's trim drops.
PacketTaken takePicturePacket(MediaInput& in, MediaStream& s, bool mayRead, AVPacket*& out, VideoFailure& failure) {
    if (s.skipTo < 0 || s.skipDone) return takePacket(in, s, mayRead, out, failure);
    const double unit = av_q2d(s.format->streams[s.stream]->time_base);
    for (;;) {
        AVPacket* p = nullptr;
        const PacketTaken r = takePacket(in, s, mayRead, p, failure);
        if (r == PacketTaken::wouldRead) return r;
        if (r != PacketTaken::packet) {
            endSkip(in, s);
            return takePacket(in, s, mayRead, out, failure);
        }
        if ((p->flags & AV_PKT_FLAG_KEY) != 0 && p->pts != AV_NOPTS_VALUE &&
            static_cast<double>(p->pts) * unit <= s.skipTo) {
            for (AVPacket*& held : s.skipHeld) av_packet_free(&held);
            s.skipHeld.clear();
            s.skipHeldBytes = 0;
        }
        s.skipHeld.push_back(p);
        s.skipHeldBytes += static_cast<std::size_t>(p->size);
        // Decoding times rise; a picture is shown at most a second after it
        // is decoded.
        const double decodedAt = p->dts != AV_NOPTS_VALUE   ? static_cast<double>(p->dts) * unit
                                 : p->pts != AV_NOPTS_VALUE ? static_cast<double>(p->pts) * unit - 1.0
                                                            : -1e300;
        if (decodedAt > s.skipTo || s.skipHeldBytes > kMaxSkipHeldBytes) {
            endSkip(in, s);
            return takePacket(in, s, mayRead, out, failure);
        }
    }
}

// The time after a decoded picture, kept in microseconds as the command line
// keeps it: the picture's time plus its duration, or one frame of the
// stream's rate when the duration is not known.
void noteEndOfFrame(MediaStream& s, const AVFrame* frame) {
    const AVStream* st = s.format->streams[s.stream];
    if (frame->pts != AV_NOPTS_VALUE) s.nextPts = av_rescale_q(frame->pts, st->time_base, AV_TIME_BASE_Q);
    if (s.nextPts == AV_NOPTS_VALUE) return;
    if (frame->pkt_duration > 0) {
        s.nextPts += av_rescale_q(frame->pkt_duration, st->time_base, AV_TIME_BASE_Q);
    } else if (s.decoder->framerate.num != 0 && s.decoder->framerate.den != 0) {
        s.nextPts += av_rescale_q(1, av_inv_q(s.decoder->framerate), AV_TIME_BASE_Q);
    }
}

void noteDamage(MediaStream& s, double at) {
    if (s.damaged == 0) s.firstDamage = at;
    ++s.damaged;
    s.errorsSeen = s.loggedErrors.value.load();  // the errors logged for it are this damage
}

// Whether the decoder logged an error since the frame before (or the
// demuxer marked the frame's data): taken as this frame's damage.
bool errorsLoggedSince(MediaStream& s) {
    const std::int64_t logged = s.loggedErrors.value.load();
    if (logged <= s.errorsSeen) return false;
    s.errorsSeen = logged;
    return true;
}

// After the first picture: on to the key frame at or before s.seekTo. The
// timing chain has its start from the first picture and counts the pictures
// in between as copies of it, which the range's trim drops; from the key
// frame on, the decoder gives the pictures that it gives when it decodes
// from the start. A seek that fails leaves the demuxer where it was.
void seekPictures(MediaInput& in, MediaStream& s) {
    const AVStream* st = in.format->streams[s.stream];
    const std::int64_t target =
        av_rescale_q(static_cast<std::int64_t>(s.seekTo * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base) + s.startOffset;
    s.seekTo = -1.0;
    std::lock_guard<std::recursive_mutex> lock(in.demux);
    if (av_seek_frame(in.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return;
    avcodec_flush_buffers(s.decoder);
    for (MediaStream* m : {&s, &in.sound}) m->nextDts = m->lastDts = AV_NOPTS_VALUE;
    freeQueue(s);
    freeQueue(in.sound);
    in.demuxEnded = false;
}

// What nextFrame gives: a frame, the end, or none without reading a
// packet, which it may not.
enum class FrameStep { frame, end, wouldRead, failed };

// The next frame of `s` into `out`.
FrameStep nextFrame(MediaInput& in, MediaStream& s, AVFrame* out, VideoFailure& failure, bool mayRead) {
    int failuresInARow = 0;
    for (;;) {
        if (s.ended) return FrameStep::end;
        if (s.filters.graph != nullptr) {
            int r = av_buffersink_get_frame(s.filters.sink, out);
            if (r >= 0) return FrameStep::frame;
            if (r == AVERROR_EOF) {
                s.ended = true;
                return FrameStep::end;
            }
            if (r != AVERROR(EAGAIN)) {
                failure = readFailure(VideoFault::filterGraphFailed, 0.0, r);
                return FrameStep::failed;
            }
        }
        if (s.graphFlushed) {
            // Flushed: the sink said EAGAIN after the end (or nothing was
            // ever decoded); nothing more comes.
            s.ended = true;
            return FrameStep::end;
        }
        if (!s.decoderDone) {
            int r = avcodec_receive_frame(s.decoder, s.decoded);
            if (r >= 0) {
                failuresInARow = 0;
                const AVStream* st = s.format->streams[s.stream];
                // The graph is built for the first sound's rate.
                if (!s.video && s.filters.graph == nullptr && !soundRateFits(s.decoded->sample_rate)) {
                    failure = soundRateFailure(s.decoded->sample_rate);
                    av_frame_unref(s.decoded);
                    return FrameStep::failed;
                }
                s.decoded->pts = s.decoded->best_effort_timestamp;
                if (s.video) {
                    const double at = s.decoded->pts == AV_NOPTS_VALUE
                                          ? s.lastTime
                                          : static_cast<double>(s.decoded->pts) * av_q2d(st->time_base);
                    if (s.endAfter >= 0 && at > s.endAfter + s.endShift) {
                        // Far past the stated length: the pictures end with the one before.
                        av_frame_unref(s.decoded);
                        s.farTime = at;
                        s.decoderDone = true;
                        s.packetsDone = true;
                        freeQueue(s);
                        continue;
                    }
                    const bool logged = errorsLoggedSince(s);
                    if ((s.decoded->decode_error_flags != 0 || (s.decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
                         logged) &&
                        at >= s.rangeFrom)
                        noteDamage(s, at);
                    if (s.seekTo >= 0 && at + 1.0 > s.seekTo) s.seekTo = -1.0;  // nothing to skip
                    if (s.skipPictures > 0 && s.skipTo < 0 && !s.skipDone) {
                        // The first picture: it starts the timing chain, whose
                        // range counts from the file's start.
                        if (s.decoded->pts == AV_NOPTS_VALUE) s.skipDone = true;
                        else s.skipTo = static_cast<double>(s.skipPictures) / kVideoPictureRate - kSkipMargin;
                    }
                    noteEndOfFrame(s, s.decoded);
                } else {
                    const double at = s.decoded->pts == AV_NOPTS_VALUE
                                          ? s.lastTime
                                          : static_cast<double>(s.decoded->pts) * av_q2d(st->time_base);
                    if (errorsLoggedSince(s) || (s.decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0) noteDamage(s, at);
                    if (s.decoded->pts != AV_NOPTS_VALUE)
                        s.decoded->pts =
                            av_rescale_q(s.decoded->pts, st->time_base, AVRational{1, s.decoded->sample_rate});
                }
                if (s.filters.graph == nullptr) {
                    s.sourceArgs = sourceArgs(s, s.decoded);
                    const std::string chain =
                        s.video && s.autorotate ? pictureRotationChain(displayMatrix(s, s.decoded)) + s.chain : s.chain;
                    if (!filterGraphOpen(s.filters, chain, s.sourceArgs, s.video, failure)) return FrameStep::failed;
                }
                r = av_buffersrc_add_frame_flags(s.filters.source, s.decoded, 0);
                av_frame_unref(s.decoded);
                if (r >= 0 && s.video && s.seekTo >= 0) seekPictures(in, s);
                if (r < 0) {
                    failure = readFailure(VideoFault::formatChanges, s.lastTime, r);
                    failure.pictures = s.video;
                    return FrameStep::failed;
                }
                continue;
            }
            if (r == AVERROR_EOF) {
                s.decoderDone = true;
                continue;
            }
            if (r != AVERROR(EAGAIN)) {
                // Damaged data: concealed by the decoder as far as it can,
                // as the command line goes on past it.
                noteDamage(s, s.lastTime);
                if (++failuresInARow > kMaxFailuresInARow) {
                    failure = readFailure(VideoFault::damaged, s.lastTime, r);
                    return FrameStep::failed;
                }
                if (s.packetsDone) s.decoderDone = true;
                else if (mayRead || !s.queue.empty()) {
                    // On to the next packet below.
                } else {
                    return FrameStep::wouldRead;
                }
            }
            if (s.packetsDone) {
                s.decoderDone = true;
                continue;
            }
            AVPacket* packet = nullptr;
            const PacketTaken got = s.video ? takePicturePacket(in, s, mayRead, packet, failure)
                                            : takePacket(in, s, mayRead, packet, failure);
            if (got == PacketTaken::wouldRead) return FrameStep::wouldRead;
            if (got == PacketTaken::failed) return FrameStep::failed;
            if (got == PacketTaken::end) {
                s.packetsDone = true;
                avcodec_send_packet(s.decoder, nullptr);
                continue;
            }
            r = avcodec_send_packet(s.decoder, packet);
            av_packet_free(&packet);
            if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
                noteDamage(s, s.lastTime);
                if (++failuresInARow > kMaxFailuresInARow) {
                    failure = readFailure(VideoFault::damaged, s.lastTime, r);
                    return FrameStep::failed;
                }
            }
            continue;
        }
        if (s.filters.graph == nullptr) {
            s.graphFlushed = true;
            continue;
        }
        s.graphFlushed = true;
        // The end at the time just after the last picture, as the command
        // line gives it: the fps filter counts its last pictures up to
        // there. Not pushed through at once: the sink asks for those pictures
        // one at a time, so a damaged time far ahead costs no memory. A time
        // far past the stated length ends at that length.
        std::int64_t close = s.nextPts;
        if (s.video && close != AV_NOPTS_VALUE && s.endAfter >= 0 &&
            close > static_cast<std::int64_t>((s.endAfter + s.endShift) * AV_TIME_BASE)) {
            if (s.farTime < 0) s.farTime = static_cast<double>(close) / AV_TIME_BASE;
            close = static_cast<std::int64_t>((s.endAfter + s.endShift - kFarPastLength) * AV_TIME_BASE);
        }
        int r = s.video && close != AV_NOPTS_VALUE
                    ? av_buffersrc_close(s.filters.source,
                                         av_rescale_q_rnd(close, AV_TIME_BASE_Q, s.format->streams[s.stream]->time_base,
                                                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)),
                                         0)
                    : av_buffersrc_add_frame_flags(s.filters.source, nullptr, 0);
        if (r < 0) {
            failure = readFailure(VideoFault::filterGraphFailed, 0.0, r);
            return FrameStep::failed;
        }
    }
}

// With `demux` held: the sound's queued packets through its decoder and
// graph to the sink, as far as they go. False when the sound fails on the
// way (its failure in in.soundFailure; it is not pumped again).
bool pumpSound(MediaInput& in) {
    while (!in.soundStopped) {
        VideoFailure own;
        const FrameStep r = nextFrame(in, in.sound, in.soundFrame, own, false);
        if (r == FrameStep::frame) {
            const bool more = in.soundSink(in.soundContext, in.soundFrame);
            av_frame_unref(in.soundFrame);
            if (!more) {
                in.soundStopped = true;
                freeQueue(in.sound);
            }
            continue;
        }
        if (r == FrameStep::failed) {
            in.soundStopped = true;
            in.soundFailure = own;
            freeQueue(in.sound);
            return false;
        }
        break;  // the end, or a packet to wait for
    }
    return true;
}

// The I/O of a pipe or FIFO: read as it comes; a seek is refused, and
// noted for the message.
int pipeRead(void* opaque, std::uint8_t* buffer, int size) {
    auto* in = static_cast<MediaInput*>(opaque);
    for (;;) {
        std::size_t got = 0;
        if (!kelvorpw::pipeRead(in->pipeFile, buffer, static_cast<std::size_t>(size), got)) return AVERROR(errno);
        if (got > 0) {
            // The end of what came, for a TS packet cut short.
            const std::size_t keep = std::min(got, kTsLongPacket);
            in->pipeTail.append(reinterpret_cast<const char*>(buffer) + got - keep, keep);
            if (in->pipeTail.size() > kTsLongPacket) in->pipeTail.erase(0, in->pipeTail.size() - kTsLongPacket);
            return static_cast<int>(got);
        }
        return AVERROR_EOF;
    }
}

std::int64_t pipeSeek(void* opaque, std::int64_t, int whence) {
    auto* in = static_cast<MediaInput*>(opaque);
    // The size, or the end (for the length of a stream without one in its
    // header), are asked for in passing; another seek is one that the
    // demuxer needs.
    if ((whence & AVSEEK_SIZE) == 0 && (whence & ~AVSEEK_FORCE) != SEEK_END) in->seekRefused = true;
    return AVERROR(ESPIPE);
}

// The name a user knows a format by, for messages.
std::string formatName(const AVInputFormat* format) {
    if (format == nullptr) return "";
    const std::string name = format->name;
    if (name.rfind("mov,", 0) == 0) return "MP4";
    if (name.rfind("matroska", 0) == 0) return "MKV";
    std::string upper = name.substr(0, name.find(','));
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
}

// Opens a pipe, FIFO or device for reading as it comes. A FIFO is opened
// without waiting for a writer; if none writes within a second, `waiting`
// is told (with its context).
bool openPipe(MediaInput& in, void (*waiting)(void* context), void* waitingContext, VideoFailure& failure) {
    if (!pipeOpen(in.path, in.pipeFile, waiting, waitingContext)) {
        failure = videoFailure(VideoFault::cannotOpen);
        failure.path = in.path;
        failure.error = errno;
        return false;
    }
    constexpr int kBufferBytes = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
    in.pipeIo = buffer != nullptr ? avio_alloc_context(buffer, kBufferBytes, 0, &in, pipeRead, nullptr, pipeSeek) : nullptr;
    if (in.pipeIo == nullptr) {
        av_free(buffer);
        failure = noMemoryFor("the input");
        return false;
    }
    in.pipeIo->seekable = 0;
    in.format = avformat_alloc_context();
    if (in.format == nullptr) {
        failure = noMemoryFor("the input");
        return false;
    }
    in.format->pb = in.pipeIo;
    in.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

// An MP4 file (its first box ftyp) whose top-level boxes end in one that
// runs past the end of the file, with no index (moov) before it: one whose
// writing broke off before the index that it puts at its end. The size of the
// part there is, in bytes, or -1.
long long mp4CutBeforeItsIndex(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return -1;
    const auto size = static_cast<long long>(file.tellg());
    long long at = 0;
    bool first = true;
    while (at + 8 <= size) {
        unsigned char head[16] = {};
        file.seekg(at);
        file.read(reinterpret_cast<char*>(head), at + 16 <= size ? 16 : 8);
        if (!file) return -1;
        const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
        if (first && type != "ftyp") return -1;
        if (type == "moov") return -1;
        first = false;
        long long box = (static_cast<long long>(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (box == 1) {
            box = 0;
            for (int i = 8; i < 16; ++i) box = (box << 8) | head[i];
        }
        if (box == 0) return size;  // to the end of the file, which ends without an index
        if (box < 8) return -1;
        if (at + box > size) return size;
        at += box;
    }
    return -1;
}

// Why an input does not open as a video. A pipe cannot give an MP4 its
// index (the moov box) before its samples, nor any demuxer a seek back.
VideoFailure unreadable(const MediaInput& in, const AVInputFormat* format, int code) {
    VideoFailure f;
    const long long cut = in.pipe ? -1 : mp4CutBeforeItsIndex(in.path);
    if (cut >= 0) {
        f.fault = VideoFault::cutBeforeIndex;
        f.number = cut;
    } else if (in.pipe && (formatName(format) == "MP4" || in.seekRefused)) {
        return pipeRefusal(in, format);
    } else {
        f.fault = VideoFault::notReadable;
        f.error = code;
    }
    f.path = in.path;
    return f;
}

// Opens the decoder of `s` for stream `index`.
bool openStream(MediaInput& in, MediaStream& s, int index, bool video, const std::string& chain, int threads,
                VideoFailure& failure) {
    s.format = in.format;
    s.stream = index;
    s.video = video;
    s.chain = chain;
    AVStream* st = in.format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) {
        failure = videoFailure(VideoFault::noDecoder);
        failure.path = in.path;
        failure.pictures = video;
        failure.detail = avcodec_get_name(st->codecpar->codec_id);
        return false;
    }
    s.decoder = avcodec_alloc_context3(codec);
    s.decoded = av_frame_alloc();
    if (s.decoder == nullptr || s.decoded == nullptr) {
        failure = noMemoryFor("the decoder");
        return false;
    }
    avcodec_parameters_to_context(s.decoder, st->codecpar);
    s.decoder->pkt_timebase = st->time_base;
    s.decoder->opaque = &s.loggedErrors;  // for countLibraryErrors, copied to each decoding thread
    // Each decoding thread is a copy of the decoder's state and a picture or
    // two of its own (about 2.5 MiB for 640x480 H.264). The sound's decoder
    // gains nothing from threads.
    s.decoder->thread_count = video ? threads : 1;
    const int r = avcodec_open2(s.decoder, codec, nullptr);
    if (r < 0) {
        failure = videoFailure(VideoFault::cannotOpenDecoder);
        failure.path = in.path;
        failure.error = r;
        return false;
    }
    if (in.format->start_time != AV_NOPTS_VALUE)
        s.startOffset = av_rescale_q(in.format->start_time, AV_TIME_BASE_Q, st->time_base);
    const double declared = declaredLength(in.format);
    if (video && declared >= 0) s.endAfter = declared + kFarPastLength;
    return true;
}

// The first stream of `type`; an attached picture (cover art) is no video.
int firstStream(const AVFormatContext* format, AVMediaType type) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* candidate = format->streams[i];
        if (candidate->codecpar->codec_type == type && !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

// The streams of `type` (cover pictures among the video streams, as ffmpeg's
// 0:v:N counts them).
int tracksOf(const AVFormatContext* format, AVMediaType type) {
    int count = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) count += format->streams[i]->codecpar->codec_type == type;
    return count;
}

// Stream `index`'s number among the streams of its type (0:v:N, 0:a:N); -1 for none.
int trackNumber(const AVFormatContext* format, int index) {
    if (index < 0) return -1;
    int n = 0;
    for (int i = 0; i < index; ++i) n += format->streams[i]->codecpar->codec_type == format->streams[index]->codecpar->codec_type;
    return n;
}

// The stream of track `nth` of `type`, or for -1 ffmpeg's choice: its
// best-stream rule (av_find_best_stream: a default track first, then the one
// whose probe saw more frames, then the higher bit rate), beside `related`.
// A cover picture is no video. -1: none; -2 with `failure`.
int chooseTrack(const MediaInput& in, AVMediaType type, int nth, int related, VideoFailure& failure) {
    const bool video = type == AVMEDIA_TYPE_VIDEO;
    if (nth >= 0) {
        for (unsigned i = 0, n = 0; i < in.format->nb_streams; ++i) {
            const AVStream* st = in.format->streams[i];
            if (st->codecpar->codec_type != type || n++ != static_cast<unsigned>(nth)) continue;
            if (video && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                failure = videoFailure(VideoFault::trackIsCover);
                failure.path = in.path;
                failure.number = nth;
                return -2;
            }
            return static_cast<int>(i);
        }
        failure = videoFailure(VideoFault::noSuchTrack);
        failure.path = in.path;
        failure.pictures = video;
        failure.number = nth;
        failure.count = tracksOf(in.format, type);
        return -2;
    }
    const int best = av_find_best_stream(in.format, type, -1, related, nullptr, 0);
    if (best >= 0 && !(video && (in.format->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))) return best;
    return firstStream(in.format, type);
}

}  // namespace

MediaOpened mediaOpen(MediaInput& in, const std::string& path, const MediaWanted& wanted, VideoFailure& failure) {
    mediaClose(in);
    in.path = path;
    in.pipe = pathIsStream(path);
    if (in.pipe && !openPipe(in, wanted.fifoWaiting, wanted.fifoWaitingContext, failure)) return MediaOpened::failed;
    const AVInputFormat* probed = nullptr;
    if (in.pipe) {
        // Probed here, so that the message can name the format.
        int r = av_probe_input_buffer2(in.pipeIo, &probed, path.c_str(), nullptr, 0, 0);
        if (r < 0) {
            failure = unreadable(in, nullptr, r);
            return MediaOpened::failed;
        }
    }
    int r = avformat_open_input(&in.format, path.c_str(), probed, nullptr);
    if (r < 0) {
        failure = unreadable(in, probed, r);
        return MediaOpened::failed;
    }
    // The probe decodes a few frames of every stream; one thread each is
    // plenty there, and each thread would keep pictures of its own.
    std::vector<AVDictionary*> probeOptions(in.format->nb_streams, nullptr);
    for (AVDictionary*& o : probeOptions) av_dict_set(&o, "threads", "1", 0);
    r = avformat_find_stream_info(in.format, probeOptions.empty() ? nullptr : probeOptions.data());
    for (AVDictionary*& o : probeOptions) av_dict_free(&o);
    if (r < 0) {
        failure = unreadable(in, in.format->iformat, r);
        return MediaOpened::failed;
    }
    in.format->opaque = &in.demuxErrors;  // for countLibraryErrors: from here on
    // The tracks as ffmpeg chooses them, or as the command line names them;
    // the pictures' choice is the sound's related stream in either opening.
    in.videoTracks = tracksOf(in.format, AVMEDIA_TYPE_VIDEO);
    in.audioTracks = tracksOf(in.format, AVMEDIA_TYPE_AUDIO);
    const int video = chooseTrack(in, AVMEDIA_TYPE_VIDEO, wanted.videoTrack, -1, failure);
    if (video == -2) return MediaOpened::failed;
    const int pictures = wanted.pictures ? video : -1;
    const int sound = wanted.sound ? chooseTrack(in, AVMEDIA_TYPE_AUDIO, wanted.audioTrack, video, failure) : -1;
    if (sound == -2) return MediaOpened::failed;
    in.videoTrack = trackNumber(in.format, video);
    in.audioTrack = trackNumber(in.format, sound);
    if (wanted.pictures ? pictures < 0 : sound < 0) return MediaOpened::noStream;
    // A rate not known yet is checked on the first decoded sound.
    const int rate = sound >= 0 ? in.format->streams[sound]->codecpar->sample_rate : 0;
    if (rate != 0 && !soundRateFits(rate)) {
        failure = soundRateFailure(rate);
        failure.path = path;
        return MediaOpened::failed;
    }
    in.packet = av_packet_alloc();
    in.soundFrame = av_frame_alloc();
    if (in.packet == nullptr || in.soundFrame == nullptr) {
        failure = noMemoryFor("the decoder");
        return MediaOpened::failed;
    }
    if (pictures >= 0 &&
        !openStream(in, in.pictures, pictures, true, wanted.pictureChain, wanted.pictureThreads, failure))
        return MediaOpened::failed;
    if (sound >= 0 && !openStream(in, in.sound, sound, false, wanted.soundChain, 1, failure)) return MediaOpened::failed;
    // The packets of streams not read are dropped as they come.
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
        if (static_cast<int>(i) != pictures && static_cast<int>(i) != sound) in.format->streams[i]->discard = AVDISCARD_ALL;
    return MediaOpened::opened;
}

void countLibraryErrors(void* object, int level, const char*, va_list) {
    if (level > AV_LOG_ERROR || object == nullptr) return;
    const AVClass* kind = *static_cast<const AVClass* const*>(object);
    SharedCount* count = nullptr;
    if (kind == avcodec_get_class()) count = static_cast<SharedCount*>(static_cast<AVCodecContext*>(object)->opaque);
    else if (kind == avformat_get_class()) count = static_cast<SharedCount*>(static_cast<AVFormatContext*>(object)->opaque);
    if (count != nullptr) ++count->value;
}

namespace {

// The failure of reading `in`, named by its path.
template <class Outcome>
Outcome ofInput(const MediaInput& in, Outcome outcome, VideoFailure& failure) {
    if (failure.failed() && failure.path.empty()) failure.path = in.path;
    return outcome;
}

}  // namespace

NextFrame mediaNextFrame(MediaInput& in, MediaStream& s, AVFrame* out, VideoFailure& failure) {
    FrameStep r;
    if (&s == &in.sound) {
        std::lock_guard<std::recursive_mutex> lock(in.demux);
        r = nextFrame(in, s, out, failure, true);
    } else {
        r = nextFrame(in, s, out, failure, true);
    }
    // May read: never wouldRead.
    return ofInput(in, r == FrameStep::frame ? NextFrame::frame : r == FrameStep::end ? NextFrame::end : NextFrame::failed,
                   failure);
}

PacketRead mediaReadAhead(MediaInput& in, VideoFailure& failure) {
    AVPacket* none = nullptr;
    return ofInput(in, readPacket(in, nullptr, none, failure), failure);
}

bool mediaFinishSound(MediaInput& in, VideoFailure& failure) {
    if (in.soundSink == nullptr || in.sound.stream < 0) return true;
    const bool ok = pumpSound(in);
    if (!ok) failure = in.soundFailure;
    return ofInput(in, ok, failure);
}

void mediaClose(MediaInput& in) {
    for (MediaStream* s : {&in.pictures, &in.sound}) {
        filterGraphClose(s->filters);
        av_frame_free(&s->decoded);
        avcodec_free_context(&s->decoder);
        freeQueue(*s);
        *s = MediaStream{};
    }
    av_frame_free(&in.soundFrame);
    av_packet_free(&in.packet);
    avformat_close_input(&in.format);
    if (in.pipeIo != nullptr) av_freep(&in.pipeIo->buffer);
    avio_context_free(&in.pipeIo);
    fileClose(in.pipeFile);
    in.path.clear();
    in.pipe = in.seekRefused = false;
    in.soundSink = nullptr;
    in.soundContext = nullptr;
    in.soundStopped = false;
    in.soundFailure = VideoFailure{};
    in.fileTime = 0.0;
    in.jumpOffset = 0;
    in.jumps.clear();
    in.pipeTail.clear();
    in.demuxErrors = SharedCount{};
    in.demuxErrorsSeen = 0;
    in.demuxEnded = false;
    in.demuxFailure = VideoFailure{};
}

}  // namespace kelvorpw

namespace kelvorpw {

namespace {

std::string trackText(const MediaInput& in, const MediaStream& s, int track, int tracks) {
    const AVStream* st = in.format->streams[s.stream];
    const AVCodecParameters* par = st->codecpar;
    std::string text = std::string(s.video ? "0:v:" : "0:a:") + std::to_string(track);
    if (tracks > 1) text += " of " + std::to_string(tracks);
    text += std::string(" (") + avcodec_get_name(par->codec_id);
    if (s.video) {
        text += ", " + std::to_string(par->width) + "x" + std::to_string(par->height);
    } else {
        char layout[64] = {};
        if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) text += std::string(", ") + layout;
    }
    const AVDictionaryEntry* language = av_dict_get(st->metadata, "language", nullptr, 0);
    if (tracks > 1 && language != nullptr && std::strcmp(language->value, "und") != 0) text += std::string(", ") + language->value;
    if (tracks > 1 && (st->disposition & AV_DISPOSITION_DEFAULT)) text += ", default";
    return text + ")";
}

}  // namespace

std::string tracksText(const MediaInput& pictures, const MediaInput& sound) {
    std::string text = "tracks: video ";
    text += pictures.pictures.stream >= 0
                ? trackText(pictures, pictures.pictures, pictures.videoTrack, pictures.videoTracks)
                : std::string("none");
    text += ", sound ";
    text += sound.sound.stream >= 0 ? trackText(sound, sound.sound, sound.audioTrack, sound.audioTracks)
                                    : std::string(pictures.audioTracks > 0 ? "none taken" : "none in the file");
    return text + "\n";
}

}  // namespace kelvorpw
