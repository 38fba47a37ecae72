// Image recognition (image_recognition.cpp): whether a file is no kelvorpw
// image at all, from its first sector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorpw {

struct PlayerState;

struct ForeignFile {
    bool foreign = false;        // certainly no kelvorpw image
    const char* kind = nullptr;  // what its signature says it is; nullptr: no signature known,
                                 // but its first sector holds none of the
                                 // stream's templates
    bool media = false;          // a video or sound file, for kelvorpw-video
};
// From `n` of its first bytes (at most 512) and its size.
ForeignFile foreignFileKind(const std::uint8_t* bytes, std::size_t n, std::size_t fileSize);
// After streamOpen: true when the file may be an image; false after the
// failure that says what it is instead.
bool recognizeImage(PlayerState& s);

}  // namespace kelvorpw
