// The report on standard output (play_report.cpp).
#pragma once

namespace kelvorpw {

struct PlayerState;

// Printed by kelvorpw-play's main after a run that played (kept or broken),
// of the run the state holds.
void printReport(const PlayerState& s);

}  // namespace kelvorpw
