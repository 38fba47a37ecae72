// Frame source: PNG pictures decoded, reduced to 256x192 four-level images,
// packed two to a packed frame, and the dither preview files.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "frames/pack_order.h"
#include "frames/picture_failure.h"
#include "frames/stable_diffusion.h"
#include "platform/option_defaults.h"
#include "platform/platform.h"
#include "target/palette_levels.h"

namespace kelvorpw {

constexpr int kRgbFrameBytes = 512 * 384 * 3;    // 589824
constexpr int kDitheredBytes = 256 * 192;        // 49152
constexpr int kPackedFrameBytes = 128 * 192;     // 24576
constexpr int kPreviewPictures = 6570;           // pictures 0..6569

// The four 3-bit intensities of the grey levels, darkest first.
struct GreyLevels {
    std::uint8_t levels[4];
};
// The palette's: 0, 3, 5, 7.
constexpr GreyLevels kPaletteGreyLevels = {
    {target::kGreyLevels[0], target::kGreyLevels[1], target::kGreyLevels[2], target::kGreyLevels[3]}};

// How a grey between two levels is shared out between them.
// - classic: the converter's own: a fixed pseudo-random draw per pixel (the
//   same pattern in every picture), and a table that never rounds up in the
//   lower quarter of a step and always in its upper quarter.
// - blueNoise: a fixed 64x64 blue-noise threshold map (blue_noise_map.h) in
//   place of the draws, as still from picture to picture, without the draws'
//   clumps; and the grey shared out in proportion to where it lies between
//   the two levels, so that the average of an area is its grey.
// - diffusion: error diffusion that keeps a pixel's level while its grey
//   stays near the one it was chosen for (stable_diffusion.h), with the
//   blue-noise dither's table; each picture but the first follows the one
//   before it, so pictures are dithered in order, on the caller's thread.
enum class DitherMethod { classic, blueNoise, diffusion };

// Per grey value: the lower of its two neighbouring levels, and the threshold
// (0 to 32767) below which a pixel's draw (classic: 15 bits of the
// generator; blueNoise: 8 x rank + 4 of the map) rounds it up to the next one.
struct DitherEntry {
    std::uint8_t baseLevel;
    std::int32_t roundUpThreshold;
};

// Receives a picture two rows at a time, top to bottom, for line 0..191 of
// the downscaled picture: `blueTop` and `blueBottom` point at the blue byte
// of the first pixel of rows 2 * line and 2 * line + 1; pixels are 3 bytes
// apart, or 1 in the grey rows of a picture source that says so
// (PictureSource::rowPixelBytes).
using RowPairSink = void (*)(void* context, int line, const std::uint8_t* blueTop, const std::uint8_t* blueBottom);

// Where the 512x384 pictures of a run come from: by default the picture files
// img_NNNN.png of imageDir; a tool may put another source in their place (a
// decoded video). Both procedures may be called from several threads at once
// (the decode-ahead workers and the caller).
struct PictureSource {
    // Hands picture `index` to `sink` as row pairs, top to bottom, of 24-bit
    // pixels or of grey bytes (rowPixelBytes); `rgbScratch` (kRgbFrameBytes)
    // is the caller's to use. False when the picture cannot be had (the
    // caller asks `load` again, which gives the failure).
    bool (*rowPairs)(void* context, std::int32_t index, std::uint8_t* rgbScratch, RowPairSink sink,
                     void* sinkContext) = nullptr;
    // Picture `index` whole into `target` (kRgbFrameBytes, rows of blue,
    // green, red); false when the picture cannot be had: the source keeps
    // its own account of why (loadFramePicture gives sourceFailed).
    bool (*load)(void* context, std::int32_t index, std::uint8_t* target) = nullptr;
    void* context = nullptr;
    // How far apart the pixels of the rows that rowPairs hands to the sink
    // are: 3, the blue bytes of 24-bit pixels (as the picture files give
    // them), or 1, rows of grey bytes (a source whose pictures are grey, so
    // that they need not be made 24-bit first).
    int rowPixelBytes = 3;

    bool isFiles() const { return rowPairs == nullptr || load == nullptr; }
    bool operator==(const PictureSource&) const = default;
};

struct FrameSourceSettings {
    std::string imageDir = defaults::kInputDir;
    // The picture files of imageDir unless a source is set.
    PictureSource pictureSource;
    std::string previewDir = defaults::kPreviewDir;
    // Decode-ahead worker threads behind loadDitheredImage: -1 picks a count
    // from the processors the process may use (decodeAheadWorkerCount), 0
    // turns decode-ahead off.
    int decodeAheadWorkers = -1;
    // The table buildDitherTable makes and the dither that reads it.
    DitherMethod dither = DitherMethod::classic;
};

// The highest picture worth decoding ahead, given by the caller that knows the
// range; a later picture is decoded only when it is asked for. This one sets
// no limit.
constexpr std::int64_t kDecodeAheadUnlimited = INT64_MAX;

// Worker threads that decode, downscale and dither the next pictures ahead of
// the requests (decode_ahead.cpp). Destroying it stops and joins them: the
// frame source's owner does, by stopDecodeAhead or when the state goes.
struct DecodeAhead;
struct DecodeAheadStop {
    void operator()(DecodeAhead* ahead) const;
};

// The frame source of one run, owned by the program's main (or a test) and
// handed to every step that loads, dithers or packs a picture.
struct FrameSourceState {
    FrameSourceSettings settings;
    // Working buffers: allocateFrameBuffers's (held in `ownBuffers`), or a
    // test's own.
    std::uint8_t* rgbFrame = nullptr;  // kRgbFrameBytes, blue, green, red
    std::uint8_t* ditherA = nullptr;   // kDitheredBytes
    std::uint8_t* ditherB = nullptr;   // kDitheredBytes
    std::unique_ptr<std::uint8_t[]> ownBuffers[3];
    DitherEntry ditherTable[256] = {};
    std::uint32_t randState = 1;
    // Where loadFramePicture decodes before copying into rgbFrame, so that a
    // failed load leaves rgbFrame as it was. Allocated on first use.
    std::unique_ptr<std::uint8_t[]> decodeScratch;  // kRgbFrameBytes
    // The diffusion's pictures before (DitherMethod::diffusion), allocated on
    // first use.
    StableDiffusion stableDiffusion;
    std::unique_ptr<DecodeAhead, DecodeAheadStop> decodeAhead;
};

// Allocates rgbFrame, ditherA and ditherB, held by the state; the failure
// names the buffer that cannot be had.
[[nodiscard]] BufferFailure allocateFrameBuffers(FrameSourceState& fs);

// Stops and joins the decode-ahead workers, when the run needs no more
// pictures; the state going does the same.
void stopDecodeAhead(FrameSourceState& fs);

std::uint8_t expandLevel(std::uint8_t v);
// The table for fs.settings.dither.
void buildDitherTable(FrameSourceState& fs, const GreyLevels& levels);

// The dither's own pseudo-random generator, not the C library's: always
// called as dither::srand, so that no name here hides ::srand.
namespace dither {
// Seeds the generator (fs.randState); the draws themselves are taken inside
// the dither, four lanes at a time.
void srand(FrameSourceState& fs, std::uint32_t seed);
}  // namespace dither

// "<imageDir>/img_%04d.png"
std::string picturePath(const FrameSourceState& fs, std::int32_t index);
std::string picturePathIn(const std::string& imageDir, std::int32_t index);
// The same path written into `path`, which allocates nothing once its
// capacity holds it (the decode-ahead workers reuse one string each).
void picturePathInto(std::string& path, const std::string& imageDir, std::int32_t index);

enum class PngStatus { ok, unreadable, wrongSize, wrongFormat };
// Decodes without printing. The header is judged before any pixel data is
// inflated; a picture it refuses (size, then format) is still decoded, row by
// row into no buffer, and gets its verdict only when the whole file decodes,
// else it is unreadable. On anything but ok the target's contents are undefined.
PngStatus decodePngQuiet(const std::string& path, std::uint8_t* target);
// Decodes like decodePngQuiet but hands the rows to `sink` as they arrive,
// never storing a picture without interlacing whole; `rgbScratch`
// (kRgbFrameBytes) holds an interlaced picture. A picture that fails may
// have passed some of its rows to the sink.
PngStatus decodePngRowPairs(const std::string& path, std::uint8_t* rgbScratch, RowPairSink sink, void* context);
// Picture `index` of the picture source into rgbFrame. Nothing is printed:
// what went wrong comes back (failed() false on success); a picture source
// in place of the files keeps its own account (sourceFailed).
[[nodiscard]] PictureFailure loadFramePicture(FrameSourceState& fs, std::int32_t index);

void downscaleFrame(const FrameSourceState& fs, std::uint8_t* target);  // from rgbFrame
// With ditherTable by fs.settings.dither; the classic dither from
// dither::srand(fs, 0), leaving the generator as after a picture (the
// others too, so that the state never depends on the method). The diffusion
// here takes the picture alone, with no picture before it.
void ditherImage(FrameSourceState& fs, std::uint8_t* image);
// The same two steps on explicit inputs.
void downscaleRgb(const std::uint8_t* rgb, std::uint8_t* target);
void ditherWith(std::uint8_t* image, const DitherEntry* table, std::uint32_t& randState);

// Downscale and dither in one pass, one line at a time in order (for rows
// taken as they are decoded). The table in packed form: per grey value,
// baseLevel << 16 plus roundUpThreshold + 32768. The generator in four
// interleaved lanes, from ditherLanesAtSeed() for line 0 to line 191; the
// generator state after it is ditherStateAfterPicture(), as after ditherWith.
struct DitherLanes {
    std::uint32_t state[4];
};
void packDitherTable(const DitherEntry* table, std::uint32_t* packed);
DitherLanes ditherLanesAtSeed();
std::uint32_t ditherStateAfterPicture();
// `pixelBytes`: how far apart the rows' pixels are, 3 (the blue bytes of
// 24-bit pixels) or 1 (grey bytes).
void downscaleDitherLine(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line,
                         const std::uint32_t* packed, DitherLanes& lanes, int pixelBytes = 3);
// The blue-noise dither of a whole image, and of line `y` in one pass with
// the downscale, with a table in packed form.
void ditherWithMap(std::uint8_t* image, const DitherEntry* table);
void downscaleMapDitherLine(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* line,
                            const std::uint32_t* packed, int y, int pixelBytes = 3);

// The workers decode-ahead starts for the setting `wanted` (1 to 15; -1: one
// on a single usable processor, else one per usable processor but the
// caller's, at least two, processors counted up to 16).
int decodeAheadWorkerCount(int wanted);
// Decode-ahead behind loadDitheredImage. Returns true when it delivered
// picture `index` into target (bit-identical to the sequential path); false
// when the caller must load it itself (decode-ahead off, or the picture failed).
// `last`: the highest picture worth decoding ahead.
bool decodeAheadFetch(FrameSourceState& fs, std::uint8_t* target, std::int32_t index, std::int64_t last);
// Pictures n and n + 1 from decode-ahead packed into `target` under `order`,
// as loadFramePair packs them; false, with target untouched, when the caller
// must load them itself.
bool decodeAheadFetchPair(FrameSourceState& fs, std::uint8_t* target, std::int32_t n, PackOrder order,
                          std::int64_t last);
// The one way a picture reaches the packer and the preview. With decode-ahead
// on, a picture served from the workers leaves rgbFrame alone (nothing reads
// it after the dither); a failed load never touches rgbFrame or the target.
// Pictures are cached per image folder and picture source: files are not
// expected to change during a run. Decode-ahead goes no further than picture
// `decodeAheadLast`.
[[nodiscard]] PictureFailure loadDitheredImage(FrameSourceState& fs, std::uint8_t* target, std::int32_t index,
                                             std::int64_t decodeAheadLast = kDecodeAheadUnlimited);

// Pictures n and n + 1 dithered (into ditherA and ditherB) and packed into
// `target` under `order` (see packPair); decode-ahead goes no further than
// picture `decodeAheadLast`. 0, or -1 with target untouched. The caller keeps
// the order: it alternates from one packed frame pair to the next. A pair
// served whole by decode-ahead is packed from the cache and leaves ditherA
// and ditherB alone (nothing reads them after the packing).
[[nodiscard]] PictureFailure loadFramePair(FrameSourceState& fs, std::int32_t n, std::uint8_t* target,
                                         PackOrder order, std::int64_t decodeAheadLast);

// Where the frame scheduler takes its frame pairs from, one call per attempt:
// the frame source's pictures (framePictures), or a program's own pictures
// around them (kelvorpw-video's store, which learns the range's end as it
// decodes), or a test's stand-in. A callback of the subsystems' one style
// (docs/layout.md, "Callbacks"): function pointers taking `context` first.
struct FramePairSource {
    // Fills `target` (one packed frame) from pictures n and n + 1 under the
    // pack order `order`, decoding ahead no further than picture
    // `decodeAheadLast`. What went wrong comes back, nothing is printed.
    // Always set.
    PictureFailure (*loadPair)(void* context, std::int32_t n, std::uint8_t* target, PackOrder order,
                               std::int64_t decodeAheadLast) = nullptr;
    // The end of the range (the first slot past it) as the source knows it
    // after the pairs loaded so far. Null: the source sets none, and the end
    // the run was given holds.
    std::int32_t (*rangeEnd)(void* context, std::int32_t given) = nullptr;
    void* context = nullptr;
};

// The pairs of a frame source's pictures: loadFramePair on `fs`, which the
// caller keeps for as long as the source is used.
FramePairSource framePictures(FrameSourceState& fs);
// The packing step of loadFramePair: a into the high field under firstHigh,
// the low field under firstLow; b into the other.
void packPair(const std::uint8_t* a, const std::uint8_t* b, PackOrder order, std::uint8_t* target);
// The same packing in two steps: each dithered line of 256 levels becomes 128
// field bytes, and two pictures' fields (24576 bytes each) make the packed
// frame, packFields(fields of a, fields of b) being packPair(a, b, firstHigh).
void packFieldLine(const std::uint8_t* line, std::uint8_t* field);
void packFields(const std::uint8_t* high, const std::uint8_t* low, std::uint8_t* target);

// The dither preview file of picture `index` from ditherA.
[[nodiscard]] PreviewFailure writePreviewBmp(FrameSourceState& fs, std::int32_t index);
// Called before each picture of the preview is loaded.
using PreviewReport = void (*)(void* context, std::int32_t picture);
// The dither preview, pictures 0 to 6569, each reported to `report` (when
// set) before it is loaded. Nothing is printed: what stopped it comes back.
[[nodiscard]] PreviewFailure runPreview(FrameSourceState& fs, PreviewReport report = nullptr,
                                        void* reportContext = nullptr);

}  // namespace kelvorpw
