// The PSG as the sound device (--sound psg): samples go to its data port A1h
// with register 8 (channel A's volume) selected, so each one is a volume
// code. Only the low four bits are the volume; bit 4 would switch the channel
// to the envelope, so a sample above 15 is a fault of the stream. The wave
// file gets what the PSG plays: each code's level as an 8-bit linear sample.
#include <cmath>

#include "playback/psg_output.h"
#include "playback/image_stream.h"
#include "playback/player_state.h"
#include "playback/stream_fault.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// The PSG's output level of a volume code on its own scale, 0 to 1: 0 for
// code 0, and 3 dB a step down from 1 at code 15.
double psgOutputLevel(std::uint8_t code) { return code == 0 ? 0.0 : std::pow(2.0, (code - 15) / 2.0); }

}  // namespace

bool psgSampleCheck(const PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d) {
    if (!s.options.psg) return true;
    int sample = -1;
    if (d.tpl == PlayTemplate::Sample) sample = streamPeek(s.stream, offset + 1);
    else if (d.tpl == PlayTemplate::TrailerWithSample) sample = streamPeek(s.stream, offset + 3);
    if (sample > target::kPsgHighestCode) return streamFailed(s, offset, PlayStreamFault::psgSampleHigh, sample);
    return true;
}

std::uint8_t psgLinearSample(std::uint8_t code) {
    // Level 0.5 (code 13) is the 8-bit silence 80h; full level 1 is held at FFh.
    const long v = std::lround(psgOutputLevel(code & 0x0F) * 256.0);
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

}  // namespace kelvorpw
