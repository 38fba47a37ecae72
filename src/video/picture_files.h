// --pictures DIR: the range's pictures and the sound as files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_failure.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace kelvorpw {

struct VideoState;

// --pictures DIR: the range's pictures and the sound as files, img_NNNN.png
// and img.wav; `written`: the pictures without the spare. False with
// `failure` (also a failed write of the progress).
bool writePictureFiles(VideoState& v, const std::string& dir, std::int64_t& written, VideoFailure& failure);
// Encodes one picture with the opened PNG encoder into `out`. 0 or a negative error.
int encodePng(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, std::vector<std::uint8_t>& out);
// The whole file through a temporary file beside it and a rename, so that no
// half file ever stands under its name. False with `reason`.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& reason);

}  // namespace kelvorpw
