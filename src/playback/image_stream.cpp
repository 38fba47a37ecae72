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

bool cannotRead(PlayerState& s, PlayShortRead shortRead, const std::string& reason = "") {
    PlayStream& st = s.stream;
    if (!st.readFailed) {
        PlayFailure f;
        f.fault = PlayFault::imageCannotRead;
        f.path = s.options.imagePath;
        f.shortRead = shortRead;
        f.reason = reason;
        s.options.failures(f);
    }
    st.readFailed = true;
    return false;
}

bool openFailed(PlayerState& s, PlayFault fault, const std::string& path, const std::string& reason = "") {
    PlayFailure f;
    f.fault = fault;
    f.path = path;
    f.reason = reason;
    s.options.failures(f);
    return false;
}

}  // namespace

bool streamOpen(PlayerState& s, const std::string& path) {
    PlayStream& st = s.stream;
    streamClose(s);
    st = {};
    bool notRegular = false;
    if (!fileOpenRegular(path, st.file, notRegular)) {
        // A FIFO or a device has no length to play to and could block the run.
        if (notRegular) return openFailed(s, PlayFault::imageNotRegular, path);
        return openFailed(s, PlayFault::imageCannotOpen, path, systemErrorText());
    }
    const long long size = fileSize(st.file);
    if (size < 0) return cannotRead(s, PlayShortRead::none, systemErrorText());
    if (size == 0) return openFailed(s, PlayFault::imageEmpty, path);
    st.size = static_cast<std::size_t>(size);
    st.window.reserve(kPlayReadBlock);
    return true;
}

void streamUse(PlayerState& s, std::vector<std::uint8_t> bytes) {
    PlayStream& st = s.stream;
    streamClose(s);
    st = {};
    st.size = bytes.size();
    st.window = std::move(bytes);
}

bool streamAhead(PlayerState& s, std::size_t offset) {
    PlayStream& st = s.stream;
    const std::size_t end = st.windowStart + st.window.size();
    const std::size_t want = offset + kLookAhead < st.size ? offset + kLookAhead : st.size;
    if (want <= end) return true;
    if (st.file.fd < 0 || offset < st.windowStart || offset > end) return cannotRead(s, PlayShortRead::outsideWindow);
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
    if (!read) return cannotRead(s, PlayShortRead::none, systemErrorText());
    if (got != n) return cannotRead(s, PlayShortRead::endedEarly);
    return true;
}

void streamClose(PlayerState& s) {
    PlayStream& st = s.stream;
    if (st.file.fd >= 0) fileClose(st.file);
}

}  // namespace kelvorpw
