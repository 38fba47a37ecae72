/*
 * Gives tests file access, throwaway folders and child processes whose output and exit status can
 * be checked. The shell form of a run and both fixture forms end in runProgram, which forks, sends
 * the child's output to temporary files, waits, and only then reads them back. StartedProgram
 * forks for itself, because its caller has to react to error text while the child still runs. Its
 * pid, pipe and output file are released either by finish or by the destructor, and the reset
 * values -1 and nullptr tell the destructor what is already done.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvorpw::test {

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator returns entries in no specified order, so sorting is what lets a test
    // compare the list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

// Must be called while a test runs, since current_test_info() is null otherwise. Parameterised
// names contain slashes: suite "VdpWait/StreamWalk" with test "X/Normal" gives
// "VdpWait_StreamWalk_X_Normal", a single path component.
std::string testName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::string freshDir(const std::string& area, const std::string& name) {
    std::string dir = ::testing::TempDir() + "kelvorpw_" + area + "_" + name + "_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TempFolder::TempFolder(const std::string& area, const std::string& name) : path_(freshDir(area, name)) {}

TempFolder::~TempFolder() {
    // The error_code overload also keeps remove_all from throwing a filesystem error out of a
    // destructor.
    std::error_code ignored;  // a folder already gone is no fault here
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// Takes over the file and closes it, which also deletes a tmpfile(). The rewind is needed because
// the child's descriptor shares this file's offset, which its writes have moved to the end.
std::string readBack(std::FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    // Everything the child needs is made before the fork: it only calls what
    // is safe between fork and exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Files rather than pipes: the parent reads nothing until waitpid returns, and a child filling
    // a pipe would block forever.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunResult r;
    if (out != nullptr && err != nullptr) {
        const int outFd = ::fileno(out), errFd = ::fileno(err);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) _exit(127);
            // Descriptors 0 to 2 are spared, as one of these may already be a standard stream.
            for (const int fd : {in, outFd, errFd})
                if (fd > 2) ::close(fd);
            // The chdir comes before execv, so a relative program path is resolved inside cwd. Any
            // set-up step that fails ends in status 127, not -1.
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
            ::execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    }
    r.out = readBack(out);
    r.err = readBack(err);
    return r;
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int ends[2];
    out_ = std::tmpfile();
    // O_CLOEXEC drops both original pipe ends at exec, while the dup2 copy on descriptor 2 stays
    // open. The parent must close its own write end too, or its reads would never see end of file.
    if (out_ == nullptr || ::pipe2(ends, O_CLOEXEC) != 0) return;
    const int outFd = ::fileno(out_);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(ends[1], 2) < 0) _exit(127);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(ends[1]);
    errPipe_ = ends[0];
    pid_ = pid;
}

StartedProgram::~StartedProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (errPipe_ >= 0) ::close(errPipe_);
    if (out_ != nullptr) std::fclose(out_);
}

bool StartedProgram::waitForError(const std::string& text) {
    char buffer[4096];
    // Searching all the text gathered so far finds a message split over two reads, or one that
    // arrived during an earlier call. An empty text never satisfies the loop, so that call returns
    // false at end of file.
    while (text.empty() || err_.find(text) == std::string::npos) {
        const ssize_t n = errPipe_ >= 0 ? ::read(errPipe_, buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        err_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

RunResult StartedProgram::finish() {
    // Draining the pipe comes before waitpid, since a child blocked on a full pipe would never
    // exit.
    waitForError("");  // to the end of the error output
    RunResult r;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    // Once reaped, the pid may be reused by the system, so it is cleared to keep the destructor
    // from killing another process.
    pid_ = -1;
    r.out = readBack(out_);
    out_ = nullptr;
    r.err = err_;
    return r;
}

RunResult runBinary(const std::string& binary, const std::string& args, const std::string& cwd) {
    // Only the binary is quoted, so a path with spaces stays one word while args is split and
    // expanded by the shell.
    return runProgram("/bin/sh", {"-c", "\"" + binary + "\" " + args}, cwd);
}

namespace {

::testing::AssertionResult fixtureResult(const RunResult& run, const std::string& args) {
    if (run.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kelvorpw-fixture " << args << ": exit status " << run.status << "\n"
                                         << run.err;
}

}  // namespace

::testing::AssertionResult fixture(const std::string& args, const std::string& cwd) {
    return fixtureResult(runBinary(KELVORPW_FIXTURE, args, cwd), args);
}

::testing::AssertionResult fixture(const std::vector<std::string>& args, const std::string& cwd) {
    std::string text;
    // The joined text serves the failure message alone; the program receives the separate
    // arguments.
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return fixtureResult(runProgram(KELVORPW_FIXTURE, args, cwd), text);
}

}  // namespace kelvorpw::test
