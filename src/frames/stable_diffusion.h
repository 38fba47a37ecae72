// The error-diffusion dither that stays still where the picture does: each
// picture is dithered by error diffusion (Floyd-Steinberg weights, the rows
// taken in turn left to right and right to left), except that a pixel whose
// grey has moved by no more than kStableGreyStep since its level was last
// chosen keeps that level; its error is still passed on, so the pixels that
// do change take it up. The greys are shared out between the two levels in
// proportion, as the blue-noise dither does. The first picture, and any
// picture that does not follow the one dithered last, is diffused whole.
// Integer arithmetic only, so that every machine gives the same levels.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvorpw {

struct DitherEntry;

constexpr int kStableGreyStep = 8;  // of 255: about a third of the steps between levels

struct StableDiffusion {
    // The pictures dithered last, as asked for again after a drop: the
    // latest one and the two before it (index -1: none).
    static constexpr int kKept = 3;
    std::int64_t keptIndex[kKept] = {-1, -1, -1};
    std::unique_ptr<std::uint8_t[]> kept[kKept];  // kDitheredBytes each, levels
    int latest = 0;                               // kept[latest] is the last dithered
    // The grey of each pixel when its level was last chosen.
    std::unique_ptr<std::uint8_t[]> chosenGrey;  // kDitheredBytes
};

// Allocates the buffers; false when memory cannot be had.
bool prepareStableDiffusion(StableDiffusion& d);

// Dithers `image` (greys in, levels out) as picture `index`: from the
// picture before it when that was the last one dithered, the kept levels
// when the picture was dithered before, else whole.
void diffuseStable(StableDiffusion& d, const DitherEntry* table, std::uint8_t* image, std::int64_t index);

// The whole-picture diffusion alone (a preview: no picture before it).
void diffuseWhole(const DitherEntry* table, std::uint8_t* image);

}  // namespace kelvorpw
