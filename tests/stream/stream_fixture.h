// Shared set-up for the emission tests: a fresh stream state writing into a
// 3 MiB ring and a sound with a recognisable byte at every sample; the ring
// is read back with the tests' own stream reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/audio.h"
#include "stream/emission.h"
#include "stream/stream.h"
#include "support/stream_reader.h"

namespace kelvorpw::test {

constexpr std::int32_t kSoundSamples = 16340;

// Sample k of the sound.
inline std::uint8_t waveByte(std::int32_t k) { return static_cast<std::uint8_t>(k * 151 + 7); }

// Expected stream bytes: values 0..255 are literal, W(k) is sample k.
constexpr int W(int k) { return 0x1000 + k; }

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A new stream as at program start over a poisoned ring, the sound in
    // place, the cursor at its first sample.
    void fresh() {
        ring_.assign(kRingBytes, 0xEE);
        audio_ = AudioState{};
        stream = StreamState(audio_);
        stream.ring.ring = ring_.data();
        sound_.resize(kSoundSamples);
        for (std::int32_t k = 0; k < kSoundSamples; ++k) sound_[static_cast<std::size_t>(k)] = waveByte(k);
        audio_.samples = sound_.data();
        audio_.sampleCount = Samples(kSoundSamples);
    }

    // Puts the stream in the middle of sector `sector` with `fill` bytes used.
    void startAt(std::int32_t sector, std::int32_t fill, std::int64_t cycles, double nextSampleAt) {
        StreamState& s = stream;
        s.ring.ringPos = sector * 512 + fill;
        s.packer.sectorFill = fill;
        s.clock.cycles = TStates(cycles);
        s.clock.nextSampleAt = TStateTime(nextSampleAt);
    }

    std::vector<std::uint8_t> ringBytes(std::int32_t from) const {
        return {ring_.begin() + from, ring_.begin() + stream.ring.ringPos};
    }

    static std::vector<std::uint8_t> expand(const std::vector<int>& pattern) {
        std::vector<std::uint8_t> out;
        for (int v : pattern) {
            out.push_back(v >= 0x1000 ? waveByte(v - 0x1000) : static_cast<std::uint8_t>(v));
        }
        return out;
    }

    std::vector<std::uint8_t> ring_;
    std::vector<std::uint8_t> sound_;
    AudioState audio_;
    StreamState stream{audio_};
};

}  // namespace kelvorpw::test
