// The decoded pictures as the frame source's picture source. Decoding runs
// under the store's mutex in whichever thread first asks for a picture not
// yet decoded; each asker takes its own reference to the frame and turns its
// grey rows into 24-bit pixels outside the mutex. An index past the end gets
// the last picture, so a dropped last pair always finds one.
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "frames/frames.h"
#include "video/video.h"

namespace kelvorpw {

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kRowBytes = kWidth * 3;

// Under the mutex: decodes until picture `index` is out of the graph, or the
// end, or a failure.
void produceUpTo(PictureStore& st, std::int64_t index) {
    while (!st.ended && !st.failed && st.produced <= index) {
        AVFrame* frame = av_frame_alloc();
        if (frame == nullptr) {
            st.failed = true;
            st.failure = "not enough memory for a picture";
            return;
        }
        int r = mediaNextFrame(st.input, frame, st.failure);
        if (r <= 0) {
            av_frame_free(&frame);
            if (r < 0) st.failed = true;
            else st.ended = true;
            return;
        }
        if (frame->width != kWidth || frame->height != kHeight || frame->format != AV_PIX_FMT_GRAY8) {
            av_frame_free(&frame);
            st.failed = true;
            st.failure = "the filter graph gave a picture other than 512x384 grey";
            return;
        }
        AVFrame*& slot = st.held[st.produced % kHeldPictures];
        av_frame_free(&slot);
        slot = frame;
        ++st.produced;
    }
    if (st.ended && st.produced == 0 && !st.failed) {
        st.failed = true;
        st.failure = "no pictures in the range";
    }
}

// A reference of its own to picture `index`, or null with the store's
// failure set (a picture that is no longer held counts as one).
AVFrame* takePicture(PictureStore& st, std::int64_t index) {
    std::lock_guard<std::mutex> lock(st.mutex);
    produceUpTo(st, index);
    if (st.failed) return nullptr;
    if (index >= st.produced) index = st.produced - 1;
    if (index < 0 || index < st.produced - kHeldPictures) return nullptr;
    return av_frame_clone(st.held[index % kHeldPictures]);
}

// Grey row `y` as blue, green, red pixels.
void expandRow(const AVFrame* frame, int y, std::uint8_t* out) {
    const std::uint8_t* grey = frame->data[0] + static_cast<std::ptrdiff_t>(frame->linesize[0]) * y;
    for (int x = 0; x < kWidth; ++x) {
        out[3 * x] = grey[x];
        out[3 * x + 1] = grey[x];
        out[3 * x + 2] = grey[x];
    }
}

int pictureRowPairs(void* context, std::int32_t index, std::uint8_t*, RowPairSink sink, void* sinkContext) {
    auto* st = static_cast<PictureStore*>(context);
    AVFrame* frame = takePicture(*st, index);
    if (frame == nullptr) return -1;
    std::uint8_t pair[2 * kRowBytes];
    for (int line = 0; line < kHeight / 2; ++line) {
        expandRow(frame, 2 * line, pair);
        expandRow(frame, 2 * line + 1, pair + kRowBytes);
        sink(sinkContext, line, pair, pair + kRowBytes);
    }
    av_frame_free(&frame);
    return 0;
}

int pictureLoad(void* context, std::int32_t index, std::uint8_t* target) {
    auto* st = static_cast<PictureStore*>(context);
    AVFrame* frame = takePicture(*st, index);
    if (frame == nullptr) {
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            if (!st->failed) {
                st->failed = true;
                char text[96];
                std::snprintf(text, sizeof text, "picture %d is no longer held", static_cast<int>(index));
                st->failure = text;
            }
        }
        printPictureFailure();
        return -1;
    }
    for (int y = 0; y < kHeight; ++y) expandRow(frame, y, target + static_cast<std::size_t>(kRowBytes) * y);
    av_frame_free(&frame);
    return 0;
}

}  // namespace

void installVideoPictures() {
    PictureSource source;
    source.rowPairs = pictureRowPairs;
    source.load = pictureLoad;
    source.context = &video().store;
    frames().settings.pictureSource = source;
}

std::int64_t picturesKnownUpTo(std::int64_t index) {
    PictureStore& st = video().store;
    std::int64_t known = -1;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        produceUpTo(st, index);
        if (!st.failed && st.ended) known = st.produced;
        if (st.failed) known = -2;
    }
    if (known == -2) printPictureFailure();
    return known;
}

void printPictureFailure() {
    PictureStore& st = video().store;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.failurePrinted) return;
        st.failurePrinted = true;
        text = st.failure;
    }
    progressBreak();
    std::fprintf(stderr, "kelvorpw-video: %s: %s\n", st.input.path.c_str(), text.c_str());
}

void closeVideoPictures() {
    PictureStore& st = video().store;
    std::lock_guard<std::mutex> lock(st.mutex);
    for (AVFrame*& f : st.held) av_frame_free(&f);
    mediaClose(st.input);
}

}  // namespace kelvorpw
