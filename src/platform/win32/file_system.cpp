// What the converter asks of the file system besides reading and writing, on
// Win32: what a path names, whether two paths are one file (volume serial
// number and file index), a temporary file beside a target, rename with
// replacement, remove and the names in a folder.
#include <windows.h>
#include <winioctl.h>
#include <io.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/standard_names.h"
#include "platform/win32/wide_text.h"

namespace kelvorpw {

namespace {

// Delete sharing is what lets a temporary file be renamed or deleted by name while a handle to it
// is still open; the handler in removal_on_signal.cpp relies on it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for asking about the file a path names, through links; folders
// open too (FILE_FLAG_BACKUP_SEMANTICS). No access to the contents is asked for.
HANDLE queryHandle(const std::string& path) {
    // Windows cannot open these names as paths, so they are answered from a duplicate of the
    // descriptor's handle. Either way the caller owns the handle returned and must close it.
    if (const int fd = win32::descriptorNamed(path); fd >= 0) return win32::duplicateNamedHandle(fd);
    return CreateFileW(win32::widePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path a symbolic link holds (relative to the link's folder when
// `relative`); false when `path` is no symbolic link or cannot be opened.
bool symbolicLinkText(const std::string& path, std::string& text, bool& relative) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself. Without it the link would be followed,
    // and one whose target does not exist would fail to open.
    HANDLE h = CreateFileW(win32::widePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    const bool ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                    static_cast<DWORD>(data.size()), &got, nullptr) != 0;
    CloseHandle(h);
    // The symbolic link's reparse data: tag, sizes, then the substitute and
    // the print name (offsets and lengths in bytes into the path buffer), flags.
    constexpr DWORD kPathBuffer = 20;
    if (!ok || got < kPathBuffer) return false;
    DWORD tag = 0;
    std::uint16_t names[4] = {};  // substitute offset, length, print offset, length
    ULONG flags = 0;
    // Copied out by byte offset: the tag at 0, the four 16-bit name fields at 8 to 15, the flags
    // at 16 to 19. The length check above guarantees that all 20 bytes were filled.
    std::memcpy(&tag, data.data(), sizeof tag);
    std::memcpy(names, data.data() + 8, sizeof names);
    std::memcpy(&flags, data.data() + 16, sizeof flags);
    if (tag != IO_REPARSE_TAG_SYMLINK) return false;
    // The print name is the path as the user gave it; the substitute name may
    // carry the object manager's "\??\" in front.
    const bool print = names[3] != 0;
    const DWORD offset = print ? names[2] : names[0];
    const DWORD length = print ? names[3] : names[1];
    // Keeps the copy below inside the bytes received and in whole UTF-16 units. With offset 24 and
    // length 20, got must be at least 20 + 24 + 20 = 64. The 16-bit fields cannot overflow the
    // DWORD sum.
    if (kPathBuffer + offset + length > got || length % 2 != 0) return false;
    std::wstring wide(length / 2, L'\0');
    std::memcpy(wide.data(), data.data() + kPathBuffer + offset, length);
    if (!print && wide.rfind(L"\\??\\", 0) == 0) wide.erase(0, 4);
    text = win32::utf8FromWide(wide.c_str(), static_cast<int>(wide.size()));
    relative = (flags & SYMLINK_FLAG_RELATIVE) != 0;
    return !text.empty();
}

}  // namespace

PathKind pathKind(const std::string& path) {
    // The standard streams' names: written in place, whatever they hold
    // open (a file there is the shell's, open in it: not one to rename over).
    if (const int fd = win32::descriptorNamed(path); fd >= 0) {
        HANDLE h = win32::duplicateNamedHandle(fd);
        if (h == INVALID_HANDLE_VALUE) return PathKind::missing;
        CloseHandle(h);
        return PathKind::other;
    }
    HANDLE h = queryHandle(path);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // Only "not found" counts as missing. A path that fails to open for another reason, such
        // as denied access, is "other", so folderCreateBeside refuses it instead of taking the
        // name as free.
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? PathKind::missing : PathKind::other;
    }
    PathKind kind = PathKind::other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info))
        kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::regular;
    CloseHandle(h);
    return kind;
}

// Fills id only on success and leaves it untouched on failure. The id is that of a link's target,
// as queryHandle follows links.
bool fileIdOf(const std::string& path, FileId& id) {
    HANDLE h = queryHandle(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    id.device = info.dwVolumeSerialNumber;
    // Widened before the shift, so the high half is not lost: high 1 and low 5 give 0x100000005.
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// False also when either path cannot be opened, so false alone does not prove that the files
// differ.
bool sameFile(const std::string& a, const std::string& b) {
    FileId ia, ib;
    return fileIdOf(a, ia) && fileIdOf(b, ib) && ia == ib;
}

std::string resolvedPath(const std::string& path) {
    HANDLE h = queryHandle(path);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::vector<wchar_t> name(32768);
    const DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    // A result as large as the buffer or larger is the size needed, not a length written, so the
    // buffer holds no path then. Every failure gives back the path as it came.
    if (n == 0 || n >= name.size()) return path;
    return win32::utf8FromWide(name.data(), static_cast<int>(n));
}

// Follows links by their text, so it gets to a target that does not exist, where resolvedPath can
// only return its argument. It stops at the first name that is no readable symbolic link; after 40
// hops, as in a cycle, it gives the original path back.
std::string danglingLinkTarget(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::string text;
        bool relative = false;
        if (!symbolicLinkText(at, text, relative)) return at;
        const std::size_t slash = at.find_last_of("/\\");
        // A relative text replaces the link's last component: "out/latest" holding "v2/a.png"
        // becomes "out/v2/a.png". An absolute text replaces the whole path.
        at = relative && slash != std::string::npos ? at.substr(0, slash + 1) + text : text;
    }
    return path;
}

// On success the descriptor in file owns the handle, and temp stays in use until besideCommit or
// besideDiscard. The temporary file shares the target's folder so that the final rename stays on
// one volume.
bool fileCreateBeside(const std::string& target, File& file, BesideFile& temp) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    temp = BesideFile{};
    const std::size_t slash = target.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // A name that can never be a file (none at all, or a folder's): refused
    // here, before anything is written, not by the rename at the end.
    const std::string base = target.substr(folder.size());
    if (base.empty() || base == "." || base == "..") {
        SetLastError(ERROR_INVALID_NAME);
        errno = ENOENT;
        return false;
    }
    std::random_device seed;
    std::minstd_rand pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + ".kelvorpw-";
        // sizeof counts the terminating null, so subtracting 1 leaves the 36 letters and digits
        // and the null is never picked.
        for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
        // Armed before it exists: the console's handler may run at any moment.
        const int removal = removeOnSignal(name);
        if (removal < 0) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        // CREATE_NEW fails on a name already taken, so an existing file is never opened or cut
        // short; the loop then picks another name.
        HANDLE h = CreateFileW(win32::widePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // The slot is given back on every failed attempt; otherwise retries would use up the
            // slots, and the handler would delete a file that is not ours. The error is saved
            // first because later calls may overwrite it.
            keepOnSignal(removal);
            SetLastError(error);
            if (error == ERROR_FILE_EXISTS) continue;
            errno = win32::errnoFromLastError();
            return false;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            // Without a descriptor the handle is still ours to close. The name is disarmed only
            // after the delete, so an interruption in between leaves nothing behind.
            CloseHandle(h);
            DeleteFileW(win32::widePath(name).c_str());
            keepOnSignal(removal);
            return false;
        }
        temp.removal = removal;
        file.fd = fd;
        // Whole paths here: the folder stands for "in use" only.
        temp.folder = 0;
        temp.name = name;
        temp.targetName = target;
        temp.path = name;
        return true;
    }
    return false;
}

// When the rename fails, temp stays in use and armed, so the caller can still discard it.
// Disarming comes after the rename: until then an interruption must remove the temporary file.
bool besideCommit(BesideFile& temp) {
    if (temp.folder < 0) return false;
    if (!renameFile(temp.name, temp.targetName)) {
        errno = win32::errnoFromLastError();
        return false;
    }
    keepOnSignal(temp.removal);
    temp = BesideFile{};
    return true;
}

void besideDiscard(BesideFile& temp) {
    if (temp.folder < 0) return;
    removeFile(temp.name);
    keepOnSignal(temp.removal);
    temp = BesideFile{};
}

// An existing target gets the temporary folder inside it, and the commit moves the files over one
// by one. A missing target gets it as a sibling, and the commit renames the whole folder at once.
// The target must be a folder or missing.
bool folderCreateBeside(const std::string& target, BesideFolder& temp) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    temp = BesideFolder{};
    const PathKind kind = pathKind(target);
    if (kind != PathKind::folder && kind != PathKind::missing) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    std::string where;  // with its separator, or empty for the current folder
    std::string base;
    if (kind == PathKind::folder) {
        where = target;
        if (!where.empty() && where.back() != '/' && where.back() != '\\') where += '\\';
    } else {
        // Trailing separators go first: "a/out//" becomes "a/out", giving where "a/" and base
        // "out". Untrimmed, the base would be empty and the name refused.
        std::string trimmed = target;
        while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
        const std::size_t slash = trimmed.find_last_of("/\\");
        where = slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
        base = trimmed.substr(where.size());
        if (base.empty() || base == "." || base == "..") {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    std::random_device seed;
    std::minstd_rand pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".kelvorpw-";
        for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
        // The last argument makes the handler delete the files inside first, as RemoveDirectoryW
        // takes only an empty folder.
        const int removal = removeOnSignal(0, where + name, true);
        if (removal < 0) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        if (!CreateDirectoryW(win32::widePath(where + name).c_str(), nullptr)) {
            const DWORD error = GetLastError();
            keepOnSignal(removal);
            SetLastError(error);
            // A taken name is reported as ERROR_ALREADY_EXISTS here, not as the ERROR_FILE_EXISTS
            // that CREATE_NEW gives for files.
            if (error == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        temp.target = target;
        temp.targetExists = kind == PathKind::folder;
        temp.parent = 0;  // whole paths here: the folder stands for "in use" only
        temp.name = where + name;
        temp.targetName = where + base;
        temp.path = where + name;
        temp.removal = removal;
        return true;
    }
    return false;
}

// On false, temp stays in use so that the caller can discard what is left; files already moved
// stay in the target. A null stale skips the clean-up of old files.
bool besideFolderCommit(BesideFolder& temp, bool (*stale)(const std::string& name)) {
    if (temp.parent < 0) return false;
    if (!temp.targetExists) {
        // Flags of 0 forbid replacing, so the move fails if something has taken the target's name
        // since folderCreateBeside looked.
        if (!MoveFileExW(win32::widePath(temp.name).c_str(), win32::widePath(temp.targetName).c_str(), 0))
            return false;
        keepOnSignal(temp.removal);
        temp = BesideFolder{};
        return true;
    }
    std::vector<std::string> written, present;
    if (!folderNames(temp.path, written)) return false;
    // The listing includes "." and "..", and trying to rename those would fail the whole commit.
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const std::string& n) { return n == "." || n == ".."; }),
                  written.end());
    for (const std::string& name : written)
        if (!renameFile(joinPath(temp.path, name), joinPath(temp.target, name))) return false;
    // Old files are removed only once every new one is in place, so a failed move deletes none of
    // them. The sort is needed by the binary_search below. A target that cannot be listed merely
    // skips this step.
    if (stale != nullptr && folderNames(temp.target, present)) {
        std::sort(written.begin(), written.end());
        // The temporary folder lies inside the target and so turns up in its listing; its own last
        // component is kept to pass over it.
        const std::string own = temp.path.substr(temp.path.find_last_of("/\\") + 1);
        for (const std::string& name : present) {
            if (name == own || !stale(name) || std::binary_search(written.begin(), written.end(), name)) continue;
            if (pathKind(joinPath(temp.target, name)) == PathKind::folder) continue;
            removeFile(joinPath(temp.target, name));
        }
    }
    RemoveDirectoryW(win32::widePath(temp.path).c_str());
    keepOnSignal(temp.removal);
    temp = BesideFolder{};
    return true;
}

// The files go before the folder, which must be empty to be removed, and the slot is released last
// so that an interruption midway is still cleaned up by the handler.
void besideFolderDiscard(BesideFolder& temp) {
    if (temp.parent < 0) return;
    std::vector<std::string> names;
    if (folderNames(temp.path, names))
        for (const std::string& name : names)
            if (name != "." && name != "..") removeFile(joinPath(temp.path, name));
    RemoveDirectoryW(win32::widePath(temp.path).c_str());
    keepOnSignal(temp.removal);
    temp = BesideFolder{};
}

bool fileSync(File& file) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.fd));
    // A pipe, a console or NUL holds nothing back.
    if (GetFileType(h) != FILE_TYPE_DISK) return true;
    return FlushFileBuffers(h) != 0;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
// MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
bool renameFile(const std::string& from, const std::string& to) {
    return MoveFileExW(win32::widePath(from).c_str(), win32::widePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Checks each component in turn and returns a message for the first fault found, or an empty
// string when there is none.
std::string fileNameFault(const std::string& path) {
    // \\server\share, \\.\device and \\?\ paths are taken as they are.
    if (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) return {};
    // Steps over a drive such as "C:", whose colon would otherwise be refused below.
    std::size_t at = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) ? 2 : 0;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !isPathSeparator(path[end])) ++end;
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == "." || name == "..") continue;
        for (const char c : name) {
            // Has to come before strchr, which also matches the terminating null and would take a
            // zero byte for a forbidden character.
            if (static_cast<unsigned char>(c) < 0x20) return "Windows takes no control characters in a file name";
            if (std::strchr("<>:\"|?*", c) != nullptr)
                return std::string("Windows takes no ") + c + " in a file name";
        }
        if (name.back() == '.' || name.back() == ' ')
            return std::string("Windows drops the ") + (name.back() == '.' ? "dot" : "space") +
                   " at the end of a file name";
        // CON, PRN, AUX, NUL, COM1-9, LPT1-9: the device, whatever comes after a dot.
        std::string stem = name.substr(0, name.find('.'));
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
        for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool device = stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
                            (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
                             stem[3] >= '1' && stem[3] <= '9');
        // "con .txt" gives the stem "CON", shorter than the name, and is refused. A bare "NUL"
        // equals its stem and passes, as it names the device itself. "COM0" is no device here.
        if (device && stem.size() != name.size()) return stem + " is a device's name on Windows";
    }
    return {};
}

// Gives -1 when the attributes cannot be read. The file itself is not opened for this.
long long pathSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win32::widePath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// A folder that already exists counts as a failure, with errno set to EEXIST.
bool createFolder(const std::string& dir) {
    if (CreateDirectoryW(win32::widePath(dir).c_str(), nullptr)) return true;
    errno = win32::errnoFromLastError();
    return false;
}

// Failure is not reported, so a caller that must know has to look for itself. DeleteFileW does not
// remove folders.
void removeFile(const std::string& path) { DeleteFileW(win32::widePath(path).c_str()); }

bool folderNames(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    WIN32_FIND_DATAW entry{};
    HANDLE h = FindFirstFileW(win32::widePath(joinPath(dir, "*")).c_str(), &entry);
    // Nothing matching is an empty listing, not an error, as in the root of an empty drive, which
    // has no "." entry.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        names.push_back(win32::utf8FromWide(entry.cFileName));
    } while (FindNextFileW(h, &entry));
    FindClose(h);
    return true;
}

}  // namespace kelvorpw
