// The machine the image was made for (image_machine.cpp): what kelvorpw-play
// found out about it, and the report's words on it.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

struct PlayerState;

// Its sound device from the first sample instruction, its VDP wait from the
// verdict with and without the wait.
enum class PlayWaitFinding : std::uint8_t {
    Given,    // --wait or --nowait
    Only,     // the timing holds with the wait taken and breaks with the other
    Both,     // it holds with and without the wait (played with it)
    Neither,  // it breaks with both (played with the one that breaks later)
};
struct PlayDetection {
    bool soundFound = false;  // from the image's first sample instruction
    int firstSample = -1;     // its value, -1 when the image begins with none
    PlayWaitFinding wait = PlayWaitFinding::Given;
    std::int64_t breakWith = -1;     // the first break's T-state with the wait, or -1
    std::int64_t breakWithout = -1;  // without it
};

// Unless --sound or --pcmport was given: the sound device and port of the
// image's first sample instruction (LD A,n ; OUT (pp),A) at offset 0.
void findSoundDevice(PlayerState& s);
// The machine preset of the played device and wait ("msx2", "fs-a1wsx",
// "turbo-r"), or "none".
const char* machineName(const PlayerState& s);
// "made for: ..." and the line that says how it was found, in plain words.
std::string madeForText(const PlayerState& s);
std::string foundText(const PlayerState& s);
// The sentence under the verdict: where the image plays and what another
// machine would make of it.
std::string adviceText(const PlayerState& s);

}  // namespace kelvorpw
