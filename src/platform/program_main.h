// The programs' entry point: main on POSIX; wmain on Windows, whose wide
// arguments are handed on as UTF-8, the form every program works in.
#pragma once

#include "platform/platform.h"

#ifdef _WIN32
#include <string>
#include <vector>

namespace kelvorpw {
inline int runWithUtf8Arguments(int argc, wchar_t** wide, int (*run)(int, char**)) {
    setUpStandardStreams();
    std::vector<std::string> args = utf8Arguments(argc, wide);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
}  // namespace kelvorpw

#define KELVORPW_PROGRAM_MAIN(run)   \
    int wmain(int, wchar_t**);        \
    int wmain(int argc, wchar_t** argv) { return kelvorpw::runWithUtf8Arguments(argc, argv, run); }
#else
#include <csignal>

// A FIFO or pipe whose reader has gone makes the write fail (and the program
// say so) instead of ending the process by SIGPIPE without a word.
#define KELVORPW_PROGRAM_MAIN(run)           \
    int main(int argc, char** argv) {        \
        std::signal(SIGPIPE, SIG_IGN);       \
        return run(argc, argv);              \
    }
#endif
