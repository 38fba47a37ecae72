// A file to be removed should the process be ended by a signal (Ctrl+C, kill,
// a closed terminal) while it is being written, so that no half-written
// temporary file stays behind.
#include "platform/platform.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kelvorpw {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct RemovalOnSignal {
    std::string path;                          // owns the bytes the handler reads
    const char* volatile armed = nullptr;      // the path to remove, or null
    bool installed = false;
};
RemovalOnSignal state;

void removeAndRaise(int signal) {
    // Only async-signal-safe calls here.
    const char* path = state.armed;
    if (path != nullptr) ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void removeOnSignal(const std::string& path) {
    state.armed = nullptr;
    state.path = path;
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

void keepOnSignal() { state.armed = nullptr; }

}  // namespace kelvorpw
