// What stopped a conversion, for the program to render: the fault with its
// details, and what the image file holds after it.
#pragma once

#include <cstdint>
#include <string>

#include "frames/picture_failure.h"

namespace kelvorpw {

enum class StreamFault {
    none,
    cannotCreate,     // the image file (or its temporary file beside it) cannot be created
    noMemory,         // `buffer` of `bytes` bytes cannot be allocated
    pictures,         // the pictures of a pair cannot be had: `picture`
    sound,            // the sound's sample source failed (AudioState::sourceFailed); its own account says why
    segmentWrite,     // a 1 MiB segment of the image was not written whole
    finalWriteFirst,  // the first of the two last writes failed
    finalWriteLast,   // the last (or only) write failed or wrote short
    cannotSync,       // the written image could not be flushed to the disk
    cannotReplace,    // the written image could not be renamed over the target
    tooLarge,         // the image passes settings.imageLimit, or the program's estimate says it will: `imageBytes` so far
};

struct ConversionFailure {
    StreamFault fault = StreamFault::none;
    std::string path;         // the image file
    int error = 0;            // the system's error number, where there is one
    const char* buffer = "";  // noMemory
    long long bytes = 0;      // noMemory
    PictureFailure picture;   // pictures
    std::int64_t imageBytes = 0;  // tooLarge: the image's bytes when it stopped
    // What the image file holds: a regular file is replaced only by a whole
    // image, so it stays as it was (`replacing`: there was one); a device or
    // a FIFO is written in place and holds the first `bytesWritten` bytes.
    bool inPlace = false;
    bool replacing = false;
    std::int64_t bytesWritten = 0;

    bool failed() const { return fault != StreamFault::none; }
};

}  // namespace kelvorpw
