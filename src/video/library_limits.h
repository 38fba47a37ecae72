// What kelvorpw-video asks of the FFmpeg libraries as a whole.
#pragma once

#include <cstddef>
#include <string>

namespace kelvorpw {

// Any one allocation in the FFmpeg libraries is bounded, so that a damaged
// file whose header claims gigabytes is refused at once instead of taking
// them (a 7680x4320 picture of 16-bit RGBA still fits).
constexpr std::size_t kMaxLibraryAllocation = 256u << 20;
void limitLibraryAllocations();
// The text of an FFmpeg error code, for messages.
std::string libraryErrorText(int code);

}  // namespace kelvorpw
