// --preview T: the picture the MSX shows, as a PNG file.
#pragma once

#include <string>

#include "video/video_failure.h"

namespace kelvorpw {

struct VideoState;

// --preview T: the picture the MSX shows for picture `options.preview` (the
// first of the store's range), dithered to its four grey levels, as a PNG
// file at twice its size. False with `failure`.
bool writePreviewPicture(VideoState& v, const std::string& path, VideoFailure& failure);

}  // namespace kelvorpw
