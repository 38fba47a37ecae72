// Inputs read as they come on Win32: named pipes ("\\.\pipe\NAME", the
// stand-in for a FIFO: connected to only when read), anonymous pipes, devices
// and the standard input ("/dev/stdin", standard_names.h).
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cwctype>

#include "platform/platform.h"
#include "platform/win32/standard_names.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

namespace {

// Takes ownership of h: on success the descriptor owns it, on failure it is closed here. A bad
// handle is reported from the last error, so no other Win32 call may come between the failed open
// and this.
bool adoptHandle(HANDLE h, File& file) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        errno = win32::errnoFromLastError();
        return false;
    }
    file.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (file.fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return false;
    }
    return true;
}

}  // namespace

bool pathIsFifo(const std::string& path) {
    // \\.\pipe\ or //./pipe/, in any case.
    if (path.size() < 10) return false;
    // Separators stand at 0, 1, 3 and 8 around "." and "pipe", which take 9 characters; the
    // minimum of 10 leaves at least one for the pipe's name.
    for (std::size_t i : {0u, 1u, 3u, 8u})
        if (path[i] != '\\' && path[i] != '/') return false;
    if (path[2] != '.') return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::towlower(static_cast<wint_t>(path[4 + i])) != static_cast<wint_t>("pipe"[i])) return false;
    return true;
}

bool pathIsStream(const std::string& path) {
    // Pipes are settled by name before anything is opened, because opening one would connect to it
    // and use up an instance the writer is offering.
    if (win32::descriptorNamed(path) >= 0 || pathIsFifo(path)) return true;
    HANDLE h = CreateFileW(win32::widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool stream = GetFileType(h) != FILE_TYPE_DISK;
    CloseHandle(h);
    return stream;
}

bool pathReadable(const std::string& path) {
    // Answered without a try for the same reason: a trial open would be taken by the writer for
    // its reader.
    if (pathIsFifo(path)) return true;
    if (const int fd = win32::descriptorNamed(path); fd >= 0) {
        HANDLE h = win32::duplicateNamedHandle(fd);
        if (h == INVALID_HANDLE_VALUE) {
            errno = EBADF;
            return false;
        }
        CloseHandle(h);
        return true;
    }
    HANDLE h = CreateFileW(win32::widePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = win32::errnoFromLastError();
        return false;
    }
    CloseHandle(h);
    return true;
}

// Waits without limit while every instance of a named pipe is busy; any other outcome, good or
// bad, goes through adoptHandle. waiting may be null and is called at most once.
bool pipeOpen(const std::string& path, File& file, void (*waiting)(void*), void* data) {
    if (const int fd = win32::descriptorNamed(path); fd >= 0) return adoptHandle(win32::duplicateNamedHandle(fd), file);
    const std::wstring wide = win32::widePath(path);
    for (bool told = false;;) {
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // The error is read straight after the open. A finished wait promises nothing, as another
        // reader may take the instance first, so the loop tries the open again.
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY || !pathIsFifo(path))
            return adoptHandle(h, file);
        // Every instance of the named pipe has its reader: wait for the
        // writer to make another, saying so after a second.
        if (!WaitNamedPipeW(wide.c_str(), told ? NMPWAIT_WAIT_FOREVER : 1000) && !told &&
            GetLastError() == ERROR_SEM_TIMEOUT) {
            if (waiting != nullptr) waiting(data);
            told = true;
        }
    }
}

bool pipeRead(File& file, void* data, std::size_t n, std::size_t& got) {
    got = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.fd));
    DWORD r = 0;
    // ReadFile takes a 32-bit count. A plain cast would turn 4 GiB into 0, and the empty read
    // would look like the end; the cap asks for 1 GiB instead.
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!ReadFile(h, data, chunk, &r, nullptr)) {
        const DWORD e = GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return true;  // the writer has gone: the end
        errno = win32::errnoFromLastError();
        return false;
    }
    // May be less than was asked for, so the caller has to go on reading; true with got at 0 is
    // the end of the input.
    got = r;
    return true;
}

}  // namespace kelvorpw
