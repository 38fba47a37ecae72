// One playback run: open the image, play it to JP 9003h sector by sector,
// write what was asked for as it goes, and end the report with the verdict.
#include "playback/playback.h"

namespace kelvorpw {

int playImage(PlayerState& s) {
    if (streamOpen(s, s.options.imagePath) != 0) return -1;
    if (recognizeImage(s) != 0) return -1;
    if (s.options.recognizeOnly) return 0;
    if (!s.options.playerRomPath.empty() && playerRomLoad(s, s.options.playerRomPath) != 0) return -1;
    if (machineStart(s) != 0) return -1;
    // Outputs that could not all be opened are removed (resetPlayer).
    if (displayOpen(s) != 0 || soundOpen(s) != 0) return -1;
    if (runStream(s) != 0) {
        // What was played up to the fault stays readable and takes its
        // place: the wave gets its sizes, an H.264 video its end.
        soundClose(s);
        movieClose(s);
        displayEnd(s, true);
        soundEnd(s, true);
        return -1;
    }
    int result = displayClose(s, s.cpu.tstates);
    if (soundClose(s) != 0) result = -1;
    // Each output takes its place when it is whole; the report follows.
    if (displayEnd(s, true) != 0) result = -1;
    if (soundEnd(s, true) != 0) result = -1;
    printReport(s);
    if (verdictFirstBreak(s) != nullptr) result = -1;
    return result;
}

}  // namespace kelvorpw
