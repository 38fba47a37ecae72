// Wave files for the audio tests, built byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first: 15750 (3D86h) becomes 86 3D 00 00. The buffer grows with zeros when
// too short, so the same call appends or overwrites.
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Copies exactly four characters without the terminator, so a shorter id needs its trailing space,
// as in "fmt ".
inline void putId(Bytes& b, std::size_t at, const char* id) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, id, 4);
}

// RIFF/WAVE, "fmt " of `fmtSize` bytes (PCM, mono, 15750 Hz, 8 bits), then the
// data chunk header; no samples.
inline Bytes waveHeader(std::uint32_t fmtSize = 16) {
    Bytes b;
    putId(b, 0, "RIFF");
    put32(b, 4, 0);
    putId(b, 8, "WAVE");
    putId(b, 12, "fmt ");
    put32(b, 16, fmtSize);
    put16(b, 20, 1);
    put16(b, 22, 1);
    put32(b, 24, 15750);
    put32(b, 28, 15750);
    put16(b, 32, 1);
    put16(b, 34, 8);
    // Sets the end to 20 + fmtSize, 36 by default, where the next chunk goes; a larger format
    // chunk is padded with zeros.
    b.resize(20 + fmtSize);
    return b;
}

// The stored size and the real body length are separate so that they can disagree. No pad byte is
// added after an odd body.
inline void appendChunk(Bytes& b, const char* id, std::uint32_t size, std::size_t bodyBytes) {
    std::size_t at = b.size();
    putId(b, at, id);
    put32(b, at + 4, size);
    b.resize(at + 8 + bodyBytes, 0x11);
}

// The step 37 is odd, so 256 samples in a row all differ and a shifted read shows up.
inline void appendSamples(Bytes& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 37 + 5));
}

}  // namespace kelvorpw::test
