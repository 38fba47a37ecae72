// A libavfilter graph from a buffer source through a chain to a sink.
#pragma once

#include <string>

#include "video/video_failure.h"

extern "C" {
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
}

namespace kelvorpw {

struct FilterGraph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};
// `sourceArgs`: the buffer (or abuffer) source's arguments. False with `failure`.
bool filterGraphOpen(FilterGraph& g, const std::string& chain, const std::string& sourceArgs, bool video,
                     VideoFailure& failure);
// One frame in, one frame out (for chains that make one picture of each). False with `failure`.
bool filterGraphRun(FilterGraph& g, AVFrame* in, AVFrame* out, VideoFailure& failure);
// Whether the graph's step `filterName` hands on its pictures as they come,
// with their size and format unchanged (a pad step whose bars come out
// empty, which copies every picture all the same).
bool filterGraphStepChangesNothing(const FilterGraph& g, const char* filterName);
void filterGraphClose(FilterGraph& g);

}  // namespace kelvorpw
