// The PNG loader on any bytes, on both of its decode paths: the whole-picture
// load the converter falls back to (loadFramePicture, then downscale and
// dither) and the row-pair decode of the decode-ahead workers, which dithers
// each row pair as it arrives. The input is the picture file. Both must give
// the same verdict and the same dithered picture; the verdict must fit the
// file's own header and chunks, the loader's failure must be the verdict's
// (and nothing printed), and a refused picture must leave rgbFrame as
// it was. Only a file that decodes to its IEND gets a verdict other than
// unreadable, the size and format failures included: after the pixel data only ancillary chunks and
// IEND may follow, and a PLTE holds 1 to 256 whole colours. A tRNS chunk
// anywhere refuses such a picture as not 24-bit RGB.
//
// A mutator of its own keeps the fuzzing inside the format: after libFuzzer's
// mutation it mends the chunk CRCs (most of the time), and now and then it
// mutates the inflated pixel data instead and deflates it again.
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "frames/frames.h"
#include "fuzz_support.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using namespace kelvorpw;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void putBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A chunk as the file lays it out: length field at `at`, then type, data, CRC.
struct Chunk {
    std::size_t at;
    std::uint32_t length;
    char type[5];
    bool whole;  // data and CRC lie within the file
};

// The chunks behind the signature, followed by their lengths as far as the
// file goes (the last one may be cut short).
std::vector<Chunk> chunksOf(const std::uint8_t* d, std::size_t n) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 8 <= n) {
        Chunk c{at, be32(d + at), {}, false};
        std::memcpy(c.type, d + at + 4, 4);
        const std::uint64_t end = std::uint64_t{at} + 12 + c.length;
        c.whole = end <= n;
        chunks.push_back(c);
        if (!c.whole) break;
        at = static_cast<std::size_t>(end);
    }
    return chunks;
}

// What the file's header and chunks say about it.
struct Header {
    bool signature = false;
    bool ihdrFirst = false;  // the first chunk is a whole IHDR of 13 bytes
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    bool trns = false;          // anywhere, of any length
    bool afterPixels = false;   // a critical chunk but IEND after the pixel data,
                                // or pixel data again after another chunk
    bool badPalette = false;    // a PLTE of no whole number of 1 to 256 colours
    bool iend = false;
};

Header headerOf(const std::uint8_t* d, std::size_t n) {
    Header h;
    h.signature = n >= 8 && std::memcmp(d, kSignature, 8) == 0;
    if (!h.signature) return h;
    const std::vector<Chunk> chunks = chunksOf(d, n);
    if (!chunks.empty() && std::memcmp(chunks[0].type, "IHDR", 4) == 0 && chunks[0].length == 13 && chunks[0].whole) {
        h.ihdrFirst = true;
        h.width = be32(d + 16);
        h.height = be32(d + 20);
        h.bitDepth = d[24];
        h.colourType = d[25];
        h.interlace = d[28];
    }
    bool inPixels = false, pastPixels = false;
    for (const Chunk& c : chunks) {
        if (std::memcmp(c.type, "tRNS", 4) == 0) h.trns = true;
        if (std::memcmp(c.type, "IEND", 4) == 0 && c.whole) h.iend = true;
        if (std::memcmp(c.type, "PLTE", 4) == 0 && (c.length == 0 || c.length % 3 != 0 || c.length > 768))
            h.badPalette = true;
        if (std::memcmp(c.type, "IDAT", 4) == 0) {
            if (pastPixels) h.afterPixels = true;
            inPixels = true;
        } else if (inPixels || pastPixels) {
            inPixels = false;
            pastPixels = true;
            if ((c.type[0] & 0x20) == 0 && std::memcmp(c.type, "IEND", 4) != 0) h.afterPixels = true;
        }
        if (h.iend) break;
    }
    return h;
}

const char* statusName(PngStatus s) {
    switch (s) {
    case PngStatus::ok: return "ok";
    case PngStatus::unreadable: return "unreadable";
    case PngStatus::wrongSize: return "wrong size";
    case PngStatus::wrongFormat: return "wrong format";
    }
    return "?";
}

// The row-pair path's receiver, as the decode-ahead workers have it: each row
// pair becomes one dithered line at once.
struct LineTarget {
    std::uint8_t* image;
    const std::uint32_t* packedTable;
    DitherLanes lanes;
    int nextLine;
};

void takeRowPair(void* context, int line, const std::uint8_t* blueTop, const std::uint8_t* blueBottom) {
    auto* t = static_cast<LineTarget*>(context);
    FUZZ_CHECK(line == t->nextLine && line < 192, "row pair %d handed on where %d was due", line, t->nextLine);
    downscaleDitherLine(blueTop, blueBottom, t->image + 256 * line, t->packedTable, t->lanes);
    ++t->nextLine;
}

// Buffers the converter allocates once; so are they here.
struct Buffers {
    std::vector<std::uint8_t> rgbFrame = std::vector<std::uint8_t>(kRgbFrameBytes);
    std::vector<std::uint8_t> rgbBefore = std::vector<std::uint8_t>(kRgbFrameBytes);  // as the last accepted picture left it
    std::vector<std::uint8_t> rowScratch = std::vector<std::uint8_t>(kRgbFrameBytes);
    std::vector<std::uint8_t> whole = std::vector<std::uint8_t>(kDitheredBytes);
    std::vector<std::uint8_t> byRows = std::vector<std::uint8_t>(kDitheredBytes);
    std::uint32_t packedTable[256];
    std::string dir;
    std::string path;
    FrameSourceState frames;  // the frame source the target loads with
};

Buffers& setUp() {
    static Buffers* b = [] {
        auto* n = new Buffers;
        const GreyLevels levels = {{0, 3, 5, 7}};
        buildDitherTable(n->frames, levels);
        packDitherTable(n->frames.ditherTable, n->packedTable);
        n->dir = fuzz::scratchDir();
        n->frames.settings.imageDir = n->dir;
        n->frames.settings.decodeAheadWorkers = 0;
        n->frames.rgbFrame = n->rgbFrame.data();
        n->path = picturePath(n->frames, 0);
        return n;
    }();
    return *b;
}

// ---- the mutator ----

void mendCrcs(std::uint8_t* d, std::size_t n) {
    if (n < 8 || std::memcmp(d, kSignature, 8) != 0) return;
    for (const Chunk& c : chunksOf(d, n)) {
        if (!c.whole) break;
        const uLong crc = crc32(0, d + c.at + 4, static_cast<uInt>(4 + c.length));
        putBe32(d + c.at + 8 + c.length, static_cast<std::uint32_t>(crc));
    }
}

// Inflates the pixel data of the IDAT chunks, lets libFuzzer mutate it, and
// deflates it into one IDAT chunk in place of the first; 0 when the file has
// no pixel data to work on or the result does not fit.
std::size_t mutatePixels(std::uint8_t* d, std::size_t n, std::size_t maxSize) {
    if (n < 8 || std::memcmp(d, kSignature, 8) != 0) return 0;
    std::vector<std::uint8_t> packed;
    std::size_t firstIdat = 0, afterIdats = 0;
    for (const Chunk& c : chunksOf(d, n)) {
        if (!c.whole) break;
        if (std::memcmp(c.type, "IDAT", 4) != 0) {
            if (firstIdat != 0) break;  // only the first run of IDAT chunks
            continue;
        }
        if (firstIdat == 0) firstIdat = c.at;
        packed.insert(packed.end(), d + c.at + 8, d + c.at + 8 + c.length);
        afterIdats = c.at + 12 + c.length;
    }
    if (firstIdat == 0) return 0;
    static std::vector<std::uint8_t> raw(1 << 22);
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, packed.data(), packed.size()) != Z_OK || rawSize == 0) return 0;
    rawSize = LLVMFuzzerMutate(raw.data(), rawSize, std::min<std::size_t>(raw.size(), rawSize + 64));
    static std::vector<std::uint8_t> deflated;
    uLongf deflatedSize = compressBound(rawSize);
    deflated.resize(deflatedSize);
    if (compress2(deflated.data(), &deflatedSize, raw.data(), rawSize, 1) != Z_OK) return 0;
    const std::size_t tail = n - afterIdats;
    const std::size_t total = firstIdat + 12 + deflatedSize + tail;
    if (total > maxSize) return 0;
    std::memmove(d + firstIdat + 12 + deflatedSize, d + afterIdats, tail);
    putBe32(d + firstIdat, static_cast<std::uint32_t>(deflatedSize));
    std::memcpy(d + firstIdat + 4, "IDAT", 4);
    std::memcpy(d + firstIdat + 8, deflated.data(), deflatedSize);
    mendCrcs(d, total);
    return total;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand rng(seed);
    if (rng() % 16 == 0) {
        if (std::size_t n = mutatePixels(data, size, maxSize)) return n;
    }
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (rng() % 16 != 0) mendCrcs(data, size);  // keep some broken CRCs too
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Buffers& b = setUp();
    fuzz::takeConsole();
    fuzz::writeWhole(b.path, data, size);

    // The whole-picture path.
    const PictureFailure failure = loadFramePicture(b.frames, 0);
    const int loaded = failure.failed() ? -1 : 0;
    const std::string printed = fuzz::takeConsole();

    // The row-pair path.
    LineTarget target{b.byRows.data(), b.packedTable, ditherLanesAtSeed(), 0};
    const PngStatus status = decodePngRowPairs(b.path, b.rowScratch.data(), takeRowPair, &target);
    FUZZ_CHECK(fuzz::takeConsole().empty(), "the row-pair decode printed something");

    FUZZ_CHECK((loaded == 0) == (status == PngStatus::ok), "loadFramePicture %d, row pairs %s", loaded,
               statusName(status));
    PictureFault expected = PictureFault::none;
    if (status == PngStatus::unreadable) expected = PictureFault::unreadable;
    if (status == PngStatus::wrongSize) expected = PictureFault::wrongSize;
    if (status == PngStatus::wrongFormat) expected = PictureFault::wrongFormat;
    FUZZ_CHECK(printed.empty(), "printed \"%s\" (%s)", printed.c_str(), statusName(status));
    FUZZ_CHECK(failure.fault == expected, "failure %d for %s", static_cast<int>(failure.fault), statusName(status));
    FUZZ_CHECK(!failure.failed() || failure.path == b.path, "failure's path %s", failure.path.c_str());

    // The verdict against the file itself.
    const Header h = headerOf(data, size);
    if (status != PngStatus::unreadable) {
        FUZZ_CHECK(h.signature && h.ihdrFirst, "%s without a signature and an IHDR first", statusName(status));
        const bool rightSize = h.width == 512 && h.height == 384;
        FUZZ_CHECK(rightSize == (status != PngStatus::wrongSize), "%s for %ux%u", statusName(status), h.width,
                   h.height);
        FUZZ_CHECK(h.iend, "%s without an IEND chunk", statusName(status));
        FUZZ_CHECK(!h.afterPixels, "%s with a critical chunk or pixel data out of place after the pixel data",
                   statusName(status));
        FUZZ_CHECK(!h.badPalette, "%s with a PLTE of %s", statusName(status), "an impossible length");
    }
    const bool rightFormat = h.bitDepth == 8 && h.colourType == 2 && !h.trns;
    if (status == PngStatus::wrongFormat)
        FUZZ_CHECK(!rightFormat, "refused as not 24-bit RGB: depth %d, colour type %d", h.bitDepth, h.colourType);
    if (status == PngStatus::ok) {
        FUZZ_CHECK(rightFormat, "accepted: depth %d, colour type %d, tRNS %d", h.bitDepth, h.colourType, h.trns);
        FUZZ_CHECK(h.interlace == 0 || h.interlace == 1, "accepted with interlace method %d", h.interlace);
    }

    if (loaded != 0) {
        FUZZ_CHECK(std::memcmp(b.rgbBefore.data(), b.rgbFrame.data(), kRgbFrameBytes) == 0,
                   "a refused picture changed the frame buffer");
        return 0;
    }
    std::memcpy(b.rgbBefore.data(), b.rgbFrame.data(), kRgbFrameBytes);
    // Both paths give the same dithered picture, and leave the generator alike.
    FUZZ_CHECK(target.nextLine == 192, "only %d row pairs handed on", target.nextLine);
    b.frames.ditherA = b.whole.data();
    downscaleFrame(b.frames, b.whole.data());
    ditherImage(b.frames, b.whole.data());
    FUZZ_CHECK(b.frames.randState == ditherStateAfterPicture(), "generator state %08X after the picture",
               b.frames.randState);
    for (int i = 0; i < kDitheredBytes; ++i) {
        FUZZ_CHECK(b.whole[i] == b.byRows[i], "dithered pixel (%d, %d): %d whole, %d by row pairs", i % 256, i / 256,
                   b.whole[i], b.byRows[i]);
    }
    return 0;
}
