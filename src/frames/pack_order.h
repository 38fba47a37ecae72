// The pack order: which field of a packed frame takes a pair's first picture.
#pragma once

#include <cstdint>

namespace kelvorpw {

// Picture n, the pair's first, goes into one field of every pixel of the
// packed frame and picture n + 1 into the other. The order alternates from
// one kept pair to the next, from firstHigh at the stream's start, in step
// with the palette flag: the flip made while a pair is drawn shows the field
// that holds the pair's first picture.
enum class PackOrder : std::uint8_t {
    firstHigh = 0,  // picture n in the high field (bits 3-2), n + 1 in the low
    firstLow = 1,   // picture n in the low field (bits 1-0), n + 1 in the high
};

// The order of the pair after one packed under `order`.
constexpr PackOrder nextPackOrder(PackOrder order) {
    return order == PackOrder::firstHigh ? PackOrder::firstLow : PackOrder::firstHigh;
}

}  // namespace kelvorpw
