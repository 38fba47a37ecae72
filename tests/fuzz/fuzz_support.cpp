// Scratch folder, whole-file writes, console capture and the property check of
// the fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kelvorpw::fuzz {

namespace {

// Held as a static in scratchDir, so the folder goes at normal exit; abort() runs no destructors
// and leaves it behind. The error_code overload keeps a failed removal from throwing out of the
// destructor.
struct Scratch {
    std::string dir;
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// A variable that is set but empty counts as unset, and /dev/shm is taken only when it is
// writable.
std::string baseDir() {
    if (const char* d = std::getenv("KELVORPW_FUZZ_TMP"); d != nullptr && *d != '\0') return d;
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    if (const char* d = std::getenv("TMPDIR"); d != nullptr && *d != '\0') return d;
    return "/tmp";
}

// The stream owns the buffer and may move it as it grows; `text` and `size` are up to date only
// after a flush.
struct Console {
    FILE* memory = nullptr;
    char* text = nullptr;
    std::size_t size = 0;
};

Console console;
Console errors;
// Saved before takeErrors can redirect stderr, so the messages printed before an abort still reach
// the real one.
FILE* realStderr = stderr;

// Sends `stream` (stdout or stderr) into `c` from the first call on; returns
// what was written since the previous call.
std::string takeInto(Console& c, FILE*& stream) {
    if (c.memory == nullptr) {
        std::fflush(stream);
        c.memory = ::open_memstream(&c.text, &c.size);
        if (c.memory == nullptr) {
            std::fprintf(realStderr, "fuzz: no memory stream for the console\n");
            std::abort();
        }
        stream = c.memory;
        return {};
    }
    std::fflush(c.memory);
    std::string text(c.text, c.size);
    // Rewinding makes the next output overwrite the old, and the size then follows the write
    // position: 20 characters followed by a call that prints 5 yields just those 5.
    std::fseek(c.memory, 0, SEEK_SET);
    return text;
}

}  // namespace

const std::string& scratchDir() {
    static Scratch scratch;
    if (scratch.dir.empty()) {
        // mkdtemp replaces the X characters in place, so afterwards `pattern` is the real path.
        std::string pattern = baseDir() + "/kelvorpw-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(realStderr, "fuzz: cannot make a scratch folder under %s\n", baseDir().c_str());
            std::abort();
        }
        scratch.dir = pattern;
    }
    return scratch.dir;
}

void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(realStderr, "fuzz: cannot create %s\n", path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`; a result of 0 counts
    // as failure, or it could spin forever.
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) {
            std::fprintf(realStderr, "fuzz: cannot write %s\n", path.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
}

// `ok` turns true only at end of file: an empty file gives an empty string with `ok` true, while a
// read error returns the bytes so far with `ok` false.
std::string readWhole(const std::string& path, bool& ok) {
    std::string bytes;
    ok = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (;;) {
        ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0) {
            ::close(fd);
            return bytes;
        }
        if (r == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(r));
    }
    ::close(fd);
    ok = true;
    return bytes;
}

std::string takeConsole() { return takeInto(console, stdout); }  // consolePrint writes to stdout

std::string takeErrors() { return takeInto(errors, stderr); }

void propertyFailed(const char* file, int line, const char* format, ...) {
    std::fprintf(realStderr, "property failed at %s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(realStderr, format, args);
    va_end(args);
    std::fputc('\n', realStderr);
    std::abort();
}

}  // namespace kelvorpw::fuzz
