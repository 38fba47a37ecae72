// Frame scheduler: the whole conversion, one frame pair after another, each
// within its sample budget; a pair that overruns it is undone and made again
// from the next picture (a drop).
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "audio/audio.h"
#include "frames/frames.h"
#include "stream/emission.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// The slot, pair, drop-limit and picture-mapping figures are in time_base.h.
// The end patch turns the last JP 9600h into JP 9003h.
constexpr std::uint8_t kEndPatch[2] = {static_cast<std::uint8_t>(target::kPlaybackEnd & 0xFF),
                                       static_cast<std::uint8_t>(target::kPlaybackEnd >> 8)};
static_assert(kEndPatch[0] == 0x03 && kEndPatch[1] == 0x90);

// Start slot 1 begins one slot, cut toward zero, after the first sample:
// start slot 0 then begins at that sample.
static_assert(kAudioStartSamples == static_cast<std::int32_t>(kSlotSamples));

// A double cut toward zero into 32 bits; values outside the range give the
// out-of-range result of the processor's conversion, INT32_MIN.
std::int32_t truncToInt32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

bool allocatePackedFrames(FrameScheduler& sch) {
    if (!sch.packedFrameStore) {
        sch.packedFrameStore.reset(new (std::nothrow) std::uint8_t[5 * kPackedFrameBytes]);
        if (!sch.packedFrameStore) return false;
    }
    std::uint8_t* base = sch.packedFrameStore.get();
    sch.oldFrame = base;
    sch.prevFrame = base + kPackedFrameBytes;
    sch.newFrame = base + 2 * kPackedFrameBytes;
    sch.savedPrev = base + 3 * kPackedFrameBytes;
    sch.savedNew = base + 4 * kPackedFrameBytes;
    return true;
}

// A snapshot is a plain copy: the attempt state holds values only, nothing
// that owns memory.
static_assert(std::is_trivially_copyable_v<AttemptState>);

// Before a pair's first attempt: the attempt state whole, the ring's
// position and the two packed frames an attempt rotates.
void takeSnapshot(StreamState& s) {
    PairSnapshot& snap = s.scheduler.saved;
    snap.attempt = s;
    snap.ringPos = s.ring.ringPos;
    std::memcpy(s.scheduler.savedPrev, s.scheduler.prevFrame, kPackedFrameBytes);
    std::memcpy(s.scheduler.savedNew, s.scheduler.newFrame, kPackedFrameBytes);
}

// Undoes an attempt: all the snapshot holds goes back. The ring's flush state
// stays: an attempt writes far less than a segment, so the position put back
// never reaches bytes already in the file.
void restoreAfterDrop(StreamState& s) {
    const PairSnapshot& snap = s.scheduler.saved;
    static_cast<AttemptState&>(s) = snap.attempt;
    s.ring.ringPos = snap.ringPos;
    std::memcpy(s.scheduler.prevFrame, s.scheduler.savedPrev, kPackedFrameBytes);
    std::memcpy(s.scheduler.newFrame, s.scheduler.savedNew, kPackedFrameBytes);
}

// A conversion that stops early: the image file is not kept (a device keeps
// the segments already written to it). The failure is the ring's own unless
// `fault` names another.
ConversionFailure stopConversion(StreamState& s, StreamFault fault = StreamFault::none) {
    ringClose(s.ring, false);
    ConversionFailure failure = ringFailure(s.ring);
    if (fault != StreamFault::none) failure.fault = fault;
    failure.path = s.settings.outputPath;
    return failure;
}

// The end of an image: the last JP 9600h becomes JP 9003h (the patch goes
// straight to the ring and counts no T-states), the rest of the ring goes to
// the file, and the file takes its name. The image joins s.parts.
ConversionFailure finishImage(StreamState& s, const std::string& path, std::int32_t firstSlot) {
    s.ring.ringPos -= 2;
    if (s.ring.ringPos < 0) s.ring.ringPos += kRingBytes;
    ringWrite(s.ring, 2, kEndPatch);
    const std::int64_t bytes = ringStreamBytes(s.ring);
    ringFinish(s.ring);
    if (!ringClose(s.ring, !s.ring.writeFailed) || s.ring.writeFailed) {
        ConversionFailure failure = ringFailure(s.ring);
        failure.path = path;
        return failure;
    }
    s.parts.push_back({path, bytes, firstSlot, s.scheduler.streamFrame, s.clock.cycles.count()});
    return {};
}

// The stream's state at its first byte, for the next part: the clock, the
// sector, the palette, the pages (both hold zeros, page 0 shown) as at the
// start; the sound goes on from where the part before ended.
void startPart(StreamState& s) {
    const Samples cursor = s.clock.audioCursor;
    const std::int32_t wait = s.clock.vdpWait;
    s.clock = CycleClock{};
    s.clock.audioCursor = cursor;
    s.clock.vdpWait = wait;
    s.packer.sectorFill = 0;
    s.ring.ringPos = 0;
    s.palette = PaletteFlip{};
    s.encoder = DiffEncoder{};
    FrameScheduler& sch = s.scheduler;
    sch.budgetCarry = 0.0;
    sch.pairBudget = 0.0;
    sch.drawPage = 1;
    sch.displayPageReg = target::kR2ShowPage0;
    s.packOrder = PackOrder::firstHigh;
    std::memset(sch.newFrame, 0, kPackedFrameBytes);
    std::memset(sch.prevFrame, 0, kPackedFrameBytes);
}

}  // namespace

std::string imagePartPath(const std::string& path, std::int32_t part) {
    const std::size_t slash = path.find_last_of(kPathSeparator == '/' ? "/" : "/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    const std::string number = "-" + std::to_string(part);
    if (dot == std::string::npos || dot <= nameStart) return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

// The first picture of the pair at `streamFrame`: slots are 525.67 samples,
// the pictures 1/30 s apart, so every 781st or so picture is never shown.
std::int32_t pictureIndexOf(std::int32_t streamFrame) {
    return truncToInt32(pictureOfSlot(static_cast<double>(streamFrame)));
}

void fillToBudget(StreamState& s, std::int32_t target) {
    Templates& t = s.tpl;
    while (s.clock.frameSamples < Samples(target)) {
        // Time left until the next sample falls due under the sample-due rule.
        const TStateTime d = s.clock.nextSampleAt - TStateTime::exactly(s.clock.cycles + kSampleLead);
        if (d > kFillThreshold189) {
            emitTemplate(s, t.tplDelay189);
        } else if (d > kFillThreshold40) {
            emitTemplate(s, t.tplDelay40);
        } else if (d > kFillThreshold17) {
            emitTemplate(s, t.tplDelay17);
        } else if (d > kFillThresholdNop) {
            emitTemplate(s, t.tplNop);
        } else {
            emitSample(s);
        }
        paletteFlipIfDue(s);
    }
}

ConversionFailure runConversion(StreamState& s, const FramePairSource& pairs) {
    FrameScheduler& sch = s.scheduler;
    const StreamSettings& opt = s.settings;

    s.parts.clear();
    std::int32_t part = 1;
    std::string path = opt.split ? imagePartPath(opt.outputPath, part) : opt.outputPath;
    if (!ringOpen(s.ring, path)) {
        ConversionFailure failure = ringFailure(s.ring);
        failure.path = path;
        return failure;
    }
    s.tpl.tplSample.bytes[3] = opt.pcmPort;
    s.ring.ringFlushState = RingFlush::writeSegment0;
    s.clock.vdpWait = opt.nMode ? 0 : 1;
    if (!allocatePackedFrames(sch)) {
        ConversionFailure failure = stopConversion(s, StreamFault::noMemory);
        failure.buffer = "frame buffers";
        failure.bytes = 5 * kPackedFrameBytes;
        return failure;
    }

    s.clock.audioCursor = Samples(wrapSub(
        kAudioStartSamples, truncToInt32(static_cast<double>(wrapSub(opt.startFrame, 1)) * kStartOffsetFactor)));
    sch.budgetCarry = 0.0;
    s.encoder.knownR14 = 255;
    std::memset(sch.newFrame, 0, kPackedFrameBytes);
    std::memset(sch.prevFrame, 0, kPackedFrameBytes);
    sch.streamFrame = opt.startFrame;
    std::int32_t endFrame = opt.endFrame;
    // Decoding ahead stops at the second picture of a pair at endFrame - 1;
    // a drop near the end asks for a picture or two more, decoded then.
    const double lastSlot = static_cast<double>(endFrame) - 1.0;
    const double lastPicture = std::trunc(pictureOfSlot(lastSlot));
    const std::int64_t decodeAheadLast = static_cast<std::int64_t>(lastPicture) + 1;

    bool more = sch.streamFrame < endFrame;
    std::int32_t partStart = sch.streamFrame;
    while (more) {
        if (opt.split && sch.streamFrame != partStart && ringStreamBytes(s.ring) + kMostPairBytes > opt.imageLimit) {
            // The next pair might not fit: it begins the next part.
            ConversionFailure failure = finishImage(s, path, partStart);
            if (failure.failed()) return failure;
            path = imagePartPath(opt.outputPath, ++part);
            startPart(s);
            if (!ringOpen(s.ring, path)) {
                failure = ringFailure(s.ring);
                failure.path = path;
                return failure;
            }
            partStart = sch.streamFrame;
        }
        takeSnapshot(s);
        for (;;) {
            if (opt.onAttempt != nullptr) opt.onAttempt(opt.onAttemptContext, sch.streamFrame, sch.droppedFrames);
            s.clock.frameSamples = Samples(0);
            std::memcpy(sch.oldFrame, sch.prevFrame, kPackedFrameBytes);
            std::memcpy(sch.prevFrame, sch.newFrame, kPackedFrameBytes);
            PictureFailure picture =
                pairs.loadPair(pairs.context, pictureIndexOf(sch.streamFrame), sch.newFrame, s.packOrder,
                               decodeAheadLast);
            if (s.audio->sourceFailed) return stopConversion(s, StreamFault::sound);
            if (picture.failed()) {
                ConversionFailure failure = stopConversion(s, StreamFault::pictures);
                failure.picture = std::move(picture);
                return failure;
            }
            s.packOrder = nextPackOrder(s.packOrder);
            s.palette.frameStartCycles = s.clock.cycles;
            s.palette.flipDone = false;
            encodeFramePair(s, sch.oldFrame, sch.newFrame);
            if (s.ring.writeFailed) return stopConversion(s);
            if (s.audio->sourceFailed) return stopConversion(s, StreamFault::sound);
            sch.pairBudget = sch.budgetCarry + kPairSamples;
            if (!(sch.pairBudget - static_cast<double>(s.clock.frameSamples.count()) < kDropLimit)) break;
            restoreAfterDrop(s);
            ++sch.droppedFrames;
            sch.budgetCarry += kSlotSamples;
            sch.streamFrame = wrapAdd(sch.streamFrame, 1);
        }

        fillToBudget(s, truncToInt32(sch.pairBudget));

        // Page flip: R#2 through the indirect register port, then the jump
        // to the frame-end routine.
        sch.displayPageReg ^= target::kR2PageBit;
        s.tpl.tplRegIndirect.bytes[1] = sch.displayPageReg;
        emitTemplate(s, s.tpl.tplRegIndirect);
        emitTemplate(s, s.tpl.tplJumpFrameEnd);
        if (s.ring.writeFailed) return stopConversion(s);
        if (s.audio->sourceFailed) return stopConversion(s, StreamFault::sound);
        sch.drawPage = static_cast<std::uint8_t>(1 - sch.drawPage);
        sch.budgetCarry = sch.pairBudget - static_cast<double>(s.clock.frameSamples.count());
        if (pairs.rangeEnd != nullptr) endFrame = pairs.rangeEnd(pairs.context, endFrame);
        more = static_cast<std::int64_t>(sch.streamFrame) + 2 < endFrame;
        sch.streamFrame = wrapAdd(sch.streamFrame, 2);
        if (opt.imageLimit > 0) {
            // The image as it would end here: past the limit it is lost
            // (which a part never is); the program's estimate may stop it
            // sooner.
            const std::int64_t bytes = ringStreamBytes(s.ring);
            const bool estimate = !opt.split && more && opt.onPairKept != nullptr &&
                                  opt.onPairKept(opt.onPairKeptContext, bytes, s.clock.cycles.count(), sch.streamFrame);
            if (bytes > opt.imageLimit || estimate) {
                ConversionFailure failure = stopConversion(s, StreamFault::tooLarge);
                failure.path = path;
                failure.imageBytes = bytes;
                return failure;
            }
        }
    }

    // End of the stream.
    return finishImage(s, path, partStart);
}

}  // namespace kelvorpw
