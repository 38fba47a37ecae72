// --preview T -o OUT.png: one picture as the MSX shows it, to try the picture
// controls on. Only that picture is taken through the picture chain and the
// converter's dither (the four grey levels, from the dither's own seed, as
// every picture of a conversion), and written as a grey PNG file with each
// pixel doubled (512x384), the MSX's 256x192 at a size for viewing. No sound
// and no conversion.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "frames/frames.h"
#include "video/picture_files.h"
#include "video/picture_preview.h"
#include "video/picture_store.h"
#include "video/video_rates.h"
#include "video/video_state.h"

namespace kelvorpw {

namespace {

constexpr int kShownWidth = 256;
constexpr int kShownHeight = 192;
constexpr int kScale = 2;

// The picture as the MSX shows it: each pixel's level (0 to 3) is one of
// the four grey levels of the palette, 3 bits widened to 8 as the video chip
// shows them.
int fillPreviewFrame(AVFrame* frame, const std::uint8_t* dithered, const GreyLevels& levels) {
    std::uint8_t grey[4];
    for (int k = 0; k < 4; ++k) grey[k] = expandLevel(levels.levels[k]);
    frame->width = kShownWidth * kScale;
    frame->height = kShownHeight * kScale;
    frame->format = AV_PIX_FMT_GRAY8;
    if (av_frame_get_buffer(frame, 0) < 0) return -1;
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(frame->linesize[0]) * y;
        const std::uint8_t* line = dithered + kShownWidth * (y / kScale);
        for (int x = 0; x < frame->width; ++x) row[x] = grey[line[x / kScale] & 3];
    }
    return 0;
}

}  // namespace

bool writePreviewPicture(VideoState& v, const std::string& path, VideoFailure& failure) {
    FrameSourceState frames;
    frames.settings.dither = v.options.dither;
    const GreyLevels levels = kPaletteGreyLevels;
    buildDitherTable(frames, levels);
    const PictureSource source = videoPictureSource(v);
    std::vector<std::uint8_t> rgb(kRgbFrameBytes);
    std::vector<std::uint8_t> dithered(kDitheredBytes);
    std::int64_t count = 0;
    if (picturesKnownUpTo(v.store, 0, count) == PicturesKnown::failed || !source.load(source.context, 0, rgb.data())) {
        takePictureFailure(v.store, failure);
        return false;
    }
    downscaleRgb(rgb.data(), dithered.data());
    ditherImage(frames, dithered.data());

    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* encoder = png != nullptr ? avcodec_alloc_context3(png) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<std::uint8_t> bytes;
    std::string reason = "cannot encode the picture";
    bool ok = encoder != nullptr && frame != nullptr && packet != nullptr;
    if (ok) {
        encoder->width = kShownWidth * kScale;
        encoder->height = kShownHeight * kScale;
        encoder->pix_fmt = AV_PIX_FMT_GRAY8;
        encoder->time_base = AVRational{1, kVideoPictureRate};
        ok = avcodec_open2(encoder, png, nullptr) >= 0 && fillPreviewFrame(frame, dithered.data(), levels) == 0 &&
             encodePng(encoder, frame, packet, bytes) == 0;
    }
    ok = ok && writeWholeFile(path, bytes, reason);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (!ok) {
        failure.fault = VideoFault::cannotWrite;
        failure.path = path;
        failure.detail = reason;
        return false;
    }
    return true;
}

}  // namespace kelvorpw
