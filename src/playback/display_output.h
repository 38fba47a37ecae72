// What the screen shows (display_output.cpp): the pictures of --frames and
// the video of --video.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playback/output_file.h"
#include "playback/vdp_model.h"

namespace kelvorpw {

struct PlayerState;

enum class PlayEventKind : std::uint8_t { Start, Flip, Palette };

struct PlayEvent {
    std::int64_t time;
    PlayEventKind kind;
    std::uint8_t r2;
};

struct PlayMovie;  // --video OUT.mp4 or .mkv: the encoders and the muxer (movie_output.cpp)

struct PlayDisplay {
    std::vector<PlayEvent> events;
    std::uint8_t picture[kPlayPictureBytes] = {};  // grey values, rebuilt on demand
    std::int32_t picturesWritten = 0;
    // --frames: the pictures and index.txt go into a folder of their own,
    // which takes the folder's place when the run ends with them whole.
    BesideFolder pictures;
    File index;
    bool picturesFailed = false;       // a picture or the index could not be written: no more are
    PlayOutput video;                  // the y4m file, or the file the movie's muxer writes
    PlayMovie* movie = nullptr;        // instead of the y4m file, for .mp4 and .mkv
    std::int64_t videoFrames = 0;      // video frames written
    bool outputFailed = false;
};

bool displayOpen(PlayerState& s);   // opens the --frames index and the --video file when asked for; false after a failure
void displayEvent(PlayerState& s, PlayEventKind kind, std::int64_t time);
void videoCatchUp(PlayerState& s, std::int64_t time);  // writes the video frames due before `time`
// Writes the video frames due before `endTime` and ends the movie; false when
// an output failed.
bool displayClose(PlayerState& s, std::int64_t endTime);
// Puts the pictures and the video in place (`keep`, each when it is whole) or
// removes what was written; false when one was not kept.
bool displayEnd(PlayerState& s, bool keep);
bool writeGreyPng(const std::string& path, const std::uint8_t* grey);  // false when it failed (errno may say why)
// Whether --video names an H.264 and AAC file (.mp4, .mkv) rather than YUV4MPEG2.
bool movieWanted(const std::string& path);

}  // namespace kelvorpw
