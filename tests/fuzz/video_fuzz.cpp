// kelvorpw-video's reading of a video file on any bytes: the file is opened
// for its video stream with the conversion's timing chain and its audio
// stream with the sound chain, as a conversion opens it, and read to its end
// (or to kMaxFrames frames of each), the pictures first and then the sound
// from the packets that waited for it, and once more with the two read in
// turn. The input is the video file. mediaOpen
// must answer opened, noStream or failed with a failure that renders as one
// message, never printing; mediaNextFrame a frame, the end (for good) or a
// failure, never printing; pictures come in time order, and the sound as 8-bit mono samples
// at 15750 Hz. "Printing" means the program's own text: the debug lines a
// library writes to stderr by itself (see withoutLibraryLines) are allowed.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <climits>
#include <regex>
#include <string>

#include "fuzz_support.h"
#include "video/failure_messages.h"
#include "video/filter_chains.h"
#include "video/library_limits.h"
#include "video/media_input.h"
#include "video/video_options.h"

namespace {

using namespace kelvorpw;

constexpr int kMaxFrames = 48;

// What a library writes to stderr itself, past FFmpeg's log callback (which
// kelvorpw-video keeps quiet): Debian's libjxl prints its debug lines on any
// damaged JPEG XL codestream, e.g. for the 5 bytes FF 0A FF 0A 55
// ("./lib/jxl/dec_bit_reader.h:212: JXL_FAILURE: Non-zero padding bits").
// The program cannot hold them back without hiding real reports too, so the
// user sees them before its own message; they are allowed here in exactly
// that form, "SOURCE-FILE:LINE: text" with a C or C++ source file, which no
// message of the program takes, and so are empty lines right after one (some
// of libjxl's texts end in a newline of their own). Every other line is the
// program's own.
std::string withoutLibraryLines(const std::string& printed) {
    static const std::regex library(R"(^[A-Za-z0-9_./+-]+\.(h|hh|hpp|c|cc|cpp):[0-9]+: .*$)");
    std::string own;
    bool afterLibrary = false;
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        end = end == std::string::npos ? printed.size() : end + 1;
        const std::string line = printed.substr(start, end - start);
        const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        const bool complete = line.back() == '\n';
        if (complete && ((afterLibrary && text.empty()) || std::regex_match(text, library))) {
            afterLibrary = true;
        } else {
            own += line;
            afterLibrary = false;
        }
        start = end;
    }
    return own;
}

// Opens the input; true when it is there to be read.
bool open(MediaInput& in, const std::string& path, const MediaWanted& wanted) {
    VideoFailure failure;
    const MediaOpened r = mediaOpen(in, path, wanted, failure);
    const std::string printed = withoutLibraryLines(fuzz::takeErrors());
    FUZZ_CHECK(printed.empty(), "mediaOpen %d printed \"%s\"", static_cast<int>(r), printed.c_str());
    const std::string text = videoFailureText(failure, VideoOptions{});
    if (r == MediaOpened::failed) {
        FUZZ_CHECK(text.rfind("kelvorpw-video: ", 0) == 0 && text.find('\n') == text.size() - 1,
                   "mediaOpen failed with \"%s\"", text.c_str());
    } else {
        FUZZ_CHECK(!failure.failed(), "mediaOpen %d with the failure \"%s\"", static_cast<int>(r), text.c_str());
    }
    if (r == MediaOpened::opened) {
        const MediaStream& first = wanted.pictures ? in.pictures : in.sound;
        FUZZ_CHECK(in.format != nullptr && first.decoder != nullptr && first.stream >= 0, "opened without a decoder");
        FUZZ_CHECK(in.sound.stream < 0 || in.sound.decoder != nullptr, "a sound without a decoder");
    }
    return r == MediaOpened::opened;
}

// Reads the next frame of `s` into `frame`, checked by `check`; false at the
// end or after a failure.
template <class Check>
bool readFrame(MediaInput& in, MediaStream& s, AVFrame* frame, Check check) {
    VideoFailure failure;
    const NextFrame r = mediaNextFrame(in, s, frame, failure);
    FUZZ_CHECK(withoutLibraryLines(fuzz::takeErrors()).empty(), "mediaNextFrame printed");
    FUZZ_CHECK((r == NextFrame::failed) == failure.failed(), "mediaNextFrame %d with the failure \"%s\"",
               static_cast<int>(r), videoFailureText(failure, VideoOptions{}).c_str());
    if (r == NextFrame::end) {
        FUZZ_CHECK(mediaNextFrame(in, s, frame, failure) == NextFrame::end, "a frame after the end");
        return false;
    }
    if (r == NextFrame::failed) return false;
    check(frame);
    av_frame_unref(frame);
    return true;
}

struct PictureCheck {
    std::int64_t last = INT64_MIN;
    void operator()(const AVFrame* f) {
        FUZZ_CHECK(f->width > 0 && f->height > 0 && f->data[0] != nullptr, "picture %dx%d", f->width, f->height);
        FUZZ_CHECK(f->pts == AV_NOPTS_VALUE || f->pts > last, "picture at %lld after %lld",
                   static_cast<long long>(f->pts), static_cast<long long>(last));
        if (f->pts != AV_NOPTS_VALUE) last = f->pts;
    }
};

void checkSound(const AVFrame* f) {
    FUZZ_CHECK(f->format == AV_SAMPLE_FMT_U8 && f->sample_rate == 15750 && f->ch_layout.nb_channels == 1 &&
                   f->nb_samples > 0,
               "sound frame: format %d, %d Hz, %d channels, %d samples", f->format, f->sample_rate,
               f->ch_layout.nb_channels, f->nb_samples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratchDir() + "/fuzz.video";
    static AVFrame* frame = [] {
        av_log_set_level(AV_LOG_QUIET);
        limitLibraryAllocations();  // as kelvorpw-video runs
        return av_frame_alloc();
    }();
    fuzz::takeErrors();
    fuzz::writeWhole(path, data, size);
    const VideoOptions options;

    MediaWanted both;
    both.pictures = true;
    both.pictureChain = pictureTimingChain(options);
    both.sound = true;
    both.soundChain = soundFilterChain(options);
    {
        // The pictures, then the sound from the packets that waited for it.
        MediaInput in;
        if (open(in, path, both)) {
            PictureCheck pictures;
            for (int n = 0; n < kMaxFrames && readFrame(in, in.pictures, frame, pictures); ++n) {
            }
            if (in.sound.stream >= 0)
                for (int n = 0; n < kMaxFrames && readFrame(in, in.sound, frame, checkSound); ++n) {
                }
        }
        mediaClose(in);
        FUZZ_CHECK(in.format == nullptr && in.pictures.decoder == nullptr && in.sound.decoder == nullptr,
                   "mediaClose left the input open");
    }
    {
        // The sound alone, or both in turn.
        MediaWanted sound;
        sound.sound = true;
        sound.soundChain = soundFilterChain(options);
        MediaInput in;
        const bool pictures = open(in, path, both);
        if (!pictures) {
            mediaClose(in);
            fuzz::takeErrors();
            if (!open(in, path, sound)) in.sound.stream = -1;
        }
        PictureCheck check;
        bool morePictures = pictures, moreSound = in.sound.stream >= 0;
        for (int n = 0; n < kMaxFrames && (morePictures || moreSound); ++n) {
            if (morePictures) morePictures = readFrame(in, in.pictures, frame, check);
            if (moreSound) moreSound = readFrame(in, in.sound, frame, checkSound);
        }
        mediaClose(in);
    }
    return 0;
}
