// kelvorpw-play's console (play_console.cpp): what its main hands a run as
// the run's failure and progress sinks. Every failure is printed on standard
// error as it comes, after the progress line is cleared; the progress line
// goes to standard output.
#pragma once

#include "playback/play_failure.h"
#include "playback/play_progress.h"

namespace kelvorpw {

// Prints `failure` as play_messages.cpp words it; `line` (may be null) is
// cleared first.
PlayFailureSink consoleFailures(PlayProgress* line);
// The progress line `line`: shown as the run goes, cleared at its end, when
// the next run starts its own half second.
PlayProgressSink consoleProgress(PlayProgress& line);

}  // namespace kelvorpw
