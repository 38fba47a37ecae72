// The decoded pictures of the range, as the frame source's picture source.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "frames/frames.h"
#include "video/filter_graph.h"
#include "video/media_input.h"
#include "video/tone_curve.h"
#include "video/video_failure.h"

extern "C" {
struct AVFrame;
}

namespace kelvorpw {

struct VideoState;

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
    std::uint8_t toneTable[256] = {}; // applied to each scaled picture (pictureToneTable)
    bool toneTableChanges = false;    // whether it changes any grey (--levels)
    std::string scaleArgs;            // the scale graphs' source, from the first picture
    std::vector<FilterGraph> idleScalers;
    std::vector<FilterGraph> allScalers;
    AVFrame* previous = nullptr;      // a reference to the last picture out of the timing chain
    HeldPicture held[kHeldPictures];
    std::int64_t produced = 0;   // pictures out of the timing chain so far (no spare)
    std::int64_t highestAsked = -1;  // the highest picture asked for, past the end as asked
    bool ended = false;          // the timing chain is done: `produced` is the count
    bool failed = false;
    VideoFailure failure;        // the first, named by the input's path
    bool failureTaken = false;   // handed to the run to report
    // --tone auto: the curve follows the pictures in their order, so each is
    // scaled and toned by the decoding thread as it comes out of the timing
    // chain, with a scale graph of its own; a picture asked for again (after
    // a drop) is the same picture. Used by the decoding thread only.
    bool toneAuto = false;
    ToneFollower tone;
    FilterGraph toneScaler;
    AVFrame* previousGrey = nullptr;  // the last picture scaled, before its tone: a copy's
};

// The store's pictures as the frame source's picture source (frames.h).
PictureSource videoPictureSource(VideoState& v);
// Makes sure pictures up to `index` are decoded, or the end is known: then
// `count` is the count of pictures with the spare. A spare picture, and any
// past it, is the last one. After a failure, the store holds it.
enum class PicturesKnown { notYet, known, failed };
PicturesKnown picturesKnownUpTo(PictureStore& store, std::int64_t index, std::int64_t& count);
// The store's failure, handed out once (true), for the run to report.
bool takePictureFailure(PictureStore& store, VideoFailure& failure);
// A failure of the input found elsewhere (a read for the sound), stored
// unless one is there already.
void failPictures(PictureStore& store, const VideoFailure& failure);
// Closes the input and drops the held pictures.
void closeVideoPictures(VideoState& v);

}  // namespace kelvorpw
