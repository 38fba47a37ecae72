// What the eye sees of a conversion: the pictures kelvorpw-play showed (a
// YUV4MPEG2 video of the screen, 30 pictures a second of playback time, 256x192,
// studio-range grey)
// against the source (raw 8-bit grey pictures, 512x384, 30 a second, as
// kelvorpw-video takes them), both reduced to 256x192 as the converter does
// (the mean of each 2x2 block, the remainder dropped) and blurred by a Gaussian
// of sigma 1 pixel, roughly as the eye averages a dither. Prints, for the
// source picture offset that fits best (the stream shows a picture a few
// slots after its time):
//   psnr:    the blurred pictures' PSNR, dB, the mean over the pictures
//   ssim:    the blurred pictures' SSIM (Gaussian window of sigma 1.5), the mean
//   flicker: the mean absolute change of a shown pixel from one picture to the
//            next where its source pixel did not change (grey levels of 255)
//   black:   the share of shown pixels on level 0
// Usage: kelvorpw_picture_quality SOURCE.gray SHOWN.y4m
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kW = 256, kH = 192, kN = kW * kH;
constexpr double kSlotsPerSecond = 3579545.0 / 119471.0;  // the stream's picture slots

using Picture = std::vector<float>;

std::vector<std::vector<std::uint8_t>> readSource(const char* path) {
    std::vector<std::vector<std::uint8_t>> out;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return out;
    std::vector<std::uint8_t> big(512 * 384);
    while (std::fread(big.data(), 1, big.size(), f) == big.size()) {
        std::vector<std::uint8_t> small(kN);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::uint8_t* p = &big[static_cast<std::size_t>(2 * y * 512 + 2 * x)];
                small[static_cast<std::size_t>(y * kW + x)] = static_cast<std::uint8_t>((p[0] + p[1] + p[512] + p[513]) >> 2);
            }
        out.push_back(std::move(small));
    }
    std::fclose(f);
    return out;
}

std::vector<std::vector<std::uint8_t>> readY4m(const char* path) {
    std::vector<std::vector<std::uint8_t>> out;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return out;
    char line[256];
    if (std::fgets(line, sizeof line, f) == nullptr || std::strncmp(line, "YUV4MPEG2 W256 H192", 19) != 0) {
        std::fclose(f);
        return out;
    }
    std::vector<std::uint8_t> chroma(2 * (kW / 2) * (kH / 2));
    while (std::fgets(line, sizeof line, f) != nullptr && std::strncmp(line, "FRAME", 5) == 0) {
        std::vector<std::uint8_t> y(kN);
        if (std::fread(y.data(), 1, y.size(), f) != y.size() || std::fread(chroma.data(), 1, chroma.size(), f) != chroma.size())
            break;
        // Studio-range grey (16 black, 235 white) back to 0..255.
        for (std::uint8_t& v : y) v = static_cast<std::uint8_t>(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L));
        out.push_back(std::move(y));
    }
    std::fclose(f);
    return out;
}

// A separable Gaussian blur of sigma `sigma`, 3 sigma each side, the edges
// repeated.
std::vector<double> blur(const std::vector<double>& in, double sigma) {
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(static_cast<std::size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[static_cast<std::size_t>(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& v : k) v /= sum;
    std::vector<double> rows(kN), out(kN);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double a = 0;
            for (int i = -r; i <= r; ++i) a += k[static_cast<std::size_t>(i + r)] * in[static_cast<std::size_t>(y * kW + std::clamp(x + i, 0, kW - 1))];
            rows[static_cast<std::size_t>(y * kW + x)] = a;
        }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double a = 0;
            for (int i = -r; i <= r; ++i) a += k[static_cast<std::size_t>(i + r)] * rows[static_cast<std::size_t>(std::clamp(y + i, 0, kH - 1) * kW + x)];
            out[static_cast<std::size_t>(y * kW + x)] = a;
        }
    return out;
}

Picture gaussian(const std::vector<std::uint8_t>& in, double sigma) {
    const std::vector<double> out = blur(std::vector<double>(in.begin(), in.end()), sigma);
    return Picture(out.begin(), out.end());
}

double psnr(const Picture& a, const Picture& b) {
    double e = 0;
    for (int i = 0; i < kN; ++i) e += (a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) * (a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]);
    e = std::max(e / kN, 1e-10);
    return 10 * std::log10(255.0 * 255.0 / e);
}

// SSIM with local statistics under a Gaussian window of sigma 1.5 (5 pixels
// each side).
double ssim(const Picture& a, const Picture& b) {
    std::vector<double> x(kN), y(kN), xx(kN), yy(kN), xy(kN);
    for (int i = 0; i < kN; ++i) {
        x[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)];
        y[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
        xx[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        yy[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)];
        xy[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)];
    }
    const auto mx = blur(x, 1.5), my = blur(y, 1.5), sxx = blur(xx, 1.5), syy = blur(yy, 1.5), sxy = blur(xy, 1.5);
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    for (int i = 0; i < kN; ++i) {
        const auto u = static_cast<std::size_t>(i);
        const double vx = sxx[u] - mx[u] * mx[u], vy = syy[u] - my[u] * my[u], cxy = sxy[u] - mx[u] * my[u];
        total += ((2 * mx[u] * my[u] + c1) * (2 * cxy + c2)) / ((mx[u] * mx[u] + my[u] * my[u] + c1) * (vx + vy + c2));
    }
    return total / kN;
}

// The source picture the screen shows at picture k of the screen video, for
// a latency of `lag` slots.
long sourceFor(long k, int lag) { return static_cast<long>(std::floor(k / 30.0 * kSlotsPerSecond)) - lag; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvorpw_picture_quality SOURCE.gray SHOWN.y4m\n");
        return 2;
    }
    const auto source = readSource(argv[1]);
    const auto shown = readY4m(argv[2]);
    if (source.empty() || shown.empty()) {
        std::fprintf(stderr, "kelvorpw_picture_quality: cannot read %s\n", source.empty() ? argv[1] : argv[2]);
        return 1;
    }
    // The lag that fits best over the first four seconds.
    int bestLag = 0;
    double bestPsnr = -1;
    for (int lag = 0; lag <= 8; ++lag) {
        double sum = 0;
        int n = 0;
        for (long k = 30; k < std::min<long>(150, static_cast<long>(shown.size())); k += 3) {
            const long s = sourceFor(k, lag);
            if (s < 0 || s >= static_cast<long>(source.size())) continue;
            sum += psnr(gaussian(source[static_cast<std::size_t>(s)], 1.0), gaussian(shown[static_cast<std::size_t>(k)], 1.0));
            ++n;
        }
        if (n > 0 && sum / n > bestPsnr) {
            bestPsnr = sum / n;
            bestLag = lag;
        }
    }
    double sumPsnr = 0, sumSsim = 0, flicker = 0, black = 0;
    long pictures = 0, still = 0, shownPixels = 0;
    for (long k = 30; k < static_cast<long>(shown.size()); ++k) {
        const long s = sourceFor(k, bestLag);
        if (s < 1 || s >= static_cast<long>(source.size())) continue;
        const auto& now = shown[static_cast<std::size_t>(k)];
        const auto& before = shown[static_cast<std::size_t>(k - 1)];
        const auto& src = source[static_cast<std::size_t>(s)];
        const auto& srcBefore = source[static_cast<std::size_t>(sourceFor(k - 1, bestLag))];
        const Picture a = gaussian(src, 1.0), b = gaussian(now, 1.0);
        sumPsnr += psnr(a, b);
        sumSsim += ssim(a, b);
        ++pictures;
        for (int i = 0; i < kN; ++i) {
            const auto u = static_cast<std::size_t>(i);
            if (src[u] == srcBefore[u]) {
                flicker += std::abs(now[u] - before[u]);
                ++still;
            }
            black += now[u] < 55 ? 1 : 0;
            ++shownPixels;
        }
    }
    std::printf("psnr %.2f ssim %.3f flicker %.3f black %.3f lag %d pictures %ld\n", sumPsnr / pictures,
                sumSsim / pictures, still > 0 ? flicker / still : 0.0, black / shownPixels, bestLag, pictures);
    return 0;
}
