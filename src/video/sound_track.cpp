// The sound: the first audio stream mixed to mono, resampled to 15750 Hz and
// made unsigned 8-bit by the sound filter chain (libswresample inside the
// graph) as the demuxer reads its packets, held in a window that the stream
// reads as it would read the wave buffer of a loaded wave file.
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "audio/audio.h"
#include "video/machine_presets.h"
#include "video/media_input.h"
#include "video/sound_track.h"
#include "video/video_rates.h"
#include "video/video_state.h"

namespace kelvorpw {

namespace {

void putLe(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The sink of the input's sound: the samples into the window, unless they
// lie too far ahead of the stream.
bool soundArrived(void* context, const AVFrame* frame) {
    auto* w = static_cast<SoundWindow*>(context);
    if (frame->format != AV_SAMPLE_FMT_U8 || frame->sample_rate != kVideoSampleRate || frame->ch_layout.nb_channels != 1) {
        w->failure.fault = VideoFault::soundShape;
        return false;
    }
    if (!w->keepAll && w->end() - w->released > kSoundAhead) {
        w->cutAt = w->end();
        return false;
    }
    // The released samples go once they are half the window.
    const std::int64_t done = w->released - w->base;
    if (!w->keepAll && done > 0 && done >= static_cast<std::int64_t>(w->bytes.size() / 2)) {
        w->bytes.erase(w->bytes.begin(), w->bytes.begin() + done);
        w->base = w->released;
    }
    const std::size_t from = w->bytes.size();
    w->bytes.insert(w->bytes.end(), frame->data[0], frame->data[0] + frame->nb_samples);
    if (w->psg)
        for (std::size_t i = from; i < w->bytes.size(); ++i) w->bytes[i] = psgCode(w->psgMapper, w->bytes[i]);
    return true;
}

// Every sample is in. PSG codes go on after the sound as silence whose point
// glides to its rest, and then stay on the rest code: the end of a quiet
// passage's sound does not jump to the middle code.
void markEnded(SoundWindow& w) {
    if (w.ended) return;
    w.ended = true;
    if (!w.psg) return;
    for (std::size_t i = 0; i < kPsgRestSamples; ++i) w.bytes.push_back(psgRest(w.psgMapper));
    w.silence = kPsgRestCode;
}

// The input that the sound comes from.
MediaInput& soundSource(VideoState& v) { return v.soundInput.format != nullptr ? v.soundInput : v.store.input; }

}  // namespace

void startSound(VideoState& v, bool keepAll) {
    MediaInput& in = soundSource(v);
    std::lock_guard<std::recursive_mutex> lock(in.demux);
    v.sound = SoundWindow{};
    v.sound.keepAll = keepAll;
    // Room for the most the window holds, so that it never moves (a move
    // holds the old and the new copy at once); untouched room costs no memory.
    if (!keepAll) v.sound.bytes.reserve(static_cast<std::size_t>(2 * kSoundAhead + kSampleSourceBehind + 65536 + kPsgRestSamples));
    v.hasSound = in.sound.stream >= 0;
    // As PSG codes as they come, for a conversion; --pictures maps the whole
    // sound when it is written.
    v.sound.psg = !keepAll && v.options.sound == SoundDevice::psg;
    if (v.sound.psg) v.sound.silence = kPsgSilenceCode;
    if (v.hasSound && !v.options.noSync) {
        v.sound.bytes.assign(kSyncDelaySamples, std::uint8_t{0x80});
        if (v.sound.psg)
            for (std::uint8_t& b : v.sound.bytes) b = psgCode(v.sound.psgMapper, b);
    }
    if (!v.hasSound) {
        v.sound.ended = true;
        return;
    }
    in.soundSink = soundArrived;
    in.soundContext = &v.sound;
}

bool soundReadyUpTo(VideoState& v, std::int64_t sample, VideoFailure& failure) {
    MediaInput& in = soundSource(v);
    SoundWindow& w = v.sound;
    std::lock_guard<std::recursive_mutex> lock(in.demux);
    while (!w.ended && w.end() < sample && !w.failure.failed() && w.cutAt < 0) {
        if (in.sound.ended || in.soundFailure.failed()) break;
        VideoFailure own;
        const PacketRead r = in.demuxEnded ? PacketRead::end : mediaReadAhead(in, own);
        if (r == PacketRead::failed) {
            w.failure = own;
            w.inputFailed = true;
            break;
        }
        if (r == PacketRead::end && !mediaFinishSound(in, own)) w.failure = own;
        if (r == PacketRead::end) break;
    }
    if (!w.failure.failed() && in.soundFailure.failed()) w.failure = in.soundFailure;
    if (w.failure.failed() && w.failure.path.empty()) w.failure.path = in.path;
    if (in.sound.ended) markEnded(w);
    if (w.failure.failed()) {
        failure = w.failure;
        return false;
    }
    if (!w.ended && w.cutAt >= 0 && sample > w.cutAt) {
        failure = VideoFailure{};
        failure.fault = VideoFault::soundAhead;
        failure.path = in.path;
        failure.seconds = static_cast<double>(w.cutAt) / kVideoSampleRate;
        w.failure = failure;  // kept, as every failure of the sound
        return false;
    }
    if (!w.ended && w.end() < sample && in.demuxEnded && !in.sound.ended) markEnded(w);
    return true;
}

bool fillSoundSamples(void* context, target::Samples from, std::uint8_t* out, std::int32_t count) {
    VideoState& v = *static_cast<VideoState*>(context);
    SoundWindow& w = v.sound;
    const std::int64_t first = from.count();
    VideoFailure failure;
    if (!soundReadyUpTo(v, first + count, failure)) {
        std::memset(out, w.silence, static_cast<std::size_t>(count));
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(soundSource(v).demux);
    if (first - kSampleSourceBehind > w.released) w.released = first - kSampleSourceBehind;
    const std::int64_t end = w.end();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t n = first + i;
        std::uint8_t byte = w.silence;
        if (n >= w.base && n < end) byte = w.bytes[static_cast<std::size_t>(n - w.base)];
        // The pad byte after an odd count, as the sound's wave file plays;
        // PSG codes go on with their silence code in the file instead.
        else if (n == end && w.ended && wavePadFollows(end) && !w.psg) byte = kWavePadByte;
        out[i] = byte;
    }
    return true;
}

std::vector<std::uint8_t> waveFileBytes(const std::vector<std::uint8_t>& samples) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t pad = wavePadFollows(n) ? 1u : 0u;
    // The 44-byte header in a fixed array: "RIFF" size "WAVE", the "fmt "
    // chunk (PCM, mono, 15750 Hz, 8 bits), "data" size.
    std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                               16,  0,   0,   0,   1, 0, 1, 0, 0,   0,   0,   0,   0,   0,   0,   0,
                               1,   0,   8,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    putLe(header + 4, 36 + n + pad);
    putLe(header + 24, kVideoSampleRate);
    putLe(header + 28, kVideoSampleRate);  // bytes per second
    putLe(header + 40, n);
    std::vector<std::uint8_t> out(sizeof header + n + pad, kWavePadByte);
    std::memcpy(out.data(), header, sizeof header);
    if (n != 0) std::memcpy(out.data() + sizeof header, samples.data(), n);
    return out;  // the pad byte, if any, is the one at the end
}

bool holdSoundInWaveBuffer(AudioState& audio, const std::vector<std::uint8_t>& samples, VideoFailure& failure) {
    std::vector<std::uint8_t> file = waveFileBytes(samples);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[file.size()]);
    if (!bytes) {
        failure.fault = VideoFault::noMemory;
        failure.detail = "the sound";
        failure.number = static_cast<long long>(file.size());
        return false;
    }
    std::memcpy(bytes.get(), file.data(), file.size());
    if (loadWaveBytes(audio, std::move(bytes), static_cast<std::uint32_t>(file.size())).failed()) {
        failure.fault = VideoFault::soundNotHeld;
        return false;
    }
    return true;
}

}  // namespace kelvorpw
