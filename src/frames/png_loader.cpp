// PNG frame loader on libpng: picture path, acceptance rule, decode into
// blue, green, red rows of 1536 bytes.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "frames/frames.h"
#include "platform/platform.h"

namespace kelvorpw {

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kRowBytes = kWidth * 3;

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

// The only frame that png_longjmp may unwind to. It holds plain values only;
// everything it touches is released by the caller whether it succeeds or not.
// rows == nullptr: read the chunks up to the first pixel data (nothing is
// inflated). Otherwise: set the transforms and read the picture into rows.
int guardedRead(png_structp png, png_infop info, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return -1;
    if (rows == nullptr) {
        png_read_info(png, info);
        return 0;
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != kRowBytes) return -1;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return 0;
}

// Reads the chunks up to the pixel data and applies the acceptance rule.
PngStatus readHeader(png_structp png, png_infop info) {
    if (guardedRead(png, info, nullptr) != 0) return PngStatus::unreadable;
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (width != kWidth || height != kHeight) return PngStatus::wrongSize;
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        return PngStatus::wrongFormat;
    return PngStatus::ok;
}

PngStatus readWhole(png_structp png, png_infop info, std::uint8_t* target) {
    png_bytep rows[kHeight];
    for (int y = 0; y < kHeight; ++y) rows[y] = target + static_cast<std::size_t>(kRowBytes) * y;
    return guardedRead(png, info, rows) == 0 ? PngStatus::ok : PngStatus::unreadable;
}

// A picture without interlacing, read two rows at a time into `pair` (red,
// green, blue: no byte swap is needed for one component) and each row pair
// handed on at once. Like guardedRead, the only frame png_longjmp may unwind to.
int guardedReadRowPairs(png_structp png, png_infop info, std::uint8_t* pair, RowPairSink sink, void* context) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != kRowBytes) return -1;
    for (int line = 0; line < kHeight / 2; ++line) {
        png_read_row(png, pair, nullptr);
        png_read_row(png, pair + kRowBytes, nullptr);
        sink(context, line, pair + 2, pair + kRowBytes + 2);  // + 2: blue
    }
    png_read_end(png, nullptr);
    return 0;
}

// Opens the file, sets libpng up around it, judges the header and, when it
// is accepted, lets `readPixels`(png, info) read the picture.
template <class ReadPixels>
PngStatus withAcceptedPng(const std::string& path, ReadPixels readPixels) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return PngStatus::unreadable;
    ReadErrors errors{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    PngStatus status = PngStatus::unreadable;
    if (info != nullptr) {
        png_init_io(png, file);
        // A CRC that does not match makes the file broken, in any chunk; libpng
        // on its own would drop an ancillary chunk with a bad CRC and go on.
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        status = readHeader(png, info);
        if (status == PngStatus::ok) status = readPixels(png, info);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return status;
}

}  // namespace

std::string picturePathIn(const std::string& imageDir, std::int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%04d.png", static_cast<int>(index));
    return joinPath(imageDir, name);
}

std::string picturePath(std::int32_t index) { return picturePathIn(frames().settings.imageDir, index); }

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
        return guardedReadRowPairs(png, info, pair, sink, context) == 0 ? PngStatus::ok : PngStatus::unreadable;
    });
}

int decodePng(const std::string& path, std::uint8_t* target) {
    switch (decodePngQuiet(path, target)) {
    case PngStatus::ok:
        return 0;
    case PngStatus::wrongSize:
        consolePrint("PNG画像サイズが(512x384)ではありません。\n");
        return -1;
    case PngStatus::wrongFormat:
        consolePrint("PNGが24bitRGBではありません。\n");
        return -1;
    case PngStatus::unreadable:
        break;
    }
    return -1;
}

int loadFramePicture(std::int32_t index) {
    FrameSourceState& fs = frames();
    std::string path = picturePath(index);
    if (!fs.decodeScratch) {
        fs.decodeScratch.reset(new (std::nothrow) std::uint8_t[kRgbFrameBytes]);
        if (!fs.decodeScratch) {
            printNoMemory("decodeScratch", kRgbFrameBytes);
            return -1;
        }
    }
    if (decodePng(path, fs.decodeScratch.get()) != 0) {
        consolePrint("%s\n画像ファイルの読み込みに失敗しました\n", path.c_str());
        return -1;
    }
    std::memcpy(fs.rgbFrame, fs.decodeScratch.get(), kRgbFrameBytes);
    return 0;
}

}  // namespace kelvorpw
