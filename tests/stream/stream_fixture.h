// Shared set-up for the emission tests: a fresh stream state writing into a
// 3 MiB ring, a wave with a recognisable byte at every cursor, and a decoder
// of the stream's instruction forms written from the template table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio.h"
#include "stream/stream.h"

namespace kelvorpw::test {

constexpr std::int32_t kFirstSample = 44;
constexpr std::uint32_t kWaveLength = 16384;

// Wave byte k of the sample data (k counted from the first sample).
inline std::uint8_t waveByte(std::int32_t k) {
    return static_cast<std::uint8_t>((kFirstSample + k) * 151 + 7);
}

// Expected stream bytes: values 0..255 are literal, W(k) is wave byte k.
constexpr int W(int k) { return 0x1000 + k; }

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A stream as at program start over a poisoned ring, the wave in place.
    void fresh() {
        ring_.assign(kRingBytes, 0xEE);
        resetStream();
        stream().ring.ring = ring_.data();
        resetAudio();
        AudioState& a = audio();
        a.wave = std::make_unique<std::uint8_t[]>(kWaveLength);
        for (std::uint32_t i = 0; i < kWaveLength; ++i) {
            a.wave[i] = waveByte(static_cast<std::int32_t>(i) - kFirstSample);
        }
        a.waveLength = kWaveLength;
        a.firstSample = kFirstSample;
        stream().clock.audioCursor = kFirstSample;
    }

    void TearDown() override {
        resetStream();
        stream().ring.ring = nullptr;
        resetAudio();
    }

    // Puts the stream in the middle of sector `sector` with `fill` bytes used.
    static void startAt(std::int32_t sector, std::int32_t fill, std::int64_t cycles, double nextSampleAt) {
        StreamState& s = stream();
        s.ring.ringPos = sector * 512 + fill;
        s.packer.sectorFill = fill;
        s.clock.cycles = cycles;
        s.clock.nextSampleAt = nextSampleAt;
    }

    std::vector<std::uint8_t> ringBytes(std::int32_t from) const {
        return {ring_.begin() + from, ring_.begin() + stream().ring.ringPos};
    }

    static std::vector<std::uint8_t> expand(const std::vector<int>& pattern) {
        std::vector<std::uint8_t> out;
        for (int v : pattern) {
            out.push_back(v >= 0x1000 ? waveByte(v - 0x1000) : static_cast<std::uint8_t>(v));
        }
        return out;
    }

    std::vector<std::uint8_t> ring_;
};

// One decoded instruction (or trailer) of the stream.
struct Decoded {
    int form;              // index into kForms, or -1 / -2 for the trailers
    std::int32_t offset;   // ring offset
    std::int64_t start;    // T-state at which it starts
    std::int32_t length;
    std::uint8_t operand;  // the patched byte, if any
};

struct Form {
    const char* name;
    int length;
    int pattern[4];  // -1: the patched byte
    int cost;        // without vdpWait
    bool vdpWait;
};

constexpr int kSampleForm = 0;
constexpr int kTrailerPlain = -1;
constexpr int kTrailerWithSample = -2;

// Every instruction form of the stream with its counted cost.
inline constexpr Form kForms[] = {
    {"sample", 4, {0x3E, -1, 0xD3, 0xA4}, 20, false},
    {"vdp control", 4, {0x3E, -1, 0xD3, 0x99}, 20, true},
    {"indirect register", 4, {0x3E, -1, 0xD3, 0x9B}, 20, true},
    {"LD E,n", 2, {0x1E, -1}, 8, false},
    {"OUT (C),E", 2, {0xED, 0x59}, 14, true},
    {"LD A,E; OUT (98h),A", 3, {0x7B, 0xD3, 0x98}, 17, false},
    {"OUTI", 3, {0xED, 0xA3, -1}, 18, true},
    {"OUTD", 3, {0xED, 0xAB, -1}, 18, true},
    {"LD C,9Ah", 2, {0x0E, 0x9A}, 8, false},
    {"LD C,98h", 2, {0x0E, 0x98}, 8, false},
    {"NOP or filler", 1, {0x00}, 5, false},
    {"ADD IX,BC", 2, {0xDD, 0x09}, 17, false},
    {"EX (SP),HL x2", 2, {0xE3, 0xE3}, 40, false},
    {"CALL 9580h", 3, {0xCD, 0x80, 0x95}, 189, false},
    {"JP 9600h", 3, {0xC3, 0x00, 0x96}, 53, false},
};
inline constexpr Form kTrailers[] = {
    {"trailer plain", 4, {0x00, 0xC3, 0x00, 0x94}, 167, false},
    {"trailer with sample", 4, {0xC3, 0x00, 0x95, -1}, 182, false},
};

inline bool matches(const Form& f, const std::uint8_t* p, std::uint8_t& operand) {
    for (int i = 0; i < f.length; ++i) {
        if (f.pattern[i] < 0) {
            operand = p[i];
        } else if (p[i] != f.pattern[i]) {
            return false;
        }
    }
    return true;
}

// Decodes `length` bytes of payload at `ring + offset` into whole
// instructions, adding their costs to `t`. False when a byte starts no form or
// an instruction would run past the payload.
inline bool decodePayload(const std::uint8_t* ring, std::int32_t offset, std::int32_t length, int vdpWait,
                          std::int64_t& t, std::vector<Decoded>& out) {
    std::int32_t at = 0;
    while (at < length) {
        int found = -1;
        std::uint8_t operand = 0;
        for (int i = 0; i < static_cast<int>(std::size(kForms)); ++i) {
            if (kForms[i].length <= length - at && matches(kForms[i], ring + offset + at, operand)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            ADD_FAILURE() << "no whole instruction at ring offset " << offset + at;
            return false;
        }
        const Form& f = kForms[found];
        out.push_back({found, offset + at, t, f.length, operand});
        t += f.cost + (f.vdpWait ? vdpWait : 0);
        at += f.length;
    }
    return true;
}

// Walks the ring from offset 0 to ringPos sector by sector: every full sector
// is 508 bytes of whole instructions and filler plus a trailer, the last one
// whole instructions only. Returns the decoded sequence; `t` gets the total.
inline std::vector<Decoded> walkStream(const std::uint8_t* ring, std::int32_t end, int vdpWait, std::int64_t& t) {
    std::vector<Decoded> out;
    t = 0;
    std::int32_t sector = 0;
    for (; sector + 512 <= end; sector += 512) {
        if (!decodePayload(ring, sector, 508, vdpWait, t, out)) return out;
        std::uint8_t operand = 0;
        if (matches(kTrailers[0], ring + sector + 508, operand)) {
            out.push_back({kTrailerPlain, sector + 508, t, 4, 0});
            t += kTrailers[0].cost;
        } else if (matches(kTrailers[1], ring + sector + 508, operand)) {
            out.push_back({kTrailerWithSample, sector + 508, t, 4, operand});
            t += kTrailers[1].cost;
        } else {
            ADD_FAILURE() << "no trailer at ring offset " << sector + 508;
            return out;
        }
    }
    decodePayload(ring, sector, end - sector, vdpWait, t, out);
    return out;
}

}  // namespace kelvorpw::test
