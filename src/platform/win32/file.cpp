// File layer over Win32: CreateFileW in the two modes the converter needs
// (fileCreate: CREATE_ALWAYS; fileOpen: OPEN_EXISTING), ReadFile and WriteFile.
// An open file keeps a C runtime descriptor over its handle, so that File.fd
// means what it means on POSIX (-1 when closed).
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/win32/standard_names.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

namespace {

HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.fd)); }

bool adopt(HANDLE h, File& file) {
    if (h == INVALID_HANDLE_VALUE) {
        errno = win32::errnoFromLastError();
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return false;
    }
    file.fd = fd;
    return true;
}

// Others may read the file while it is open, and a Ctrl+C handler may delete
// a temporary file that is still being written.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

bool fileCreate(const std::string& path, File& file) {
    if (const int fd = win32::descriptorNamed(path); fd >= 0) return adopt(win32::duplicateNamedHandle(fd), file);
    return adopt(CreateFileW(win32::widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                 file);
}

bool fileOpen(const std::string& path, File& file) {
    if (const int fd = win32::descriptorNamed(path); fd >= 0) return adopt(win32::duplicateNamedHandle(fd), file);
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    return adopt(CreateFileW(win32::widePath(path).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr),
                 file);
}

bool fileOpenRegular(const std::string& path, File& file, bool& notRegular) {
    notRegular = false;
    HANDLE h = CreateFileW(win32::widePath(path).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a pipe, a console, NUL or another device
        CloseHandle(h);
        notRegular = true;
        return false;
    }
    return adopt(h, file);
}

bool fileWrite(File& file, const void* data, std::size_t n, std::size_t& written) {
    written = 0;
    const char* p = static_cast<const char*>(data);
    HANDLE h = handleOf(file);
    while (written < n) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - written, 1u << 30));
        DWORD got = 0;
        if (!WriteFile(h, p + written, chunk, &got, nullptr) || got == 0) {
            errno = got == 0 && GetLastError() == ERROR_SUCCESS ? ENOSPC : win32::errnoFromLastError();
            return false;
        }
        written += got;
    }
    return true;
}

bool fileWriteAt(File& file, long long at, const void* data, std::size_t n, std::size_t& written) {
    written = 0;
    if (at < 0) return false;
    // Written at `at`, with the file position put back where it was.
    HANDLE h = handleOf(file);
    LARGE_INTEGER zero{}, here{}, target{};
    target.QuadPart = at;
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT) || !SetFilePointerEx(h, target, nullptr, FILE_BEGIN))
        return false;
    const bool ok = fileWrite(file, data, n, written);
    return SetFilePointerEx(h, here, nullptr, FILE_BEGIN) && ok;
}

bool fileRead(File& file, void* data, std::size_t n, std::size_t& got) {
    got = 0;
    char* p = static_cast<char*>(data);
    HANDLE h = handleOf(file);
    while (got < n) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        DWORD r = 0;
        if (!ReadFile(h, p + got, chunk, &r, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer has gone: the end
            return false;
        }
        if (r == 0) break;
        got += r;
    }
    return true;
}

long long fileSize(File& file) {
    HANDLE h = handleOf(file);
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) return -1;
    return static_cast<long long>(size.QuadPart);
}

void fileClose(File& file) {
    if (file.fd >= 0) _close(file.fd);
    file.fd = -1;
}

std::FILE* openStdioFile(const std::string& path, const char* mode) {
    return _wfopen(win32::widePath(path).c_str(), win32::wideFromUtf8(mode).c_str());
}

}  // namespace kelvorpw
