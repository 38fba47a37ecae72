// One stream of the input file: demuxed, decoded and put through a filter
// graph, as the ffmpeg command line does with the same filter chain. The
// graph is built when the first frame is decoded, from that frame's format.
#include <cstdio>
#include <cstring>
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

#include "video/video.h"

namespace kelvorpw {

namespace {

std::string errorText(int code) { return libraryErrorText(code); }

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds < 0 ? 0.0 : seconds);
    return text;
}

// The buffer source's arguments for frames like `frame` of stream `st`.
std::string sourceArgs(const MediaInput& in, const AVFrame* frame) {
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

// The sample rates that sound is read at. Real sound files lie between 8000
// Hz (telephone) and 768000 Hz (the highest rate that audio interfaces offer); the
// margin below keeps the few older formats at 4000 to 6000 Hz. Outside, a
// rate is a damaged header, and a costly one: libswresample builds its
// filter from the ratio of the rates, so 369106752 Hz took 17 s and 620 MB
// to set up for 0.2 s of sound, and below 1000 Hz each sample would become
// more than 16 of the 15750 Hz sound.
constexpr int kLowestSoundRate = 1000;
constexpr int kHighestSoundRate = 768000;

// Empty when the sound can be read at `rate`, the reason otherwise.
std::string soundRateFault(int rate) {
    if (rate >= kLowestSoundRate && rate <= kHighestSoundRate) return {};
    return "its audio stream has a sample rate of " + std::to_string(rate) + " Hz, outside " +
           std::to_string(kLowestSoundRate) + " Hz to " + std::to_string(kHighestSoundRate) + " Hz";
}

// The display matrix that the ffmpeg command line turns a video upright by:
// the first picture's own, or else the stream's. Null when there is none.
const std::int32_t* displayMatrix(const MediaInput& in, const AVFrame* frame) {
    const AVFrameSideData* own = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
    if (own != nullptr && own->size >= 9 * sizeof(std::int32_t)) return reinterpret_cast<const std::int32_t*>(own->data);
    std::size_t size = 0;
    const std::uint8_t* stream = av_stream_get_side_data(in.format->streams[in.stream], AV_PKT_DATA_DISPLAYMATRIX, &size);
    return stream != nullptr && size >= 9 * sizeof(std::int32_t) ? reinterpret_cast<const std::int32_t*>(stream) : nullptr;
}

// Seconds that the packets may end short of the header's length.
constexpr double kBreakTolerance = 0.25;

// The demuxer has no more packets: the normal end, or the file breaks off
// short of the length its header gives. Packets of every stream count, so
// that a video track shorter than the sound is no break.
// A length guessed from the bit rate proves nothing.
bool endsEarly(const MediaInput& in) {
    if (in.format->duration == AV_NOPTS_VALUE || in.format->duration <= 0 ||
        in.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return false;
    const double declared = static_cast<double>(in.format->duration) / AV_TIME_BASE;
    return in.fileTime + kBreakTolerance < declared;
}

// Feeds the decoder one packet of our stream. 1 fed, 0 no more packets,
// -1 failure.
int feedPacket(MediaInput& in, std::string& failure) {
    for (;;) {
        int r = av_read_frame(in.format, in.packet);
        if (r == AVERROR_EOF) {
            if (endsEarly(in)) {
                failure = "the file breaks off at " + secondsText(in.lastTime);
                return -1;
            }
            in.packetsDone = true;
            avcodec_send_packet(in.decoder, nullptr);
            return 0;
        }
        if (r < 0) {
            failure = "the file breaks off at " + secondsText(in.lastTime) + " (" + errorText(r) + ")";
            return -1;
        }
        const AVStream* st = in.format->streams[in.packet->stream_index];
        std::int64_t at = in.packet->pts != AV_NOPTS_VALUE ? in.packet->pts : in.packet->dts;
        double end = 0.0;
        if (at != AV_NOPTS_VALUE) {
            end = static_cast<double>(at + in.packet->duration) * av_q2d(st->time_base);
            if (in.format->start_time != AV_NOPTS_VALUE) end -= static_cast<double>(in.format->start_time) / AV_TIME_BASE;
            if (end > in.fileTime) in.fileTime = end;
        }
        if (in.packet->stream_index != in.stream) {
            av_packet_unref(in.packet);
            continue;
        }
        // The file's start time is taken off, as the ffmpeg command line does.
        if (in.packet->pts != AV_NOPTS_VALUE) in.packet->pts -= in.startOffset;
        if (in.packet->dts != AV_NOPTS_VALUE) in.packet->dts -= in.startOffset;
        r = avcodec_send_packet(in.decoder, in.packet);
        av_packet_unref(in.packet);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            failure = "the file is damaged at " + secondsText(in.lastTime) + " (" + errorText(r) + ")";
            return -1;
        }
        if (at != AV_NOPTS_VALUE && end > in.lastTime) in.lastTime = end;
        return 1;
    }
}

// The time after a decoded picture, kept in microseconds as the command line
// keeps it: the picture's time plus its duration, or one frame of the
// stream's rate when the duration is not known.
void noteEndOfFrame(MediaInput& in, const AVFrame* frame) {
    const AVStream* st = in.format->streams[in.stream];
    if (frame->pts != AV_NOPTS_VALUE) in.nextPts = av_rescale_q(frame->pts, st->time_base, AV_TIME_BASE_Q);
    if (in.nextPts == AV_NOPTS_VALUE) return;
    if (frame->pkt_duration > 0) {
        in.nextPts += av_rescale_q(frame->pkt_duration, st->time_base, AV_TIME_BASE_Q);
    } else if (in.decoder->framerate.num != 0 && in.decoder->framerate.den != 0) {
        in.nextPts += av_rescale_q(1, av_inv_q(in.decoder->framerate), AV_TIME_BASE_Q);
    }
}

}  // namespace

int mediaOpen(MediaInput& in, const std::string& path, bool video, const std::string& chain) {
    in = MediaInput{};
    in.path = path;
    in.video = video;
    in.chain = chain;
    int r = avformat_open_input(&in.format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        std::fprintf(stderr, "kelvorpw-video: %s: not a video file that can be read (%s)\n", path.c_str(),
                     errorText(r).c_str());
        return -1;
    }
    // The probe decodes a few frames of every stream; one thread each is
    // plenty there, and each thread would keep pictures of its own.
    std::vector<AVDictionary*> probeOptions(in.format->nb_streams, nullptr);
    for (AVDictionary*& o : probeOptions) av_dict_set(&o, "threads", "1", 0);
    r = avformat_find_stream_info(in.format, probeOptions.empty() ? nullptr : probeOptions.data());
    for (AVDictionary*& o : probeOptions) av_dict_free(&o);
    if (r < 0) {
        std::fprintf(stderr, "kelvorpw-video: %s: not a video file that can be read (%s)\n", path.c_str(),
                     errorText(r).c_str());
        return -1;
    }
    // The first video stream, or the first audio stream; an attached picture
    // (cover art) is no video.
    const AVMediaType type = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    for (unsigned i = 0; i < in.format->nb_streams && in.stream < 0; ++i) {
        const AVStream* candidate = in.format->streams[i];
        if (candidate->codecpar->codec_type == type && !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC))
            in.stream = static_cast<int>(i);
    }
    if (in.stream < 0) return 1;
    AVStream* st = in.format->streams[in.stream];
    // A rate not known yet is checked on the first decoded sound.
    const std::string rateFault = video || st->codecpar->sample_rate == 0 ? std::string{}
                                                                         : soundRateFault(st->codecpar->sample_rate);
    if (!rateFault.empty()) {
        std::fprintf(stderr, "kelvorpw-video: %s: %s\n", path.c_str(), rateFault.c_str());
        return -1;
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) {
        std::fprintf(stderr, "kelvorpw-video: %s: no decoder for its %s stream (%s)\n", path.c_str(),
                     video ? "video" : "audio", avcodec_get_name(st->codecpar->codec_id));
        return -1;
    }
    in.decoder = avcodec_alloc_context3(codec);
    in.packet = av_packet_alloc();
    in.decoded = av_frame_alloc();
    if (in.decoder == nullptr || in.packet == nullptr || in.decoded == nullptr) {
        std::fprintf(stderr, "kelvorpw-video: not enough memory for the decoder\n");
        return -1;
    }
    avcodec_parameters_to_context(in.decoder, st->codecpar);
    in.decoder->pkt_timebase = st->time_base;
    // Two decoding threads for a video: each one more is a copy of the
    // decoder's state and a picture or two of its own (about 2.5 MiB for
    // 640x480 H.264), and two already decode 60 s of such video in about
    // 1.3 s. The sound's decoder gains nothing from threads.
    in.decoder->thread_count = video ? 2 : 1;
    r = avcodec_open2(in.decoder, codec, nullptr);
    if (r < 0) {
        std::fprintf(stderr, "kelvorpw-video: %s: cannot open the decoder (%s)\n", path.c_str(), errorText(r).c_str());
        return -1;
    }
    if (in.format->start_time != AV_NOPTS_VALUE)
        in.startOffset = av_rescale_q(in.format->start_time, AV_TIME_BASE_Q, st->time_base);
    return 0;
}

int mediaNextFrame(MediaInput& in, AVFrame* out, std::string& failure) {
    for (;;) {
        if (in.filters.graph != nullptr) {
            int r = av_buffersink_get_frame(in.filters.sink, out);
            if (r >= 0) return 1;
            if (r == AVERROR_EOF) return 0;
            if (r != AVERROR(EAGAIN)) {
                failure = "the filter graph failed (" + errorText(r) + ")";
                return -1;
            }
        }
        if (in.graphFlushed) return 0;  // nothing was ever decoded
        if (!in.decoderDone) {
            int r = avcodec_receive_frame(in.decoder, in.decoded);
            if (r >= 0) {
                AVStream* st = in.format->streams[in.stream];
                // The graph is built for the first sound's rate.
                const std::string rateFault =
                    in.video || in.filters.graph != nullptr ? std::string{} : soundRateFault(in.decoded->sample_rate);
                if (!rateFault.empty()) {
                    av_frame_unref(in.decoded);
                    failure = rateFault;
                    return -1;
                }
                in.decoded->pts = in.decoded->best_effort_timestamp;
                if (in.video) noteEndOfFrame(in, in.decoded);
                if (!in.video && in.decoded->pts != AV_NOPTS_VALUE)
                    in.decoded->pts = av_rescale_q(in.decoded->pts, st->time_base, AVRational{1, in.decoded->sample_rate});
                if (in.filters.graph == nullptr) {
                    in.sourceArgs = sourceArgs(in, in.decoded);
                    const std::string chain =
                        in.video && in.autorotate ? pictureRotationChain(displayMatrix(in, in.decoded)) + in.chain
                                                  : in.chain;
                    if (filterGraphOpen(in.filters, chain, in.sourceArgs, in.video, failure) != 0) return -1;
                }
                r = av_buffersrc_add_frame_flags(in.filters.source, in.decoded, 0);
                av_frame_unref(in.decoded);
                if (r < 0) {
                    failure = "the picture format changes at " + secondsText(in.lastTime) + " (" + errorText(r) + ")";
                    return -1;
                }
                continue;
            }
            if (r == AVERROR_EOF) {
                in.decoderDone = true;
                continue;
            }
            if (r != AVERROR(EAGAIN)) {
                failure = "the file is damaged at " + secondsText(in.lastTime) + " (" + errorText(r) + ")";
                return -1;
            }
            if (in.packetsDone) {
                in.decoderDone = true;
                continue;
            }
            if (feedPacket(in, failure) < 0) return -1;
            continue;
        }
        if (in.filters.graph == nullptr) {
            in.graphFlushed = true;
            return 0;
        }
        if (!in.graphFlushed) {
            in.graphFlushed = true;
            // The end at the time just after the last picture, as the
            // command line gives it: the fps filter counts its last pictures
            // up to there. Not pushed through at once: the sink asks for those
            // pictures one at a time, so a damaged time far ahead costs no memory.
            int r = in.video && in.nextPts != AV_NOPTS_VALUE
                        ? av_buffersrc_close(in.filters.source,
                                             av_rescale_q_rnd(in.nextPts, AV_TIME_BASE_Q, in.format->streams[in.stream]->time_base,
                                                              static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)),
                                             0)
                        : av_buffersrc_add_frame_flags(in.filters.source, nullptr, 0);
            if (r < 0) {
                failure = "the filter graph failed (" + errorText(r) + ")";
                return -1;
            }
            continue;
        }
        // Flushed: the sink said EAGAIN after the end; nothing more comes.
        return 0;
    }
}

int filterGraphOpen(FilterGraph& g, const std::string& chain, const std::string& sourceArgs, bool video,
                    std::string& failure) {
    g.graph = avfilter_graph_alloc();
    if (g.graph == nullptr) {
        failure = "not enough memory for the filter graph";
        return -1;
    }
    // As the ffmpeg command line: the scalers it inserts use bicubic.
    g.graph->scale_sws_opts = av_strdup("flags=bicubic");
    g.graph->nb_threads = 1;
    const AVFilter* src = avfilter_get_by_name(video ? "buffer" : "abuffer");
    const AVFilter* sink = avfilter_get_by_name(video ? "buffersink" : "abuffersink");
    int r = avfilter_graph_create_filter(&g.source, src, "in", sourceArgs.c_str(), nullptr, g.graph);
    if (r >= 0) r = avfilter_graph_create_filter(&g.sink, sink, "out", nullptr, nullptr, g.graph);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (r >= 0 && (outputs == nullptr || inputs == nullptr)) r = AVERROR(ENOMEM);
    if (r >= 0) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = g.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = g.sink;
        r = avfilter_graph_parse_ptr(g.graph, chain.c_str(), &inputs, &outputs, nullptr);
    }
    if (r >= 0) r = avfilter_graph_config(g.graph, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (r < 0) {
        failure = "cannot set up the filter graph \"" + chain + "\" (" + errorText(r) + ")";
        filterGraphClose(g);
        return -1;
    }
    return 0;
}

int filterGraphRun(FilterGraph& g, AVFrame* in, AVFrame* out, std::string& failure) {
    int r = av_buffersrc_add_frame_flags(g.source, in, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r >= 0) r = av_buffersink_get_frame(g.sink, out);
    if (r < 0) {
        failure = "the filter graph failed (" + errorText(r) + ")";
        return -1;
    }
    return 0;
}

bool filterGraphStepChangesNothing(const FilterGraph& g, const char* filterName) {
    for (unsigned i = 0; i < g.graph->nb_filters; ++i) {
        const AVFilterContext* f = g.graph->filters[i];
        if (std::strcmp(f->filter->name, filterName) != 0) continue;
        if (f->nb_inputs != 1 || f->nb_outputs != 1) return false;
        const AVFilterLink* in = f->inputs[0];
        const AVFilterLink* out = f->outputs[0];
        return in->src == g.source && in->w == out->w && in->h == out->h && in->format == out->format &&
               av_cmp_q(in->sample_aspect_ratio, out->sample_aspect_ratio) == 0;
    }
    return false;
}

void filterGraphClose(FilterGraph& g) {
    avfilter_graph_free(&g.graph);
    g = FilterGraph{};
}

void mediaClose(MediaInput& in) {
    filterGraphClose(in.filters);
    av_frame_free(&in.decoded);
    av_packet_free(&in.packet);
    avcodec_free_context(&in.decoder);
    avformat_close_input(&in.format);
    in = MediaInput{};
}

}  // namespace kelvorpw
