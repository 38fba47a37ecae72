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

struct Scratch {
    std::string dir;
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

std::string baseDir() {
    if (const char* d = std::getenv("KELVORPW_FUZZ_TMP"); d != nullptr && *d != '\0') return d;
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    if (const char* d = std::getenv("TMPDIR"); d != nullptr && *d != '\0') return d;
    return "/tmp";
}

struct Console {
    FILE* memory = nullptr;
    char* text = nullptr;
    std::size_t size = 0;
};

Console console;

}  // namespace

const std::string& scratchDir() {
    static Scratch scratch;
    if (scratch.dir.empty()) {
        std::string pattern = baseDir() + "/kelvorpw-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "fuzz: cannot make a scratch folder under %s\n", baseDir().c_str());
            std::abort();
        }
        scratch.dir = pattern;
    }
    return scratch.dir;
}

void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "fuzz: cannot create %s\n", path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) {
            std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
}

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

std::string takeConsole() {
    if (console.memory == nullptr) {
        std::fflush(stdout);
        console.memory = ::open_memstream(&console.text, &console.size);
        if (console.memory == nullptr) {
            std::fprintf(stderr, "fuzz: no memory stream for the console\n");
            std::abort();
        }
        stdout = console.memory;  // consolePrint writes to stdout
        return {};
    }
    std::fflush(console.memory);
    std::string text(console.text, console.size);
    std::fseek(console.memory, 0, SEEK_SET);
    return text;
}

void propertyFailed(const char* file, int line, const char* format, ...) {
    std::fprintf(stderr, "property failed at %s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace kelvorpw::fuzz
