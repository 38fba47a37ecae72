// Times on kelvorpw-video's command line and in what it prints: ffmpeg's
// time duration syntax for --start, --end, --duration and --preview (read by
// libavutil's own parser), a picture number as "75p", and times written as
// ffmpeg writes them (00:19:00.000).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/parseutils.h>
}

#include "stream/stream.h"
#include "video/media_input.h"
#include "video/video_options.h"
#include "video/video_rates.h"
#include "video/video_times.h"

namespace kelvorpw {

namespace {

// Longest time taken: more than 115 days, and its pictures still fit the
// converter's 32-bit slot numbers.
constexpr std::int64_t kLongestMicroseconds = std::int64_t{10000000} * 1000000;

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The first picture at or after `ticks` 30,000,000ths of a second.
std::int64_t pictureAtOrAfter(std::int64_t ticks) { return (ticks + 999999) / 1000000; }

}  // namespace

std::string parseTimeValue(const std::string& text, TimeValue& value) {
    value = TimeValue{};
    value.text = text;
    const std::string forms =
        "seconds (90, 2.5, 2.5s, 500ms), [HH:]MM:SS[.m] (1:30, 00:19:00.5) or a picture number with p (75p)";
    if (text.size() > 1 && text.back() == 'p') {
        const std::string digits = text.substr(0, text.size() - 1);
        if (!allDigits(digits)) {
            if (digits.find_first_not_of("0123456789.") == std::string::npos)
                return "a picture number is whole (" + text + "); a time has no p";
            return "give " + forms;
        }
        if (digits.size() > 12) return "past the longest video taken";
        value.picture = std::stoll(digits);
        value.ticks = value.picture * 1000000;
        value.pictureForm = true;
        if (value.ticks > kLongestMicroseconds * 30) return "past the longest video taken";
        return "";
    }
    std::int64_t us = 0;
    // ".5s" as 0.5 s, as this program has always taken it.
    const std::string parsed = text.size() > 1 && text[0] == '.' ? "0" + text : text;
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || av_parse_time(&us, parsed.c_str(), 1) < 0) {
        // "19m", "2h", "1min": ffmpeg has no such units.
        std::size_t n = 0;
        while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.')) ++n;
        const std::string unit = text.substr(n);
        const std::string number = text.substr(0, n);
        if (n > 0 && allDigits(number) && (unit == "m" || unit == "min"))
            return "give " + forms + "; " + number + " minutes is " + number + ":00";
        if (n > 0 && allDigits(number) && unit == "h") return "give " + forms + "; " + number + " hours is " + number + ":00:00";
        return "give " + forms;
    }
    if (us < 0) return "a time before the start of the video";
    if (us > kLongestMicroseconds) return "past the longest video taken";
    value.ticks = us * kVideoPictureRate;
    value.picture = pictureAtOrAfter(value.ticks);
    value.bareNumber = allDigits(text) && value.picture != 0;
    return "";
}

std::int64_t endPictureAfter(const TimeValue& start, const TimeValue& duration) {
    return pictureAtOrAfter(start.ticks + duration.ticks);
}

std::string timeText(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    // Cut to the millisecond, not rounded: a time copied from it into
    // --start or --end names the same picture.
    const auto ms = static_cast<long long>(seconds * 1000 + 1e-6);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

std::string pictureTimeText(std::int64_t picture) {
    // Exact in whole milliseconds: picture * 1000 / 30, cut.
    return timeText(static_cast<double>(picture * 1000 / kVideoPictureRate) / 1000.0);
}

std::string megabytesText(long long bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string rangeReadingNote(const VideoOptions& o) {
    // Before, a bare number was a picture number; as in ffmpeg it is now
    // seconds. Where the two differ the run says which it took.
    struct Named {
        const char* option;
        const RangeBound* bound;
    } named[] = {{"--start", &o.start}, {"--end", &o.end}, {"--preview", &o.preview}};
    std::string given;
    std::string asPictures;
    for (const Named& n : named) {
        const RangeBound& b = *n.bound;
        if (!b.given || !b.value.bareNumber) continue;
        if (&b == &o.start && o.preview.given) continue;  // the preview's own
        if (&b == &o.end && (o.preview.given || o.duration.given)) continue;  // --duration is new: no old reading
        given += (given.empty() ? "" : ", ") + std::string(n.option) + " " + b.value.text;
        asPictures += (asPictures.empty() ? "" : " ") + std::string(n.option) + " " + b.value.text + "p";
    }
    if (given.empty()) return "";
    return "times: " + given + " read as seconds, as ffmpeg reads them; picture numbers are " + asPictures + "\n";
}

std::int64_t videoPictureCount(const MediaInput& in) {
    const double seconds = std::max(in.pictures.lastTime, in.pictures.nextPts != AV_NOPTS_VALUE && in.pictures.nextPts > 0
                                                               ? static_cast<double>(in.pictures.nextPts) / AV_TIME_BASE
                                                               : 0.0);
    return std::llround(seconds * kVideoPictureRate);
}

std::string emptyRangeText(const VideoOptions& o, std::int64_t videoPictures) {
    const std::string length = videoPictures > 0 ? pictureTimeText(videoPictures) : "00:00:00.000";
    if (videoPictures <= 0) return "the video has no pictures";
    const std::int64_t last = videoPictures - 1;
    const std::string lastTime = pictureTimeText(last);
    if (o.preview.given)
        return "--preview " + o.preview.value.text + " is past the end of the video (" + length + " long, 0p to " +
               std::to_string(last) + "p); --preview " + lastTime + " shows its last picture" +
               (o.preview.value.bareNumber ? ", --preview " + o.preview.value.text + "p picture " + o.preview.value.text
                                           : std::string());
    const std::string start = o.start.given ? o.start.value.text : "0";
    std::string text = "the range from --start " + start + " (" + pictureTimeText(o.start.picture) +
                       ") is past the end of the video (" + length + " long, 0p to " + std::to_string(last) +
                       "p); --start " + lastTime + " converts its last picture";
    // An old command line's picture number, now read as seconds.
    if (o.start.value.bareNumber) text += ", --start " + start + "p from picture " + start;
    return text;
}

std::int32_t endSlotFor(std::int64_t pictures) {
    std::int32_t end = 1;
    while (static_cast<std::int64_t>(pictureIndexOf(end - 2)) + 1 < pictures - 1) ++end;
    return end;
}

}  // namespace kelvorpw
