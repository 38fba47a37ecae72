// A test-own reader of image files: walks the stream sector by sector, checks
// every trailer, recounts the T-states from the bytes, and plays the VDP side
// (VRAM address, R#14, data port, palette port, page register) so the tests
// can compare what reaches VRAM with the frames the converter packed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorpw::test {

// What happened between two jumps to the frame-end routine.
struct DecodedPair {
    std::int32_t vramBytes = 0;        // data-port writes to VRAM
    std::int32_t paletteRewrites = 0;  // LD C,9Ah ... LD C,98h groups
    std::int32_t paletteBytes = 0;
    std::int32_t pageFlips = 0;        // writes through port 9Bh
    std::uint8_t pageReg = 0;          // last value sent through port 9Bh
    std::uint8_t palette[32] = {};     // the rewrite's 32 bytes, in order
    std::vector<std::uint8_t> page0;   // first 24576 bytes of each page after the pair
    std::vector<std::uint8_t> page1;
};

struct DecodedStream {
    std::string error;                 // empty when the stream is well formed
    std::int64_t cycles = 0;           // counted T-states, as the converter counts them
    std::int32_t samples = 0;          // samples in instructions and in trailers
    std::int32_t trailerSamples = 0;
    std::int32_t sectors = 0;          // closed sectors
    std::vector<std::uint8_t> sampleBytes;  // in playback order
    // T-state at which each sample's instruction starts; -1 for a trailer
    // sample (sent somewhere inside the sector-change routine).
    std::vector<std::int64_t> sampleStarts;
    std::vector<DecodedPair> pairs;    // one per JP 9600h (the last one JP 9003h)
    bool endsWithEndJump = false;      // the file ends in C3 03 90
};

// Decodes a whole image file. `vdpWait` is 1, or 0 for a /N stream.
DecodedStream decodeStream(const std::vector<std::uint8_t>& file, std::uint8_t pcmPort,
                           int vdpWait);

// Decodes a piece of code without sectors (encoder and fill output): every
// byte must be a whole instruction. Returns the T-states, or -1 on a byte that
// starts no known instruction.
std::int64_t countCode(const std::vector<std::uint8_t>& code, std::uint8_t pcmPort, int vdpWait);

}  // namespace kelvorpw::test
