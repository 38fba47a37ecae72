// The decoded pictures as the frame source's picture source. Decoding and the
// timing chain run under the store's mutex in whichever thread first asks for
// a picture not yet there; the first asker of a picture scales it to grey
// outside the mutex with a scale graph from the pool, and every asker reads
// the grey rows (or, for a whole picture, turns them into 24-bit pixels) on
// its own reference to the frame. An
// index past the end gets the last picture: the spare, and any picture a
// dropped last pair reaches beyond it.
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "frames/frames.h"
#include "video/filter_graph.h"
#include "video/media_input.h"
#include "video/picture_store.h"
#include "video/tone_curve.h"
#include "video/video_state.h"

namespace kelvorpw {

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kRowBytes = kWidth * 3;
// Scale graphs at most, one for each decode-ahead worker that may scale a
// picture at the same time; each keeps picture buffers of its own.
constexpr std::size_t kMaxScalers = kMostVideoWorkers;

// The scale graphs' source: pictures as the timing chain gives them.
std::string scaleSourceArgs(const MediaStream& in) {
    AVFilterContext* sink = in.filters.sink;
    char args[256];
    AVRational tb = av_buffersink_get_time_base(sink);
    AVRational sar = av_buffersink_get_sample_aspect_ratio(sink);
    AVRational rate = av_buffersink_get_frame_rate(sink);
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d",
                  av_buffersink_get_w(sink), av_buffersink_get_h(sink), av_buffersink_get_format(sink), tb.num,
                  tb.den, sar.num, sar.den > 0 ? sar.den : 1, rate.num, rate.den > 0 ? rate.den : 1);
    return args;
}

// With the mutex held: whether the grey of `held` may be asked for again.
bool greyWanted(const PictureStore& st, const HeldPicture& held) {
    // A copy after it, not yet handed out, takes its grey picture.
    const HeldPicture& next = st.held[(held.index + 1) % kHeldPictures];
    const bool copyWaits = next.index == held.index + 1 && next.copyOfPrevious && next.source != nullptr;
    return held.index == st.produced - 1 || held.index >= st.highestAsked || copyWaits;
}

// Whether `frame` holds the very pixels of `previous`: the fps step repeats
// a picture as a new reference to the same buffers.
bool samePixels(const AVFrame* frame, const AVFrame* previous) {
    if (previous == nullptr || frame->width != previous->width || frame->height != previous->height ||
        frame->format != previous->format || frame->buf[0] == nullptr || previous->buf[0] == nullptr ||
        frame->buf[0]->buffer != previous->buf[0]->buffer)
        return false;
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p)
        if (frame->data[p] != previous->data[p] || frame->linesize[p] != previous->linesize[p]) return false;
    return true;
}

// With the mutex held: frees the grey pictures that nobody asks for again,
// which hands their buffers back to the scale graphs' pools.
void dropStaleGreys(PictureStore& st) {
    for (HeldPicture& h : st.held)
        if (h.grey != nullptr && !greyWanted(st, h)) av_frame_free(&h.grey);
}

// With the mutex held: the store's failure, named by the input's path,
// unless it has one already.
void fail(PictureStore& st, const VideoFailure& failure) {
    if (st.failed) return;
    st.failed = true;
    st.failure = failure;
    st.failure.path = st.input.path;
}

VideoFailure noMemoryForAPicture() { return videoFailure(VideoFault::noMemory, {}, "a picture"); }

VideoFailure notGrey() { return videoFailure(VideoFault::scaleShape); }

// The tone chain's table (pictureToneTable) on scaled picture `grey`, in
// place: it is the scale graph's own, which keeps no other reference to it.
// False when it cannot be written to.
bool applyToneTable(const PictureStore& st, AVFrame* grey) {
    if (!st.toneTableChanges) return true;
    if (av_frame_make_writable(grey) < 0) return false;
    // A copy of its own, which no row written can change, so that each grey
    // costs a load, a look-up and a store.
    std::uint8_t table[256];
    std::memcpy(table, st.toneTable, sizeof table);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = grey->data[0] + static_cast<std::ptrdiff_t>(grey->linesize[0]) * y;
        for (int x = 0; x < kWidth; x += 4) {
            const std::uint8_t a = table[row[x]], b = table[row[x + 1]], c = table[row[x + 2]], d = table[row[x + 3]];
            row[x] = a;
            row[x + 1] = b;
            row[x + 2] = c;
            row[x + 3] = d;
        }
    }
    return true;
}

// --tone auto, in the decoding thread: picture `source` scaled to grey (a
// copy of the one before takes its grey picture) and toned by the curve that
// the pictures so far give. Null with `failure`.
AVFrame* scaleAndTone(PictureStore& st, AVFrame* source, bool copy, VideoFailure& failure) {
    if (st.toneScaler.graph == nullptr) {
        if (!filterGraphOpen(st.toneScaler, st.scaleChain, st.scaleArgs, true, failure)) return nullptr;
        // As the pooled graphs: no pad step that only copies.
        if (st.scaleChain != st.plainScaleChain && filterGraphStepChangesNothing(st.toneScaler, "pad")) {
            filterGraphClose(st.toneScaler);
            if (!filterGraphOpen(st.toneScaler, st.plainScaleChain, st.scaleArgs, true, failure)) return nullptr;
        }
    }
    AVFrame* grey = nullptr;
    if (copy && st.previousGrey != nullptr) {
        grey = av_frame_clone(st.previousGrey);
        if (grey == nullptr) return nullptr;
    } else {
        grey = av_frame_alloc();
        if (grey == nullptr) return nullptr;
        if (!filterGraphRun(st.toneScaler, source, grey, failure)) {
            av_frame_free(&grey);
            return nullptr;
        }
        if (grey->width != kWidth || grey->height != kHeight || grey->format != AV_PIX_FMT_GRAY8) {
            failure = notGrey();
            av_frame_free(&grey);
            return nullptr;
        }
        if (!applyToneTable(st, grey)) {
            av_frame_free(&grey);
            return nullptr;
        }
    }
    av_frame_free(&st.previousGrey);
    st.previousGrey = grey;
    ToneHistogram histogram;
    addToneRows(histogram, grey->data[0], kWidth, kHeight, grey->linesize[0], 1);
    std::uint8_t table[256];
    toneTable(toneNext(st.tone, histogram), table);
    bool identity = true;
    for (int g = 0; g < 256; ++g) identity = identity && table[g] == g;
    if (identity) return av_frame_clone(grey);
    AVFrame* toned = av_frame_alloc();
    if (toned == nullptr) return nullptr;
    toned->width = kWidth;
    toned->height = kHeight;
    toned->format = AV_PIX_FMT_GRAY8;
    if (av_frame_get_buffer(toned, 0) < 0) {
        av_frame_free(&toned);
        return nullptr;
    }
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* in = grey->data[0] + static_cast<std::ptrdiff_t>(grey->linesize[0]) * y;
        std::uint8_t* out = toned->data[0] + static_cast<std::ptrdiff_t>(toned->linesize[0]) * y;
        for (int x = 0; x < kWidth; ++x) out[x] = table[in[x]];
    }
    return toned;
}

// With the mutex held by `lock`: decodes until picture `index` is out of the
// timing chain, or the end, or a failure. One thread decodes at a time, with
// the mutex released meanwhile, so that pictures already there can be taken.
void produceUpTo(PictureStore& st, std::unique_lock<std::mutex>& lock, std::int64_t index) {
    while (!st.ended && !st.failed && st.produced <= index) {
        if (st.decoding) {
            st.changed.wait(lock);
            continue;
        }
        st.decoding = true;
        lock.unlock();
        VideoFailure failure = noMemoryForAPicture();
        AVFrame* frame = av_frame_alloc();
        NextFrame r = frame != nullptr ? mediaNextFrame(st.input, st.input.pictures, frame, failure) : NextFrame::failed;
        if (r == NextFrame::frame && st.scaleArgs.empty()) st.scaleArgs = scaleSourceArgs(st.input.pictures);
        // Only this thread sets `previous`.
        const bool copy = r == NextFrame::frame && samePixels(frame, st.previous);
        AVFrame* toned = nullptr;
        if (r == NextFrame::frame && st.toneAuto) {
            failure = noMemoryForAPicture();
            toned = scaleAndTone(st, frame, copy, failure);
            if (toned == nullptr) r = NextFrame::failed;
        }
        lock.lock();
        st.decoding = false;
        st.changed.notify_all();
        if (r != NextFrame::frame) {
            av_frame_free(&frame);
            if (r == NextFrame::failed) fail(st, failure);
            else st.ended = true;
            break;
        }
        HeldPicture& held = st.held[st.produced % kHeldPictures];
        av_frame_free(&held.source);
        av_frame_free(&held.grey);
        av_frame_free(&held.toned);
        held.index = st.produced;
        held.scaling = false;
        // Held by `previous`, the buffers are not used for other pictures
        // meanwhile.
        held.copyOfPrevious = copy && toned == nullptr;
        av_frame_free(&st.previous);
        st.previous = av_frame_clone(frame);
        if (toned != nullptr) {
            held.toned = toned;
            av_frame_free(&frame);
        } else {
            held.source = frame;
        }
        ++st.produced;
        dropStaleGreys(st);
    }
    if (st.ended && st.produced == 0) {
        VideoFailure empty;
        empty.fault = VideoFault::emptyRange;
        empty.number = videoPictureCount(st.input);
        fail(st, empty);
    }
}

// With the mutex held by `lock`: a scale graph from the pool, or a new one
// while there are fewer than kMaxScalers (each keeps its own pictures).
bool takeScaler(PictureStore& st, std::unique_lock<std::mutex>& lock, FilterGraph& scaler) {
    while (st.idleScalers.empty() && st.allScalers.size() >= kMaxScalers) st.changed.wait(lock);
    if (!st.idleScalers.empty()) {
        scaler = st.idleScalers.back();
        st.idleScalers.pop_back();
        return true;
    }
    VideoFailure failure;
    if (!filterGraphOpen(scaler, st.scaleChain, st.scaleArgs, true, failure)) {
        fail(st, failure);
        return false;
    }
    // Pictures of the target's shape get no bars: the pad step would only
    // copy each one (a picture's worth of memory more in every graph), so
    // the graphs scale them straight, which gives the same pictures.
    if (st.scaleChain != st.plainScaleChain && filterGraphStepChangesNothing(scaler, "pad")) {
        filterGraphClose(scaler);
        st.scaleChain = st.plainScaleChain;
        if (!filterGraphOpen(scaler, st.scaleChain, st.scaleArgs, true, failure)) {
            fail(st, failure);
            return false;
        }
    }
    st.allScalers.push_back(scaler);
    return true;
}

// A reference of its own to grey picture `index`, or null: with the store's
// failure set, or for a picture no longer held (which a decode-ahead worker
// may have been asked for that nobody needs any more).
AVFrame* takePicture(PictureStore& st, std::int64_t index) {
    std::unique_lock<std::mutex> lock(st.mutex);
    produceUpTo(st, lock, index);
    if (st.failed) return nullptr;
    if (index > st.highestAsked) {
        st.highestAsked = index;
        dropStaleGreys(st);
    }
    if (index >= st.produced) index = st.produced - 1;
    HeldPicture* held = &st.held[index % kHeldPictures];
    while (held->index == index && held->scaling) st.changed.wait(lock);
    if (held->index != index) return nullptr;  // no longer held: the caller decides
    if (held->grey != nullptr) return av_frame_clone(held->grey);
    if (held->toned != nullptr) {
        // Made as it came (--tone auto): handed out as a scaled one is.
        AVFrame* result = held->toned;
        held->toned = nullptr;
        if (greyWanted(st, *held)) held->grey = av_frame_clone(result);
        return result;
    }
    if (held->source == nullptr) return nullptr;  // scaled and handed out before, not kept
    if (held->copyOfPrevious) {
        // The grey picture of the one before, once it is there (its scaling
        // keeps it for this copy), instead of the same scaling again.
        HeldPicture& before = st.held[(index - 1) % kHeldPictures];
        while (before.index == index - 1 && before.scaling) st.changed.wait(lock);
        if (held->index != index) return nullptr;
        if (held->grey != nullptr) return av_frame_clone(held->grey);
        if (before.index == index - 1 && before.grey != nullptr && held->source != nullptr && !held->scaling) {
            av_frame_free(&held->source);
            AVFrame* result = av_frame_clone(before.grey);
            if (greyWanted(st, *held)) held->grey = av_frame_clone(before.grey);
            dropStaleGreys(st);
            st.changed.notify_all();
            return result;
        }
        if (held->source == nullptr || held->scaling) {
            lock.unlock();
            return takePicture(st, index);
        }
    }

    FilterGraph scaler;
    if (!takeScaler(st, lock, scaler)) return nullptr;
    if (held->index != index || held->grey != nullptr || held->scaling || held->source == nullptr) {
        // Settled by another thread while this one waited for a scaler.
        st.idleScalers.push_back(scaler);
        st.changed.notify_all();
        if (held->index == index && held->grey != nullptr) return av_frame_clone(held->grey);
        lock.unlock();
        return takePicture(st, index);
    }
    AVFrame* source = held->source;
    held->source = nullptr;
    held->scaling = true;
    lock.unlock();
    AVFrame* grey = av_frame_alloc();
    VideoFailure failure = noMemoryForAPicture();
    bool ok = grey != nullptr && filterGraphRun(scaler, source, grey, failure);
    if (ok && (grey->width != kWidth || grey->height != kHeight || grey->format != AV_PIX_FMT_GRAY8)) {
        ok = false;
        failure = notGrey();
    }
    if (ok && !applyToneTable(st, grey)) ok = false;  // with the failure above: no memory
    av_frame_free(&source);
    lock.lock();
    st.idleScalers.push_back(scaler);
    AVFrame* result = nullptr;
    if (!ok) {
        fail(st, failure);
        av_frame_free(&grey);
    } else if (held->index == index && greyWanted(st, *held)) {
        result = av_frame_clone(grey);
        held->grey = grey;
    } else {
        result = grey;  // not asked for again, or evicted meanwhile
    }
    if (held->index == index) held->scaling = false;
    st.changed.notify_all();
    return result;
}

// Grey row `y` as blue, green, red pixels.
void expandRow(const AVFrame* frame, int y, std::uint8_t* out) {
    const std::uint8_t* grey = frame->data[0] + static_cast<std::ptrdiff_t>(frame->linesize[0]) * y;
    for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t g = grey[x];
        out[3 * x] = g;
        out[3 * x + 1] = g;
        out[3 * x + 2] = g;
    }
}

// The grey rows as they are (the source's rows are grey bytes).
bool pictureRowPairs(void* context, std::int32_t index, std::uint8_t*, RowPairSink sink, void* sinkContext) {
    PictureStore* st = &static_cast<VideoState*>(context)->store;
    AVFrame* frame = takePicture(*st, index);
    if (frame == nullptr) return false;
    const std::ptrdiff_t stride = frame->linesize[0];
    for (int line = 0; line < kHeight / 2; ++line) {
        const std::uint8_t* top = frame->data[0] + stride * (2 * line);
        sink(sinkContext, line, top, top + stride);
    }
    av_frame_free(&frame);
    return true;
}

// A picture that fails to load is the store's failure, for the run to report.
bool pictureLoad(void* context, std::int32_t index, std::uint8_t* target) {
    PictureStore* st = &static_cast<VideoState*>(context)->store;
    AVFrame* frame = takePicture(*st, index);
    if (frame == nullptr) {
        std::lock_guard<std::mutex> lock(st->mutex);
        VideoFailure gone;
        gone.fault = VideoFault::pictureNotHeld;
        gone.number = index;
        fail(*st, gone);
        return false;
    }
    for (int y = 0; y < kHeight; ++y) expandRow(frame, y, target + static_cast<std::size_t>(kRowBytes) * y);
    av_frame_free(&frame);
    return true;
}

}  // namespace

PictureSource videoPictureSource(VideoState& v) {
    PictureSource source;
    source.rowPairs = pictureRowPairs;
    source.load = pictureLoad;
    source.context = &v;
    source.rowPixelBytes = 1;
    return source;
}

PicturesKnown picturesKnownUpTo(PictureStore& st, std::int64_t index, std::int64_t& count) {
    std::unique_lock<std::mutex> lock(st.mutex);
    produceUpTo(st, lock, index);
    if (st.failed) return PicturesKnown::failed;
    if (!st.ended) return PicturesKnown::notYet;
    count = st.produced + 1;
    return PicturesKnown::known;
}

bool takePictureFailure(PictureStore& st, VideoFailure& failure) {
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.failed || st.failureTaken) return false;
    st.failureTaken = true;
    failure = st.failure;
    return true;
}

void failPictures(PictureStore& st, const VideoFailure& failure) {
    std::lock_guard<std::mutex> lock(st.mutex);
    fail(st, failure);
}

void closeVideoPictures(VideoState& v) {
    PictureStore& st = v.store;
    std::lock_guard<std::mutex> lock(st.mutex);
    for (HeldPicture& h : st.held) {
        av_frame_free(&h.source);
        av_frame_free(&h.grey);
        av_frame_free(&h.toned);
        h = HeldPicture{};
    }
    av_frame_free(&st.previous);
    av_frame_free(&st.previousGrey);
    filterGraphClose(st.toneScaler);
    for (FilterGraph& g : st.allScalers) filterGraphClose(g);
    st.allScalers.clear();
    st.idleScalers.clear();
    mediaClose(st.input);
}

}  // namespace kelvorpw
