// loadDitheredImage: the one way a picture reaches the packer and the preview,
// from the decode-ahead workers or loaded, downscaled and dithered here.
#include "frames/frames.h"

namespace kelvorpw {

PictureFailure loadDitheredImage(FrameSourceState& fs, std::uint8_t* target, std::int32_t index,
                                 std::int64_t decodeAheadLast) {
    if (decodeAheadFetch(fs, target, index, decodeAheadLast)) return {};
    PictureFailure failure = loadFramePicture(fs, index);
    if (failure.failed()) return failure;
    downscaleFrame(fs, target);
    ditherImage(fs, target);
    return failure;
}

}  // namespace kelvorpw
