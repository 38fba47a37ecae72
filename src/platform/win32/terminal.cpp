// Consoles on Win32: a stream is a terminal only when it is a console (the C
// library's isatty holds NUL and every other character device for one), its
// width is the console window's, and the standard streams are set up to write
// as on POSIX; the standard output's copy for a program's results.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace kelvorpw {

namespace {

HANDLE handleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

UINT consoleCodePage = 0;  // the console's output code page before ours, 0: not changed

void restoreCodePage() {
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

bool isTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}

int terminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

std::FILE* takeStandardOutput() {
    std::fflush(stdout);
    const int copy = _dup(_fileno(stdout));
    if (copy < 0) return nullptr;
    std::FILE* results = _fdopen(copy, "wb");
    if (results == nullptr) {
        _close(copy);
        return nullptr;
    }
    // _dup2 onto 1 sets the process's standard output handle too.
    if (_dup2(_fileno(stderr), _fileno(stdout)) < 0) {
        std::fclose(results);
        return nullptr;
    }
    return results;
}

void setUpStandardStreams() {
    // "\n" stays "\n" in files and pipes, so that a log is byte for byte the
    // one the POSIX build writes; input is read as it is.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    bool console = false;
    for (std::FILE* stream : {stdout, stderr}) {
        HANDLE h = handleOf(stream);
        DWORD mode = 0;
        if (!GetConsoleMode(h, &mode)) continue;
        console = true;
        // "\r" and "\033[K" redraw a progress line in place.
        SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    // printf's UTF-8 shown as text, whatever the console's code page; the
    // console gets its own back at the end.
    if (console && GetConsoleOutputCP() != CP_UTF8) {
        consoleCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restoreCodePage);
    }
}

}  // namespace kelvorpw
