// kelvorpw-video's English for what stopped one of its steps, for what
// stopped a conversion, and for what the output holds after it: a regular file is replaced only by a whole image, so
// an old one stays as it was; a device (or a FIFO) is written in place and
// holds the bytes that reached it.
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

#include "video/failure_messages.h"
#include "video/library_limits.h"
#include "video/video_failure.h"
#include "video/video_options.h"
#include "video/video_rates.h"
#include "video/video_times.h"

namespace kelvorpw {

namespace {

// The beginning that the sentences of outputLeftText share. It ends in "; " and has no newline, so
// each branch there goes on with what the output holds and closes the line itself.
const std::string kFailed = "kelvorpw-video: the conversion failed; ";

// Zero means that no error number was recorded. strerror would still give a text for it, one that
// tells of no error, so fixed words take its place.
std::string reasonOf(int error) { return error != 0 ? std::strerror(error) : "reason unknown"; }

}  // namespace

// The system's reason is put together first, with the bracket and the newline, because the faults
// of creating, writing, syncing and replacing end in it. Running out of memory and passing the
// size end in a byte count instead and leave it unused.
std::string conversionFailureText(const std::string& output, const ConversionFailure& failure) {
    const std::string reason = " (" + reasonOf(failure.error) + ")\n";
    switch (failure.fault) {
    case StreamFault::none:
    case StreamFault::pictures:
    case StreamFault::sound:
        return "";
    case StreamFault::cannotCreate:
        return "kelvorpw-video: cannot create " + output + reason;
    case StreamFault::noMemory:
        return std::string("kelvorpw-video: not enough memory for the ") + failure.buffer + " (" +
               std::to_string(failure.bytes) + " bytes)\n";
    // The three faults tell which write failed, but the user gets one text for them: the output's
    // name and the system's reason.
    case StreamFault::segmentWrite:
    case StreamFault::finalWriteFirst:
    case StreamFault::finalWriteLast:
        return "kelvorpw-video: cannot write " + output + reason;
    case StreamFault::cannotSync:
        return "kelvorpw-video: cannot write " + output + ": flushing it to the disk failed" + reason;
    case StreamFault::cannotReplace:
        return "kelvorpw-video: cannot put the finished image in the place of " + output + reason;
    case StreamFault::tooLarge:
        // A part that a frame pair took past --split's size (which the bound
        // on a pair's bytes rules out); an image without parts has its own text.
        return "kelvorpw-video: " + output + " would pass its size of " + std::to_string(failure.imageBytes) +
               " bytes\n";
    }
    // The switch has no default, so a compiler that warns about enumerators without a case can
    // point out a newly added StreamFault. Until it gets one, such a fault ends here with no
    // message.
    return "";
}

// The order of the tests matters: `replacing` counts only for an output not written in place,
// `bytesWritten` only for one that is. With inPlace set and 4096 bytes written, the text says that
// the output holds the first 4096 bytes of the image.
std::string outputLeftText(const std::string& output, const ConversionFailure& failure) {
    if (!failure.inPlace) return kFailed + output + (failure.replacing ? " is unchanged\n" : " was not created\n");
    if (failure.bytesWritten == 0) return kFailed + "nothing was written to " + output + "\n";
    return kFailed + output + " holds the first " + std::to_string(failure.bytesWritten) +
           " bytes of the image, written in place before it\n";
}

namespace {

// A time below zero is shown as 0.00 s, and 12.5 becomes "12.50 s". snprintf cuts a figure too
// long for the buffer and still ends the string.
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds < 0 ? 0.0 : seconds);
    return text;
}

// Unlike reasonOf, this has no words of its own for zero, so the fault's maker has to store the
// errno.
std::string errnoText(int error) { return std::strerror(error); }

// "the file has ..." for --video-track and --audio-track.
std::string tracksOfKind(long long count, const char* kind) {
    // The literal is made a std::string first, since `+` cannot join it to `kind`, another char
    // pointer. Tracks are numbered from 0, so the last is count - 1: five sound tracks read "5
    // sound tracks, 0 to 4".
    if (count == 0) return std::string("no ") + kind + " track";
    if (count == 1) return std::string("1 ") + kind + " track, 0";
    if (count == 2) return std::string("2 ") + kind + " tracks, 0 and 1";
    return std::to_string(count) + " " + kind + " tracks, 0 to " + std::to_string(count - 1);
}

// What went wrong, without the program's name and the path before it.
std::string inputText(const VideoFailure& f, const VideoOptions& options) {
    // The result has no newline. soundFailureText and the default case of videoFailureText put the
    // program's name and the path before it and end the line.
    switch (f.fault) {
    case VideoFault::noMemory:
        // The size is added only when it is above zero; otherwise the message names just what the
        // memory was for.
        return "not enough memory for " + f.detail + (f.number > 0 ? " (" + std::to_string(f.number) + " bytes)" : "");
    case VideoFault::inputIsFolder:
        return "is a folder, not a video file";
    case VideoFault::stdinIsTerminal:
        return "the standard input is a terminal: give a video through a pipe (cat in.ts | kelvorpw-video - -o "
               "video.img) or a file's name";
    case VideoFault::cannotReadFolder:
        return "cannot read the folder";
    case VideoFault::noVideosInFolder:
        return "no video files in the folder (by their names: .mp4, .mkv, .avi, .mov, .ts, .webm, ...)";
    case VideoFault::cannotOpen:
        // The one case in this function that reads `error` as an errno. The others that show it
        // hand it to libraryErrorText, so whoever fills in the failure must store the kind of code
        // that its fault expects.
        return "cannot open it (" + errnoText(f.error) + ")";
    case VideoFault::cutBeforeIndex:
        return "the file breaks off after " + std::to_string(f.number) +
               " bytes, before its index (the moov box, which this MP4 has at its end): nothing of it can be read";
    case VideoFault::pipeNeedsSeek:
        // Only the exact name "MP4" gets the text about the index. Another format is named in the
        // general sentence, and an empty detail makes it "this video file".
        if (f.detail == "MP4") return "an MP4 file whose index is at its end cannot be read from a pipe: save it to a file first";
        return "this " + (f.detail.empty() ? std::string("video") : f.detail) +
               " file cannot be read from a pipe: save it to a file first";
    case VideoFault::notReadable:
        return "not a video file that can be read (" + libraryErrorText(f.error) + ")";
    case VideoFault::noDecoder:
        return std::string("no decoder for its ") + (f.pictures ? "video" : "audio") + " stream (" + f.detail + ")";
    case VideoFault::cannotOpenDecoder:
        return "cannot open the decoder (" + libraryErrorText(f.error) + ")";
    case VideoFault::trackIsCover:
        return "--video-track " + std::to_string(f.number) + " is a cover picture, not a video";
    case VideoFault::noSuchTrack:
        // `pictures` picks both the option's name and the kind of track. The option says "audio"
        // where the list of tracks says "sound".
        return std::string("--") + (f.pictures ? "video" : "audio") + "-track " + std::to_string(f.number) +
               ": the file has " + tracksOfKind(f.count, f.pictures ? "video" : "sound");
    case VideoFault::soundRate:
        return "its audio stream has a sample rate of " + std::to_string(f.number) + " Hz, outside " +
               std::to_string(kLowestSoundRate) + " Hz to " + std::to_string(kHighestSoundRate) + " Hz";
    case VideoFault::breaksOff: {
        std::string text = "the file breaks off at " + secondsText(f.seconds);
        if (f.error != 0) text += " (" + libraryErrorText(f.error) + ")";
        // The pictures before the break, with a second to spare for the
        // pictures that the fps step holds back until it sees the next one.
        const double before = std::floor(f.seconds - 1.0);
        // A break at 10.4 s gives floor(9.4), so the hint is "--end 9s". A break before 2 s gives
        // less than 1, and the hint is left out, as --end 0s would leave nothing to convert.
        if (before >= 1.0) {
            char hint[96];
            std::snprintf(hint, sizeof hint, "; --end %.0fs converts the part before it", before);
            text += hint;
        }
        return text;
    }
    case VideoFault::streamBehind:
        // `pictures` names the stream that lies behind, and the other one is filled in as its
        // opposite. The 64 MiB is written out in the text, so it does not follow a change of the
        // limit elsewhere.
        return std::string("the ") + (f.pictures ? "pictures" : "sound") + " lie more than 64 MiB behind the " +
               (f.pictures ? "sound" : "pictures") + " in the file, at " + secondsText(f.seconds);
    case VideoFault::soundAhead:
        return "the sound lies more than 17 minutes ahead of the pictures in the file, at " + secondsText(f.seconds);
    case VideoFault::filterGraphFailed:
        return "the filter graph failed (" + libraryErrorText(f.error) + ")";
    case VideoFault::filterGraphSetup:
        return "cannot set up the filter graph \"" + f.detail + "\" (" + libraryErrorText(f.error) + ")";
    case VideoFault::formatChanges:
        return std::string("the ") + (f.pictures ? "picture" : "sound") + " format changes at " + secondsText(f.seconds) +
               " (" + libraryErrorText(f.error) + ")";
    case VideoFault::damaged:
        return "the file is damaged at " + secondsText(f.seconds) + " (" + libraryErrorText(f.error) + ")";
    case VideoFault::scaleShape:
        return "the scale chain gave a picture other than 512x384 grey";
    case VideoFault::soundShape:
        return "the sound filter graph gave other than 8-bit mono 15750 Hz";
    case VideoFault::soundNotHeld:
        return "the sound could not be held as a wave file";
    case VideoFault::pictureNotHeld:
        return "picture " + std::to_string(f.number) + " is no longer held";
    case VideoFault::emptyRange:
        // The only case that needs `options`: the text names the range that was asked for.
        return emptyRangeText(options, f.number);
    case VideoFault::noVideoStream:
        return "has no video stream";
    case VideoFault::pictureFormat:
        return "the filter graph gave a picture other than 512x384 grey";
    // A fault without a case here gives empty words, and the callers still print their beginning
    // and the newline around them. A new VideoFault therefore needs a case here or in
    // videoFailureText.
    default:
        return "";
    }
}

}  // namespace

// An empty path is left out together with its colon. For a.mp4 breaking off at 12.5 s with error
// 0, the line reads "kelvorpw-video: a.mp4: cannot read the sound: the file breaks off at 12.50 s;
// --end 11s converts the part before it".
std::string soundFailureText(const VideoFailure& f, const VideoOptions& options) {
    return "kelvorpw-video: " + (f.path.empty() ? "" : f.path + ": ") + "cannot read the sound: " + inputText(f, options) +
           "\n";
}

// The cases here are faults whose sentence does not open with the path, or that show the library's
// own lines first. The rest fall to the default, which puts the path before inputText's words.
std::string videoFailureText(const VideoFailure& f, const VideoOptions& options) {
    const std::string program = "kelvorpw-video: ";
    switch (f.fault) {
    case VideoFault::none:
        return "";
    case VideoFault::soundBlock:
        return program + "not enough memory for the sound's block of " + std::to_string(f.number) + " bytes\n";
    case VideoFault::stdoutUnusable:
        return program + "-o -: the standard output is " + f.detail +
               ": send it into a pipe or a file (kelvorpw-video in.mp4 -o - > video.img), or give the image's name\n";
    case VideoFault::outputIsInput:
        return program + "the output " + f.path + " is the input file\n";
    case VideoFault::outputIsFolder:
        return program + "cannot write " + f.path + ": it is a folder\n";
    case VideoFault::noOutputFolder:
        return program + "cannot write " + f.path + ": the folder " + f.detail + " does not exist\n";
    case VideoFault::splitNeedsFile:
        return program + "--split writes files NAME-1.img, NAME-2.img, ...: " + f.path + " is no file name\n";
    case VideoFault::inputIsPictureFile:
        return program + "the input " + f.path + " is " + f.detail + ", which --pictures would write\n";
    case VideoFault::imagesFolderIsFile:
        // Here `pictures` does not tell pictures from sound: runVideoBatch sets it when more than
        // one input was given, and it chooses between "several videos" and "a folder's videos".
        // The next case uses it in the same way.
        return program + "-o " + f.path + ": the images of " + (f.pictures ? "several videos" : "a folder's videos") +
               " go into a folder, and this is a file\n";
    case VideoFault::cannotMakeImagesFolder:
        return program + "-o " + f.path + ": cannot make the folder for the images of " +
               (f.pictures ? "several videos" : "a folder's videos") + " (" + errnoText(f.error) + ")\n";
    case VideoFault::cannotWrite:
        // The reason comes as words in `detail`, and `error` is not looked at.
        return program + "cannot write " + f.path + ": " + f.detail + "\n";
    case VideoFault::cannotWriteInto:
        return program + "cannot write into " + f.path + ": " + f.detail + "\n";
    case VideoFault::notAFolder:
        return program + "cannot write into " + f.path + ": it is not a folder\n";
    case VideoFault::cannotMakeFolder:
        return program + "cannot make the folder " + f.path + ": " + errnoText(f.error) + "\n";
    case VideoFault::resultsUnwritable:
        return program + "cannot write to the standard output (" + errnoText(f.error) + ")\n";
    case VideoFault::noPngEncoder:
        return program + "no PNG encoder\n";
    case VideoFault::cannotOpenPngEncoder:
        return program + "cannot open the PNG encoder\n";
    case VideoFault::userChainOpen:
        // The library's lines come first, each with its own beginning and newline as
        // keepChainMessage collected them. They may be empty, since libavfilter can accept a chain
        // that still has a pad joined to nothing.
        return f.libraryLines + program + "--filter \"" + f.detail +
               "\": the chain must take the pictures as one stream and give them as one; a label is left open\n";
    // The braces are needed: without them the jump to the default label would pass the array's
    // initialisation, which C++ does not allow.
    case VideoFault::userChainRefused: {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(f.error, text, sizeof text);
        return f.libraryLines + program + "--filter \"" + f.detail + "\": libavfilter does not take it (" + text + ")\n";
    }
    default:
        // With an empty path only the program's name stands before the words, without a stray
        // colon.
        return program + (f.path.empty() ? "" : f.path + ": ") + inputText(f, options) + "\n";
    }
}

}  // namespace kelvorpw
