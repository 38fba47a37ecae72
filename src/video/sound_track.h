// The sound of the range, decoded as the demuxer reads its packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/psg_map.h"
#include "target/time_units.h"
#include "video/video_failure.h"

namespace kelvorpw {

struct AudioState;
struct VideoState;

// The sound of the range as 8-bit mono 15750 Hz samples, from the sync
// delay's silence on, held from the earliest sample the stream may still ask
// for to the newest decoded. Decoded as the demuxer reads its packets, which
// a file interleaves with the pictures' packets; the stream reading behind
// releases the samples it is done with. Under the input's `demux` mutex.
constexpr std::int64_t kSoundAhead = std::int64_t{1} << 24;  // samples held ahead: 17.75 minutes, 16 MiB
struct SoundWindow {
    std::vector<std::uint8_t> bytes;  // samples from `base` on
    std::int64_t base = 0;
    std::int64_t released = 0;        // samples before this are not asked for again
    bool keepAll = false;             // --pictures: the whole sound, for the wave file
    bool psg = false;                 // kept as PSG volume codes
    PsgMapper psgMapper;
    std::uint8_t silence = 0x80;      // the byte past the end
    bool ended = false;               // every sample is in
    std::int64_t cutAt = -1;          // from here on none were kept: too far ahead of the pictures
    VideoFailure failure;
    bool inputFailed = false;         // the failure is the input's (a read of it failed), not the sound's own
    std::int64_t end() const { return base + static_cast<std::int64_t>(bytes.size()); }
};

// Sets up v.sound for the opened input: the sound is decoded into it
// as the packets are read. `keepAll`: nothing is released (--pictures).
void startSound(VideoState& v, bool keepAll);
// Makes sure that the samples before `sample` are in the window, or the end
// of the sound is known, reading the input as far as needed. False with
// `failure`.
bool soundReadyUpTo(VideoState& v, std::int64_t sample, VideoFailure& failure);
// The window as the stream's sample source (audio.h): false once the sound
// has failed (its silence written), the failure kept in v.sound.failure.
bool fillSoundSamples(void* context, target::Samples from, std::uint8_t* out, std::int32_t count);
// The bytes of a wave file holding `samples` as the converter's wave loader
// reads it: 8-bit mono 15750 Hz, a pad byte after an odd count.
std::vector<std::uint8_t> waveFileBytes(const std::vector<std::uint8_t>& samples);
// The sound as the converter would hold the loaded wave file. False with `failure`.
bool holdSoundInWaveBuffer(AudioState& audio, const std::vector<std::uint8_t>& samples, VideoFailure& failure);

}  // namespace kelvorpw
