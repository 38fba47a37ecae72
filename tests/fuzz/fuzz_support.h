// What every fuzz target needs: a private scratch folder for the files handed
// to the readers (they read paths, not memory), the console text a call
// printed, and a check that stops the run with a message when a property
// does not hold, so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvorpw::fuzz {

// A folder of this process's own, made on first use under $KELVORPW_FUZZ_TMP,
// else /dev/shm, else $TMPDIR or /tmp; removed at normal exit.
const std::string& scratchDir();

// Replaces the file at `path` with the n bytes; stops the run when it cannot.
void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t n);

// The whole file; `ok` false when it cannot be read.
std::string readWhole(const std::string& path, bool& ok);

// From the first call on, console output goes to memory instead of standard
// output. Returns what was printed since the previous call.
std::string takeConsole();

// The same for what the C library's stderr is given (libFuzzer's and the
// sanitizers' own reports still reach the real standard error).
std::string takeErrors();

// Prints "property failed: <what>" with the file and line to the real
// standard error and aborts.
[[noreturn]] void propertyFailed(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kelvorpw::fuzz

// FUZZ_CHECK(condition, "format", args...): the property must hold for every input.
#define FUZZ_CHECK(condition, ...)                                            \
    do {                                                                      \
        if (!(condition)) ::kelvorpw::fuzz::propertyFailed(__FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
