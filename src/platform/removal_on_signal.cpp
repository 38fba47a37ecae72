// Files (and folders of files) to be removed should the process be ended by a
// signal (Ctrl+C, kill, a closed terminal) while they are being written, so
// that no half-written temporary file stays behind. Several may be armed at
// once (a player run writes its sound, its video and its pictures side by
// side); the handler may run on any thread, so every slot is claimed and
// released through its own atomic state.
#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelvorpw {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 16;
constexpr std::size_t kNameBytes = 4096;  // PATH_MAX: a name in its folder, or a whole path

// free -> filling (the arming thread writes the name) -> armed; the handler
// takes an armed slot (removing) before it reads it, so a slot it reads is
// never refilled under it.
enum SlotState : int { kFree, kFilling, kArmed, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    int folder = AT_FDCWD;  // the folder `name` is relative to
    bool withFiles = false; // a folder: its files go first
    char name[kNameBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[kSlots];
std::atomic<bool> installed{false};

// A folder's files, then the folder; only async-signal-safe calls.
void removeFolderWithFiles(int folder, const char* name) {
    const int dir = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir >= 0) {
        alignas(8) static char entries[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode (8), offset (8), length (2), type (1), name.
                unsigned short length = 0;
                std::memcpy(&length, entries + at + 16, sizeof length);
                const char* entry = entries + at + 19;
                if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) ::unlinkat(dir, entry, 0);
                at += length;
            }
        }
        ::close(dir);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

void removeAndRaise(int signal) {
    for (Slot& slot : slots) {
        int armed = kArmed;
        if (!slot.state.compare_exchange_strong(armed, kRemoving)) continue;
        if (slot.withFiles) {
            removeFolderWithFiles(slot.folder, slot.name);
        } else {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandler() {
    if (installed.exchange(true)) return;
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
}

}  // namespace

int removeOnSignal(int folder, const std::string& name, bool withFiles) {
    if (name.empty() || name.size() >= kNameBytes) return -1;
    installHandler();
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!slots[i].state.compare_exchange_strong(free, kFilling)) continue;
        slots[i].folder = folder;
        slots[i].withFiles = withFiles;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].state.store(kArmed);
        return i;
    }
    return -1;
}

int removeOnSignal(const std::string& path) { return removeOnSignal(AT_FDCWD, path, false); }

void keepOnSignal(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    int armed = kArmed;
    // A slot the handler has taken stays with it: the process is ending.
    slots[slot].state.compare_exchange_strong(armed, kFree);
}

}  // namespace kelvorpw
