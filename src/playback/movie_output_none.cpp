// --video OUT.mp4 or OUT.mkv in a build without the FFmpeg libraries (the
// Windows build): refused with a message; YUV4MPEG2 is still written.
#include "playback/movie_output.h"
#include "playback/player_state.h"

namespace kelvorpw {

struct PlayMovie {};

int movieOpen(PlayerState& s, const std::string&) {
    consoleError("kelvorpw-play: %s: this kelvorpw-play is built without the FFmpeg libraries and writes only "
                 "YUV4MPEG2 videos (.y4m)\n",
                 s.options.videoPath.c_str());
    return -1;
}

int movieFrame(PlayerState&, const std::uint8_t*) { return -1; }
void movieSample(PlayerState&, std::uint8_t) {}
int movieClose(PlayerState&) { return 0; }
void movieFree(PlayerState&) {}

}  // namespace kelvorpw
