// What went wrong when a picture was loaded, for the program to render.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

enum class PictureFault {
    none,
    unreadable,    // missing, or cannot be decoded
    wrongSize,     // decodes, but is not 512x384
    wrongFormat,   // decodes, but is not 8-bit RGB without alpha
    noMemory,      // the decoder's scratch buffer of `bytes` bytes
    sourceFailed,  // a picture source in place of the files failed; it keeps its own account
};

struct PictureFailure {
    PictureFault fault = PictureFault::none;
    std::int32_t index = 0;  // the picture
    std::string path;        // its file
    long long bytes = 0;     // noMemory

    bool failed() const { return fault != PictureFault::none; }
};

// What stopped the dither preview.
enum class PreviewFault {
    none,
    picture,       // the picture could not be loaded: `picture`
    cannotCreate,  // the preview file `path` cannot be created
    writeShort,    // the preview file `path` was written short
};

struct PreviewFailure {
    PreviewFault fault = PreviewFault::none;
    std::int32_t index = 0;  // the picture
    std::string path;        // the preview file
    int error = 0;           // the system's error number
    PictureFailure picture;

    bool failed() const { return fault != PreviewFault::none; }
};

}  // namespace kelvorpw
