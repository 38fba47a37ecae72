// Console output on Win32. On a console the UTF-8 text is shown through
// WriteConsoleW, whatever the console's code page; redirected to a file or a
// pipe, the same UTF-8 bytes as on POSIX are written, "\n" kept as it is.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n <= 0) {
        va_end(again);
        return;
    }
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<std::size_t>(n));

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = win32::wideFromUtf8(text);
        DWORD done = 0;
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        DWORD done = 0;
        if (!WriteFile(out, text.data() + at, static_cast<DWORD>(text.size() - at), &done, nullptr) || done == 0)
            return;
        at += done;
    }
}

void printNoMemory(const char* buffer, long long bytes) {
    consolePrint("作業メモリを確保できません: %s (%lld バイト)\n", buffer, bytes);
}

}  // namespace kelvorpw
