// One playback run: read the image, play it to JP 9003h, write what was asked for.
#include <utility>

#include "playback/playback.h"

namespace kelvorpw {

namespace {

int readImage(const std::string& path, std::vector<std::uint8_t>& bytes) {
    File f;
    if (!fileOpenExisting(path, f)) {
        consolePrint("kelvorpw-play: cannot open %s\n", path.c_str());
        return -1;
    }
    long long size = fileSize(f);
    if (size < 0) {
        consolePrint("kelvorpw-play: cannot read %s\n", path.c_str());
        fileClose(f);
        return -1;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    bool ok = bytes.empty() || fileRead(f, bytes.data(), bytes.size(), got);
    fileClose(f);
    if (!ok || got != bytes.size()) {
        consolePrint("kelvorpw-play: cannot read %s\n", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int playImage() {
    PlayerState& s = player();
    std::vector<std::uint8_t> bytes;
    if (readImage(s.options.imagePath, bytes) != 0) return -1;
    if (bytes.empty()) {
        consolePrint("kelvorpw-play: %s is empty: no stream to play\n", s.options.imagePath.c_str());
        return -1;
    }
    if (machineStart(std::move(bytes)) != 0) return -1;
    if (displayOpen() != 0) return -1;
    if (runStream() != 0) return -1;
    int result = displayClose(s.cpu.tstates);
    if (!s.options.wavPath.empty() && writeWave(s.options.wavPath) != 0) result = -1;
    if (!s.options.sampleLogPath.empty() && writeSampleLog(s.options.sampleLogPath) != 0) result = -1;
    printReport();
    return result;
}

}  // namespace kelvorpw
