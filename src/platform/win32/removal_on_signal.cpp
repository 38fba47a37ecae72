// Files (and folders of files) to be removed should the console end the
// process (Ctrl+C, Ctrl+Break, the console window closed, logoff or shutdown)
// while they are being written, so that no half-written temporary file stays
// behind. Several may be armed at once; each slot is claimed and released
// through its own atomic state, as the handler runs on a thread of its own.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

namespace {

constexpr int kSlots = 16;
enum SlotState : int { kFree, kFilling, kArmed, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    std::wstring path;  // owns the characters the handler reads
    bool withFiles = false;
};
Slot slots[kSlots];
std::atomic<bool> installed{false};

void removeFolderWithFiles(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(h, &entry));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

BOOL WINAPI removeAndGoOn(DWORD) {
    // A file open for writing, with delete sharing, is marked for deletion
    // and goes when the process ends and its handle is closed.
    for (Slot& slot : slots) {
        int armed = kArmed;
        if (!slot.state.compare_exchange_strong(armed, kRemoving)) continue;
        if (slot.withFiles) {
            removeFolderWithFiles(slot.path);
        } else {
            DeleteFileW(slot.path.c_str());
        }
    }
    return FALSE;  // the next handler (the system's) ends the process
}

}  // namespace

int removeOnSignal(const std::string& path) { return removeOnSignal(0, path, false); }

int removeOnSignal(int, const std::string& name, bool withFiles) {
    if (!installed.exchange(true)) SetConsoleCtrlHandler(removeAndGoOn, TRUE);
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!slots[i].state.compare_exchange_strong(free, kFilling)) continue;
        slots[i].path = win32::widePath(name);
        slots[i].withFiles = withFiles;
        slots[i].state.store(kArmed);
        return i;
    }
    return -1;
}

void keepOnSignal(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    int armed = kArmed;
    slots[slot].state.compare_exchange_strong(armed, kFree);
}

}  // namespace kelvorpw
