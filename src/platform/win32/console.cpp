// Console output on Win32. On a console the UTF-8 text is shown through
// WriteConsoleW, whatever the console's code page; redirected to a file or a
// pipe, the same UTF-8 bytes as on POSIX are written, "\n" kept as it is.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/text_format.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

namespace {

// The reason of the first failed write to standard output; empty: none.
std::string outputFailure;

void noteFailure(DWORD which) {
    if (which == STD_OUTPUT_HANDLE && outputFailure.empty()) outputFailure = systemErrorText();
}

// The text to standard output or standard error (`which`).
void consoleWrite(DWORD which, const char* format, va_list args) {
    const std::string text = formatTextArgs(format, args);
    if (text.empty()) return;

    HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = win32::wideFromUtf8(text);
        DWORD done = 0;
        if (!WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr)) noteFailure(which);
        return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        DWORD done = 0;
        if (!WriteFile(out, text.data() + at, static_cast<DWORD>(text.size() - at), &done, nullptr) || done == 0) {
            noteFailure(which);
            return;
        }
        at += done;
    }
}

}  // namespace

void consolePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    consoleWrite(STD_OUTPUT_HANDLE, format, args);
    va_end(args);
}

bool consoleOutputFailed(std::string& reason) {
    reason = outputFailure;
    return !outputFailure.empty();
}

void consoleError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    consoleWrite(STD_ERROR_HANDLE, format, args);
    va_end(args);
}

std::string systemErrorText() {
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = n > 0 ? win32::utf8FromWide(text, static_cast<int>(n)) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason;
}


bool consoleOutputIsTerminal() {
    DWORD mode = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
}

int consoleOutputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!consoleOutputIsTerminal() || !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace kelvorpw
