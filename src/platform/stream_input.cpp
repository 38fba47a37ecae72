// Inputs read as they come on POSIX: pipes, FIFOs (opened without waiting for
// a writer, then waited for with poll) and devices.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace kelvorpw {

bool pathIsFifo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool pathIsStream(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a FIFO counts as the FIFO.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool pathReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool pipeOpen(const std::string& path, File& file, void (*waiting)(void*), void* data) {
    const bool fifo = pathIsFifo(path);
    // O_NONBLOCK for a FIFO only: a plain open for reading would block here until a writer came.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
    if (file.fd < 0) return false;
    if (fifo) {
        pollfd p{file.fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 1000);
        if (ready == 0) {
            if (waiting != nullptr) waiting(data);
            // No time limit now; a signal handled meanwhile just starts the wait again.
            do ready = ::poll(&p, 1, -1);
            while (ready < 0 && errno == EINTR);
        }
        // Back to blocking, so that pipeRead sleeps in read until bytes come instead of failing
        // with EAGAIN.
        const int flags = ::fcntl(file.fd, F_GETFL);
        if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return true;
}

bool pipeRead(File& file, void* data, std::size_t n, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t r = ::read(file.fd, data, n);
        if (r >= 0) {
            // May be less than n: with 100 bytes in the pipe and n = 4096, got is 100.
            got = static_cast<std::size_t>(r);
            return true;
        }
        // EINTR means that no byte was taken yet, so reading again loses nothing.
        if (errno != EINTR) return false;
    }
}

}  // namespace kelvorpw
