// What went wrong when the soundtrack was loaded, for the program to render.
#pragma once

#include <string>

namespace kelvorpw {

enum class WaveFault {
    none,
    notRegular,   // a FIFO or a device
    cannotOpen,   // missing, unreadable, a folder
    tooLarge,     // `bytes` is the file's size, `limit` the largest
    nothingRead,  // an empty file
    badFormat,    // the header tests or the chunk walk failed
    noMemory,     // the buffer of `bytes` bytes could not be allocated
};

struct WaveFailure {
    WaveFault fault = WaveFault::none;
    std::string path;     // the wave file; empty for bytes already in memory
    long long bytes = 0;
    long long limit = 0;
    int error = 0;        // cannotOpen: the system's error number

    bool failed() const { return fault != WaveFault::none; }
};

}  // namespace kelvorpw
