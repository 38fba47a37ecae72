// PNG picture loader on libpng: picture path, acceptance rule, decode into
// blue, green, red rows of 1536 bytes.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "frames/frames.h"
#include "platform/platform.h"

namespace kelvorpw {

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kRowBytes = kWidth * 3;
constexpr png_uint_32 kMostPixelsAcross = 1000000;

// libpng reports errors here; the message is kept for a debugger and the
// decoder unwinds to guardedRead.
struct ReadErrors {
    char message[160];
};

void onPngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<ReadErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The order of the chunks, judged as libpng reads them: libpng itself drops a
// tRNS of the wrong length with a warning, ignores a PLTE of an impossible
// length in a truecolour picture and, after the pixel data, skips every chunk
// but IEND unexamined.
struct ChunkOrder {
    bool sawTrns = false;     // anywhere, of any length
    bool inPixels = false;    // the last chunk was IDAT
    bool pastPixels = false;  // another chunk followed the pixel data
    bool broken = false;      // a critical chunk other than IEND after the pixel
                              // data, pixel data resumed after another chunk, or
                              // a PLTE that is no whole number of 1 to 256 colours

    void see(const std::uint8_t* type, std::uint32_t dataBytes) {
        if (std::memcmp(type, "tRNS", 4) == 0) sawTrns = true;
        if (std::memcmp(type, "PLTE", 4) == 0 && (dataBytes == 0 || dataBytes % 3 != 0 || dataBytes > 3 * 256))
            broken = true;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (pastPixels) broken = true;
            inPixels = true;
            return;
        }
        if (inPixels || pastPixels) {
            pastPixels = true;
            inPixels = false;
            const bool critical = (type[0] & 0x20) == 0;
            if (critical && std::memcmp(type, "IEND", 4) != 0) broken = true;
        }
    }
};

// The file as libpng reads it, with every chunk header passed to `order` on
// the way: bytes arrive strictly in file order, in pieces of any size.
struct WatchedFile {
    std::FILE* file;
    ChunkOrder order;
    std::uint64_t offset = 0;      // file offset of the next byte read
    std::uint64_t nextHeader = 8;  // after the signature
    int headerHave = 0;
    std::uint8_t header[8] = {};

    void watch(const std::uint8_t* data, std::size_t length) {
        const std::uint64_t end = offset + length;
        for (;;) {
            const std::uint64_t want = nextHeader + static_cast<std::uint64_t>(headerHave);
            if (want >= end) break;
            header[headerHave++] = data[want - offset];
            if (headerHave == 8) {
                const std::uint32_t dataBytes = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                                (std::uint32_t{header[2]} << 8) | header[3];
                order.see(header + 4, dataBytes);
                nextHeader += 12 + std::uint64_t{dataBytes};
                headerHave = 0;
            }
        }
        offset = end;
    }
};

void readWatched(png_structp png, png_bytep data, std::size_t length) {
    auto* in = static_cast<WatchedFile*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, in->file) != length) png_error(png, "Read Error");
    in->watch(data, length);
}

// What guardedRead reads after the header: the whole picture into `rows`
// (blue, green, red, interlacing undone), or, without interlacing, two rows at
// a time into `pair` (red, green, blue: no byte swap is needed for one
// component), each row pair handed to `sink` at once. With neither, every row
// of any size and format is decoded and none is kept.
struct PixelRead {
    png_bytep* rows = nullptr;
    std::uint8_t* pair = nullptr;
    RowPairSink sink = nullptr;
    void* context = nullptr;
};

// The only stack frame png_longjmp may unwind to. It holds plain values only;
// everything it touches is released by the caller whether it succeeds or not.
// pixels == nullptr: read the chunks up to the first pixel data (nothing is
// inflated). Otherwise: set the transforms, read the picture and the chunks
// after it up to IEND.
int guardedRead(png_structp png, png_infop info, const PixelRead* pixels) {
    if (setjmp(png_jmpbuf(png))) return -1;
    if (pixels == nullptr) {
        png_read_info(png, info);
        return 0;
    }
    const bool keep = pixels->rows != nullptr || pixels->pair != nullptr;
    if (pixels->rows != nullptr) png_set_bgr(png);
    const int passes = pixels->pair == nullptr ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    if (!keep) {
        const png_uint_32 height = png_get_image_height(png, info);
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, nullptr, nullptr);
        }
    } else if (png_get_rowbytes(png, info) != kRowBytes) {
        return -1;
    } else if (pixels->rows != nullptr) {
        png_read_image(png, pixels->rows);
    } else {
        for (int line = 0; line < kHeight / 2; ++line) {
            png_read_row(png, pixels->pair, nullptr);
            png_read_row(png, pixels->pair + kRowBytes, nullptr);
            pixels->sink(pixels->context, line, pixels->pair + 2, pixels->pair + kRowBytes + 2);  // + 2: blue
        }
    }
    png_read_end(png, nullptr);
    return 0;
}

// The acceptance rule, after the header (read: the chunks up to the pixel
// data) or after the whole file: a file that does not read, or whose chunks
// are out of order, is broken whatever its header says; then size, then the
// pixel format, in which a tRNS anywhere counts.
PngStatus judge(png_structp png, png_infop info, const ChunkOrder& order, bool readOk) {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || !readOk || order.broken) return PngStatus::unreadable;
    if (width != kWidth || height != kHeight) return PngStatus::wrongSize;
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || order.sawTrns)
        return PngStatus::wrongFormat;
    return PngStatus::ok;
}

PngStatus readWhole(png_structp png, png_infop info, std::uint8_t* target) {
    png_bytep rows[kHeight];
    for (int y = 0; y < kHeight; ++y) rows[y] = target + static_cast<std::size_t>(kRowBytes) * y;
    PixelRead pixels;
    pixels.rows = rows;
    return guardedRead(png, info, &pixels) == 0 ? PngStatus::ok : PngStatus::unreadable;
}

// True when the chunk after the signature is named IHDR, as the format wants;
// the file is read again from its start either way.
bool ihdrComesFirst(std::FILE* file) {
    unsigned char head[16];
    const bool first = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head + 12, "IHDR", 4) == 0;
    return std::fseek(file, 0, SEEK_SET) == 0 && first;
}

// Opens the file, sets libpng up around it, judges the header and, when it
// is accepted, lets `readPixels`(png, info) read the picture; then judges the
// chunks that followed the pixel data. A picture that its header refuses is
// read to its end too, row by row into no buffer, since a file that does not
// decode is unreadable whatever its header says: the header's verdict stands
// only when the rest of the file is sound.
template <class ReadPixels>
PngStatus withAcceptedPng(const std::string& path, ReadPixels readPixels) {
    // Only a regular file: a FIFO (which would hold the open until a writer
    // comes) or a device is refused as a picture that cannot be read.
    if (pathKind(path) != PathKind::regular) return PngStatus::unreadable;
    WatchedFile in{openStdioFile(path, "rb"), {}};
    if (in.file == nullptr) return PngStatus::unreadable;
    ReadErrors errors{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    PngStatus status = PngStatus::unreadable;
    if (info != nullptr) {
        png_set_read_fn(png, &in, readWatched);
        // A CRC that does not match makes the file broken, in any chunk; libpng
        // on its own would drop an ancillary chunk with a bad CRC and go on.
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        // A header naming more than a million pixels either way is refused as
        // a file that cannot be decoded (libpng's own default, held here
        // whatever the library was built with): a picture refused by its header
        // is still decoded, in rows of libpng's of at most 8 MB each.
        png_set_user_limits(png, kMostPixelsAcross, kMostPixelsAcross);
        // The text, colour-profile and other chunks of any length are skipped
        // unread (their CRC is still checked): nothing here uses them, and libpng
        // would first allocate, and fill, as much memory as a chunk claims, up
        // to 2 GiB from a file of a few bytes. Skipped, libpng no longer refuses
        // one in front of the header; ihdrComesFirst keeps that rule.
        static const png_byte kSkipped[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0pCAL\0sCAL";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
        if (ihdrComesFirst(in.file)) {
            const PngStatus header = judge(png, info, in.order, guardedRead(png, info, nullptr) == 0);
            if (header == PngStatus::ok) {
                status = judge(png, info, in.order, readPixels(png, info) == PngStatus::ok);
            } else if (header != PngStatus::unreadable) {
                const PixelRead decodeOnly;
                status = judge(png, info, in.order, guardedRead(png, info, &decodeOnly) == 0);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in.file);
    return status;
}

}  // namespace

std::string picturePathIn(const std::string& imageDir, std::int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%04d.png", static_cast<int>(index));
    return joinPath(imageDir, name);
}

void picturePathInto(std::string& path, const std::string& imageDir, std::int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%04d.png", static_cast<int>(index));
    path.assign(imageDir);
    path += kPathSeparator;
    path += name;
}

std::string picturePath(const FrameSourceState& fs, std::int32_t index) { return picturePathIn(fs.settings.imageDir, index); }

PngStatus decodePngQuiet(const std::string& path, std::uint8_t* target) {
    return withAcceptedPng(path, [target](png_structp png, png_infop info) { return readWhole(png, info, target); });
}

PngStatus decodePngRowPairs(const std::string& path, std::uint8_t* rgbScratch, RowPairSink sink, void* context) {
    return withAcceptedPng(path, [rgbScratch, sink, context](png_structp png, png_infop info) {
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
            // The passes fill every row several times: only a whole picture will do.
            PngStatus status = readWhole(png, info, rgbScratch);  // blue, green, red
            if (status != PngStatus::ok) return status;
            for (int line = 0; line < kHeight / 2; ++line) {
                const std::uint8_t* top = rgbScratch + static_cast<std::size_t>(kRowBytes) * (2 * line);
                sink(context, line, top, top + kRowBytes);
            }
            return status;
        }
        std::uint8_t pair[2 * kRowBytes];
        PixelRead pixels;
        pixels.pair = pair;
        pixels.sink = sink;
        pixels.context = context;
        return guardedRead(png, info, &pixels) == 0 ? PngStatus::ok : PngStatus::unreadable;
    });
}

PictureFailure loadFramePicture(FrameSourceState& fs, std::int32_t index) {
    PictureFailure failure;
    std::string path = picturePath(fs, index);
    if (!fs.decodeScratch) {
        fs.decodeScratch.reset(new (std::nothrow) std::uint8_t[kRgbFrameBytes]);
        if (!fs.decodeScratch) failure.fault = PictureFault::noMemory;
    }
    const PictureSource& source = fs.settings.pictureSource;
    if (failure.failed()) {
        failure.bytes = kRgbFrameBytes;
    } else if (!source.isFiles()) {
        if (!source.load(source.context, index, fs.decodeScratch.get())) failure.fault = PictureFault::sourceFailed;
    } else {
        switch (decodePngQuiet(path, fs.decodeScratch.get())) {
        case PngStatus::ok: break;
        case PngStatus::unreadable: failure.fault = PictureFault::unreadable; break;
        case PngStatus::wrongSize: failure.fault = PictureFault::wrongSize; break;
        case PngStatus::wrongFormat: failure.fault = PictureFault::wrongFormat; break;
        }
    }
    if (failure.failed()) {
        failure.index = index;
        failure.path = std::move(path);
        return failure;
    }
    std::memcpy(fs.rgbFrame, fs.decodeScratch.get(), kRgbFrameBytes);
    return failure;
}

}  // namespace kelvorpw
