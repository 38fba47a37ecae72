// A libavfilter graph from a buffer source through a chain to a sink.
#pragma once

#include <string>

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

}  // namespace kelvorpw
