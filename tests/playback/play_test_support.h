// Shared pieces of the playback simulator tests: hand-assembled streams,
// library runs, a temporary folder and --report-kv reports.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "playback/playback.h"
#include "support/test_support.h"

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

// Files a library run writes besides the report ("": none).
struct PlayFiles {
    std::string wav;
    std::string sampleLog;
};

// The simulator state the library runs of these tests use, kept from one
// run to the next for inspection.
inline PlayerState& testPlayer() {
    static PlayerState state;
    return state;
}

// Plays `bytes` through the library with the given wait and PCM port, the
// verdict taken at the end; returns runStream's result. The state stays for
// inspection.
inline int playBytes(const std::vector<std::uint8_t>& bytes, int vdpWait = 1, std::uint8_t pcmPort = 0xA4,
                     const PlayFiles& files = {}) {
    PlayerState& s = testPlayer();
    resetPlayer(s);
    PlaybackOptions& o = s.options;
    o.imagePath = "hand.img";
    o.vdpWait = vdpWait;
    o.pcmPort = pcmPort;
    o.wavPath = files.wav;
    o.sampleLogPath = files.sampleLog;
    streamUse(s, bytes);
    if (machineStart(s) != 0) return -2;
    if (displayOpen(s) != 0 || soundOpen(s) != 0) return -2;
    const int result = runStream(s);
    if (soundClose(s) != 0) return -2;
    return result;
}

// One line of a --sample-log file.
struct SampleLine {
    std::int64_t index, value, time, decided;
    char kind;
    std::size_t offset;
};

inline std::vector<SampleLine> readSampleLog(const std::string& path) {
    std::istringstream in(readText(path));
    std::vector<SampleLine> lines;
    SampleLine l;
    while (in >> l.index >> l.value >> l.time >> l.decided >> l.kind >> l.offset) lines.push_back(l);
    return lines;
}

// A temporary folder of its own for every test.
class PlayTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        resetPlayer(testPlayer());
        dir = freshDir("play", testName());
    }

    void TearDown() override {
        resetPlayer(testPlayer());
        std::filesystem::remove_all(dir);
    }
};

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
