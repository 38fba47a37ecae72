// The player's routines the stream enters, at the addresses the player puts
// them (player/routines.asm), with the T-states counted for each (M1 waits
// included) from its first instruction to the stream's next byte. The player's
// routine count test checks both against the assembled code.
#pragma once

#include <cstdint>

namespace kelvorpw::target {

constexpr std::uint16_t kSectorChange = 0x9400;            // trailerPlain: NOP ; JP 9400h
constexpr std::uint16_t kSectorChangeWithSample = 0x9500;  // trailerWithSample: JP 9500h, sample byte
constexpr std::uint16_t kDelayRoutine = 0x9580;            // tplDelay189: CALL 9580h
constexpr std::uint16_t kFrameEnd = 0x9600;                // tplJumpFrameEnd: JP 9600h
constexpr std::uint16_t kPlaybackEnd = 0x9003;             // final JP 9003h, not counted

constexpr int kSectorChangeCost = 151;            // 167 for the whole trailer
constexpr int kSectorChangeWithSampleCost = 171;  // 182 for the whole trailer
constexpr int kDelayRoutineCost = 171;            // returns; 189 with the CALL
constexpr int kFrameEndCost = 42;                 // 53 with the JP

}  // namespace kelvorpw::target
