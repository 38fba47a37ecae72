// H.264 and AAC video (movie_output.cpp; movie_output_none.cpp in a build
// without the FFmpeg libraries, which refuses it).
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

struct PlayerState;

// Each failure is handed on once; after it nothing more is written.
bool movieOpen(PlayerState& s, const std::string& file);    // writes `file`; false after the failure
bool movieFrame(PlayerState& s, const std::uint8_t* grey);  // the next picture, 1/30 s after the one before
void movieSample(PlayerState& s, std::uint8_t value);       // the next 15750 Hz sample
bool movieClose(PlayerState& s);                            // ends the file; false when anything failed
void movieFree(PlayerState& s);

}  // namespace kelvorpw
