// Pieces every test area uses: whole files read and written, a temporary
// folder of its own for each test (removed again by TempFolder), console
// capture, runs of the real binaries with their console text and exit status,
// and the fixture tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorpw::test {

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);

// Replaces the file with `bytes`.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The names in a folder ("." and ".." not among them), sorted.
std::vector<std::string> namesIn(const std::string& dir);

// The running test's suite and name, with every character but letters and
// digits turned into '_', for use in file names.
std::string testName();

// An empty folder "kelvorpw_<area>_<name>_<process id>" under the test
// temporary folder, made afresh (the process id keeps runs of several build
// folders at once apart). The caller removes it.
std::string freshDir(const std::string& area, const std::string& name);

// A folder made as freshDir makes it, removed with everything in it when this
// goes out of scope, however the test ends.
class TempFolder {
public:
    TempFolder(const std::string& area, const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Console text printed while `body` runs.
template <typename F>
std::string consoleOf(F&& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

// Standard error printed while `body` runs (the messages of a program that
// prints them there).
template <typename F>
std::string errorsOf(F&& body) {
    ::testing::internal::CaptureStderr();
    body();
    return ::testing::internal::GetCapturedStderr();
}

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs `program` with `args` as they are (no shell) in the folder `cwd` ("":
// this process's folder), with no standard input.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd = "");

// A program started with no standard input, its standard output to a file
// and its standard error on a pipe that the test reads as it comes, so that
// a test can wait for a message (an event) before its next step instead of
// for a time. The destructor ends a program still running (SIGKILL).
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Reads the error output until it holds `text`: true, or false when the
    // program closed it first (ended) without writing it. An empty `text`
    // reads to the end.
    bool waitForError(const std::string& text);
    // Reads the rest of the error output and waits for the program's end.
    RunResult finish();
    bool started() const { return pid_ > 0; }

private:
    int pid_ = -1;
    int errPipe_ = -1;
    std::FILE* out_ = nullptr;
    std::string err_;
};

// Runs `binary` with `args`, a command line the shell splits, in the folder
// `cwd` ("": this process's folder), with no standard input.
RunResult runBinary(const std::string& binary, const std::string& args, const std::string& cwd = "");

// Runs the fixture tool kelvorpw-fixture with a command line the shell
// splits, in `cwd` ("": this process's folder): success, or a failure with the
// tool's complaint.
::testing::AssertionResult fixture(const std::string& args, const std::string& cwd = "");
// The same with the arguments as they are (no shell).
::testing::AssertionResult fixture(const std::vector<std::string>& args, const std::string& cwd = "");

}  // namespace kelvorpw::test
