// The stream's sectors as the player reads them: 512 bytes, the last four of
// which are the trailer that enters a sector change (NOP ; JP 9400h, or
// JP 9500h and a sample byte), and the rule for when the trailer carries the
// sample.
#pragma once

#include "target/time_units.h"

namespace kelvorpw::target {

constexpr int kSectorBytes = 512;
constexpr int kSectorPayload = 508;

// A sample due no more than this many T-states after the sector change
// begins travels in the trailer.
constexpr TStateTime kTrailerSampleWindow{176.0};

}  // namespace kelvorpw::target
