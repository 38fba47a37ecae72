// File layer over POSIX: files created anew for output, existing ones opened for input.
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvorpw {

// On failure `file` is left untouched and errno holds the reason from open. The process umask
// narrows the mode 0666.
bool fileCreate(const std::string& path, File& file) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    file.fd = fd;
    return true;
}

bool fileOpen(const std::string& path, File& file) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A read-only open succeeds on a directory, so directories have to be refused here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    file.fd = fd;
    return true;
}

// False with notRegular set means a FIFO, device or the like, and errno then says nothing; false
// without it leaves the reason in errno.
bool fileOpenRegular(const std::string& path, File& file, bool& notRegular) {
    notRegular = false;
    // Non-blocking, so that a FIFO without a writer does not hold the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Taken before close can change errno. For a directory fstat succeeded and set no error,
        // so EISDIR is supplied.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        notRegular = true;
        return false;
    }
    // Only the opening had to be non-blocking; the other status flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    file.fd = fd;
    return true;
}

namespace {

// Writes all n bytes at the file position (at < 0) or at offset `at`.
bool writeAll(int fd, long long at, const void* data, std::size_t n, std::size_t& written) {
    written = 0;
    const char* p = static_cast<const char*>(data);
    while (written < n) {
        // A write may take fewer bytes than asked: if 60 of 100 go out, the next call sends 40
        // from p + 60, at offset at + 60 when positioned.
        ssize_t r = at < 0 ? ::write(fd, p + written, n - written)
                           : ::pwrite(fd, p + written, n - written, static_cast<off_t>(at) + static_cast<off_t>(written));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: stopping here avoids an endless loop.
        if (r == 0) return false;
        written += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool fileWrite(File& file, const void* data, std::size_t n, std::size_t& written) {
    return writeAll(file.fd, -1, data, n, written);
}

bool fileWriteAt(File& file, long long at, const void* data, std::size_t n, std::size_t& written) {
    written = 0;
    // A negative offset is refused, since writeAll would take it to mean the current file
    // position.
    return at >= 0 && writeAll(file.fd, at, data, n, written);
}

// End of file is no failure: the result is true with got < n, so callers must check `got`.
bool fileRead(File& file, void* data, std::size_t n, std::size_t& got) {
    got = 0;
    char* p = static_cast<char*>(data);
    while (got < n) {
        ssize_t r = ::read(file.fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

long long fileSize(File& file) {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

void fileClose(File& file) {
    if (file.fd >= 0) ::close(file.fd);
    // Makes a second fileClose on the same File harmless.
    file.fd = -1;
}

std::FILE* openStdioFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace kelvorpw
