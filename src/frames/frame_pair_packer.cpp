// Frame pair packer: two dithered pictures in one packed frame, 4 bits a pixel.
#include <bit>
#include <cstring>

#include "frames/frames.h"

namespace kelvorpw {

void packPair(const std::uint8_t* a, const std::uint8_t* b, PackOrder order, std::uint8_t* target) {
    const std::uint8_t* high = order == PackOrder::firstHigh ? a : b;
    const std::uint8_t* low = order == PackOrder::firstHigh ? b : a;
    for (int k = 0; k < kPackedFrameBytes; ++k) {
        unsigned left = 4u * high[2 * k] + low[2 * k];
        unsigned right = 4u * high[2 * k + 1] + low[2 * k + 1];
        target[k] = static_cast<std::uint8_t>(left * 16 + right);
    }
}

// A packed byte is 4 x high + low for each of its two pixels, the left one
// times 16: (high(2k) << 6) | (low(2k) << 4) | (high(2k + 1) << 2) | low(2k + 1).
// A picture's field byte, (level(2k) << 4) | level(2k + 1), is thus its part
// as the low picture, and shifted left by 2 its part as the high one.
void packFieldLine(const std::uint8_t* line, std::uint8_t* field) {
    // Four field bytes at a time. With the eight levels l0..l7 as the bytes of
    // a word, lowest first, byte 2i of (w << 4) | (w >> 8) is (l2i << 4) | l2i+1
    // (levels are below 16); the even bytes are then gathered into four.
    for (int k = 0; k < 128; k += 4) {
        const std::uint8_t* l = line + 2 * k;
        const std::uint64_t w = std::uint64_t{l[0]} | std::uint64_t{l[1]} << 8 | std::uint64_t{l[2]} << 16 |
                                std::uint64_t{l[3]} << 24 | std::uint64_t{l[4]} << 32 | std::uint64_t{l[5]} << 40 |
                                std::uint64_t{l[6]} << 48 | std::uint64_t{l[7]} << 56;
        std::uint64_t even = ((w << 4) | (w >> 8)) & 0x00FF00FF00FF00FFu;
        even = (even | (even >> 8)) & 0x0000FFFF0000FFFFu;
        even = (even | (even >> 16)) & 0xFFFFFFFFu;
        const auto four = static_cast<std::uint32_t>(even);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(field + k, &four, 4);
        } else {
            for (int i = 0; i < 4; ++i) field[k + i] = static_cast<std::uint8_t>(four >> (8 * i));
        }
    }
}

void packFields(const std::uint8_t* high, const std::uint8_t* low, std::uint8_t* target) {
    // Levels are 0 to 3, so a field byte is at most 33h: shifted into the high
    // place (at most CCh) and joined with the low field, no bit reaches the
    // next byte, and eight bytes are combined at a time.
    for (int k = 0; k < kPackedFrameBytes; k += 8) {
        std::uint64_t h;
        std::uint64_t l;
        std::memcpy(&h, high + k, 8);
        std::memcpy(&l, low + k, 8);
        const std::uint64_t packed = (h << 2) | l;
        std::memcpy(target + k, &packed, 8);
    }
}

PictureFailure loadFramePair(FrameSourceState& fs, std::int32_t n, std::uint8_t* target, PackOrder order,
                             std::int64_t decodeAheadLast) {
    // Both pictures ready in the decode-ahead cache: packed from their fields.
    if (decodeAheadFetchPair(fs, target, n, order, decodeAheadLast)) return {};
    PictureFailure failure = loadDitheredImage(fs, fs.ditherA, n, decodeAheadLast);
    if (failure.failed()) return failure;
    failure = loadDitheredImage(fs, fs.ditherB, n + 1, decodeAheadLast);
    if (failure.failed()) return failure;
    packPair(fs.ditherA, fs.ditherB, order, target);
    return failure;
}

FramePairSource framePictures(FrameSourceState& fs) {
    FramePairSource pairs;
    pairs.loadPair = [](void* context, std::int32_t n, std::uint8_t* target, PackOrder order,
                        std::int64_t decodeAheadLast) {
        return loadFramePair(*static_cast<FrameSourceState*>(context), n, target, order, decodeAheadLast);
    };
    pairs.context = &fs;
    return pairs;
}

}  // namespace kelvorpw
