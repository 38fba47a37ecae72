// The times of kelvorpw-video's command line and of its summary.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

struct VideoOptions;

// A time as given on the command line: ffmpeg's time duration syntax
// ("90", "2.5", "1:30", "00:19:00.5", "500ms") or a picture number ("75p").
struct TimeValue {
    std::string text;           // as given
    std::int64_t ticks = 0;     // in 30,000,000ths of a second: whole for pictures and microseconds alike
    std::int64_t picture = 0;   // the first picture at or after it (30 per second, from 0)
    bool pictureForm = false;   // "75p"
    bool bareNumber = false;    // a whole number without a unit, not 0: a picture number before, seconds now
};
// Reads `text` into `value`: "" or what is wrong with it, for the message.
std::string parseTimeValue(const std::string& text, TimeValue& value);
// The end of a range of `duration` from `start`: the first picture at or after it.
std::int64_t endPictureAfter(const TimeValue& start, const TimeValue& duration);
// A time as ffmpeg writes it, cut to the millisecond: "00:19:00.000". Cut,
// not rounded, so that a picture's time given back as --start is that picture.
std::string timeText(double seconds);
std::string pictureTimeText(std::int64_t picture);
// A size in MB (10^6 bytes), two decimals: "2.37 MB".
std::string megabytesText(long long bytes);

// A picture range bound.
struct RangeBound {
    bool given = false;
    std::int64_t picture = 0;
    TimeValue value;
};

// The line that says how bare numbers given to the range options were read
// (seconds, where a picture number was meant before), or "" when none was.
std::string rangeReadingNote(const VideoOptions& options);
// Why a range (or preview) from past the end of a video of `videoPictures`
// pictures has none: the video's length and the range that converts.
std::string emptyRangeText(const VideoOptions& options, std::int64_t videoPictures);

// The end of the range for the converter: the smallest /END for which the
// frame pairs without drops show picture `pictures` - 1.
std::int32_t endSlotFor(std::int64_t pictures);

}  // namespace kelvorpw
