// Conversion speed and memory against plain PNG decoding.
//
// BM_Conversion runs the kelvorpw binary on a generated clip of mixed content
// (static stretches, moving shapes, whole-picture noise that forces
// drops), or on a clip folder given with --clip (img_0000.png ... and
// img.wav, e.g. made with ffmpeg), and reads the child's peak RSS and CPU time
// from wait4. BM_DecodeOnly decodes the same PNG files with libpng alone, one
// after the other on one thread. At the end the speed-up (decode-only wall
// time over conversion wall time) is printed with the processors this process
// may use: run it under taskset for the one-processor and the N-processor
// figures. BM_EncodeFramePair measures the difference scan with its emission
// in-process, on an unchanged, a partly changed and a wholly changed frame
// pair. BM_Dither, BM_Downscale and BM_DownscaleDither measure the frame
// source's per-pixel work in-process: the dither of one picture, the
// downscale of one, and the one-pass downscale and dither that the
// decode-ahead workers run on each row pair.
//
//   kelvorpw_bench [--pictures N] [--clip DIR] [benchmark flags]
#include <benchmark/benchmark.h>
#include <png.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "frames/frames.h"
#include "stream/stream.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int gPictures = 600;
fs::path gDir;
fs::path gClip;  // the pictures and img.wav; gDir / "img" unless --clip
bool gOwnClip = true;
double gConversionSeconds = 0.0;
double gConversionCpuSeconds = 0.0;
double gDecodeSeconds = 0.0;
long gPeakRssKiB = 0;

std::string pictureFile(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%04d.png", i);
    return (gClip / name).string();
}

int spawnAndWait(std::vector<std::string> args, struct rusage* usage) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return -1;
    if (usage) *usage = ru;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void makeClip() {
    gDir = fs::temp_directory_path() / ("kelvorpw_bench_" + std::to_string(getpid()));
    fs::create_directories(gDir);
    if (!gOwnClip) return;
    gClip = gDir / "img";
    const int rc = spawnAndWait({KELVORPW_FIXTURE, "clip", gClip.string(), "--pictures",
                                 std::to_string(gPictures), "--kind", "mixed", "--seed", "11"},
                                nullptr);
    if (rc != 0) {
        std::fprintf(stderr, "kelvorpw-fixture failed\n");
        std::exit(1);
    }
}

void BM_Conversion(benchmark::State& state) {
    // The last pairs may retry up to a few pictures past /END.
    const std::string end = std::to_string(gPictures - 10);
    long peak = 0;
    double total = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        struct rusage ru {};
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = spawnAndWait({KELVORPW_BIN, "/I", gClip.string(), "/O", (gDir / "out.img").string(),
                                     "/END", end, "/V"},
                                    &ru);
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("kelvorpw failed");
            return;
        }
        total += std::chrono::duration<double>(t1 - t0).count();
        cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        peak = std::max(peak, ru.ru_maxrss);
    }
    gConversionSeconds = total / static_cast<double>(state.iterations());
    gConversionCpuSeconds = cpu / static_cast<double>(state.iterations());
    gPeakRssKiB = peak;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["wave_MiB"] = static_cast<double>(fs::file_size(gClip / "img.wav")) / 1048576.0;
    state.counters["output_MiB"] = static_cast<double>(fs::file_size(gDir / "out.img")) / 1048576.0;
    state.counters["pictures"] = gPictures;
}

// One picture through libpng into 8-bit RGB rows, as the converter accepts it.
bool decodeWithLibpng(const std::string& path, std::vector<std::uint8_t>& rgb) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    rgb.resize(stride * h);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, rgb.data() + stride * y, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return w == 512 && h == 384;
}

void BM_DecodeOnly(benchmark::State& state) {
    std::vector<std::uint8_t> rgb;
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < gPictures; ++i) {
            if (!decodeWithLibpng(pictureFile(i), rgb)) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(rgb.data());
        }
        const auto t1 = std::chrono::steady_clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
    }
    gDecodeSeconds = total / static_cast<double>(state.iterations());
    state.counters["pictures"] = gPictures;
}

// Packed frames for the in-process benchmarks: kind 0 equal ones (scan only),
// 1 sparse changes (a moving block), 2 every byte changed (noise).
void makePackedFrames(int kind, std::vector<std::uint8_t>& oldFrame, std::vector<std::uint8_t>& newFrame) {
    oldFrame.assign(kelvorpw::kPackedFrameBytes, 0);
    newFrame.assign(kelvorpw::kPackedFrameBytes, 0);
    std::uint32_t x = 99;
    for (int p = 0; p < kelvorpw::kPackedFrameBytes; ++p) {
        x = x * 1664525u + 1013904223u;
        oldFrame[p] = static_cast<std::uint8_t>(x >> 24);
        newFrame[p] = oldFrame[p];
        const int line = p / 128, col = p % 128;
        if (kind == 1 && line >= 60 && line < 100 && col >= 30 && col < 50) newFrame[p] ^= 0x33;
        if (kind == 2) newFrame[p] = static_cast<std::uint8_t>(oldFrame[p] ^ (1 + (x >> 8) % 255));
    }
}

void BM_EncodeFramePair(benchmark::State& state) {
    static std::vector<std::uint8_t> ring(kelvorpw::kRingBytes);
    std::vector<std::uint8_t> oldFrame, newFrame;
    makePackedFrames(static_cast<int>(state.range(0)), oldFrame, newFrame);
    kelvorpw::AudioState audio;
    kelvorpw::StreamState s(audio);
    s.ring.ring = ring.data();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Each pass starts a fresh attempt at ring position 0: no file write.
        s.ring.ringPos = 0;
        s.packer.sectorFill = 0;
        s.palette.frameStartCycles = s.clock.cycles;
        s.palette.flipDone = false;
        kelvorpw::encodeFramePair(s, oldFrame.data(), newFrame.data());
        bytes += s.ring.ringPos;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kelvorpw::kPackedFrameBytes);
    state.counters["stream_bytes_per_pair"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

// A 512x384 RGB picture of noise, the same on every run.
std::vector<std::uint8_t> noiseRgb() {
    std::vector<std::uint8_t> rgb(kelvorpw::kRgbFrameBytes);
    std::uint32_t x = 1;
    for (std::uint8_t& b : rgb) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return rgb;
}

void BM_Dither(benchmark::State& state) {
    kelvorpw::FrameSourceState frames;
    kelvorpw::buildDitherTable(frames, kelvorpw::GreyLevels{{0, 3, 5, 7}});
    std::vector<std::uint8_t> greys(kelvorpw::kDitheredBytes), image(kelvorpw::kDitheredBytes);
    for (int i = 0; i < kelvorpw::kDitheredBytes; ++i) greys[i] = static_cast<std::uint8_t>(i % 251);
    std::uint32_t randState = 0;
    for (auto _ : state) {
        image = greys;  // a 48 KiB copy, small beside the dither
        kelvorpw::ditherWith(image.data(), frames.ditherTable, randState);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kelvorpw::kDitheredBytes);
}

void BM_Downscale(benchmark::State& state) {
    const std::vector<std::uint8_t> rgb = noiseRgb();
    std::vector<std::uint8_t> image(kelvorpw::kDitheredBytes);
    for (auto _ : state) {
        kelvorpw::downscaleRgb(rgb.data(), image.data());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kelvorpw::kDitheredBytes);
}

void BM_DownscaleDither(benchmark::State& state) {
    kelvorpw::FrameSourceState frames;
    kelvorpw::buildDitherTable(frames, kelvorpw::GreyLevels{{0, 3, 5, 7}});
    std::uint32_t packed[256];
    kelvorpw::packDitherTable(frames.ditherTable, packed);
    const std::vector<std::uint8_t> rgb = noiseRgb();
    std::vector<std::uint8_t> image(kelvorpw::kDitheredBytes);
    constexpr int kRow = 512 * 3;
    for (auto _ : state) {
        kelvorpw::DitherLanes lanes = kelvorpw::ditherLanesAtSeed();
        for (int line = 0; line < 192; ++line)
            kelvorpw::downscaleDitherLine(&rgb[static_cast<std::size_t>(kRow) * (2 * line)],
                                          &rgb[static_cast<std::size_t>(kRow) * (2 * line + 1)],
                                          &image[256 * line], packed, lanes);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kelvorpw::kDitheredBytes);
}

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeFramePair)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dither)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Downscale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownscaleDither)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc) {
            gPictures = std::max(20, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--clip") == 0 && i + 1 < argc) {
            gClip = fs::absolute(argv[++i]);
            gOwnClip = false;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    makeClip();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gConversionSeconds > 0.0 && gDecodeSeconds > 0.0) {
        const double waveMiB = static_cast<double>(fs::file_size(gClip / "img.wav")) / 1048576.0;
        cpu_set_t set;
        CPU_ZERO(&set);
        const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        std::printf("pictures %d: conversion %.3f s, decode-only %.3f s, ratio %.3f (target <= 1.15 on one processor)\n",
                    gPictures, gConversionSeconds, gDecodeSeconds, gConversionSeconds / gDecodeSeconds);
        char target[48] = "";
        if (processors > 1) std::snprintf(target, sizeof target, " (target >= %.2fx)", 0.75 * processors);
        std::printf("processors %d: speed-up %.2fx over decode-only%s, conversion CPU %.3f s "
                    "(%.1f processors busy on average)\n",
                    processors, gDecodeSeconds / gConversionSeconds, target, gConversionCpuSeconds,
                    gConversionCpuSeconds / gConversionSeconds);
        std::printf("peak RSS %.1f MiB (limit 32 MiB + wave %.2f MiB = %.2f MiB)\n",
                    static_cast<double>(gPeakRssKiB) / 1024.0, waveMiB, 32.0 + waveMiB);
    }
    fs::remove_all(gDir);
    return 0;
}
