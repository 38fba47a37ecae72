// kelvorpw-video's English for every way a conversion can stop, for what
// the output holds after it, and for the failures of its own steps; none of
// the converter's own texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "video/failure_messages.h"
#include "video/video_failure.h"
#include "video/video_options.h"
#include "video/video_times.h"

namespace kelvorpw {
namespace {

// Fills the buffer's name and size for every fault, so that the cases also show that a text leaves
// out fields that aren't its own: only noMemory prints "frame buffers" and 122880.
ConversionFailure failureOf(StreamFault fault, int error = ENOSPC) {
    ConversionFailure f;
    f.fault = fault;
    f.error = error;
    f.buffer = "frame buffers";
    f.bytes = 122880;
    return f;
}

// Each row is turned into a ConversionFailure by failureOf and compared as a whole line, newline
// included. The three write faults share one sentence, a fault without a text of its own gives an
// empty string, and error 0 reads "reason unknown". The other reasons are the C library's words
// for the errno values, so the expected texts hold for the wording used on Linux.
TEST(FailureMessages, EveryFaultInEnglish) {
    const std::string out = "/media/card/video.img";
    const struct {
        StreamFault fault;
        int error;
        std::string text;
    } cases[] = {
        {StreamFault::none, 0, ""},
        {StreamFault::pictures, 0, ""},  // the store's own account
        {StreamFault::cannotCreate, EACCES, "kelvorpw-video: cannot create " + out + " (Permission denied)\n"},
        {StreamFault::noMemory, 0, "kelvorpw-video: not enough memory for the frame buffers (122880 bytes)\n"},
        {StreamFault::segmentWrite, ENOSPC, "kelvorpw-video: cannot write " + out + " (No space left on device)\n"},
        {StreamFault::finalWriteFirst, EIO, "kelvorpw-video: cannot write " + out + " (Input/output error)\n"},
        {StreamFault::finalWriteLast, EPIPE, "kelvorpw-video: cannot write " + out + " (Broken pipe)\n"},
        {StreamFault::finalWriteLast, 0, "kelvorpw-video: cannot write " + out + " (reason unknown)\n"},
        {StreamFault::cannotSync, EIO,
         "kelvorpw-video: cannot write " + out + ": flushing it to the disk failed (Input/output error)\n"},
        {StreamFault::cannotReplace, EXDEV,
         "kelvorpw-video: cannot put the finished image in the place of " + out + " (Invalid cross-device link)\n"},
    };
    for (const auto& c : cases) {
        // The number of the fault marks the failing row; finalWriteLast has two rows, which only
        // their texts tell apart.
        SCOPED_TRACE(static_cast<int>(c.fault));
        EXPECT_EQ(conversionFailureText(out, failureOf(c.fault, c.error)), c.text);
    }
}

// The flags choose the sentence: replacing means an older file is still there, neither flag means
// no file came to be, and inPlace means the output itself was written to, where bytesWritten
// decides between "nothing" and the length of the part written.
TEST(FailureMessages, WhatTheOutputHolds) {
    ConversionFailure kept = failureOf(StreamFault::segmentWrite);
    kept.replacing = true;
    EXPECT_EQ(outputLeftText("old.img", kept), "kelvorpw-video: the conversion failed; old.img is unchanged\n");
    ConversionFailure none = failureOf(StreamFault::segmentWrite);
    EXPECT_EQ(outputLeftText("new.img", none), "kelvorpw-video: the conversion failed; new.img was not created\n");
    ConversionFailure device = failureOf(StreamFault::segmentWrite);
    device.inPlace = true;
    EXPECT_EQ(outputLeftText("/dev/full", device), "kelvorpw-video: the conversion failed; nothing was written to /dev/full\n");
    // inPlace is still set from above; only the count changes, to 3 x 1048576 bytes.
    device.bytesWritten = 3145728;
    EXPECT_EQ(outputLeftText("/dev/sdz", device),
              "kelvorpw-video: the conversion failed; /dev/sdz holds the first 3145728 bytes of the image, written in "
              "place before it\n");
}

// A step's failure as the value it returns, and the line the run prints.
TEST(FailureMessages, EveryStepFailureInEnglish) {
    const std::string in = "clips/a.ts";
    // Sets the fault and the input's path and leaves the other fields at their defaults, so each
    // "f = of(...)" below starts afresh. Between two calls of it, f keeps its fields from one case
    // to the next.
    auto of = [&](VideoFault fault) {
        VideoFailure f;
        f.fault = fault;
        f.path = in;
        return f;
    };
    std::vector<std::pair<VideoFailure, std::string>> cases;
    // Takes the failure by value, so that changing f afterwards doesn't alter a case already in
    // the list.
    auto add = [&](VideoFailure f, const std::string& text) { cases.emplace_back(f, text); };
    add(VideoFailure{}, "");
    // Starts with neither path nor number, and the text then has no file name and no byte count;
    // both appear once they're set below.
    VideoFailure memory;
    memory.fault = VideoFault::noMemory;
    memory.detail = "the decoder";
    add(memory, "kelvorpw-video: not enough memory for the decoder\n");
    memory.path = in;
    memory.detail = "the sound";
    memory.number = 46;
    add(memory, "kelvorpw-video: clips/a.ts: not enough memory for the sound (46 bytes)\n");
    // The reason here is a positive errno value; the cases with AVERROR_INVALIDDATA carry the
    // negative codes of the FFmpeg libraries in the same field.
    VideoFailure f = of(VideoFault::cannotOpen);
    f.error = ENOENT;
    add(f, "kelvorpw-video: clips/a.ts: cannot open it (No such file or directory)\n");
    f = of(VideoFault::cutBeforeIndex);
    f.number = 4096;
    add(f, "kelvorpw-video: clips/a.ts: the file breaks off after 4096 bytes, before its index (the moov box, which "
           "this MP4 has at its end): nothing of it can be read\n");
    f = of(VideoFault::pipeNeedsSeek);
    // The container's name selects the advice: MP4 gets the sentence about its index, another name
    // is just inserted, and an empty one becomes "this video file".
    f.detail = "MP4";
    add(f, "kelvorpw-video: clips/a.ts: an MP4 file whose index is at its end cannot be read from a pipe: save it to a "
           "file first\n");
    f.detail = "MKV";
    add(f, "kelvorpw-video: clips/a.ts: this MKV file cannot be read from a pipe: save it to a file first\n");
    f.detail = "";
    add(f, "kelvorpw-video: clips/a.ts: this video file cannot be read from a pipe: save it to a file first\n");
    f = of(VideoFault::notReadable);
    f.error = AVERROR_INVALIDDATA;
    add(f, "kelvorpw-video: clips/a.ts: not a video file that can be read (Invalid data found when processing input)\n");
    // Expected to count as no reason given, although -1 is also what AVERROR(EPERM) comes to on
    // Linux.
    f.error = -1;
    add(f, "kelvorpw-video: clips/a.ts: not a video file that can be read (the FFmpeg libraries give no reason)\n");
    f = of(VideoFault::noDecoder);
    f.detail = "vp9";
    add(f, "kelvorpw-video: clips/a.ts: no decoder for its audio stream (vp9)\n");
    // The flag pictures switches the wording from the audio to the video stream; the decoder's
    // name is kept from the case before.
    f.pictures = true;
    add(f, "kelvorpw-video: clips/a.ts: no decoder for its video stream (vp9)\n");
    f = of(VideoFault::trackIsCover);
    f.number = 1;
    add(f, "kelvorpw-video: clips/a.ts: --video-track 1 is a cover picture, not a video\n");
    // The flag pictures picks both the option's name and the kind of track, and count picks the
    // list: none, "0", "0 and 1", or a range up to count - 1. Tracks are numbered from 0, so track
    // 3 is still missing when count is 3.
    f = of(VideoFault::noSuchTrack);
    f.number = 3;
    add(f, "kelvorpw-video: clips/a.ts: --audio-track 3: the file has no sound track\n");
    f.count = 1;
    add(f, "kelvorpw-video: clips/a.ts: --audio-track 3: the file has 1 sound track, 0\n");
    f.pictures = true;
    f.count = 2;
    add(f, "kelvorpw-video: clips/a.ts: --video-track 3: the file has 2 video tracks, 0 and 1\n");
    f.count = 3;
    add(f, "kelvorpw-video: clips/a.ts: --video-track 3: the file has 3 video tracks, 0 to 2\n");
    f = of(VideoFault::noVideoStream);
    add(f, "kelvorpw-video: clips/a.ts: has no video stream\n");
    // Where the file breaks off, with the part before it when there is one.
    f = of(VideoFault::breaksOff);
    // Printed with two decimals, 12.345 becomes 12.35, while the proposed --end of 11s lies more
    // than a second before the break. The case at 1.5 s proposes no end and gives the libraries'
    // reason.
    f.seconds = 12.345;
    add(f, "kelvorpw-video: clips/a.ts: the file breaks off at 12.35 s; --end 11s converts the part before it\n");
    f.error = AVERROR_INVALIDDATA;
    f.seconds = 1.5;
    add(f, "kelvorpw-video: clips/a.ts: the file breaks off at 1.50 s (Invalid data found when processing input)\n");
    f = of(VideoFault::streamBehind);
    f.seconds = 61.0;
    add(f, "kelvorpw-video: clips/a.ts: the sound lie more than 64 MiB behind the pictures in the file, at 61.00 s\n");
    f.pictures = true;
    add(f, "kelvorpw-video: clips/a.ts: the pictures lie more than 64 MiB behind the sound in the file, at 61.00 s\n");
    f = of(VideoFault::soundAhead);
    // Beyond 17 minutes, which are 1020 s; the text keeps plain seconds and doesn't split them
    // into minutes.
    f.seconds = 1070.5;
    add(f, "kelvorpw-video: clips/a.ts: the sound lies more than 17 minutes ahead of the pictures in the file, at "
           "1070.50 s\n");
    f = of(VideoFault::formatChanges);
    f.seconds = -0.5;  // before the first packet's time: 0
    f.error = AVERROR_INVALIDDATA;
    add(f, "kelvorpw-video: clips/a.ts: the sound format changes at 0.00 s (Invalid data found when processing "
           "input)\n");
    f = of(VideoFault::filterGraphSetup);
    f.detail = "scale=512:384";
    f.error = -1;
    add(f, "kelvorpw-video: clips/a.ts: cannot set up the filter graph \"scale=512:384\" (the FFmpeg libraries give "
           "no reason)\n");
    f = of(VideoFault::pictureNotHeld);
    f.number = 7;
    add(f, "kelvorpw-video: clips/a.ts: picture 7 is no longer held\n");
    f = of(VideoFault::soundRate);
    // One below the lowest rate accepted, 1000 Hz.
    f.number = 999;
    add(f, "kelvorpw-video: clips/a.ts: its audio stream has a sample rate of 999 Hz, outside 1000 Hz to 768000 Hz\n");
    f = of(VideoFault::emptyRange);
    // A length of 0 pictures gives this short text without a word on --start; the last test covers
    // a video that has pictures.
    f.number = 0;
    add(f, "kelvorpw-video: clips/a.ts: the video has no pictures\n");
    // The run's checks before it reads the input.
    add(of(VideoFault::inputIsFolder), "kelvorpw-video: clips/a.ts: is a folder, not a video file\n");
    add(of(VideoFault::noVideosInFolder), "kelvorpw-video: clips/a.ts: no video files in the folder (by their names: "
                                          ".mp4, .mkv, .avi, .mov, .ts, .webm, ...)\n");
    // The path is set, but the text speaks of the standard output alone and names no input; detail
    // says what that output is.
    f = of(VideoFault::stdoutUnusable);
    f.detail = "a terminal";
    add(f, "kelvorpw-video: -o -: the standard output is a terminal: send it into a pipe or a file (kelvorpw-video "
           "in.mp4 -o - > video.img), or give the image's name\n");
    f = of(VideoFault::noOutputFolder);
    // From here on path often holds the output instead of the input, as the fault requires: here
    // the image's name, with its folder in detail.
    f.path = "out/a.img";
    f.detail = "out";
    add(f, "kelvorpw-video: cannot write out/a.img: the folder out does not exist\n");
    f = of(VideoFault::inputIsPictureFile);
    // Path stays the input, and detail is the file that --pictures would write over it.
    f.detail = "pics/img.wav";
    add(f, "kelvorpw-video: the input clips/a.ts is pics/img.wav, which --pictures would write\n");
    f = of(VideoFault::cannotMakeImagesFolder);
    f.path = "out";
    f.error = EACCES;
    add(f, "kelvorpw-video: -o out: cannot make the folder for the images of a folder's videos (Permission denied)\n");
    f = of(VideoFault::imagesFolderIsFile);
    f.path = "out";
    f.pictures = true;
    add(f, "kelvorpw-video: -o out: the images of several videos go into a folder, and this is a file\n");
    f = of(VideoFault::soundBlock);
    // Unlike noMemory with a path, this text leaves the input's name out.
    f.number = 65536;
    add(f, "kelvorpw-video: not enough memory for the sound's block of 65536 bytes\n");
    // The output.
    f = of(VideoFault::resultsUnwritable);
    f.error = EPIPE;
    add(f, "kelvorpw-video: cannot write to the standard output (Broken pipe)\n");
    f = of(VideoFault::cannotWrite);
    f.path = "out/img_0003.png";
    // The reason comes as ready text in detail, not as a number in error.
    f.detail = "No space left on device";
    add(f, "kelvorpw-video: cannot write out/img_0003.png: No space left on device\n");
    f = of(VideoFault::notAFolder);
    f.path = "out";
    add(f, "kelvorpw-video: cannot write into out: it is not a folder\n");
    f = of(VideoFault::cannotMakeFolder);
    f.path = "out";
    // The reason follows a colon here, while cannotMakeImagesFolder puts the same errno text in
    // parentheses.
    f.error = EACCES;
    add(f, "kelvorpw-video: cannot make the folder out: Permission denied\n");
    // Default options do for all of these cases, since no text in the list quotes a value the user
    // gave for --start. The expected text serves as the trace, so a failure names its case.
    for (const auto& [failure, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(videoFailureText(failure, VideoOptions{}), text);
    }
}

// The range past the end names the video's length and a start that converts.
TEST(FailureMessages, TheEmptyRangeNamesTheOptions) {
    VideoOptions o;
    o.start.given = true;
    // An empty string means the value was parsed. A plain 20 is seconds, so at 30 pictures a
    // second it stands for picture 600, past the 300 the video has.
    ASSERT_EQ(parseTimeValue("20", o.start.value), "");
    // The parser was handed start.value only, so the picture is copied into the option by hand.
    o.start.picture = o.start.value.picture;
    VideoFailure f;
    f.fault = VideoFault::emptyRange;
    f.path = "a.mp4";
    // The length in pictures, numbered 0 to 299. The last one starts at 299 / 30 = 9.9666... s,
    // which the text cuts to 00:00:09.966 instead of rounding up. It also offers 20p, because
    // picture 20 does exist in a video of this length.
    f.number = 300;  // 10 s
    EXPECT_EQ(videoFailureText(f, o),
              "kelvorpw-video: a.mp4: the range from --start 20 (00:00:20.000) is past the end of the video "
              "(00:00:10.000 long, 0p to 299p); --start 00:00:09.966 converts its last picture, --start 20p from "
              "picture 20\n");
}

}  // namespace
}  // namespace kelvorpw
