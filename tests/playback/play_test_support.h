// Shared pieces of the playback simulator tests: hand-assembled streams,
// library runs, runs of the real binaries and temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "playback/playback.h"

namespace kelvorpw::test {

// A stream assembled by hand, byte by byte.
struct HandStream {
    std::vector<std::uint8_t> bytes;

    HandStream& add(std::initializer_list<int> b) {
        for (int v : b) bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // NOPs up to sector byte `offset` of the current sector.
    HandStream& nopsTo(int offset) {
        while (static_cast<int>(bytes.size() % 512) < offset) bytes.push_back(0x00);
        return *this;
    }
    int sectorByte() const { return static_cast<int>(bytes.size() % 512); }
};

// Plays `bytes` through the library with the given wait and PCM port;
// returns runStream's result. The state stays for inspection.
inline int playBytes(const std::vector<std::uint8_t>& bytes, int vdpWait = 1, std::uint8_t pcmPort = 0xA4) {
    resetPlayer();
    PlaybackOptions& o = player().options;
    o.imagePath = "hand.img";
    o.vdpWait = vdpWait;
    o.pcmPort = pcmPort;
    if (machineStart(bytes) != 0) return -2;
    if (displayOpen() != 0) return -2;
    return runStream();
}

template <typename F>
std::string consoleOf(F&& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

// A temporary folder of its own for every test.
class PlayTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        resetPlayer();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        dir = ::testing::TempDir() + "kelvorpw_play_" + name + "_" + std::to_string(::getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    void TearDown() override {
        resetPlayer();
        std::filesystem::remove_all(dir);
    }
};

struct BinaryRun {
    std::string console;
    int exitStatus;
};

// Runs a binary with arguments, collecting its standard output.
inline BinaryRun runBinary(const std::string& binary, const std::string& args) {
    std::string command = "\"" + binary + "\" " + args;
    BinaryRun run{"", -1};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.console.append(buffer, n);
    int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The value of `key=` in a --report-kv report, or "" when it is missing.
inline std::string reportValue(const std::string& report, const std::string& key) {
    std::string needle = key + "=";
    std::size_t at = 0;
    while ((at = report.find(needle, at)) != std::string::npos) {
        if (at == 0 || report[at - 1] == '\n') {
            std::size_t end = report.find('\n', at);
            return report.substr(at + needle.size(), end - at - needle.size());
        }
        at += needle.size();
    }
    return "";
}

}  // namespace kelvorpw::test
