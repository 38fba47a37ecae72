// The filter chains, the same text that the ffmpeg command line takes for the
// classic route (-vf and -af), so that both give the same pictures and sound.
// A conversion runs the picture chain in its parts: the timing (which
// pictures) in order as the video is decoded, the scale of each picture in
// the decode-ahead workers, each with a graph of its own (the scale, pad and
// grey steps keep nothing from one picture to the next), and the spare as the
// last picture once more, as tpad makes it.
#include <string>

#include "video/video.h"

namespace kelvorpw {

std::string pictureTimingChain(const VideoOptions& o) {
    std::string chain = "fps=30";
    if (o.start.given || o.end.given) {
        chain += ",trim=start_frame=" + std::to_string(o.start.given ? o.start.picture : 0);
        if (o.end.given) chain += ":end_frame=" + std::to_string(o.end.picture);
    }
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
