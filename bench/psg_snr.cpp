// The PSG mapping's signal-to-noise ratio: the played levels against the
// source, for tones at -6, -18 and -30 dB, noise, music (five notes and a
// little noise), speech (a voice's pulses through three moving formants, in
// syllables with pauses) and a loud tone that starts out of silence, with the
// plain nearest-level table, with the first-order error feedback that the
// mapping used before, and with the mapping (psgCode). Prints one line per
// signal: the whole band (0 to 7875 Hz) and below 4 kHz, and for the tones how
// much of the tone the played levels keep (their part at the tone's frequency
// against the source's; the plain table loses quiet tones altogether). The
// error is taken above 20 Hz, as the output's coupling passes it: the level
// the played sound rests on is not heard. Run: build/bench/kelvorpw_psg_snr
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

// Five notes struck in turn, each decaying, over a little noise: about -14 dB
// RMS, peaks near -5 dB.
std::vector<std::uint8_t> music() {
    const double notes[5] = {220.0, 277.18, 329.63, 440.0, 880.0};
    std::vector<double> x(kSamples);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kSamples; ++i) {
        const double t = i / kRate;
        double v = 0;
        for (int k = 0; k < 5; ++k) {
            const double phase = std::fmod(t * (1 + k * 0.37), 1.0);  // each note restarts at its own pace
            v += 0.12 * std::exp(-3 * phase) * std::sin(2 * M_PI * notes[k] * t);
        }
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        v += 0.02 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 3.46;  // uniform, RMS 0.02
        x[static_cast<std::size_t>(i)] = v;
    }
    std::vector<std::uint8_t> s(kSamples);
    for (int i = 0; i < kSamples; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, 128 + 127 * x[static_cast<std::size_t>(i)]))));
    return s;
}

// A voice: pulses at 120 Hz (gliding by 20 Hz) through three resonators at
// 700, 1200 and 2600 Hz that move by 15 %, shaped into syllables of 0.25 s,
// with 0.4 s of pause every 2 s; peaks at -3 dB.
std::vector<std::uint8_t> speech() {
    const double formant[3] = {700, 1200, 2600}, width[3] = {80, 90, 120}, gain[3] = {1, 0.5, 0.25};
    double y1[3] = {}, y2[3] = {}, phase = 0, peak = 0;
    std::vector<double> x(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double t = i / kRate;
        phase += (120 + 20 * std::sin(2 * M_PI * 0.7 * t)) / kRate;
        const double pulse = phase >= 1 ? 1.0 : 0.0;
        if (phase >= 1) phase -= 1;
        double out = 0;
        for (int k = 0; k < 3; ++k) {
            const double r = std::exp(-M_PI * width[k] / kRate);
            const double w = 2 * M_PI * formant[k] * (1 + 0.15 * std::sin(2 * M_PI * 1.3 * t + k)) / kRate;
            const double y = pulse * gain[k] + 2 * r * std::cos(w) * y1[k] - r * r * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            out += y;
        }
        const double syllable = std::fmod(t, 2.0) > 1.6 ? 0.0 : std::fmax(0, std::sin(2 * M_PI * 2 * t));
        x[static_cast<std::size_t>(i)] = out * syllable;
        peak = std::fmax(peak, std::fabs(out * syllable));
    }
    std::vector<std::uint8_t> s(kSamples);
    for (int i = 0; i < kSamples; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(128 + 127 * 0.7 * x[static_cast<std::size_t>(i)] / peak));
    return s;
}

// Half a second of silence, then half a second of a 440 Hz tone at -4.4 dB,
// four times: the silence point has to rise at each start.
std::vector<std::uint8_t> onsets() {
    std::vector<std::uint8_t> s(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double t = i / kRate;
        const double v = std::fmod(t, 1.0) > 0.5 ? 0.6 * std::sin(2 * M_PI * 440 * t) : 0.0;
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(128 + 127 * v));
    }
    return s;
}

// The part above 20 Hz: two one-pole high-passes in turn.
std::vector<double> above20Hz(std::vector<double> x) {
    const double a = 1 / (1 + 2 * M_PI * 20 / kRate);
    for (int pass = 0; pass < 2; ++pass) {
        double before = x.empty() ? 0 : x[0], out = 0;
        for (double& v : x) {
            out = a * (out + v - before);
            before = v;
            v = out;
        }
    }
    return x;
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

enum class Mapping { nearest, firstOrder, moving };

// The first-order error feedback around the fixed silence code 13, as the
// mapping was before its silence point moved.
std::uint8_t firstOrderCode(double& error, std::uint8_t sample) {
    const double wanted = kelvorpw::psgSampleLevel(sample) + error;
    std::uint8_t best = 0;
    for (std::uint8_t c = 1; c < kelvorpw::kPsgCodes; ++c)
        if (std::fabs(wanted - kelvorpw::psgLevel(c)) < std::fabs(wanted - kelvorpw::psgLevel(best))) best = c;
    error = wanted - kelvorpw::psgLevel(best);
    return best;
}

Figures measure(const std::vector<std::uint8_t>& in, Mapping mapping, double hz) {
    std::vector<double> signal(in.size()), error(in.size()), played(in.size());
    kelvorpw::PsgMapper mapper;
    double firstOrderError = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t code = mapping == Mapping::nearest      ? kelvorpw::psgNearestCode(in[i])
                                  : mapping == Mapping::firstOrder ? firstOrderCode(firstOrderError, in[i])
                                                                   : kelvorpw::psgCode(mapper, in[i]);
        signal[i] = kelvorpw::psgSampleLevel(in[i]);
        played[i] = kelvorpw::psgLevel(code);
        error[i] = played[i] - signal[i];
    }
    error = above20Hz(error);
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
        {"music", music(), 0},
        {"speech", speech(), 0},
        {"onsets out of silence", onsets(), 0},
    };
    std::printf("The played PSG levels against the source, in dB: SNR over the whole band (20-7875 Hz), SNR\n"
                "below 4 kHz, and the tone kept (-inf: none of it; 0 for the other signals)\n");
    std::printf("%-22s %-26s %-26s %-26s\n", "signal", "nearest-level table", "feedback, fixed silence",
                "moving silence (psgCode)");
    for (const Signal& s : signals) {
        const Figures plain = measure(s.samples, Mapping::nearest, s.hz);
        const Figures fed = measure(s.samples, Mapping::firstOrder, s.hz);
        const Figures moving = measure(s.samples, Mapping::moving, s.hz);
        std::printf("%-22s %6.1f %6.1f %6.1f        %6.1f %6.1f %6.1f        %6.1f %6.1f %6.1f\n", s.name, plain.whole,
                    plain.below4k, plain.kept, fed.whole, fed.below4k, fed.kept, moving.whole, moving.below4k,
                    moving.kept);
    }
    return 0;
}
