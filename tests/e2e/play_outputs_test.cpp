// kelvorpw-play's output files and its report: each file is written beside its
// name and takes it only when it is whole, so that a full disk or a signal
// leaves what stood there as it was and nothing of its own; a report that
// cannot be written fails the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;

// Every name of the four outputs, as a test's folder holds them before the run.
const std::vector<std::string> kOutputs = {"w.wav", "l.txt", "v.y4m", "pics"};

class PlayOutputsTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        // A clip of 1.27 s: 20000 samples, 30 pictures shown.
        ASSERT_TRUE(fixture("clip img --pictures 40 --kind mixed --seed 4", dir));
        ASSERT_EQ(runBinary(KELVORPW_BIN, "/I img /END 38 /O a.img", dir).status, 0);
        fs::remove_all(dir + "/img");
    }

    // The outputs of an earlier run, each holding "old".
    void writeOldOutputs() {
        for (const std::string name : {"w.wav", "l.txt", "v.y4m"}) writeFile(dir + "/" + name, {'o', 'l', 'd'});
        fs::create_directories(dir + "/pics");
        writeFile(dir + "/pics/pic_00000.png", {'o', 'l', 'd'});
        writeFile(dir + "/pics/index.txt", {'o', 'l', 'd'});
    }

    void expectOldOutputs() {
        for (const std::string name : {"w.wav", "l.txt", "v.y4m", "pics/pic_00000.png", "pics/index.txt"})
            EXPECT_EQ(readText(dir + "/" + name), "old") << name;
        EXPECT_EQ(namesIn(dir + "/pics"), (std::vector<std::string>{"index.txt", "pic_00000.png"}));
    }

    // The folder's names: a.img and what the run left.
    std::vector<std::string> names() { return namesIn(dir); }

    std::vector<std::string> playArgs(const std::string& image = "a.img") {
        return {image, "--wav", "w.wav", "--sample-log", "l.txt", "--video", "v.y4m", "--frames", "pics"};
    }
};

// Starts kelvorpw-play in `cwd` with `args`, standard output to `out`; the pid.
pid_t startPlay(const std::string& cwd, const std::vector<std::string>& args, int out) {
    std::vector<std::string> all = {KELVORPW_PLAY};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// A run whose files cannot be written (each at most 512 bytes, a limit on
// the process as a full disk would be): every output that was there stays as
// it was, one that was not is not created, nothing else is left, one message
// for the pictures, exit status 1.
TEST_F(PlayOutputsTest, FilesThatCannotBeWrittenLeaveWhatWasThere) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "outputs there before" : "no outputs before");
        for (const std::string& name : kOutputs) fs::remove_all(dir + "/" + name);
        if (before) writeOldOutputs();
        std::vector<std::string> args = {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\" > /dev/null",
                                         KELVORPW_PLAY};
        for (const std::string& a : playArgs()) args.push_back(a);
        const RunResult run = runProgram("/bin/sh", args, dir);
        EXPECT_EQ(run.status, 1) << run.err;
        const char* left = before ? "is unchanged" : "was not created";
        for (const std::string name : {"w.wav", "l.txt", "v.y4m"}) {
            EXPECT_NE(run.err.find("kelvorpw-play: cannot write " + name + " (File too large)\n"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("kelvorpw-play: " + name + " " + left + "\n"), std::string::npos) << run.err;
        }
        // The first two pictures are black: small enough; the third is not.
        EXPECT_NE(run.err.find("kelvorpw-play: cannot write pics/pic_00002.png (File too large); no more pictures "
                               "are written\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 8) << run.err;
        EXPECT_NE(run.err.find(before ? "kelvorpw-play: the pictures in pics are unchanged\n"
                                      : "kelvorpw-play: pics was not created\n"),
                  std::string::npos)
            << run.err;
        if (before) {
            expectOldOutputs();
            EXPECT_EQ(names(), (std::vector<std::string>{"a.img", "l.txt", "pics", "v.y4m", "w.wav"}));
        } else {
            EXPECT_EQ(names(), (std::vector<std::string>{"a.img"}));
        }
    }
}

// A signal while the outputs are being written (the run held at the sample
// log, a FIFO that the test stops reading): the process ends by the signal,
// the earlier outputs stay as they were, and no temporary file or folder is
// left.
TEST_F(PlayOutputsTest, SignalLeavesTheEarlierOutputs) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        writeOldOutputs();
        fs::remove(dir + "/l.txt");
        ASSERT_EQ(::mkfifo((dir + "/l.txt").c_str(), 0600), 0);
        const int null = ::open("/dev/null", O_WRONLY);
        const pid_t pid = startPlay(dir, playArgs(), null);
        ::close(null);
        ASSERT_GT(pid, 0);
        // The first bytes of the log: the run is playing, every output open.
        const int log = ::open((dir + "/l.txt").c_str(), O_RDONLY);
        ASSERT_GE(log, 0);
        char first[64];
        ASSERT_GT(::read(log, first, sizeof first), 0);
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(log);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        for (const std::string name : {"w.wav", "v.y4m", "pics/pic_00000.png", "pics/index.txt"})
            EXPECT_EQ(readText(dir + "/" + name), "old") << name;
        EXPECT_EQ(namesIn(dir + "/pics"), (std::vector<std::string>{"index.txt", "pic_00000.png"}));
        EXPECT_EQ(names(), (std::vector<std::string>{"a.img", "l.txt", "pics", "v.y4m", "w.wav"}));
        fs::remove(dir + "/l.txt");
    }
}

// The report to a full disk or to a reader that has gone: a message on
// standard error, exit status 1; the files are whole and in their places.
TEST_F(PlayOutputsTest, ReportThatCannotBeWrittenFailsTheRun) {
    const RunResult plain = runProgram(KELVORPW_PLAY, playArgs(), dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::uint8_t> wav = readFile(dir + "/w.wav");
    ASSERT_EQ(wav.size(), 44u + 19975u + 1u);
    for (const bool closedPipe : {false, true}) {
        SCOPED_TRACE(closedPipe ? "a pipe whose reader has gone" : "/dev/full");
        for (const std::string& name : kOutputs) fs::remove_all(dir + "/" + name);
        RunResult run;
        if (closedPipe) {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            ::close(ends[0]);
            const int err = ::open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::dup2(err, STDERR_FILENO);
                ::dup2(ends[1], STDOUT_FILENO);
                if (::chdir(dir.c_str()) != 0) ::_exit(126);
                std::vector<std::string> all = {KELVORPW_PLAY};
                for (const std::string& a : playArgs()) all.push_back(a);
                std::vector<char*> argv;
                for (std::string& a : all) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            ::close(ends[1]);
            ::close(err);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.err = readText(dir + "/err.txt");
            fs::remove(dir + "/err.txt");
        } else {
            std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", KELVORPW_PLAY};
            for (const std::string& a : playArgs()) args.push_back(a);
            run = runProgram("/bin/sh", args, dir);
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("kelvorpw-play: cannot write the report to the standard output (") +
                               (closedPipe ? "Broken pipe" : "No space left on device") + ")\n");
        EXPECT_EQ(readFile(dir + "/w.wav"), wav);
        EXPECT_EQ(names(), (std::vector<std::string>{"a.img", "l.txt", "pics", "v.y4m", "w.wav"}));
    }
}

// A run that ends well: each output replaces what stood there, a link keeps
// its place and its target is replaced, a folder that names nothing yet is
// made (its parents too), and no temporary name is left.
TEST_F(PlayOutputsTest, WholeOutputsReplaceTheEarlierOnes) {
    writeOldOutputs();
    writeFile(dir + "/target.wav", {'o', 'l', 'd'});
    fs::remove(dir + "/w.wav");
    fs::create_symlink("target.wav", dir + "/w.wav");
    std::vector<std::string> args = playArgs();
    args.insert(args.end(), {"--frames", "new/deeper/pics"});
    args.erase(args.begin() + 7, args.begin() + 9);  // the first --frames pics
    const RunResult first = runProgram(KELVORPW_PLAY, playArgs(), dir);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(fs::is_symlink(dir + "/w.wav"));
    EXPECT_EQ(readFile(dir + "/target.wav").size(), 44u + 19975u + 1u);
    EXPECT_EQ(readFile(dir + "/l.txt").size() > 1000, true);
    EXPECT_EQ(readFile(dir + "/v.y4m").size(), 58u + 39u * (6u + 73728u));
    EXPECT_EQ(namesIn(dir + "/pics").size(), 30u);  // index.txt and 29 pictures
    EXPECT_NE(readText(dir + "/pics/index.txt"), "old");
    const RunResult second = runProgram(KELVORPW_PLAY, args, dir);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(namesIn(dir + "/new/deeper/pics"), namesIn(dir + "/pics"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.img", "l.txt", "new", "pics", "target.wav", "v.y4m", "w.wav"}));
}

}  // namespace
}  // namespace kelvorpw::test
