// The report on standard output (play_report.cpp).
#pragma once

namespace kelvorpw {

struct PlayerState;

void printReport(const PlayerState& s);

}  // namespace kelvorpw
