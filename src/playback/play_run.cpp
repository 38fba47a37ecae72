// One playback run: open the image, play it to JP 9003h sector by sector,
// write what was asked for as it goes, and end the report with the verdict.
#include "playback/playback.h"

namespace kelvorpw {

int playImage() {
    PlayerState& s = player();
    if (streamOpen(s.options.imagePath) != 0) return -1;
    if (machineStart() != 0) return -1;
    if (displayOpen() != 0 || soundOpen() != 0) return -1;
    if (runStream() != 0) {
        // What was played up to the fault stays readable: the wave gets its sizes.
        soundClose();
        return -1;
    }
    int result = displayClose(s.cpu.tstates);
    if (soundClose() != 0) result = -1;
    printReport();
    if (verdictFirstBreak() != nullptr) result = -1;
    return result;
}

}  // namespace kelvorpw
