// The most bytes of an image, the estimate that stops one too large, and
// --split's parts.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorpw {

struct StreamState;
struct VideoOptions;

// The most bytes a file on FAT32 holds, and so an image on a FAT card: 4 GiB - 1.
constexpr std::int64_t kFat32FileLimit = (std::int64_t{1} << 32) - 1;
// The smallest --split size: a frame pair adds less than kMostPairBytes.
constexpr std::int64_t kSmallestSplit = std::int64_t{1} << 20;
// The environment variable that sets the limit of an image without --split in
// place of kFat32FileLimit, for the tests (a number of bytes).
constexpr const char kImageLimitVariable[] = "KELVORPW_TEST_IMAGE_LIMIT";

// The estimate that stopped an image without --split as too large.
struct ImageSizeEstimate {
    std::int64_t limit = 0;       // the image's most bytes
    bool estimated = false;       // stopped by the estimate (else by the bytes themselves)
    double estimateBytes = 0.0;   // the whole image, estimated
    std::int32_t doneSlots = 0;   // slots converted when it was made
    std::int32_t endSlot = 0;     // the slots of the whole range
    std::int64_t pictures = 0;    // the range's pictures as the progress estimates them (0: not known)
};

// The image's limit (image_limit.cpp): kFat32FileLimit, or for the tests the
// bytes that kImageLimitVariable gives.
std::int64_t imageLimit();
// The stream's SizeCheck (context: the ImageSizeEstimate): true, with the
// estimate kept in it, once the bytes per slot so far make the whole range's
// image larger than its limit; not before 2 % of the range and 300 slots
// (10 s) are converted.
bool imageTooLarge(void* context, std::int64_t bytes, std::int64_t tstates, std::int32_t streamFrame);
// The message of an image of `input` stopped as too large (at `lastSlot`
// when not by the estimate), naming --split and --end.
std::string imageTooLargeText(const std::string& input, const ImageSizeEstimate& estimate, std::int32_t lastSlot,
                              std::int64_t bytes);
// The player's menu shows this many characters of a name.
constexpr int kMenuNameColumns = 29;
// --split: the parts in the summary; the notes on their names (for the
// error output); after a failure, the parts that were completed. Each line
// with its newline.
std::string partsText(const VideoOptions& options, const StreamState& stream);
std::string partNotesText(const VideoOptions& options, const StreamState& stream);
std::string partsLeftText(const StreamState& stream);

}  // namespace kelvorpw
