// The output ring: the last 3 MiB of the stream in memory, written to the
// image file one 1 MiB segment at a time while at least the last complete
// segment stays unwritten, so that a frame pair can be rebuilt and the end of
// the stream patched without seeking in the file. An instruction's store
// inside one segment is inline (emission.h); every other store is here.
#include "stream/emission.h"

#include <cerrno>
#include <cstddef>

namespace kelvorpw {

namespace {

constexpr std::int32_t kSegment1 = kRingSegment;      // 1 MiB
constexpr std::int32_t kSegment2 = 2 * kRingSegment;  // 2 MiB

// One file write of `length` ring bytes from `offset`; true when every byte
// reached the file. A failure marks the ring so the conversion can stop.
bool writeRingBytes(OutputRing& r, std::int32_t offset, std::int32_t length) {
    std::size_t written = 0;
    const std::size_t want = static_cast<std::size_t>(length);
    errno = 0;
    bool ok = fileWrite(r.outFile, r.ring + offset, want, written) && written == want;
    r.bytesWritten += static_cast<std::int64_t>(written);
    if (!ok) {
        if (!r.writeFailed) r.writeError = errno != 0 ? errno : EIO;
        r.writeFailed = true;
    }
    return ok;
}

// Keeps the first failure.
void noteFault(OutputRing& r, StreamFault fault) {
    if (r.fault == StreamFault::none) r.fault = fault;
}

}  // namespace

BufferFailure allocateRing(OutputRing& r) {
    BufferFailure failure;
    r.ownRing = allocateBuffer("ring", kRingBytes, failure);
    r.ring = r.ownRing.get();
    return failure;
}

bool ringOpen(OutputRing& r, const std::string& path) {
    File file;
    BesideFile temp;
    r.writeError = 0;
    r.fault = StreamFault::none;
    r.bytesWritten = 0;
    const PathKind kind = pathKind(path);
    r.inPlace = kind != PathKind::regular && kind != PathKind::missing;
    r.replacing = kind == PathKind::regular;
    if (kind == PathKind::regular || kind == PathKind::missing) {
        // Through a link the file it names is replaced (or, for a link that
        // names nothing yet, created), and the link stays.
        const std::string target = kind == PathKind::regular ? resolvedPath(path) : danglingLinkTarget(path);
        if (!fileCreateBeside(target, file, temp)) {
            r.writeError = errno;
            r.fault = StreamFault::cannotCreate;
            return false;
        }
        r.targetPath = target;
    } else {
        // A card or another device: written where it is.
        if (!fileCreate(path, file)) {
            r.writeError = errno;
            r.fault = StreamFault::cannotCreate;
            return false;
        }
        r.targetPath = path;
    }
    r.temp = temp;
    r.outFile = file;
    r.ringFlushState = RingFlush::writeSegment0;
    r.writeFailed = false;
    return true;
}

bool ringClose(OutputRing& r, bool keep) {
    if (r.temp.folder < 0) {
        fileClose(r.outFile);
        return true;
    }
    bool ok = true;
    if (keep && !fileSync(r.outFile)) {
        if (!r.writeFailed) r.writeError = errno;
        noteFault(r, StreamFault::cannotSync);
        r.writeFailed = true;
        ok = false;
    }
    fileClose(r.outFile);
    if (ok && keep && !besideCommit(r.temp)) {
        r.writeError = errno;
        noteFault(r, StreamFault::cannotReplace);
        ok = false;
    }
    besideDiscard(r.temp);
    return ok;
}

int ringWriteGeneral(OutputRing& r, std::int32_t length, const std::uint8_t* bytes) {
    const std::int32_t p0 = r.ringPos;
    std::int32_t p = p0;
    for (std::int32_t i = 0; i < length; ++i) {
        r.ring[p] = bytes[i];
        if (++p == kRingBytes) p = 0;
    }
    const std::int32_t p1 = p;
    r.ringPos = p1;

    // Entering a segment writes the oldest one, completed a segment earlier.
    // The state advances even when the write fails.
    bool ok = true;
    if (p0 >= kSegment2) {
        if (p1 < kSegment1 && r.ringFlushState == RingFlush::writeSegment1) {
            ok = writeRingBytes(r, kSegment1, kRingSegment);
            r.ringFlushState = RingFlush::writeSegment2;
        }
    } else if (p1 >= kSegment2 && r.ringFlushState == RingFlush::writeSegment0) {
        ok = writeRingBytes(r, 0, kRingSegment);
        r.ringFlushState = RingFlush::writeSegment1;
    }
    if (p0 < kSegment1 && p1 >= kSegment1 && r.ringFlushState == RingFlush::writeSegment2) {
        ok = writeRingBytes(r, kSegment2, kRingSegment) && ok;
        r.ringFlushState = RingFlush::writeSegment0;
    }
    if (!ok) {
        noteFault(r, StreamFault::segmentWrite);
        return -1;
    }
    return 0;
}

bool ringFinish(OutputRing& r) {
    // Start of the unwritten region: the segment the next flush would write.
    std::int32_t start = 0;
    if (r.ringFlushState == RingFlush::writeSegment1) start = kSegment1;
    if (r.ringFlushState == RingFlush::writeSegment2) start = kSegment2;

    if (r.ringPos < start) {
        // The ring wrapped since segment 2 was last due: segment 2 first.
        if (!writeRingBytes(r, kSegment2, kRingSegment)) {
            noteFault(r, StreamFault::finalWriteFirst);
            return false;
        }
        start = 0;
    }
    if (!writeRingBytes(r, start, r.ringPos - start)) {
        noteFault(r, StreamFault::finalWriteLast);
        return false;
    }
    return true;
}

std::int64_t ringStreamBytes(const OutputRing& r) {
    // The unwritten region runs from the segment the next flush writes to ringPos.
    std::int32_t start = 0;
    if (r.ringFlushState == RingFlush::writeSegment1) start = kSegment1;
    if (r.ringFlushState == RingFlush::writeSegment2) start = kSegment2;
    const std::int32_t unwritten = r.ringPos >= start ? r.ringPos - start : r.ringPos + kRingBytes - start;
    return r.bytesWritten + unwritten;
}

ConversionFailure ringFailure(const OutputRing& r) {
    ConversionFailure failure;
    failure.fault = r.fault;
    failure.error = r.writeError;
    failure.inPlace = r.inPlace;
    failure.replacing = r.replacing;
    failure.bytesWritten = r.bytesWritten;
    return failure;
}

}  // namespace kelvorpw
