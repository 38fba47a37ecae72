// What stopped a step of kelvorpw-video, as the step returns it: the steps
// below the run print nothing; the run renders the value
// (videoFailureText, failure_messages.cpp) and prints it.
#pragma once

#include <string>
#include <utility>

namespace kelvorpw {

enum class VideoFault {
    none,
    // detail: what the memory was for ("the input", "a picture"); path: the
    // input, when the failure is one of reading it.
    noMemory,
    soundBlock,         // no memory for the sound's block; number: its bytes
    // The run's inputs and outputs, checked before they are read. path: the
    // input or output named.
    inputIsFolder,
    stdinIsTerminal,    // "-" on a terminal
    stdoutUnusable,     // "-o -"; detail: what the standard output is ("not open", "a terminal")
    outputIsInput,      // path: the output's name
    outputIsFolder,
    noOutputFolder,     // detail: the folder
    splitNeedsFile,     // --split with an output that is no file name
    inputIsPictureFile,  // detail: the picture file or wave file that --pictures would write
    imagesFolderIsFile,  // several videos' -o; pictures: of several videos (else of a folder's)
    cannotMakeImagesFolder,  // the same; error: errno
    cannotReadFolder,
    noVideosInFolder,
    // The input, as it is opened. path: the input.
    cannotOpen,         // error: errno
    cutBeforeIndex,     // an MP4 that breaks off before its index; number: the bytes there are
    pipeNeedsSeek,      // its demuxer needs to seek, which a pipe cannot; detail: the format's name ("" unknown)
    notReadable,        // error: FFmpeg's code
    noDecoder,          // pictures: the video stream's (else the audio's); detail: the codec's name
    cannotOpenDecoder,  // error: FFmpeg's code
    trackIsCover,       // number: the --video-track asked for
    noSuchTrack,        // pictures: --video-track (else --audio-track); number: the track; count: the file's
    soundRate,          // number: the audio stream's sample rate, outside what sound files use
    noVideoStream,
    // The input, as it is read. path: the input.
    breaksOff,          // seconds: where; error: FFmpeg's code (0: the packets end short of the length)
    streamBehind,       // pictures: the pictures lie behind (else the sound); seconds: where
    soundAhead,         // the sound lies too far ahead of the pictures; seconds: where
    filterGraphFailed,  // error: FFmpeg's code
    filterGraphSetup,   // detail: the chain; error: FFmpeg's code
    formatChanges,      // pictures: the pictures' format (else the sound's); seconds: where; error
    damaged,            // too many failures in a row; seconds: where; error
    scaleShape,         // the scale chain gave a picture other than 512x384 grey
    soundShape,         // the sound chain gave other than 8-bit mono 15750 Hz
    soundNotHeld,       // the wave loader did not take the sound's wave file
    pictureNotHeld,     // number: the picture asked for
    emptyRange,         // the range holds no picture; number: the video's pictures
    pictureFormat,      // the picture files' chain gave a picture other than 512x384 grey
    // The output. path: the file or folder written.
    cannotWrite,        // detail: the reason
    cannotWriteInto,    // a folder that cannot be; detail: the reason
    notAFolder,         // --pictures names a file
    cannotMakeFolder,   // error: errno
    noPngEncoder,
    cannotOpenPngEncoder,
    resultsUnwritable,  // the standard output (the progress and the summary); error: errno
    // --filter. detail: the user's chain.
    userChainOpen,      // a label is left open
    userChainRefused,   // libavfilter does not take it; error: its code
};

struct VideoFailure {
    VideoFault fault = VideoFault::none;
    std::string path;      // the file it concerns
    std::string detail;    // a name, as each fault says
    int error = 0;         // errno, or an FFmpeg error code, as each fault says
    bool pictures = false;  // of the pictures, else of the sound
    long long number = 0;
    long long count = 0;
    double seconds = 0.0;  // where in the input
    std::string libraryLines;  // --filter: libavfilter's own lines about it, each with its newline, before the message
    bool failed() const { return fault != VideoFault::none; }
};

// A failure of `fault` about `path`, with `detail`; the rest as the fault needs it.
inline VideoFailure videoFailure(VideoFault fault, std::string path = {}, std::string detail = {}) {
    VideoFailure f;
    f.fault = fault;
    f.path = std::move(path);
    f.detail = std::move(detail);
    return f;
}

}  // namespace kelvorpw
