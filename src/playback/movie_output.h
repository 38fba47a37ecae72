// H.264 and AAC video (movie_output.cpp; movie_output_none.cpp in a build
// without the FFmpeg libraries, which refuses it).
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

struct PlayerState;

int movieOpen(PlayerState& s, const std::string& file);    // writes `file`; -1 after a message
int movieFrame(PlayerState& s, const std::uint8_t* grey);  // the next picture, 1/30 s after the one before
void movieSample(PlayerState& s, std::uint8_t value);      // the next 15750 Hz sample
int movieClose(PlayerState& s);                            // ends the file; -1 when anything failed
void movieFree(PlayerState& s);

}  // namespace kelvorpw
