// --preview T: the picture the MSX shows, as a PNG file.
#pragma once

#include <string>

namespace kelvorpw {

struct VideoState;

// --preview T: the picture the MSX shows for picture `options.preview` (the
// first of the store's range), dithered to its four grey levels, as a PNG
// file at twice its size. 0 or -1 after the message.
int writePreviewPicture(VideoState& v, const std::string& path);

}  // namespace kelvorpw
