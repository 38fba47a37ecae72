// The filter chains, the same text that the ffmpeg command line takes for the
// classic route (-vf and -af), so that both give the same pictures and sound.
// A conversion runs the picture chain in its parts: the timing (which
// pictures) in order as the video is decoded, the scale of each picture in
// the decode-ahead workers, each with a graph of its own (the scale, pad and
// grey steps keep nothing from one picture to the next), and the spare as the
// last picture once more, as tpad makes it.
#include <cmath>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/display.h>
}

#include "video/video.h"

namespace kelvorpw {

std::string pictureRotationChain(const std::int32_t* matrix) {
    // The angle as the ffmpeg command line takes it: clockwise, whole
    // degrees, in [0, 360) with a margin below 360.
    double theta = matrix != nullptr ? -std::round(av_display_rotation_get(matrix)) : 0.0;
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0) return matrix[3] > 0 ? "transpose=cclock_flip," : "transpose=clock,";
    if (std::fabs(theta - 270) < 1.0) return matrix[3] < 0 ? "transpose=clock_flip," : "transpose=cclock,";
    if (std::fabs(theta - 180) < 1.0) {
        std::string chain;
        if (matrix[0] < 0) chain += "hflip,";
        if (matrix[4] < 0) chain += "vflip,";
        return chain;
    }
    if (std::fabs(theta) > 1.0) {
        char text[64];
        std::snprintf(text, sizeof text, "rotate=%f*PI/180,", theta);
        return text;
    }
    if (matrix != nullptr && std::fabs(theta) < 1.0 && matrix[4] < 0) return "vflip,";
    return {};
}

std::string pictureTimingChain(const VideoOptions& o) {
    std::string chain = "fps=30";
    if (o.start.given || o.end.given) {
        chain += ",trim=start_frame=" + std::to_string(o.start.given ? o.start.picture : 0);
        if (o.end.given) chain += ":end_frame=" + std::to_string(o.end.picture);
    }
    // The bars come in the video's own format, whose chroma may cover two
    // pixels in each direction: the pad step can neither start nor end a
    // picture in the middle of one, so a width (or height) that gets no bars
    // is first scaled to the next multiple. Every other picture passes the
    // step unchanged.
    if (!o.stretch)
        chain += ",scale=w='if(gt(dar,4/3),ceil(iw/hsub)*hsub,iw)':h='if(gt(dar,4/3),ih,ceil(ih/vsub)*vsub)'"
                 ":flags=bicubic";
    return chain;
}

std::string pictureScaleChain(const VideoOptions& o) {
    // Black bars to a 4:3 picture (in the video's own format, so that they
    // are its black), then the scale to 512x384 with grey in full range:
    // studio-range black 16 and white 235 become 0 and 255.
    std::string chain;
    if (!o.stretch)
        chain =
            "pad=w='if(gt(dar,4/3),iw,ceil(ih*4/3/sar/2)*2)':h='if(gt(dar,4/3),ceil(iw*sar*3/4/2)*2,ih)'"
            ":x=-1:y=-1:color=black,";
    return chain + "scale=512:384:out_range=full:flags=bicubic,format=gray";
}

std::string pictureFilterChain(const VideoOptions& o, bool forFiles) {
    // The last picture once more, as the spare that a dropped last pair takes.
    std::string chain = pictureTimingChain(o) + "," + pictureScaleChain(o) + ",tpad=stop=1:stop_mode=clone";
    if (forFiles) chain += ",format=rgb24";
    return chain;
}

std::string soundFilterChain(const VideoOptions& o) {
    std::string chain = "aformat=sample_fmts=u8:sample_rates=" + std::to_string(kVideoSampleRate) + ":channel_layouts=mono";
    if (o.start.given || o.end.given) {
        chain += ",atrim=start_sample=" + std::to_string((o.start.given ? o.start.picture : 0) * kSamplesPerPicture);
        if (o.end.given) chain += ":end_sample=" + std::to_string(o.end.picture * kSamplesPerPicture);
    }
    return chain;
}

}  // namespace kelvorpw
