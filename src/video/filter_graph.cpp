// A libavfilter graph from a buffer source through a chain to a sink, set up
// as the ffmpeg command line sets up its graphs.
#include "video/filter_graph.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
#include <libavutil/rational.h>
}

namespace kelvorpw {

// Overwrites g without freeing it, so g must be closed on entry; a failed open leaves it closed
// again. The first error stays in r and skips the steps after it, so they share one clean-up.
bool filterGraphOpen(FilterGraph& g, const std::string& chain, const std::string& sourceArgs, bool video,
                     VideoFailure& failure) {
    g.graph = avfilter_graph_alloc();
    if (g.graph == nullptr) {
        failure = videoFailure(VideoFault::noMemory, {}, "the filter graph");
        return false;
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
        // Named from outside the chain: the source's output feeds the chain's open input, so "in"
        // belongs to outputs and "out" to inputs. The names are copies because avfilter_inout_free
        // frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = g.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = g.sink;
        r = avfilter_graph_parse_ptr(g.graph, chain.c_str(), &inputs, &outputs, nullptr);
    }
    if (r >= 0) r = avfilter_graph_config(g.graph, nullptr);
    // Parsing leaves in both lists what it did not link, so they are freed on success and failure
    // alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (r < 0) {
        failure = videoFailure(VideoFault::filterGraphSetup);
        failure.detail = chain;
        failure.error = r;
        filterGraphClose(g);
        return false;
    }
    return true;
}

// A sink with no picture ready yet (EAGAIN) counts as a failure. The caller keeps its reference to
// in and has to release out.
bool filterGraphRun(FilterGraph& g, AVFrame* in, AVFrame* out, VideoFailure& failure) {
    int r = av_buffersrc_add_frame_flags(g.source, in, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r >= 0) r = av_buffersink_get_frame(g.sink, out);
    if (r < 0) {
        failure = videoFailure(VideoFault::filterGraphFailed);
        failure.error = r;
        return false;
    }
    return true;
}

// Needs a configured graph, since the links get their sizes then. Only the first step of that name
// is compared: with equal format and aspect, 512x384 to 512x384 gives true, 512x288 to 512x384
// false.
bool filterGraphStepChangesNothing(const FilterGraph& g, const char* filterName) {
    for (unsigned i = 0; i < g.graph->nb_filters; ++i) {
        const AVFilterContext* f = g.graph->filters[i];
        if (std::strcmp(f->filter->name, filterName) != 0) continue;
        if (f->nb_inputs != 1 || f->nb_outputs != 1) return false;
        const AVFilterLink* in = f->inputs[0];
        const AVFilterLink* out = f->outputs[0];
        return in->w == out->w && in->h == out->h && in->format == out->format &&
               av_cmp_q(in->sample_aspect_ratio, out->sample_aspect_ratio) == 0;
    }
    return false;
}

void filterGraphClose(FilterGraph& g) {
    // Frees the filters too, so source and sink dangle until the reset below.
    avfilter_graph_free(&g.graph);
    g = FilterGraph{};
}

}  // namespace kelvorpw
