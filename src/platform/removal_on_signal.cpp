// A file to be removed should the process be ended by a signal (Ctrl+C, kill,
// a closed terminal) while it is being written, so that no half-written
// temporary file stays behind.
#include "platform/platform.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelvorpw {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct RemovalOnSignal {
    std::string path;                          // owns the bytes the handler reads
    volatile int folder = AT_FDCWD;            // the folder `armed` is relative to
    const char* volatile armed = nullptr;      // the name to remove, or null
    bool installed = false;
};
RemovalOnSignal state;

void removeAndRaise(int signal) {
    // Only async-signal-safe calls here.
    const char* path = state.armed;
    if (path != nullptr) ::unlinkat(state.folder, path, 0);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void removeOnSignal(int folder, const std::string& name) {
    state.armed = nullptr;
    state.path = name;
    state.folder = folder;
    if (!state.installed) {
        for (int signal : kSignals) {
            struct sigaction action {};
            std::memset(&action, 0, sizeof action);
            action.sa_handler = removeAndRaise;
            sigemptyset(&action.sa_mask);
            for (int other : kSignals) sigaddset(&action.sa_mask, other);
            // A signal ignored when the process started stays ignored.
            struct sigaction old {};
            if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            ::sigaction(signal, &action, nullptr);
        }
        state.installed = true;
    }
    state.armed = state.path.c_str();
}

void removeOnSignal(const std::string& path) { removeOnSignal(AT_FDCWD, path); }

void keepOnSignal() { state.armed = nullptr; }

}  // namespace kelvorpw
