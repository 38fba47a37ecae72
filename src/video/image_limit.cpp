// The most bytes an image may have: a file on a FAT32 card holds 4 GiB - 1.
// An image without --split that would pass it stops as soon as the
// conversion can tell (an estimate from the bytes per second so far), and at
// the latest when it passes it; --split writes it in parts instead, and the
// summary lists them.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stream/stream.h"
#include "video/image_limit.h"
#include "video/video_rates.h"
#include "video/video_options.h"
#include "video/video_times.h"

namespace kelvorpw {

namespace {

// The estimate is made once this much of the video is converted: 2 % of it,
// and at least 10 s (300 slots), so that a short bright start does not decide.
constexpr double kEstimateFrom = 0.02;
// Decides for ranges under 15000 slots, where 2 % would be less than this.
constexpr std::int32_t kEstimateLeast = 300;

std::string clockText(double seconds) {
    // Rounded before the form is chosen, so 3599.6 s reads 1:00:00 and not 60:00.
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

double slotSeconds(std::int64_t slots) {
    return static_cast<double>(slots) * static_cast<double>(target::kSlotTStates.count()) / target::kCpuHz;
}

}  // namespace

// The variable counts only when its whole text is a positive decimal number: empty text, 0, -5 or
// 4G all leave the FAT32 limit in force.
std::int64_t imageLimit() {
    const char* test = std::getenv(kImageLimitVariable);
    if (test != nullptr && *test != '\0') {
        char* end = nullptr;
        const long long value = std::strtoll(test, &end, 10);
        if (*end == '\0' && value > 0) return value;
    }
    return kFat32FileLimit;
}

bool imageTooLarge(void* context, std::int64_t bytes, std::int64_t, std::int32_t streamFrame) {
    ImageSizeEstimate& e = *static_cast<ImageSizeEstimate*>(context);
    const std::int64_t pictures = e.pictures;
    // Without a picture count there is no end to estimate for, and slot 0 would divide by zero
    // below.
    if (pictures <= 0 || streamFrame <= 0) return false;
    const std::int32_t endSlot = endSlotFor(pictures + 1);
    // Both bounds must be reached: a range of 54000 slots waits for slot 1080, one of 6000 for
    // slot 300 rather than 120.
    if (streamFrame < kEstimateLeast || streamFrame < kEstimateFrom * endSlot) return false;
    // Assumes the rest takes as many bytes per slot as the part done: 100,000,000 bytes at slot
    // 1080 of 54000 give 5,000,000,000, over the FAT32 limit. An estimate equal to the limit still
    // goes on.
    const double estimate = static_cast<double>(bytes) * endSlot / streamFrame;
    if (estimate <= static_cast<double>(e.limit)) return false;
    // Set only when stopping; imageTooLargeText picks its message by this flag and reads the
    // fields below.
    e.estimated = true;
    e.estimateBytes = estimate;
    e.doneSlots = streamFrame;
    e.endSlot = endSlot;
    return true;
}

// With an estimate, bytes must be the count at e.doneSlots, as the rate shown is their quotient,
// and lastSlot is not used; without one, only lastSlot and the limit are.
std::string imageTooLargeText(const std::string& input, const ImageSizeEstimate& e, std::int32_t lastSlot,
                              std::int64_t bytes) {
    // Kept out of the fixed buffer, so that a long input path, which snprintf cuts off there,
    // cannot cost the message its advice or its newline.
    const std::string remedy = ": --split 4G writes it in parts that each play by themselves, or --end converts a part of it\n";
    char text[512];
    if (e.estimated) {
        std::snprintf(text, sizeof text,
                      "kelvorpw-video: %s would make an image of about %.0f MB, more than a file on a FAT32 card can hold "
                      "(%" PRId64 " bytes), estimated from its first %s of %s at %.0f KB a second",
                      input.c_str(), e.estimateBytes / 1e6, e.limit, clockText(slotSeconds(e.doneSlots)).c_str(),
                      clockText(slotSeconds(e.endSlot)).c_str(),
                      static_cast<double>(bytes) / slotSeconds(e.doneSlots) / 1e3);
    } else {
        std::snprintf(text, sizeof text,
                      "kelvorpw-video: the image passed %" PRId64 " bytes, the most a file on a FAT32 card can hold, "
                      "at %s of the video",
                      e.limit, clockText(slotSeconds(lastSlot)).c_str());
    }
    return text + remedy;
}

std::string partsText(const VideoOptions& o, const StreamState& stream) {
    // Part slots count from the start of the converted range; adding the start picture makes the
    // times printed those of the whole video.
    const std::int64_t first = o.start.given ? o.start.picture : 0;
    char line[1024];
    std::snprintf(line, sizeof line, "images: %zu %s of at most %" PRId64 " bytes\n", stream.parts.size(),
                  stream.parts.size() == 1 ? "part" : "parts", o.splitBytes);
    std::string text = line;
    for (const ImagePart& p : stream.parts) {
        const double from = static_cast<double>(first + pictureIndexOf(p.firstSlot)) / kVideoPictureRate;
        const double to = static_cast<double>(first + pictureIndexOf(p.endSlot)) / kVideoPictureRate;
        // The length comes from the part's own T-states, not from the two video times. The path is
        // joined on outside the buffer, so its length does not matter.
        std::snprintf(line, sizeof line, ", %" PRId64 " bytes, %.3f s (%.3f s to %.3f s of the video)\n", p.bytes,
                      static_cast<double>(p.tstates) / target::kCpuHz, from, to);
        text += "  " + p.path + line;
    }
    return text;
}

std::string partNotesText(const VideoOptions& o, const StreamState& stream) {
    const std::size_t n = stream.parts.size();
    std::string text;
    if (n >= 2) {
        // The player's menu shows the first 29 characters of a name.
        const std::string& name = stream.parts[0].path;
        const std::size_t slash = name.find_last_of('/');
        // Only the name after the last slash counts: /sd/film.bin has 12 characters, less 4, so 8.
        const std::size_t length = name.size() - (slash == std::string::npos ? 0 : slash + 1);
        if (length > kMenuNameColumns)
            text += "kelvorpw-video: warning: the player's menu shows the first " + std::to_string(kMenuNameColumns) +
                    " characters of a name, and these parts' names differ only after them: a shorter -o name keeps "
                    "them apart there\n";
    }
    // Index 9 is the tenth part and index 1 the second: compared as text, 10 comes before 2.
    if (n >= 10)
        text += "kelvorpw-video: note: the player's menu sorts the names as text: " + stream.parts[9].path +
                " comes before " + stream.parts[1].path + " there\n";
    // Looks only at the name that would follow the last part: after three parts, the fourth.
    const std::string next = imagePartPath(o.output, static_cast<std::int32_t>(n + 1));
    if (pathKind(next) == PathKind::regular)
        text += "kelvorpw-video: note: " + next + " is left from an earlier run: it is not one of these parts\n";
    return text;
}

// Gives an empty text when no part was completed, so it can be printed without a check.
std::string partsLeftText(const StreamState& stream) {
    if (stream.parts.empty()) return "";
    std::string names;
    // Joins the paths as "a", "a and b" or "a, b and c"; testing for the first one first keeps
    // "and" away from a single part.
    for (std::size_t i = 0; i < stream.parts.size(); ++i)
        names += (i == 0 ? "" : i + 1 == stream.parts.size() ? " and " : ", ") + stream.parts[i].path;
    return "kelvorpw-video: " + names + (stream.parts.size() == 1 ? " is" : " are") +
           " complete, each a whole image\n";
}

}  // namespace kelvorpw
