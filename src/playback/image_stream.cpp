// The image as the playback side receives it: a stream of sectors read in
// order. A window of the file is held, refilled a block at a time, so that a
// video of any length plays in the same small memory.
#include <cstring>
#include <utility>

#include "playback/image_stream.h"
#include "playback/player_state.h"

namespace kelvorpw {

namespace {

constexpr std::size_t kLookAhead = 4;  // the longest template, and a trailer

int cannotRead(PlayerState& s, const std::string& reason) {
    PlayStream& st = s.stream;
    if (!st.readFailed) consoleError("kelvorpw-play: cannot read %s (%s)\n", s.options.imagePath.c_str(), reason.c_str());
    st.readFailed = true;
    return -1;
}

}  // namespace

int streamOpen(PlayerState& s, const std::string& path) {
    PlayStream& st = s.stream;
    streamClose(s);
    st = {};
    bool notRegular = false;
    if (!fileOpenRegular(path, st.file, notRegular)) {
        // A FIFO or a device has no length to play to and could block the run.
        if (notRegular)
            consoleError("kelvorpw-play: %s is not a regular file: no image to play\n", path.c_str());
        else
            consoleError("kelvorpw-play: cannot open %s (%s)\n", path.c_str(), systemErrorText().c_str());
        return -1;
    }
    const long long size = fileSize(st.file);
    if (size < 0) return cannotRead(s, systemErrorText());
    if (size == 0) {
        consoleError("kelvorpw-play: %s is empty: no stream to play\n", path.c_str());
        return -1;
    }
    st.size = static_cast<std::size_t>(size);
    st.window.reserve(kPlayReadBlock);
    return 0;
}

void streamUse(PlayerState& s, std::vector<std::uint8_t> bytes) {
    PlayStream& st = s.stream;
    streamClose(s);
    st = {};
    st.size = bytes.size();
    st.window = std::move(bytes);
}

int streamAhead(PlayerState& s, std::size_t offset) {
    PlayStream& st = s.stream;
    const std::size_t end = st.windowStart + st.window.size();
    const std::size_t want = offset + kLookAhead < st.size ? offset + kLookAhead : st.size;
    if (want <= end) return 0;
    if (st.file.fd < 0 || offset < st.windowStart || offset > end)
        return cannotRead(s, "a read outside the part held");
    // Keep the bytes from `offset` on, then fill the block up from the file.
    const std::size_t keep = end - offset;
    if (keep > 0) std::memmove(st.window.data(), st.window.data() + (offset - st.windowStart), keep);
    st.windowStart = offset;
    const std::size_t left = st.size - (st.windowStart + keep);
    const std::size_t room = kPlayReadBlock - keep;
    const std::size_t n = left < room ? left : room;
    st.window.resize(keep + n);
    std::size_t got = 0;
    const bool read = fileRead(st.file, st.window.data() + keep, n, got);
    if (!read || got != n) return cannotRead(s, read ? "it ended before its length" : systemErrorText());
    return 0;
}

void streamClose(PlayerState& s) {
    PlayStream& st = s.stream;
    if (st.file.fd >= 0) fileClose(st.file);
}

}  // namespace kelvorpw
