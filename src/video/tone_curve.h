// --tone auto: a tone curve fitted to the video, scene by scene, that spreads
// the picture's greys over the four levels' whole range (0 to 255) and moves
// slowly, never within one picture's time. The curve is a plain stretch: the
// grey `low` becomes black, `high` white, and the greys between spread
// evenly. It is worked out picture by picture, in the pictures' order, from
// each 512x384 grey picture's histogram:
// - the picture's own aim: its darkest and brightest greys, the 1st and 99th
//   percentiles, widened about their middle to at least 112 greys apart (a
//   stretch of at most 2.3 times: a film's grain stretched further crosses
//   the levels' steps from picture to picture, and the stream cannot write
//   all those changes; docs/picture-quality.md has the figures);
// - the scene's estimate, which follows the aims slowly (1/32 of the way a
//   picture: about a second), so that a bright object crossing the picture
//   or a flash does not pump the curve;
// - a scene cut: the histogram moves by more than 24 greys on average from
//   one picture to the next (the earth mover's distance of the two
//   histograms); the estimate then starts again from the new picture's aim;
// - the curve itself stands still while the estimate stays within 3 greys
//   of it (a curve that moves changes every pixel's grey, and with it the
//   dither's pattern, which the stream must write: a noisy scene's
//   percentiles must not make it creep); beyond that it moves toward the
//   estimate until it meets it, by at most a step a picture: 2 greys within
//   a scene, and after a cut 1/15 of the way from where it stood, so that it
//   reaches the new scene's curve in 15 pictures (half a second), never in
//   one.
// Integer arithmetic throughout: the same pictures give the same curves on
// every machine and build.
#pragma once

#include <cstdint>

namespace kelvorpw {

// Greys in 1/256ths.
constexpr int kToneUnit = 256;
constexpr int kToneMinSpan = 112 * kToneUnit;  // low and high at least this far apart
constexpr int kToneFollowShift = 5;            // the estimate moves 1/32 of the way a picture
constexpr int kToneCutDistance = 24;           // greys of mean histogram shift that make a cut
constexpr int kToneCutPictures = 15;           // a cut's move takes this many pictures
constexpr int kToneSceneStep = 2 * kToneUnit;  // the curve's end moves at most this a picture in a scene
constexpr int kToneDeadBand = 3 * kToneUnit;   // the curve's end stands while the estimate is this near
// The most an end of the curve moves in one picture: a cut across all greys.
constexpr int kToneMostStep = (255 * kToneUnit + kToneCutPictures - 1) / kToneCutPictures;

// A grey picture's histogram: pixels of each grey.
struct ToneHistogram {
    std::uint32_t count[256] = {};
    std::uint32_t total = 0;
};
void addToneRows(ToneHistogram& h, const std::uint8_t* rows, int width, int height, int stride, int pixelStep);

// The stretch: `low` to 0, `high` to 255 (in 1/256ths of a grey).
struct ToneCurve {
    std::int32_t low = 0;
    std::int32_t high = 255 * kToneUnit;
    bool operator==(const ToneCurve&) const = default;
};

// The picture's own aim: its percentiles, widened to kToneMinSpan.
ToneCurve toneAim(const ToneHistogram& h);
// The mean shift, in greys, between two histograms of the same size.
int toneHistogramDistance(const ToneHistogram& a, const ToneHistogram& b);

// The state carried from one picture to the next, owned by whoever takes the
// pictures in order.
struct ToneFollower {
    bool started = false;
    ToneHistogram last;     // the picture before
    ToneCurve estimate;     // the scene's
    ToneCurve curve;        // the one applied
    std::int32_t stepLow = kToneSceneStep;
    std::int32_t stepHigh = kToneSceneStep;
    bool movingLow = false;  // the end moves until it meets the estimate
    bool movingHigh = false;
    std::int64_t pictures = 0;
    std::int64_t cuts = 0;  // scene cuts found
    bool cutNow = false;    // the latest picture began a scene
};
// The curve for the next picture, whose histogram is `h`.
ToneCurve toneNext(ToneFollower& f, const ToneHistogram& h);
// The curve as a table from grey to grey.
void toneTable(const ToneCurve& c, std::uint8_t table[256]);

}  // namespace kelvorpw
