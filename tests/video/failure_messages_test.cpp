// kelvorpw-video's English for every way a conversion can stop, and for what
// the output holds after it; none of the converter's own texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "video/failure_messages.h"

namespace kelvorpw {
namespace {

ConversionFailure failureOf(StreamFault fault, int error = ENOSPC) {
    ConversionFailure f;
    f.fault = fault;
    f.error = error;
    f.buffer = "frame buffers";
    f.bytes = 122880;
    return f;
}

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
        SCOPED_TRACE(static_cast<int>(c.fault));
        EXPECT_EQ(conversionFailureText(out, failureOf(c.fault, c.error)), c.text);
    }
}

TEST(FailureMessages, WhatTheOutputHolds) {
    ConversionFailure kept = failureOf(StreamFault::segmentWrite);
    kept.replacing = true;
    EXPECT_EQ(outputLeftText("old.img", kept), "kelvorpw-video: the conversion failed; old.img is unchanged\n");
    ConversionFailure none = failureOf(StreamFault::segmentWrite);
    EXPECT_EQ(outputLeftText("new.img", none), "kelvorpw-video: the conversion failed; new.img was not created\n");
    ConversionFailure device = failureOf(StreamFault::segmentWrite);
    device.inPlace = true;
    EXPECT_EQ(outputLeftText("/dev/full", device), "kelvorpw-video: the conversion failed; nothing was written to /dev/full\n");
    device.bytesWritten = 3145728;
    EXPECT_EQ(outputLeftText("/dev/sdz", device),
              "kelvorpw-video: the conversion failed; /dev/sdz holds the first 3145728 bytes of the image, written in "
              "place before it\n");
}

}  // namespace
}  // namespace kelvorpw
