// kelvorpw-play's console: the sinks its main gives a run.
#include "playback/play_console.h"

#include "platform/platform.h"
#include "playback/play_messages.h"

namespace kelvorpw {

namespace {

void printFailure(void* context, const PlayFailure& failure) {
    // The context is the pointer given to consoleFailures, so null means there is no progress line
    // to clear.
    if (context != nullptr) progressClear(*static_cast<PlayProgress*>(context));
    consoleError("%s", playFailureText(failure).c_str());
}

void showProgress(void* context, std::size_t done, std::size_t total, std::int64_t tstates) {
    progressUpdate(*static_cast<PlayProgress*>(context), done, total, tstates);
}

void endProgress(void* context) {
    PlayProgress& line = *static_cast<PlayProgress*>(context);
    // Cleared before the reset below, so that progressClear still gets the state the run left.
    progressClear(line);
    line = {};
}

}  // namespace

PlayFailureSink consoleFailures(PlayProgress* line) { return {printFailure, line}; }

// As in consoleFailures, only the address is stored, so `line` must outlive the sink and its
// copies.
PlayProgressSink consoleProgress(PlayProgress& line) { return {showProgress, endProgress, &line}; }

}  // namespace kelvorpw
