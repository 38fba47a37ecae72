// Dither preview: every dithered picture as a 256x192 24-bit BMP file.
#include <cerrno>
#include <cstdio>
#include <utility>

#include "frames/frames.h"
#include "platform/platform.h"

namespace kelvorpw {

namespace {

constexpr std::size_t kHeaderBytes = 54;
// A row takes 256 * 3 = 768 bytes, already a multiple of four, so the BMP rows need no padding and
// the pixel size is exact.
constexpr std::size_t kPixelBytes = 256 * 192 * 3;  // 147456

// Stores the low 16 bits of v, low byte first whatever the machine's byte order, as BMP wants:
// 2834 (0x0B12) becomes 0x12, 0x0B.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Sets each of the kHeaderBytes bytes, so the caller may pass an uninitialised array of that size.
void buildHeader(std::uint8_t* h) {
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, kHeaderBytes + kPixelBytes);  // bfSize 147510
    put16(h + 6, 0);
    put16(h + 8, 0);
    put32(h + 10, kHeaderBytes);  // bfOffBits
    put32(h + 14, 40);            // biSize
    put32(h + 18, 256);           // biWidth
    put32(h + 22, 192);           // biHeight, rows bottom-up
    put16(h + 26, 1);             // biPlanes
    put16(h + 28, 24);            // biBitCount
    put32(h + 30, 0);             // biCompression
    put32(h + 34, kPixelBytes);   // biSizeImage
    put32(h + 38, 2834);          // biXPelsPerMeter
    put32(h + 42, 2834);          // biYPelsPerMeter
    put32(h + 46, 0);             // biClrUsed
    put32(h + 50, 0);             // biClrImportant
}

std::string previewPath(const FrameSourceState& fs, std::int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "d_%04d.bmp", static_cast<int>(index));
    return joinPath(fs.settings.previewDir, name);
}

}  // namespace

// Expects the dithered picture in fs.ditherA and overwrites fs.rgbFrame. A file already at the
// path is emptied, and a failed write leaves the partial file in place.
PreviewFailure writePreviewBmp(FrameSourceState& fs, std::int32_t index) {
    PreviewFailure failure;
    failure.index = index;
    File file;
    std::string path = previewPath(fs, index);
    if (!fileCreate(path, file)) {
        failure.fault = PreviewFault::cannotCreate;
        failure.error = errno;
        failure.path = std::move(path);
        return failure;
    }
    std::uint8_t header[kHeaderBytes];
    buildHeader(header);
    std::size_t written = 0;
    if (!fileWrite(file, header, kHeaderBytes, written) || written != kHeaderBytes) {
        failure.fault = PreviewFault::writeShort;
        // errno is saved before fileClose, whose close may change it.
        failure.error = errno;
        failure.path = std::move(path);
        fileClose(file);
        return failure;
    }
    // The pixel rows are assembled in rgbFrame, free once the picture is dithered.
    for (int y = 0; y < 192; ++y) {
        const std::uint8_t* line = fs.ditherA + 256 * y;
        std::uint8_t* row = fs.rgbFrame + 768 * (191 - y);
        for (int x = 0; x < 256; ++x) {
            std::uint8_t g = expandLevel(line[x]);
            // Equal blue, green and red give a grey pixel, so their order does not matter.
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
        }
    }
    if (!fileWrite(file, fs.rgbFrame, kPixelBytes, written) || written != kPixelBytes) {
        failure.fault = PreviewFault::writeShort;
        failure.error = errno;
        failure.path = std::move(path);
        fileClose(file);
        return failure;
    }
    fileClose(file);
    return {};
}

// Stops at the first failure and returns it; previews written before it stay on disk. A null
// `report` is allowed.
PreviewFailure runPreview(FrameSourceState& fs, PreviewReport report, void* reportContext) {
    for (std::int32_t i = 0; i < kPreviewPictures; ++i) {
        // Called before the load, so a picture that then fails has been reported too.
        if (report != nullptr) report(reportContext, i);
        // Must come before writePreviewBmp, which takes its pixels from fs.ditherA.
        PictureFailure picture = loadDitheredImage(fs, fs.ditherA, i, kPreviewPictures - 1);
        if (picture.failed()) {
            PreviewFailure failure;
            failure.fault = PreviewFault::picture;
            failure.index = i;
            failure.picture = std::move(picture);
            return failure;
        }
        PreviewFailure failure = writePreviewBmp(fs, i);
        if (failure.failed()) return failure;
    }
    return {};
}

}  // namespace kelvorpw
