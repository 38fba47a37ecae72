// Void and cluster (R. Ulichney, 1993): cells are "on" or "off"; each cell's
// energy is the sum of a Gaussian (sigma 1.5 cells, over the wrapping tile)
// of its distance to every on cell. The tightest cluster is the on cell of
// highest energy, the largest void the off cell of lowest. Ties go to the
// lowest cell index, so the map is the same on every machine that computes
// the Gaussian's values alike (they are taken once, from std::exp).
#include "blue_noise_map.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvorpw {

namespace {

constexpr int kSide = kBlueNoiseSide;
constexpr int kCells = kBlueNoiseCells;
constexpr int kRadius = 9;  // the Gaussian beyond 9 cells is below 1e-7 of its peak

struct Field {
    std::vector<char> on = std::vector<char>(kCells, 0);
    std::vector<double> energy = std::vector<double>(kCells, 0.0);
    double kernel[2 * kRadius + 1][2 * kRadius + 1];

    Field() {
        for (int dy = -kRadius; dy <= kRadius; ++dy)
            for (int dx = -kRadius; dx <= kRadius; ++dx)
                kernel[dy + kRadius][dx + kRadius] = std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5));
    }

    void set(int cell, bool value) {
        on[static_cast<std::size_t>(cell)] = value ? 1 : 0;
        const double sign = value ? 1.0 : -1.0;
        const int cy = cell / kSide, cx = cell % kSide;
        for (int dy = -kRadius; dy <= kRadius; ++dy)
            for (int dx = -kRadius; dx <= kRadius; ++dx) {
                const int y = (cy + dy + kSide) % kSide, x = (cx + dx + kSide) % kSide;
                energy[static_cast<std::size_t>(y * kSide + x)] += sign * kernel[dy + kRadius][dx + kRadius];
            }
    }

    int tightestCluster() const {
        int best = -1;
        for (int c = 0; c < kCells; ++c)
            if (on[static_cast<std::size_t>(c)] && (best < 0 || energy[static_cast<std::size_t>(c)] > energy[static_cast<std::size_t>(best)]))
                best = c;
        return best;
    }

    int largestVoid() const {
        int best = -1;
        for (int c = 0; c < kCells; ++c)
            if (!on[static_cast<std::size_t>(c)] && (best < 0 || energy[static_cast<std::size_t>(c)] < energy[static_cast<std::size_t>(best)]))
                best = c;
        return best;
    }
};

}  // namespace

std::array<std::uint16_t, kBlueNoiseCells> makeBlueNoiseRanks() {
    std::array<std::uint16_t, kCells> rank{};
    // An initial pattern of a tenth of the cells, from a fixed generator.
    Field field;
    const int initial = kCells / 10;
    std::uint32_t state = 7;
    for (int placed = 0; placed < initial;) {
        state = state * 1664525u + 1013904223u;
        const int cell = static_cast<int>((state >> 8) % kCells);
        if (!field.on[static_cast<std::size_t>(cell)]) {
            field.set(cell, true);
            ++placed;
        }
    }
    // Moved cluster by cluster into the voids until the move goes back.
    for (;;) {
        const int cluster = field.tightestCluster();
        field.set(cluster, false);
        const int gap = field.largestVoid();
        if (gap == cluster) {
            field.set(cluster, true);
            break;
        }
        field.set(gap, true);
    }
    const Field prototype = field;
    // Ranks below the initial count: its cells taken away, tightest first.
    for (int r = initial - 1; r >= 0; --r) {
        const int cluster = field.tightestCluster();
        field.set(cluster, false);
        rank[static_cast<std::size_t>(cluster)] = static_cast<std::uint16_t>(r);
    }
    // Ranks from it on: the voids filled, largest first.
    field = prototype;
    for (int r = initial; r < kCells; ++r) {
        const int gap = field.largestVoid();
        field.set(gap, true);
        rank[static_cast<std::size_t>(gap)] = static_cast<std::uint16_t>(r);
    }
    return rank;
}

std::string blueNoiseMapSource(const std::array<std::uint16_t, kBlueNoiseCells>& ranks) {
    std::string out =
        "// The blue-noise dither's threshold map: the ranks 0 to 4095 of a 64x64\n"
        "// tile, row by row, made by tools/blue_noise_map (void and cluster); do not\n"
        "// edit: `cmake --build build --target blue-noise-map` writes this file.\n"
        "#include \"frames/blue_noise_map.h\"\n\n"
        "namespace kelvorpw {\n\n"
        "const std::uint16_t kBlueNoiseRanks[4096] = {\n";
    char number[16];
    for (int row = 0; row < kSide; ++row) {
        for (int half = 0; half < 2; ++half) {
            out += "   ";
            for (int i = 0; i < kSide / 2; ++i) {
                std::snprintf(number, sizeof number, " %u,", static_cast<unsigned>(ranks[static_cast<std::size_t>(row * kSide + half * kSide / 2 + i)]));
                out += number;
            }
            out += "\n";
        }
    }
    out += "};\n\n}  // namespace kelvorpw\n";
    return out;
}

}  // namespace kelvorpw
