// --video OUT.mp4 or OUT.mkv: the screen 30 times per second as H.264 and the
// PCM samples as AAC, muxed by libavformat into a file any player plays. The
// pictures are the same studio-range grey ones the YUV4MPEG2 video holds;
// the sound is the sample sequence of the --wav file, resampled from 15750 Hz
// to 44100 Hz (AAC has no 15750 Hz rate).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "playback/movie_output.h"
#include "playback/player_state.h"
#include "playback/vdp_model.h"
#include "target/target.h"

namespace kelvorpw {

// Encodes the grey pictures and the 8-bit samples of a run into one movie file. movieOpen builds a
// PlayMovie, owned by s.display.movie, and writes the header; movieFrame and movieSample need that
// object to exist. Pictures go straight to the video encoder, while samples pass through a block
// buffer, the resampler and a sound frame before the audio encoder sees them, and both paths end
// in drain, which feeds the muxer. The first failure is kept in the object and stops further work;
// movieClose flushes what is held back, reports the outcome and frees everything.
constexpr int kMovieRate = 30;
constexpr int kMovieSoundRate = 44100;
// At 15750 to 44100 Hz one block becomes about 1024 x 2.8 = 2867 samples, so it can fill more than
// one encoder frame.
constexpr int kMovieSampleBlock = 1024;  // samples handed to the resampler at a time

// Pointers start as null so that movieFree can release an object that movieOpen left half built.
// The two streams belong to `format` and are freed with it.
struct PlayMovie {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;       // one encoder frame of resampled samples, filled bit by bit
    AVPacket* packet = nullptr;
    // Also the next picture's timestamp in units of 1/30 s: the picture numbered 90 is shown at 3
    // s.
    std::int64_t pictures = 0;      // pictures sent
    // Also the next sound frame's timestamp, in units of 1/44100 s.
    std::int64_t soundPts = 0;      // resampled samples sent to the encoder
    std::uint8_t pending[kMovieSampleBlock] = {};  // 15750 Hz samples not yet resampled
    std::vector<float> staged;                     // what the resampler gives for one block
    // Between calls this stays from 0 to kMovieSampleBlock - 1, as movieSample empties the block
    // as soon as it is full.
    int pendingCount = 0;
    // movieClose flushes and writes the file's end only when this is set, since a trailer is valid
    // only after a header.
    bool headerWritten = false;
    bool failed = false;
};

namespace {

std::string avText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

bool fail(PlayerState& s, PlayMovieStep step, int error) {
    PlayMovie& m = *s.display.movie;
    if (!m.failed) {
        PlayFailure f;
        f.fault = PlayFault::movie;
        f.path = s.options.videoPath;
        f.movieStep = step;
        f.reason = avText(error);
        s.options.failures(f);
    }
    m.failed = true;
    s.display.outputFailed = true;
    s.display.video.failed = true;
    return false;
}

// Hands the encoder's packets to the muxer, until it wants more input.
bool drain(PlayerState& s, AVCodecContext* codec, AVStream* stream) {
    PlayMovie& m = *s.display.movie;
    for (;;) {
        int r = avcodec_receive_packet(codec, m.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return fail(s, PlayMovieStep::encode, r);
        av_packet_rescale_ts(m.packet, codec->time_base, stream->time_base);
        m.packet->stream_index = stream->index;
        r = av_interleaved_write_frame(m.format, m.packet);
        if (r < 0) return fail(s, PlayMovieStep::write, r);
    }
}

bool encode(PlayerState& s, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0) return fail(s, PlayMovieStep::encode, r);
    return drain(s, codec, stream);
}

// Hands finished encoder frames on; a short last frame only at the end.
bool sendSoundFrame(PlayerState& s) {
    PlayMovie& m = *s.display.movie;
    m.sound->pts = m.soundPts;
    m.soundPts += m.sound->nb_samples;
    if (!encode(s, m.audio, m.audioStream, m.sound)) return false;
    const int r = av_frame_make_writable(m.sound);
    if (r < 0) return fail(s, PlayMovieStep::allocateSoundFrame, r);
    m.sound->nb_samples = 0;
    return true;
}

// Resamples `count` samples (nullptr: what the resampler still holds, at the
// end) into the staging buffer, which holds all it gives for one block, then
// fills encoder frames from it.
bool encodeSound(PlayerState& s, const std::uint8_t* in, int count) {
    PlayMovie& m = *s.display.movie;
    const std::uint8_t* input[1] = {in};
    const int capacity = static_cast<int>(m.staged.size());
    if (swr_get_out_samples(m.resampler, count) > capacity)
        return fail(s, PlayMovieStep::resample, AVERROR(ENOMEM));
    std::uint8_t* output[1] = {reinterpret_cast<std::uint8_t*>(m.staged.data())};
    const int got = swr_convert(m.resampler, output, capacity, in != nullptr ? input : nullptr, count);
    if (got < 0) return fail(s, PlayMovieStep::resample, got);
    const int frameSize = m.audio->frame_size;
    for (int used = 0; used < got;) {
        const int take = std::min(frameSize - m.sound->nb_samples, got - used);
        std::memcpy(reinterpret_cast<float*>(m.sound->data[0]) + m.sound->nb_samples, m.staged.data() + used,
                    static_cast<std::size_t>(take) * sizeof(float));
        m.sound->nb_samples += take;
        used += take;
        if (m.sound->nb_samples == frameSize && !sendSoundFrame(s)) return false;
    }
    if (in == nullptr && m.sound->nb_samples > 0) return sendSoundFrame(s);
    return true;
}

AVCodecContext* openEncoder(PlayerState& s, AVCodecID id, const char* name, AVStream*& stream) {
    PlayMovie& m = *s.display.movie;
    const AVCodec* codec = name != nullptr ? avcodec_find_encoder_by_name(name) : avcodec_find_encoder(id);
    if (codec == nullptr) {
        PlayFailure f;
        f.fault = PlayFault::movieNoEncoder;
        f.path = s.options.videoPath;
        f.name = name != nullptr ? name : avcodec_get_name(id);
        s.options.failures(f);
        m.failed = true;
        return nullptr;
    }
    stream = avformat_new_stream(m.format, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (stream == nullptr || c == nullptr) {
        fail(s, PlayMovieStep::allocateEncoder, AVERROR(ENOMEM));
        avcodec_free_context(&c);
        return nullptr;
    }
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
}

bool openVideo(PlayerState& s) {
    PlayMovie& m = *s.display.movie;
    AVCodecContext* c = openEncoder(s, AV_CODEC_ID_H264, "libx264", m.videoStream);
    if (c == nullptr) return false;
    m.video = c;
    c->width = kPlayWidth;
    c->height = kPlayHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kMovieRate};
    c->framerate = AVRational{kMovieRate, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT470BG;
    c->gop_size = 2 * kMovieRate;
    // The dither is fine detail that a normal rate would smear: close to lossless.
    av_opt_set(c->priv_data, "crf", "12", 0);
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    int r = avcodec_open2(c, c->codec, nullptr);
    if (r < 0) return fail(s, PlayMovieStep::openVideoEncoder, r);
    r = avcodec_parameters_from_context(m.videoStream->codecpar, c);
    if (r < 0) return fail(s, PlayMovieStep::setUpVideoStream, r);
    m.videoStream->time_base = c->time_base;
    m.videoStream->avg_frame_rate = c->framerate;
    m.picture = av_frame_alloc();
    if (m.picture == nullptr) return fail(s, PlayMovieStep::allocatePicture, AVERROR(ENOMEM));
    m.picture->format = c->pix_fmt;
    m.picture->width = c->width;
    m.picture->height = c->height;
    r = av_frame_get_buffer(m.picture, 0);
    if (r < 0) return fail(s, PlayMovieStep::allocatePicture, r);
    return true;
}

bool openAudio(PlayerState& s) {
    PlayMovie& m = *s.display.movie;
    AVCodecContext* c = openEncoder(s, AV_CODEC_ID_AAC, nullptr, m.audioStream);
    if (c == nullptr) return false;
    m.audio = c;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kMovieSoundRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 96000;
    c->time_base = AVRational{1, kMovieSoundRate};
    int r = avcodec_open2(c, c->codec, nullptr);
    if (r < 0) return fail(s, PlayMovieStep::openSoundEncoder, r);
    r = avcodec_parameters_from_context(m.audioStream->codecpar, c);
    if (r < 0) return fail(s, PlayMovieStep::setUpSoundStream, r);
    m.audioStream->time_base = c->time_base;

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    r = swr_alloc_set_opts2(&m.resampler, &mono, AV_SAMPLE_FMT_FLTP, kMovieSoundRate, &mono, AV_SAMPLE_FMT_U8,
                            static_cast<int>(target::kSampleHz), 0, nullptr);
    if (r < 0 || swr_init(m.resampler) < 0) return fail(s, PlayMovieStep::setUpResampler, r < 0 ? r : AVERROR(EINVAL));
    // Room for what one block and the resampler's own delay give, however the blocks fall.
    m.staged.resize(static_cast<std::size_t>(2 * swr_get_out_samples(m.resampler, kMovieSampleBlock) + 256));
    m.sound = av_frame_alloc();
    if (m.sound == nullptr) return fail(s, PlayMovieStep::allocateSoundFrame, AVERROR(ENOMEM));
    m.sound->format = c->sample_fmt;
    m.sound->sample_rate = c->sample_rate;
    m.sound->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    if (c->frame_size <= 0) c->frame_size = m.sound->nb_samples;
    r = av_channel_layout_copy(&m.sound->ch_layout, &c->ch_layout);
    if (r >= 0) r = av_frame_get_buffer(m.sound, 0);
    if (r < 0) return fail(s, PlayMovieStep::allocateSoundFrame, r);
    m.sound->nb_samples = 0;
    return true;
}

}  // namespace

bool movieOpen(PlayerState& s, const std::string& file) {
    PlayDisplay& d = s.display;
    movieFree(s);
    d.movie = new PlayMovie;
    PlayMovie& m = *d.movie;
    m.packet = av_packet_alloc();
    if (m.packet == nullptr) return fail(s, PlayMovieStep::allocatePacket, AVERROR(ENOMEM));
    const std::string& path = s.options.videoPath;
    av_log_set_level(AV_LOG_QUIET);  // what fails is handed on as a PlayFailure
    int r = avformat_alloc_output_context2(&m.format, nullptr, nullptr, path.c_str());
    if (r < 0 || m.format == nullptr) return fail(s, PlayMovieStep::setUpFile, r < 0 ? r : AVERROR(EINVAL));
    if (!openVideo(s) || !openAudio(s)) return false;
    // By the file protocol's name, so that no part of the path reads as another protocol.
    r = avio_open(&m.format->pb, ("file:" + file).c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return fail(s, PlayMovieStep::create, r);
    r = avformat_write_header(m.format, nullptr);
    if (r < 0) return fail(s, PlayMovieStep::writeHeader, r);
    m.headerWritten = true;
    return true;
}

bool movieFrame(PlayerState& s, const std::uint8_t* grey) {
    PlayMovie& m = *s.display.movie;
    if (m.failed) return false;
    int r = av_frame_make_writable(m.picture);
    if (r < 0) return fail(s, PlayMovieStep::allocatePicture, r);
    // Studio range, as the YUV4MPEG2 video: grey 0..255 becomes Y 16..235, no colour.
    for (int y = 0; y < kPlayHeight; ++y) {
        std::uint8_t* row = m.picture->data[0] + static_cast<std::ptrdiff_t>(y) * m.picture->linesize[0];
        for (int x = 0; x < kPlayWidth; ++x)
            row[x] = static_cast<std::uint8_t>(16 + (grey[y * kPlayWidth + x] * 219 + 127) / 255);
    }
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < kPlayHeight / 2; ++y)
            std::memset(m.picture->data[plane] + static_cast<std::ptrdiff_t>(y) * m.picture->linesize[plane], 128,
                        kPlayWidth / 2);
    m.picture->pts = m.pictures++;
    return encode(s, m.video, m.videoStream, m.picture);
}

// Returns nothing to the caller: a failure while encoding is kept in the object and comes out as
// the result of movieClose.
void movieSample(PlayerState& s, std::uint8_t value) {
    PlayMovie& m = *s.display.movie;
    if (m.failed) return;
    m.pending[m.pendingCount++] = value;
    if (m.pendingCount == kMovieSampleBlock) {
        m.pendingCount = 0;
        encodeSound(s, m.pending, kMovieSampleBlock);
    }
}

bool movieClose(PlayerState& s) {
    PlayMovie* m = s.display.movie;
    if (m == nullptr) return true;
    if (!m->failed && m->headerWritten) {
        // The samples held back, the resampler's tail, then both encoders' last packets.
        if (m->pendingCount > 0) encodeSound(s, m->pending, m->pendingCount);
        m->pendingCount = 0;
        if (!m->failed) encodeSound(s, nullptr, 0);
        if (!m->failed) encode(s, m->video, m->videoStream, nullptr);
        if (!m->failed) encode(s, m->audio, m->audioStream, nullptr);
        if (!m->failed) {
            const int r = av_write_trailer(m->format);
            if (r < 0) fail(s, PlayMovieStep::writeEnd, r);
        }
    }
    const bool failed = m->failed;
    movieFree(s);
    return !failed;
}

void movieFree(PlayerState& s) {
    PlayMovie* m = s.display.movie;
    if (m == nullptr) return;
    // Freeing the format context does not close its file, so the file is closed first, while the
    // context still exists.
    if (m->format != nullptr && m->format->pb != nullptr) avio_closep(&m->format->pb);
    avformat_free_context(m->format);
    avcodec_free_context(&m->video);
    avcodec_free_context(&m->audio);
    swr_free(&m->resampler);
    av_frame_free(&m->picture);
    av_frame_free(&m->sound);
    av_packet_free(&m->packet);
    delete m;
    // pcmSample tests this pointer before passing on a sample, so it must not keep pointing at the
    // deleted object.
    s.display.movie = nullptr;
}

}  // namespace kelvorpw
