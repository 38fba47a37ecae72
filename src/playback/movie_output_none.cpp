// --video OUT.mp4 or OUT.mkv in a build without the FFmpeg libraries (the
// Windows build): refused with a failure; YUV4MPEG2 is still written.
#include "playback/movie_output.h"
#include "playback/player_state.h"

namespace kelvorpw {

struct PlayMovie {};

bool movieOpen(PlayerState& s, const std::string&) {
    PlayFailure f;
    f.fault = PlayFault::movieNotBuilt;
    f.path = s.options.videoPath;
    s.options.failures(f);
    return false;
}

bool movieFrame(PlayerState&, const std::uint8_t*) { return false; }
void movieSample(PlayerState&, std::uint8_t) {}
bool movieClose(PlayerState&) { return true; }
void movieFree(PlayerState&) {}

}  // namespace kelvorpw
