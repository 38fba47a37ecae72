// The image file, consumed in order (image_stream.cpp). Only a window of it
// is held: the bytes from `windowStart` on, refilled block by block as the
// FIFO moves on, so the memory taken does not grow with the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "target/memory_map.h"
#include "target/sector_layout.h"

namespace kelvorpw {

struct PlayerState;

constexpr std::size_t kPlayReadBlock = 64 * 1024;

struct PlayStream {
    File file;                        // read as the stream goes on; closed when all bytes were given in memory
    std::size_t size = 0;             // bytes in the image
    std::vector<std::uint8_t> window; // image bytes [windowStart, windowStart + window.size())
    std::size_t windowStart = 0;
    std::size_t pos = 0;              // next byte the FIFO delivers
    bool overrun = false;             // a read found no byte there
    bool readFailed = false;          // the file gave fewer bytes than its size
};

// Opens the image for reading in order; false after its failure when it
// cannot be opened or read, or is empty.
bool streamOpen(PlayerState& s, const std::string& path);
void streamUse(PlayerState& s, std::vector<std::uint8_t> bytes);  // a stream given in memory
// Makes the bytes [offset, offset + 4) that the file holds readable with
// streamPeek; false after its failure (the first one only) when the file
// cannot be read.
bool streamAhead(PlayerState& s, std::size_t offset);
// The byte at `at`, or -1 past the end or outside the window.
inline int streamPeek(const PlayStream& st, std::size_t at) {
    const std::size_t i = at - st.windowStart;  // wraps to a large value below the window
    return at < st.size && i < st.window.size() ? st.window[i] : -1;
}
// The byte at pos, pos moved on; -1 when there is none.
inline int streamNext(PlayStream& st) {
    const int b = streamPeek(st, st.pos);
    if (b >= 0) ++st.pos;
    return b;
}
// PC in the stream window for the byte the FIFO delivers next.
inline std::uint16_t streamWindowPc(const PlayStream& st) {
    return static_cast<std::uint16_t>(target::kCardWindow + st.pos % target::kSectorBytes);
}
void streamClose(PlayerState& s);

}  // namespace kelvorpw
