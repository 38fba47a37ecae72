// loadDitheredImage: the one way a picture reaches the packer and the preview,
// from the decode-ahead workers or loaded, downscaled and dithered here; the
// diffusion's pictures always dithered here, in the order asked for.
#include "frames/frames.h"

namespace kelvorpw {

PictureFailure loadDitheredImage(FrameSourceState& fs, std::uint8_t* target, std::int32_t index,
                                 std::int64_t decodeAheadLast) {
    if (fs.settings.dither == DitherMethod::diffusion) {
        // Decode-ahead gives the downscaled greys; the diffusion follows the
        // pictures in order here.
        PictureFailure failure;
        if (!prepareStableDiffusion(fs.stableDiffusion)) {
            failure.fault = PictureFault::noMemory;
            failure.bytes = (StableDiffusion::kKept + 1) * static_cast<long long>(kDitheredBytes);
            return failure;
        }
        if (!decodeAheadFetch(fs, target, index, decodeAheadLast)) {
            failure = loadFramePicture(fs, index);
            if (failure.failed()) return failure;
            downscaleFrame(fs, target);
        }
        diffuseStable(fs.stableDiffusion, fs.ditherTable, target, index);
        fs.randState = ditherStateAfterPicture();
        return failure;
    }
    if (decodeAheadFetch(fs, target, index, decodeAheadLast)) return {};
    PictureFailure failure = loadFramePicture(fs, index);
    if (failure.failed()) return failure;
    downscaleFrame(fs, target);
    ditherImage(fs, target);
    return failure;
}

}  // namespace kelvorpw
