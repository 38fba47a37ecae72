// Stream generator: timed Z80 code in 512-byte sectors. Instruction templates
// and the cycle clock, the sector packer, the output ring, the VRAM difference
// encoder, the palette flip and the frame scheduler. Every timing figure and
// instruction cost they use is derived in time_base.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frames/pack_order.h"
#include "platform/option_defaults.h"
#include "platform/platform.h"
#include "stream/conversion_failure.h"
#include "stream/time_base.h"

namespace kelvorpw {

struct AudioState;
struct FramePairSource;

constexpr int kRingBytes = 3 * 1048576;
constexpr int kRingSegment = 1048576;

// One or two Z80 instructions: 1 to 4 bytes, at most one operand byte patched
// in place before each emission, and the counted T-state cost. `cost` is the
// base cost; templates that write a VDP port add the clock's vdpWait on top.
struct InstructionTemplate {
    std::uint8_t bytes[4];
    std::int32_t length;
    std::int32_t cost;
    bool vdpWrite;
};

struct Templates {
    InstructionTemplate tplSample;
    InstructionTemplate tplVdpCtrl;
    InstructionTemplate tplRegIndirect;
    InstructionTemplate tplLoadE;
    InstructionTemplate tplOutCE;
    InstructionTemplate tplOutE98;
    InstructionTemplate tplOutiData;
    InstructionTemplate tplOutdData;
    InstructionTemplate tplLdC9A;
    InstructionTemplate tplLdC98;
    InstructionTemplate tplNop;
    InstructionTemplate tplDelay17;
    InstructionTemplate tplDelay40;
    InstructionTemplate tplDelay189;
    InstructionTemplate tplJumpFrameEnd;
};

struct CycleClock {
    TStates cycles;                  // T-states up to the next instruction
    TStateTime nextSampleAt;         // due time of the next sample
    Samples samplesOut;              // samples since the stream began
    Samples frameSamples;            // samples in the current budget window
    Samples audioCursor;             // index of the next sample in the sound (0: its first)
    std::int32_t vdpWait = 1;        // 1, or 0 with /N
};

struct SectorPacker {
    std::int32_t sectorFill = 0;     // bytes used in the current sector, 0..508
    std::uint8_t trailerPlain[4];
    std::uint8_t trailerWithSample[4];
};

// Which segment of the ring the next flush writes, and when: each state
// waits for ringPos to move into one segment and then writes the one after
// it in ring order, the oldest. The values are the flush state's numbers.
enum class RingFlush : std::int32_t {
    writeSegment1 = 0,  // when ringPos wraps past the ring's end into segment 0
    writeSegment2 = 1,  // when ringPos enters segment 1
    writeSegment0 = 2,  // when ringPos enters segment 2; a newly opened file's state
};

struct OutputRing {
    std::uint8_t* ring = nullptr;    // kRingBytes: allocateRing's (held in ownRing), or a test's
    std::unique_ptr<std::uint8_t[]> ownRing;
    std::int32_t ringPos = 0;
    RingFlush ringFlushState = RingFlush::writeSegment0;
    File outFile;
    bool writeFailed = false;        // set by the first failed file write
    int writeError = 0;              // errno of the first failure to open, write or replace the file
    StreamFault fault = StreamFault::none;  // the first failure to open, write or replace the file
    std::string targetPath;          // the image file the run is to leave
    BesideFile temp;                 // the file being written, beside it; no folder: in place
    bool inPlace = false;            // a device (or a FIFO) written where it is
    bool replacing = false;          // a regular file stood at the target when it was opened
    std::int64_t bytesWritten = 0;   // bytes that reached the file, short writes included
};

struct PaletteFlip {
    // The field the next flip shows in every pixel: true the low field, false
    // the high one. Every flip toggles it.
    bool paletteFlag = false;
    // The current attempt's flip has been emitted.
    bool flipDone = false;
    TStates frameStartCycles;
};

// knownE when the stream has loaded no byte into E since the attempt began:
// no byte value equals it.
constexpr std::int32_t kNoKnownE = 256;

struct DiffEncoder {
    std::int32_t knownE = kNoKnownE;
    std::uint8_t knownR14 = 255;
};

// What one pair's attempt changes of the stream's state, besides the ring's
// position and the scheduler's packed frames: the clock, the sector packer,
// the palette flip, the difference encoder and the pack order. The frame
// scheduler saves it whole before a pair's first attempt, and a drop puts it
// back whole, so that a field added to any of its parts goes back with the
// rest. StreamState takes it as its base: its parts are s.clock, s.packer,
// s.palette, s.encoder and s.packOrder.
struct AttemptState {
    CycleClock clock;
    SectorPacker packer;
    PaletteFlip palette;
    DiffEncoder encoder;
    // The order the next pair is packed under.
    PackOrder packOrder = PackOrder::firstHigh;
};

// Called at the start of every frame-pair attempt with the pair's first
// slot and the drops so far.
using AttemptReport = void (*)(void* context, std::int32_t streamFrame, std::int32_t droppedFrames);
// Called after every kept frame pair of an image with a limit and no parts,
// with the image's bytes and T-states so far and the next pair's slot: true
// stops the conversion as too large (a program's estimate of the whole).
using SizeCheck = bool (*)(void* context, std::int64_t bytes, std::int64_t tstates, std::int32_t streamFrame);

// The most bytes one frame pair adds to the stream, with all its attempts.
// Every template costs at least 4 T-states a byte (LD E,n and LD C,n: 2 bytes,
// 8 T-states; a sample 4 bytes, 20; the sector change 4 bytes and its filler
// NOPs, 167 or more), and a kept pair runs at most the T-states of its longest
// encoding plus two slots: every one of the 24576 positions written in runs of
// one (24576 x 22 T-states of writes, 6144 x 84 of address set-ups) with the
// samples and sector changes among them comes to 1.30 million T-states, with
// the two slots and the overrun 1.55 million: 387 KiB. 512 KiB leaves room.
constexpr std::int64_t kMostPairBytes = 512 * 1024;

// One image of a conversion in parts (or the one image): its file, its
// bytes, its slots and its T-states.
struct ImagePart {
    std::string path;
    std::int64_t bytes = 0;
    std::int32_t firstSlot = 0;   // the slot of its first pair
    std::int32_t endSlot = 0;     // the slot after its last pair
    std::int64_t tstates = 0;
};

// NAME-N.img for part `part` of `path` (NAME.img): the number goes before the
// file name's extension, or at its end when it has none.
std::string imagePartPath(const std::string& path, std::int32_t part);

struct StreamSettings {
    std::string outputPath = defaults::kOutputPath;
    std::uint8_t pcmPort = defaults::kPcmPort;
    std::int32_t startFrame = defaults::kStartFrame;
    // The range's end as given; after every frame pair the pair source may
    // give another (a decoded video learns its length as it goes).
    std::int32_t endFrame = defaults::kEndFrame;
    bool nMode = false;
    // Null: the attempts are not reported.
    AttemptReport onAttempt = nullptr;
    void* onAttemptContext = nullptr;
    // The most bytes of an image; 0: no limit. An image that passes it stops
    // the conversion (tooLarge). With `split`, the images are parts: each ends
    // before the frame pair that could take it past the limit, and the next,
    // imagePartPath(outputPath, n), begins with that pair, from the stream's
    // start state, its sound going on where the part before ended.
    std::int64_t imageLimit = 0;
    bool split = false;
    // Null: only the bytes are checked.
    SizeCheck onPairKept = nullptr;
    void* onPairKeptContext = nullptr;
};

// What the frame scheduler saves before a pair's first attempt and puts back
// on a drop.
struct PairSnapshot {
    AttemptState attempt;
    std::int32_t ringPos = 0;
};

struct FrameScheduler {
    std::int32_t streamFrame = 0;
    double budgetCarry = 0.0;
    double pairBudget = 0.0;
    std::uint8_t drawPage = 1;
    std::uint8_t displayPageReg = target::kR2ShowPage0;
    std::int32_t droppedFrames = 0;
    PairSnapshot saved;
    // The five packed-frame buffers in one block, allocated by the first
    // conversion and kept with the stream state.
    std::unique_ptr<std::uint8_t[]> packedFrameStore;
    std::uint8_t* oldFrame = nullptr;
    std::uint8_t* prevFrame = nullptr;
    std::uint8_t* newFrame = nullptr;
    std::uint8_t* savedPrev = nullptr;
    std::uint8_t* savedNew = nullptr;
};

// The stream generator's state for one run, owned by the program's main (or
// a test) and handed to every step of the emission and the scheduler. Made
// as at program start: templates unpatched, clock, packer, ring position and
// flags at their initial values, the trailers filled in; the samples come
// from `audio`.
struct StreamState : AttemptState {
    explicit StreamState(AudioState& audio);

    AudioState* audio;
    StreamSettings settings;
    Templates tpl;
    OutputRing ring;
    FrameScheduler scheduler;
    // The images written so far, in order: the parts, or the one image.
    std::vector<ImagePart> parts;
};

// The template table as at program start: operand bytes 0, tplSample's port
// byte the default PCM port. A new StreamState holds a copy of it.
const Templates& templateTable();

// Instruction emission (emission.h: emitTimed, emitTemplate, emitSample,
// packBytes, ringWrite, ringByteBack, paletteFlipIfDue, on a StreamState).
// Takes the next sample byte from `audio` at audioCursor and counts it in the
// pair's budget window; emitSample and a sector trailer carry it.
std::uint8_t takeSample(CycleClock& clock, AudioState& audio);

// The ring's memory, held by it; the failure names it when it cannot be had.
[[nodiscard]] BufferFailure allocateRing(OutputRing& ring);
// Output ring. Nothing here prints: the first failure is kept in the ring
// (fault, writeError) for the conversion's result. ringWrite: 0, or -1 when
// a segment flush failed (segmentWrite).
// Writes the unwritten region; false when a write failed (finalWriteFirst,
// finalWriteLast).
bool ringFinish(OutputRing& r);
// Opens the image file. A regular file (or a path that names nothing yet) is
// written as a temporary file beside it, which ringClose renames over it; a
// device or any other kind of file is created anew and written in place.
// False when it cannot be created (cannotCreate).
bool ringOpen(OutputRing& r, const std::string& path);
// Closes the image file. With `keep` the written file replaces the target
// (false when that fails: cannotSync, cannotReplace); without, a temporary
// file is removed and an existing target stays as it was.
bool ringClose(OutputRing& r, bool keep);
// The failure the ring keeps, with what the image file holds after it (the
// path is the caller's to fill in).
ConversionFailure ringFailure(const OutputRing& r);
// The bytes of the image so far, until ringFinish: those in the file and
// those still in the ring.
std::int64_t ringStreamBytes(const OutputRing& r);

// VRAM difference encoder.
void encodeFramePair(StreamState& s, const std::uint8_t* oldFrame, const std::uint8_t* newFrame);

// The first picture of the frame pair at `streamFrame`.
std::int32_t pictureIndexOf(std::int32_t streamFrame);
// Frame scheduler: the whole conversion, its frame pairs from `pairs`.
// Nothing is printed: the attempts go to settings.onAttempt, and what stopped
// the conversion comes back as the result (failed() false on success).
[[nodiscard]] ConversionFailure runConversion(StreamState& s, const FramePairSource& pairs);
// The delay fill of a kept pair: delays or lone samples, each followed by a
// palette-flip poll, until frameSamples reaches `target`.
void fillToBudget(StreamState& s, std::int32_t target);

}  // namespace kelvorpw
