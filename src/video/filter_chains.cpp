// The filter chains, the same text that the ffmpeg command line takes for the
// classic route (-vf and -af), so that both give the same pictures and sound.
// A conversion runs the picture chain in its parts: the timing (which
// pictures) in order as the video is decoded, the scale of each picture in
// the decode-ahead workers, each with a graph of its own (the scale, pad and
// grey steps keep nothing from one picture to the next), and the spare as the
// last picture once more, as tpad makes it.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavfilter/avfilter.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include "video/filter_chains.h"
#include "video/media_input.h"
#include "video/video_options.h"
#include "video/video_rates.h"

namespace kelvorpw {

std::string pictureRotationChain(const std::int32_t* matrix) {
    // The angle as the ffmpeg command line takes it: clockwise, whole
    // degrees, in [0, 360) with a margin below 360.
    double theta = matrix != nullptr ? -std::round(av_display_rotation_get(matrix)) : 0.0;
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0) return matrix[3] > 0 ? "transpose=cclock_flip," : "transpose=clock,";
    if (std::fabs(theta - 270) < 1.0) return matrix[3] < 0 ? "transpose=clock_flip," : "transpose=cclock,";
    if (std::fabs(theta - 180) < 1.0) {
        std::string chain;
        if (matrix[0] < 0) chain += "hflip,";
        if (matrix[4] < 0) chain += "vflip,";
        return chain;
    }
    if (std::fabs(theta) > 1.0) {
        char text[64];
        std::snprintf(text, sizeof text, "rotate=%f*PI/180,", theta);
        return text;
    }
    if (matrix != nullptr && std::fabs(theta) < 1.0 && matrix[4] < 0) return "vflip,";
    return {};
}

namespace {

// Where libavfilter's messages about the user's chain go while it is parsed:
// the log callback takes no context of ours, so userChainParses points this
// at its own failure's lines for the time of the parse, in its own thread.
thread_local std::string* chainMessages = nullptr;

// libavfilter's messages about the user's chain. A message that goes on
// from the one before begins with a blank (" with args ..."), and only a
// message that ends a line ends with a newline.
void keepChainMessage(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR || chainMessages == nullptr) return;
    char line[1024];
    int printPrefix = 0;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    if (line[0] == '\0') return;
    *chainMessages += std::string(line[0] == ' ' || line[0] == '\n' ? "" : "kelvorpw-video: --filter: ") + line;
}

}  // namespace

bool userChainParses(const VideoOptions& o, VideoFailure& failure, const std::string& sourceArgs,
                     const std::string& rotation) {
    // The whole chain, as the user's steps stand in it.
    const std::string chain = rotation + pictureFilterChain(o);
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    int r = graph != nullptr && outputs != nullptr && inputs != nullptr ? 0 : AVERROR(ENOMEM);
    if (r >= 0)
        r = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in",
                                         sourceArgs.empty() ? "video_size=16x16:pix_fmt=0:time_base=1/30:pixel_aspect=1/1"
                                                            : sourceArgs.c_str(),
                                         nullptr, graph);
    if (r >= 0) r = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    const int level = av_log_get_level();
    bool open = false;  // a step's pad joined to nothing
    if (r >= 0) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        // Parsed and each step made with its options; with the video's own
        // picture size and format, also joined up as the video's graph will be.
        std::string messages;
        chainMessages = &messages;
        av_log_set_callback(keepChainMessage);
        av_log_set_level(AV_LOG_ERROR);
        r = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
        // Every step joined: a label left open ("[a]null", "split[a][b]")
        // would take or give pictures that go nowhere.
        for (unsigned f = 0; r >= 0 && f < graph->nb_filters; ++f) {
            const AVFilterContext* step = graph->filters[f];
            for (unsigned k = 0; k < step->nb_inputs; ++k) open = open || step->inputs[k] == nullptr;
            for (unsigned k = 0; k < step->nb_outputs; ++k) open = open || step->outputs[k] == nullptr;
        }
        if (r >= 0 && !open && !sourceArgs.empty()) r = avfilter_graph_config(graph, nullptr);
        av_log_set_level(level);
        av_log_set_callback(countLibraryErrors);
        chainMessages = nullptr;
        if (r < 0 || open) {
            failure = videoFailure(r < 0 ? VideoFault::userChainRefused : VideoFault::userChainOpen, {}, o.userChain);
            failure.error = r;
            failure.libraryLines = messages;
        }
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    avfilter_graph_free(&graph);
    return r >= 0 && !open;
}

std::string pictureTimingChain(const VideoOptions& o) {
    // The user's steps first, on the pictures as decoded (and turned
    // upright), at the video's own rate, as -vf takes them.
    // The pictures count from the file's start (its earliest stream), the
    // first one held until its own time, as the command line's constant-rate
    // output to picture files repeats it: a Matroska video whose AAC sound
    // starts 0.128 s before it keeps its place beside the sound.
    std::string chain = o.userChain.empty() ? "fps=30:start_time=0" : o.userChain + ",fps=30:start_time=0";
    if (o.start.given || o.end.given) {
        chain += ",trim=start_frame=" + std::to_string(o.start.given ? o.start.picture : 0);
        if (o.end.given) chain += ":end_frame=" + std::to_string(o.end.picture);
    }
    // The picture's tones, in the range's pictures only and before the
    // bars, which stay black.
    std::string eq;
    if (!o.brightness.empty()) eq += ":brightness=" + o.brightness;
    if (!o.contrast.empty()) eq += ":contrast=" + o.contrast;
    if (!o.gamma.empty()) eq += ":gamma=" + o.gamma;
    if (!eq.empty()) chain += ",eq=" + eq.substr(1);
    return chain;
}

std::string pictureScaleChain(const VideoOptions& o) {
    // The scale to grey in full range (studio-range black 16 and white 235
    // become 0 and 255): to fit 512x384 with the display aspect kept (even
    // sizes, so that the bars are as wide on both sides), or to fill it with
    // --stretch.
    std::string chain = o.stretch ? "scale=512:384"
                                  : "scale=w='if(gt(dar,4/3),512,2*round(192*dar))':h='if(gt(dar,4/3),2*round(256/dar),384)'";
    chain += ":out_range=full:flags=bicubic,format=gray";
    // Black bars to 512x384, after the scale: the bars of a 1920x1080 video
    // cost no scaling, as they would if the picture were padded to 1920x1440
    // first. The pad step's black is 0 in a full-range YUV format (in grey it
    // would be studio-range black, 16): the grey becomes that format's luma
    // for the bars, and back, each a copy of the grey bytes.
    if (!o.stretch) chain += ",format=yuvj420p,pad=512:384:-1:-1:color=black,format=gray";
    return chain;
}

namespace {

// An input-levels stretch, rounded: the lut step's expression and the same
// figure in double, step by step as libavutil's evaluator computes it.
std::string levelsExpression(int black, int white) {
    return "clip(floor((val-" + std::to_string(black) + ")*255/" + std::to_string(white - black) + "+0.5),0,255)";
}
std::uint8_t levelsOf(int value, int black, int white) {
    const double stretched = std::floor(static_cast<double>(value - black) * 255 / (white - black) + 0.5);
    return static_cast<std::uint8_t>(stretched < 0 ? 0 : stretched > 255 ? 255 : stretched);
}

}  // namespace

std::string pictureToneChain(const VideoOptions& o) {
    // --levels: an input-levels stretch of the full-range grey.
    return o.levelsBlack >= 0 ? "lut=y='" + levelsExpression(o.levelsBlack, o.levelsWhite) + "'" : std::string();
}

bool pictureToneTable(const VideoOptions& o, std::uint8_t* table) {
    for (int v = 0; v < 256; ++v)
        table[v] = o.levelsBlack >= 0 ? levelsOf(v, o.levelsBlack, o.levelsWhite) : static_cast<std::uint8_t>(v);
    return o.levelsBlack >= 0;
}

std::string pictureFilterChain(const VideoOptions& o) {
    // The last picture once more, as the spare that a dropped last pair takes.
    return pictureTimingChain(o) + "," + pictureScaleChain(o) + ",tpad=stop=1:stop_mode=clone";
}

std::string soundFilterChain(const VideoOptions& o) {
    std::string chain = "aformat=sample_fmts=u8:sample_rates=" + std::to_string(kVideoSampleRate) + ":channel_layouts=mono";
    if (o.start.given || o.end.given) {
        chain += ",atrim=start_sample=" + std::to_string((o.start.given ? o.start.picture : 0) * kSamplesPerPicture);
        if (o.end.given) chain += ":end_sample=" + std::to_string(o.end.picture * kSamplesPerPicture);
    }
    return chain;
}

bool userChainFitsTheVideo(const VideoOptions& o, const MediaInput& in, VideoFailure& failure) {
    if (o.userChain.empty()) return true;
    const AVStream* st = in.format->streams[in.pictures.stream];
    const AVCodecParameters* par = st->codecpar;
    if (par->format < 0 || par->width <= 0 || par->height <= 0) return true;  // known once decoded
    AVRational sar = av_guess_sample_aspect_ratio(in.format, const_cast<AVStream*>(st), nullptr);
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", par->width,
                  par->height, par->format, st->time_base.num, st->time_base.den, sar.num, sar.den);
    std::string rotation;
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (o.autorotate && matrix != nullptr && size >= 9 * sizeof(std::int32_t))
        rotation = pictureRotationChain(reinterpret_cast<const std::int32_t*>(matrix));
    return userChainParses(o, failure, args, rotation);
}

}  // namespace kelvorpw
