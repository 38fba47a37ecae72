// --pictures DIR: the pictures and the sound of the range as the classic
// route's input files, img_NNNN.png (24-bit RGB, through the same filter
// chain, its tone steps as the one table the conversion applies, encoded by
// FFmpeg's PNG encoder) and img.wav, each written whole under a temporary
// name first.

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "frames/frames.h"
#include "platform/platform.h"
#include "video/media_input.h"
#include "video/picture_files.h"
#include "video/picture_store.h"
#include "video/progress.h"
#include "video/sound_device.h"
#include "video/sound_track.h"
#include "video/tone_curve.h"
#include "video/video_options.h"
#include "video/video_rates.h"
#include "video/video_state.h"
#include "video/video_times.h"

namespace kelvorpw {

// Encodes one picture as PNG into `out`. 0 or a negative error.
int encodePng(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, std::vector<std::uint8_t>& out) {
    int r = avcodec_send_frame(encoder, frame);
    if (r < 0) return r;
    // The buffer is emptied but keeps its capacity, so a caller that passes the same vector for
    // each picture avoids most reallocations.
    out.clear();
    for (;;) {
        r = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants another frame, so this picture is done. The encoder is
        // never flushed, which lets the next call reuse it; a picture that yielded no bytes counts
        // as an error.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return out.empty() ? AVERROR_BUG : 0;
        if (r < 0) return r;
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

// Returns false with `reason` set from errno. The bytes go to a file beside `path`, which is
// committed only after a full write, so a failed write does not commit a partial file.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& reason) {
    File file;
    BesideFile temp;
    if (!fileCreateBeside(path, file, temp)) {
        reason = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    bool ok = fileWrite(file, bytes.data(), bytes.size(), written);
    // Taken before fileClose, whose own calls could change errno.
    if (!ok) reason = std::strerror(errno);
    fileClose(file);
    if (ok && !besideCommit(temp)) {
        ok = false;
        reason = std::strerror(errno);
    }
    besideDiscard(temp);
    return ok;
}

namespace {

bool makeFolder(const std::string& dir, VideoFailure& failure) {
    if (const std::string fault = fileNameFault(dir); !fault.empty()) {
        failure = videoFailure(VideoFault::cannotWriteInto, dir, fault);
        return false;
    }
    const PathKind kind = pathKind(dir);
    if (kind == PathKind::folder) return true;
    if (kind == PathKind::regular || pathIsStream(dir)) {
        failure = videoFailure(VideoFault::notAFolder, dir);
        return false;
    }
    if (!createFolder(dir)) {
        failure = videoFailure(VideoFault::cannotMakeFolder, dir);
        failure.error = errno;
        return false;
    }
    return true;
}

// Grey picture `grey` (512x384) through the tone chain's table (`table`,
// pictureToneTable) as 24-bit pixels into `rgb`, a buffer of its own.
bool tonedRgb(const AVFrame* grey, const std::uint8_t* table, AVFrame* rgb) {
    av_frame_unref(rgb);
    rgb->width = 512;
    rgb->height = 384;
    rgb->format = AV_PIX_FMT_RGB24;
    if (av_frame_get_buffer(rgb, 0) < 0) return false;
    for (int y = 0; y < 384; ++y) {
        const std::uint8_t* in = grey->data[0] + static_cast<std::ptrdiff_t>(grey->linesize[0]) * y;
        std::uint8_t* out = rgb->data[0] + static_cast<std::ptrdiff_t>(rgb->linesize[0]) * y;
        for (int x = 0; x < 512; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = table[in[x]];
    }
    return true;
}

}  // namespace

bool writePictureFiles(VideoState& v, const std::string& dir, std::int64_t& written, VideoFailure& failure) {
    PictureStore& st = v.store;
    if (!makeFolder(dir, failure)) return false;
    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* encoder = png != nullptr ? avcodec_alloc_context3(png) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVFrame* rgb = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int result = 0;
    if (encoder == nullptr || frame == nullptr || rgb == nullptr || packet == nullptr) {
        failure = videoFailure(VideoFault::noPngEncoder);
        result = -1;
    } else {
        encoder->width = 512;
        encoder->height = 384;
        encoder->pix_fmt = AV_PIX_FMT_RGB24;
        encoder->time_base = AVRational{1, kVideoPictureRate};
        if (avcodec_open2(encoder, png, nullptr) < 0) {
            failure = videoFailure(VideoFault::cannotOpenPngEncoder);
            result = -1;
        }
    }
    std::vector<std::uint8_t> bytes;
    std::int64_t count = 0;
    // Writes picture `count` and counts it: false with `failure`, or after
    // a failed write of the progress.
    auto writePicture = [&](AVFrame* picture) {
        picture->pts = count;
        int r = encodePng(encoder, picture, packet, bytes);
        av_frame_unref(picture);
        const std::string path = picturePathIn(dir, static_cast<std::int32_t>(count));
        std::string reason = "cannot encode the picture";
        if (r < 0 || !writeWholeFile(path, bytes, reason)) {
            failure = videoFailure(VideoFault::cannotWrite, path, reason);
            return false;
        }
        ++count;
        progressPictures(v, count, 0);
        return !progressOutputFailed(v, failure);
    };
    // --tone auto: each picture toned by the curve of the pictures up to it,
    // as the conversion's store tones them, and the spare (the last picture
    // once more) by the curve of the picture it repeats, as the store gives
    // the last picture for it. So a picture waits for the next one, which
    // tells whether it is the spare.
    const bool tone = v.options.tone == ToneMode::autoFit;
    ToneFollower follower;
    std::uint8_t table[256];
    bool haveTable = false;
    AVFrame* pending = tone ? av_frame_alloc() : nullptr;
    bool hasPending = false;
    auto tonePending = [&](bool advance) {
        if (advance || !haveTable) {
            ToneHistogram histogram;
            addToneRows(histogram, pending->data[0], 512, 384, pending->linesize[0], 3);
            toneTable(toneNext(follower, histogram), table);
            haveTable = true;
        }
        if (av_frame_make_writable(pending) < 0) {
            failure = videoFailure(VideoFault::noMemory, {}, "a picture");
            return false;
        }
        for (int y = 0; y < 384; ++y) {
            std::uint8_t* row = pending->data[0] + static_cast<std::ptrdiff_t>(pending->linesize[0]) * y;
            for (int x = 0; x < 3 * 512; ++x) row[x] = table[row[x]];
        }
        return true;
    };
    if (tone && pending == nullptr) {
        failure = videoFailure(VideoFault::noMemory, {}, "a picture");
        result = -1;
    }
    while (result == 0) {
        const NextFrame r = mediaNextFrame(st.input, st.input.pictures, frame, failure);
        if (r == NextFrame::end) {
            // The last one is the spare.
            if (hasPending && (!tonePending(false) || !writePicture(pending))) result = -1;
            break;
        }
        if (r == NextFrame::failed || frame->width != 512 || frame->height != 384 || frame->format != AV_PIX_FMT_GRAY8) {
            if (r == NextFrame::frame) failure = videoFailure(VideoFault::pictureFormat);
            failure.path = v.options.input;
            result = -1;
            break;
        }
        if (!tonedRgb(frame, st.toneTable, rgb)) {
            failure = videoFailure(VideoFault::noMemory, {}, "a picture");
            result = -1;
            break;
        }
        av_frame_unref(frame);
        if (!tone) {
            if (!writePicture(rgb)) result = -1;
            continue;
        }
        if (hasPending && (!tonePending(true) || !writePicture(pending))) {
            result = -1;
            break;
        }
        av_frame_move_ref(pending, rgb);
        hasPending = true;
    }
    av_frame_free(&pending);
    av_packet_free(&packet);
    av_frame_free(&rgb);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (result != 0) return false;
    if (count <= 1) {
        failure = videoFailure(VideoFault::emptyRange, v.options.input);
        failure.number = videoPictureCount(st.input);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        st.ended = true;
        st.produced = count - 1;  // without the spare
    }
    progressEnd(v);

    if (!soundReadyUpTo(v, INT64_MAX, failure)) {
        failure.path = v.options.input;
        return false;
    }
    soundForDevice(v.options, v.sound.bytes, count - 1);
    const std::vector<std::uint8_t> wave = waveFileBytes(v.sound.bytes);
    const std::string wavePath = joinPath(dir, "img.wav");
    std::string reason;
    if (!writeWholeFile(wavePath, wave, reason)) {
        failure = videoFailure(VideoFault::cannotWrite, wavePath, reason);
        return false;
    }
    written = count - 1;
    return true;
}

}  // namespace kelvorpw
