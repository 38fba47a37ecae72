// The PSG mapping's signal-to-noise ratio: the played levels against the
// source, for tones at -6, -18 and -30 dB and for noise, with the plain
// nearest-level table and with error feedback. Prints one line per signal:
// the whole band (0 to 7875 Hz) and below 4 kHz, where the feedback leaves
// less of its error, and for the tones how much of the tone the played levels
// keep (their part at the tone's frequency against the source's; the plain
// table loses quiet tones altogether). Run: build/bench/kelvorpw_psg_snr
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/psg_map.h"

namespace {

constexpr double kRate = 15750.0;
constexpr int kSamples = 4 * 15750;  // 4 s

// A tone of `dB` below full scale (a peak of 127 around 128).
std::vector<std::uint8_t> tone(double dB, double hz) {
    std::vector<std::uint8_t> s(kSamples);
    const double peak = 127.0 * std::pow(10.0, dB / 20.0);
    for (int i = 0; i < kSamples; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::lround(128.0 + peak * std::sin(2 * M_PI * hz * i / kRate)));
    return s;
}

// White noise of `dB` RMS below full scale, Gaussian, held within 0..255.
std::vector<std::uint8_t> noise(double dB) {
    std::vector<std::uint8_t> s(kSamples);
    std::uint64_t x = 88172645463325252ull;
    auto uniform = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return (static_cast<double>(x >> 11) + 0.5) / 9007199254740992.0;
    };
    const double rms = 127.0 * std::pow(10.0, dB / 20.0);
    for (int i = 0; i < kSamples; ++i) {
        const double g = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, 128 + rms * g))));
    }
    return s;
}

// A windowed-sinc low-pass at `hz` (Blackman window, 127 taps).
std::vector<double> lowPass(const std::vector<double>& x, double hz) {
    constexpr int kTaps = 127;
    std::vector<double> h(kTaps);
    double sum = 0;
    for (int i = 0; i < kTaps; ++i) {
        const double m = i - (kTaps - 1) / 2.0;
        const double sinc = m == 0 ? 2 * hz / kRate : std::sin(2 * M_PI * hz / kRate * m) / (M_PI * m);
        const double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (kTaps - 1)) + 0.08 * std::cos(4 * M_PI * i / (kTaps - 1));
        h[static_cast<std::size_t>(i)] = sinc * w;
        sum += sinc * w;
    }
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double acc = 0;
        for (int i = 0; i < kTaps; ++i) {
            const long k = static_cast<long>(n) - i + (kTaps - 1) / 2;
            if (k >= 0 && static_cast<std::size_t>(k) < x.size()) acc += h[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(k)];
        }
        y[n] = acc / sum;
    }
    return y;
}

// 10 log10(signal power / error power); the first and last 1000 samples
// (the filter's edges) are left out.
double snr(const std::vector<double>& signal, const std::vector<double>& error) {
    double mean = 0;
    for (double v : signal) mean += v;
    mean /= static_cast<double>(signal.size());
    double ps = 0, pe = 0;
    for (std::size_t i = 1000; i + 1000 < signal.size(); ++i) {
        ps += (signal[i] - mean) * (signal[i] - mean);
        pe += error[i] * error[i];
    }
    return 10 * std::log10(ps / pe);
}

// The amplitude of `x`'s part at `hz` (its projection on a sine and cosine).
double amplitudeAt(const std::vector<double>& x, double hz) {
    double c = 0, s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        c += x[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / kRate);
        s += x[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate);
    }
    return 2 * std::sqrt(c * c + s * s) / static_cast<double>(x.size());
}

struct Figures {
    double whole, below4k, kept;
};

Figures measure(const std::vector<std::uint8_t>& in, bool feedback, double hz) {
    std::vector<double> signal(in.size()), error(in.size()), played(in.size());
    kelvorpw::PsgMapper mapper;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t code = feedback ? kelvorpw::psgCode(mapper, in[i]) : kelvorpw::psgNearestCode(in[i]);
        signal[i] = kelvorpw::psgSampleLevel(in[i]);
        played[i] = kelvorpw::psgLevel(code);
        error[i] = played[i] - signal[i];
    }
    const double ratio = hz > 0 ? amplitudeAt(played, hz) / amplitudeAt(signal, hz) : 1.0;
    const double kept = ratio > 1e-6 ? 20 * std::log10(ratio) : -INFINITY;
    return {snr(signal, error), snr(lowPass(signal, 4000), lowPass(error, 4000)), kept};
}

}  // namespace

int main() {
    struct Signal {
        const char* name;
        std::vector<std::uint8_t> samples;
        double hz;
    } signals[] = {
        {"tone 1 kHz, -6 dB", tone(-6, 1000), 1000},
        {"tone 1 kHz, -18 dB", tone(-18, 1000), 1000},
        {"tone 1 kHz, -30 dB", tone(-30, 1000), 1000},
        {"tone 200 Hz, -6 dB", tone(-6, 200), 200},
        {"tone 200 Hz, -18 dB", tone(-18, 200), 200},
        {"tone 200 Hz, -30 dB", tone(-30, 200), 200},
        {"noise, -12 dB RMS", noise(-12), 0},
    };
    std::printf("The played PSG levels against the source, in dB: SNR over the whole band (0-7875 Hz), SNR\n"
                "below 4 kHz, and the tone kept (-inf: none of it; 0 for the noise)\n");
    std::printf("%-22s %-26s %-26s\n", "signal", "nearest-level table", "error feedback");
    for (const Signal& s : signals) {
        const Figures plain = measure(s.samples, false, s.hz), fed = measure(s.samples, true, s.hz);
        std::printf("%-22s %6.1f %6.1f %6.1f        %6.1f %6.1f %6.1f\n", s.name, plain.whole, plain.below4k,
                    plain.kept, fed.whole, fed.below4k, fed.kept);
    }
    return 0;
}
