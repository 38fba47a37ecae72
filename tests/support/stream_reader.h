// The tests' own reader of the converter's stream: a model written from the
// Z80's documented timings and the playback routines' counts, independent of
// the converter's template table. It walks the stream sector by sector, checks
// every trailer, recounts the T-states from the bytes, lists the instructions
// when asked, and plays the VDP side (VRAM address, R#14, data port, palette
// port, page register) so that the tests can compare what reaches VRAM with the
// packed frames the converter made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorpw::test {

// A template of the stream and the T-states the converter counts for
// it, M1 waits included (the routine's own count added for a CALL or JP).
struct StreamTemplate {
    const char* name;
    int length;
    int pattern[4];  // a byte value, or kOperand / kPcmPortByte
    int cost;        // without the VDP wait
    bool vdpWait;    // one T-state more for the write to a VDP port, unless /N
};

inline constexpr int kOperand = -1;      // the byte the converter patches in
inline constexpr int kPcmPortByte = -2;  // the PCM port the stream was made for

// Indices into kStreamTemplates.
enum TemplateIndex {
    kSampleTemplate,
    kVdpControlTemplate,
    kRegIndirectTemplate,
    kLoadETemplate,
    kOutCETemplate,
    kOutE98Template,
    kOutiTemplate,
    kOutdTemplate,
    kLdC9ATemplate,
    kLdC98Template,
    kNopTemplate,
    kAddIxTemplate,
    kExSpTemplate,
    kCallDelayTemplate,
    kJpFrameEndTemplate,
    kJpEndTemplate,
};

inline constexpr StreamTemplate kStreamTemplates[] = {
    // LD A,n: (4+1)+3; OUT (n),A: (4+1)+3+4
    {"sample", 4, {0x3E, kOperand, 0xD3, kPcmPortByte}, 8 + 12, false},
    {"vdp control", 4, {0x3E, kOperand, 0xD3, 0x99}, 8 + 12, true},
    {"indirect register", 4, {0x3E, kOperand, 0xD3, 0x9B}, 8 + 12, true},
    {"LD E,n", 2, {0x1E, kOperand}, (4 + 1) + 3, false},
    {"OUT (C),E", 2, {0xED, 0x59}, (4 + 1) + (4 + 1) + 4, true},
    // written only into /N streams, where no VDP wait applies
    {"LD A,E; OUT (98h),A", 3, {0x7B, 0xD3, 0x98}, (4 + 1) + (4 + 1) + 3 + 4, false},
    // the data byte follows in the stream
    {"OUTI", 3, {0xED, 0xA3, kOperand}, (4 + 1) + (5 + 1) + 3 + 4, true},
    {"OUTD", 3, {0xED, 0xAB, kOperand}, (4 + 1) + (5 + 1) + 3 + 4, true},
    {"LD C,9Ah", 2, {0x0E, 0x9A}, (4 + 1) + 3, false},
    {"LD C,98h", 2, {0x0E, 0x98}, (4 + 1) + 3, false},
    {"NOP or filler", 1, {0x00}, 4 + 1, false},
    {"ADD IX,BC", 2, {0xDD, 0x09}, (4 + 1) + (4 + 1) + 4 + 3, false},
    {"EX (SP),HL x2", 2, {0xE3, 0xE3}, 2 * ((4 + 1) + 3 + 4 + 3 + 5), false},
    // CALL nn: (4+1)+3+4+3+3, and 171 in the delay routine
    {"CALL 9580h", 3, {0xCD, 0x80, 0x95}, 18 + 171, false},
    // JP nn: (4+1)+3+3, and 42 in the frame-end routine
    {"JP 9600h", 3, {0xC3, 0x00, 0x96}, 11 + 42, false},
    // the last JP 9600h patched at the end: counted as the JP it was
    {"JP 9003h", 3, {0xC3, 0x03, 0x90}, 11 + 42, false},
};

// The last 4 bytes of every full sector.
inline constexpr int kTrailerPlain = -1;
inline constexpr int kTrailerWithSample = -2;
inline constexpr StreamTemplate kStreamTrailers[] = {
    // NOP; JP 9400h, and 151 in the sector-change routine
    {"trailer plain", 4, {0x00, 0xC3, 0x00, 0x94}, 5 + 11 + 151, false},
    // JP 9500h and the sample byte, and 171 in the routine that sends it
    {"trailer with sample", 4, {0xC3, 0x00, 0x95, kOperand}, 11 + 171, false},
};

// The bytes of `template` with `operand` and the PCM port filled in.
std::vector<std::uint8_t> templateBytes(const StreamTemplate& tpl, std::uint8_t operand = 0x00,
                                    std::uint8_t pcmPort = 0xA4);

// One instruction or trailer as read.
struct ReadInstruction {
    int tpl;               // index into kStreamTemplates, or kTrailerPlain / kTrailerWithSample
    std::int32_t offset;   // from the first byte read
    std::int64_t start;    // T-state at which it starts
    std::int32_t length;
    std::uint8_t operand;  // the patched byte, if any
};

// What happened between two jumps to the frame-end routine.
struct ReadPair {
    std::int32_t vramBytes = 0;        // data-port writes to VRAM
    std::int32_t paletteRewrites = 0;  // LD C,9Ah ... LD C,98h groups
    std::int32_t paletteBytes = 0;
    std::int32_t pageFlips = 0;        // writes through port 9Bh
    std::uint8_t pageReg = 0;          // last value sent through port 9Bh
    std::uint8_t palette[32] = {};     // the rewrite's 32 bytes, in order
    std::vector<std::uint8_t> page0;   // first 24576 bytes of each page after the pair
    std::vector<std::uint8_t> page1;
};

// How the bytes are laid out.
enum class StreamShape {
    imageFile,     // sectors; the last one ends with JP 9003h (or the file is empty)
    sectorsSoFar,  // sectors, the last one as far as it is written
    bareCode,      // instructions only (encoder and fill output)
};

struct ReadOptions {
    StreamShape shape = StreamShape::imageFile;
    int vdpWait = 1;                // 1, or 0 for a /N stream
    std::uint8_t pcmPort = 0xA4;
    bool listInstructions = false;  // fill StreamRead::instructions
};

struct StreamRead {
    std::string error;                 // empty when the stream is well formed
    std::int64_t cycles = 0;           // counted T-states, as the converter counts them
    std::int32_t samples = 0;          // samples in instructions and in trailers
    std::int32_t trailerSamples = 0;
    std::int32_t sectors = 0;          // closed sectors
    std::vector<std::uint8_t> sampleBytes;  // in playback order
    // T-state at which each sample's instruction starts; -1 for a trailer
    // sample (sent somewhere inside the sector-change routine).
    std::vector<std::int64_t> sampleStarts;
    std::vector<ReadPair> pairs;       // one per JP 9600h (the last one JP 9003h)
    bool endsWithEndJump = false;      // the bytes end in C3 03 90
    std::vector<ReadInstruction> instructions;  // with listInstructions
};

// Reads `length` bytes; the reading stops at the first fault.
StreamRead readStream(const std::uint8_t* bytes, std::size_t length, const ReadOptions& options = {});
inline StreamRead readStream(const std::vector<std::uint8_t>& bytes, const ReadOptions& options = {}) {
    return readStream(bytes.data(), bytes.size(), options);
}

// The T-states of a piece of code without sectors, or -1 when a byte starts no
// template.
std::int64_t countCode(const std::vector<std::uint8_t>& code, std::uint8_t pcmPort, int vdpWait);

}  // namespace kelvorpw::test
