// A file to be removed should the console end the process (Ctrl+C,
// Ctrl+Break, the console window closed, logoff or shutdown) while it is being
// written, so that no half-written temporary file stays behind.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

namespace {

// The handler runs on a thread of its own that the system starts; it finds the
// path here, as a POSIX signal handler would.
struct RemovalOnSignal {
    std::wstring path;                          // owns the characters the handler reads
    std::atomic<const wchar_t*> armed{nullptr};  // the path to remove, or null
    bool installed = false;
};
RemovalOnSignal state;

BOOL WINAPI removeAndGoOn(DWORD) {
    // The file is open for writing, with delete sharing: it is marked for
    // deletion and goes when the process ends and its handle is closed.
    const wchar_t* path = state.armed.exchange(nullptr);
    if (path != nullptr) DeleteFileW(path);
    return FALSE;  // the next handler (the system's) ends the process
}

}  // namespace

void removeOnSignal(const std::string& path) {
    state.armed = nullptr;
    state.path = win32::wideFromUtf8(path);
    if (!state.installed) {
        SetConsoleCtrlHandler(removeAndGoOn, TRUE);
        state.installed = true;
    }
    state.armed = state.path.c_str();
}

void removeOnSignal(int, const std::string& name) { removeOnSignal(name); }

void keepOnSignal() { state.armed = nullptr; }

}  // namespace kelvorpw
