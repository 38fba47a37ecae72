// The sound: the first audio stream mixed to mono, resampled to 15750 Hz and
// made unsigned 8-bit by the sound filter chain (libswresample inside the
// graph), then held in the wave buffer exactly as a loaded wave file.
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "audio/audio.h"
#include "video/video.h"

namespace kelvorpw {

namespace {

void putLe(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int decodeSoundTrack() {
    VideoState& v = video();
    v.sound.clear();
    v.hasSound = false;
    MediaInput in;
    int r = mediaOpen(in, v.options.input, false, soundFilterChain(v.options));
    if (r != 0) {
        mediaClose(in);
        return r > 0 ? 0 : -1;  // no audio stream: silence
    }
    v.hasSound = true;
    AVFrame* frame = av_frame_alloc();
    std::string failure;
    int result = 0;
    while (frame != nullptr) {
        r = mediaNextFrame(in, frame, failure);
        if (r <= 0) break;
        if (frame->format != AV_SAMPLE_FMT_U8 || frame->sample_rate != kVideoSampleRate ||
            frame->ch_layout.nb_channels != 1) {
            failure = "the sound filter graph gave other than 8-bit mono 15750 Hz";
            r = -1;
            break;
        }
        v.sound.insert(v.sound.end(), frame->data[0], frame->data[0] + frame->nb_samples);
        av_frame_unref(frame);
    }
    if (frame == nullptr) {
        failure = "not enough memory for the sound";
        r = -1;
    }
    if (r < 0) {
        std::fprintf(stderr, "kelvorpw-video: %s: %s\n", in.path.c_str(), failure.c_str());
        result = -1;
    }
    av_frame_free(&frame);
    mediaClose(in);
    return result;
}

std::vector<std::uint8_t> waveFileBytes(const std::vector<std::uint8_t>& samples) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t pad = n & 1u;
    // The 44-byte header in a fixed array: "RIFF" size "WAVE", the "fmt "
    // chunk (PCM, mono, 15750 Hz, 8 bits), "data" size.
    std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                               16,  0,   0,   0,   1, 0, 1, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                               1,   0,   8,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    putLe(header + 4, 36 + n + pad);
    putLe(header + 24, kVideoSampleRate);
    putLe(header + 28, kVideoSampleRate);  // bytes per second
    putLe(header + 40, n);
    std::vector<std::uint8_t> out(sizeof header + n + pad, 0);
    std::memcpy(out.data(), header, sizeof header);
    if (n != 0) std::memcpy(out.data() + sizeof header, samples.data(), n);
    return out;  // the pad byte, if any, is the zero at the end
}

int holdSoundInWaveBuffer(const std::vector<std::uint8_t>& samples) {
    std::vector<std::uint8_t> file = waveFileBytes(samples);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[file.size()]);
    if (!bytes) {
        std::fprintf(stderr, "kelvorpw-video: not enough memory for the sound (%zu bytes)\n", file.size());
        return -1;
    }
    std::memcpy(bytes.get(), file.data(), file.size());
    if (loadWaveBytes(std::move(bytes), static_cast<std::uint32_t>(file.size())) != 0) {
        std::fprintf(stderr, "kelvorpw-video: the sound could not be held as a wave file\n");
        return -1;
    }
    return 0;
}

}  // namespace kelvorpw
