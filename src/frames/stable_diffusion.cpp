// Error diffusion in 1/1024 of a level. The table's blue-noise entries give
// each grey its lower level and its share of the way to the upper one
// (roundUpThreshold / 32768); the wanted value is their sum plus the errors
// passed on, the level the nearest one (0 to 3), and its error goes on: 7/16
// to the next pixel in the row's direction, 3/16, 5/16 and 1/16 to the three
// below (behind, under, ahead). Errors are held within one level, so that a
// run of kept pixels cannot pile them up.
#include "frames/stable_diffusion.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frames/frames.h"

namespace kelvorpw {

namespace {

constexpr int kUnit = 1024;  // one level

// previousLevels/chosenGrey: null for a whole picture.
void diffuse(const DitherEntry* table, std::uint8_t* image, const std::uint8_t* previousLevels,
             std::uint8_t* chosenGrey) {
    // Two rows of errors with a guard column at each end.
    std::int32_t rows[2][256 + 2] = {};
    std::int32_t* here = rows[0] + 1;
    std::int32_t* below = rows[1] + 1;
    for (int y = 0; y < 192; ++y) {
        std::fill(below - 1, below + 257, 0);
        const bool leftward = (y & 1) != 0;
        const int step = leftward ? -1 : 1;
        std::uint8_t* line = image + 256 * y;
        for (int k = 0; k < 256; ++k) {
            const int x = leftward ? 255 - k : k;
            const std::uint8_t grey = line[x];
            const DitherEntry& e = table[grey];
            const std::int32_t wanted = e.baseLevel * kUnit + (e.roundUpThreshold * kUnit + 16384) / 32768 + here[x];
            std::int32_t level;
            const int i = 256 * y + x;
            if (previousLevels != nullptr && std::abs(int{grey} - int{chosenGrey[i]}) <= kStableGreyStep) {
                level = previousLevels[i];
            } else {
                level = std::clamp((wanted + kUnit / 2) / kUnit, 0, 3);
                if (chosenGrey != nullptr) chosenGrey[i] = grey;
            }
            const std::int32_t error = std::clamp(wanted - level * kUnit, -kUnit, kUnit);
            here[x + step] += error * 7 / 16;
            below[x - step] += error * 3 / 16;
            below[x] += error * 5 / 16;
            below[x + step] += error * 1 / 16;
            line[x] = static_cast<std::uint8_t>(level);
        }
        std::swap(here, below);
    }
}

}  // namespace

bool prepareStableDiffusion(StableDiffusion& d) {
    if (d.chosenGrey) return true;
    for (auto& k : d.kept) {
        k.reset(new (std::nothrow) std::uint8_t[kDitheredBytes]);
        if (!k) return false;
    }
    d.chosenGrey.reset(new (std::nothrow) std::uint8_t[kDitheredBytes]);
    return d.chosenGrey != nullptr;
}

void diffuseWhole(const DitherEntry* table, std::uint8_t* image) { diffuse(table, image, nullptr, nullptr); }

void diffuseStable(StableDiffusion& d, const DitherEntry* table, std::uint8_t* image, std::int64_t index) {
    for (int k = 0; k < StableDiffusion::kKept; ++k) {
        if (d.keptIndex[k] == index) {
            std::memcpy(image, d.kept[k].get(), kDitheredBytes);
            return;
        }
    }
    const bool follows = d.keptIndex[d.latest] >= 0 && index == d.keptIndex[d.latest] + 1;
    const int next = (d.latest + 1) % StableDiffusion::kKept;
    if (follows) {
        diffuse(table, image, d.kept[d.latest].get(), d.chosenGrey.get());
    } else {
        std::memcpy(d.chosenGrey.get(), image, kDitheredBytes);
        diffuse(table, image, nullptr, nullptr);
        // A new start: the pictures kept before do not lead to this one.
        for (std::int64_t& i : d.keptIndex) i = -1;
    }
    std::memcpy(d.kept[next].get(), image, kDitheredBytes);
    d.keptIndex[next] = index;
    d.latest = next;
}

}  // namespace kelvorpw
