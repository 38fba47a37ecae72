// The converter's state for one run, made by the program that runs it: the
// sound, the frame source and the stream that takes its samples from that
// sound. Members go in reverse order, so the frame source going stops its
// decode-ahead workers after the stream and before the sound.
#pragma once

#include "audio/audio.h"
#include "frames/frames.h"
#include "stream/stream.h"

namespace kelvorpw {

struct Converter {
    AudioState audio;
    FrameSourceState frames;
    StreamState stream{audio};

    Converter() = default;
    Converter(const Converter&) = delete;  // the stream points at this audio
    Converter& operator=(const Converter&) = delete;
};

// The dither table for the palette's grey levels, then the working buffers
// (the frame buffers first, then the ring); what could not be allocated.
[[nodiscard]] BufferFailure prepareConverter(Converter& c);

}  // namespace kelvorpw
