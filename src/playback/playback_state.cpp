// The simulator's one state record.
#include "playback/playback.h"

namespace kelvorpw {

void resetPlayer(PlayerState& s) {
    machineStop(s);
    if (s.display.index.fd >= 0) fileClose(s.display.index);
    if (s.display.video.fd >= 0) fileClose(s.display.video);
    movieFree(s);
    if (s.sound.wav.file.fd >= 0) fileClose(s.sound.wav.file);
    if (s.sound.log.file.fd >= 0) fileClose(s.sound.log.file);
    streamClose(s);
    // This overwrites the raw core and movie pointers and the file descriptors, so what they refer
    // to must be released before it.
    s = {};
}

}  // namespace kelvorpw
