/*
 * Converts between the UTF-8 strings used by the callers and the UTF-16 that Win32 takes, and
 * turns Win32 errors into errno values. Paths go through widePath, which builds on the plain
 * conversion and lengthens only what would be too long. The error mapping reads the thread's last
 * error, so it must run before another call changes it.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <cerrno>
#include <vector>

#include "platform/platform.h"

namespace kelvorpw {

namespace win32 {

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A negative length means that the text ends in a null; otherwise exactly that many units are
// converted.
std::string utf8FromWide(const wchar_t* text, int length) {
    if (length < 0) length = static_cast<int>(wcslen(text));
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widePath(const std::string& path) {
    std::wstring wide = wideFromUtf8(path);
    constexpr std::size_t kLongest = 247;
    if (wide.size() <= kLongest || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // The "\\?\" form switches off Windows' own path handling, so the path must first be made
    // absolute, with backslashes and no "..". This first call returns the size with the null, the
    // second the length without it, so got >= n means it did not fit.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return wide;
    full.resize(got);
    if (full.rfind(L"\\\\.\\", 0) == 0) return full;                        // a device
    // "\\srv\share\a" becomes "\\?\UNC\srv\share\a", its two leading backslashes dropped.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

int errnoFromLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_DIRECTORY: return ENOTDIR;
        default: return EIO;
    }
}

}  // namespace win32

std::vector<std::string> utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(win32::utf8FromWide(argv[i]));
    return args;
}

}  // namespace kelvorpw
