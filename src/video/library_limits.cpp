// What kelvorpw-video asks of the FFmpeg libraries as a whole: a bound on
// any one allocation, and the text of their error codes.
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "video/library_limits.h"

namespace kelvorpw {

void limitLibraryAllocations() { av_max_alloc(kMaxLibraryAllocation); }

std::string libraryErrorText(int code) {
    // Many FFmpeg functions fail with a bare -1, which is also EPERM's code:
    // shown as such it would read "Operation not permitted".
    if (code == -1) return "the FFmpeg libraries give no reason";
    if (code == AVERROR(ENOMEM)) return "a part of it claims more than 256 MiB at once, or the memory ran out";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace kelvorpw
