// What the converter asks of the file system besides reading and writing:
// what kind of file a path names, whether two paths are one file, a temporary
// file beside a target, rename, remove and the names in a folder.
#include "platform/platform.h"

#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <vector>

namespace kelvorpw {

// Follows symbolic links, so a link to a folder is a folder and a link to nothing is missing. Only
// ENOENT counts as missing; another failure, such as a folder that may not be searched, gives
// other, so that it is not taken for a free name.
PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? PathKind::missing : PathKind::other;
    if (S_ISREG(st.st_mode)) return PathKind::regular;
    if (S_ISDIR(st.st_mode)) return PathKind::folder;
    return PathKind::other;
}

std::string fileNameFault(const std::string&) { return {}; }

long long pathSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Makes one level only: the parent must exist, and a folder already there is a failure with
// EEXIST.
bool createFolder(const std::string& dir) { return ::mkdir(dir.c_str(), 0777) == 0; }

bool fileIdOf(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// Compares device and inode, so two spellings, a hard link or a symbolic link to one file all
// match. If either path cannot be examined the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
    FileId ia, ib;
    return fileIdOf(a, ia) && fileIdOf(b, ib) && ia == ib;
}

// Falls back to the path as given when it cannot be resolved, for instance because it does not
// exist yet.
std::string resolvedPath(const std::string& path) {
    char* full = ::realpath(path.c_str(), nullptr);
    if (full == nullptr) return path;
    std::string result(full);
    std::free(full);
    return result;
}

// Follows a chain of links by hand, because realpath fails when the last target is missing. The
// result is the first name that is not a link, whether it exists or not; a path that is no link
// comes back unchanged. After 40 hops the chain is taken for a loop and the original path is
// returned.
std::string danglingLinkTarget(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // One byte more than the link's reported length: if readlink fills the whole buffer, the
        // text may be cut short, and the original path is returned instead. PATH_MAX serves links
        // that report size 0.
        std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
        if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return path;
        const std::string target(text.data(), static_cast<std::size_t>(n));
        const std::size_t slash = at.find_last_of('/');
        // A relative target counts from the link's own folder: out/a pointing to b gives out/b,
        // while /tmp/b is taken as it is.
        at = target.empty() || target[0] == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return path;
}

namespace {

constexpr const char kTempPrefix[] = ".kelvorpw-";
constexpr int kTempLetters = 6;
constexpr int kTempTries = 100;

// Six letters or digits from the system's random source (or, should that
// fail, from the clock and the process id).
std::string tempLetters() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kTempLetters] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                            static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(now.tv_sec);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix >> 56);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string letters;
    // The size less one leaves out the closing null, so 62 characters remain: byte 200 gives index
    // 200 - 3 * 62 = 14, the letter o.
    for (unsigned char b : bytes) letters += kAlphabet[b % (sizeof kAlphabet - 1)];
    return letters;
}

}  // namespace

// Creates an empty temporary file in the target's own folder, since a rename cannot cross file
// systems. On success temp holds the open folder and the armed removal until besideCommit or
// besideDiscard ends them, while file holds the descriptor, which neither of those closes. On
// failure nothing stays open and errno tells the reason.
bool fileCreateBeside(const std::string& target, File& file, BesideFile& temp) {
    temp = BesideFile{};
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        errno = EISDIR;
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // The mode a file created anew would have, or the target's own.
    struct stat st {};
    mode_t mode = 0;
    if (::fstatat(dir, base.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, hence the second call that puts it back. A mask
        // of 022 gives 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    temp.folder = dir;
    temp.targetName = base;
    // Armed before it exists, with the signals held back here meanwhile: a
    // signal at any moment leaves nothing behind.
    sigset_t hold, before;
    sigemptyset(&hold);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&hold, signal);
    ::pthread_sigmask(SIG_BLOCK, &hold, &before);
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < kTempTries && fd < 0; ++attempt) {
        temp.name = kTempPrefix + tempLetters();
        temp.removal = removeOnSignal(dir, temp.name);
        if (temp.removal < 0) {
            error = EMFILE;
            break;
        }
        // O_EXCL refuses a name already taken, and EEXIST leads to another try with new letters.
        // The mode stays 0600 until the fchmod below, which, unlike the mode given here, is not
        // cut down by the umask.
        fd = ::openat(dir, temp.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        error = errno;
        // Disarmed at once: on EEXIST the name belongs to another file, which a signal must not
        // delete.
        if (fd < 0) keepOnSignal(temp.removal);
        if (fd < 0 && error != EEXIST) break;
    }
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
        error = errno;
        ::close(fd);
        ::unlinkat(dir, temp.name.c_str(), 0);
        keepOnSignal(temp.removal);
        fd = -1;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        ::close(dir);
        temp = BesideFile{};
        errno = error;
        return false;
    }
    temp.path = (folder == "/" ? "" : folder) + "/" + temp.name;
    file.fd = fd;
    return true;
}

// Puts the finished file in the target's place in one step, so a reader sees either the old file
// or the new one. If the rename fails, temp stays armed and open, and besideDiscard can still
// clear it away. The removal is disarmed only after the rename, when the temporary name no longer
// exists.
bool besideCommit(BesideFile& temp) {
    if (temp.folder < 0) {
        errno = EBADF;
        return false;
    }
    if (::renameat(temp.folder, temp.name.c_str(), temp.folder, temp.targetName.c_str()) != 0) return false;
    keepOnSignal(temp.removal);
    ::close(temp.folder);
    temp = BesideFile{};
    return true;
}

void besideDiscard(BesideFile& temp) {
    if (temp.folder < 0) return;
    // Kept across the cleanup, so that the caller can still report the error that led to the
    // discard.
    const int error = errno;
    ::unlinkat(temp.folder, temp.name.c_str(), 0);
    keepOnSignal(temp.removal);
    ::close(temp.folder);
    temp = BesideFile{};
    errno = error;
}

namespace {

// The names in the open folder `dir` but "." and "..".
bool namesInFolder(int dir, std::vector<std::string>& names) {
    names.clear();
    // closedir also closes the descriptor it was given, so it gets a copy and dir stays open for
    // the caller. The copy shares its read position with dir, hence the rewind before reading.
    const int again = ::dup(dir);
    if (again < 0) return false;
    DIR* d = ::fdopendir(again);
    if (d == nullptr) {
        ::close(again);
        return false;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return true;
}

// Holds SIGINT, SIGTERM and SIGHUP back in this thread while it lives.
struct SignalsHeld {
    sigset_t before;
    // Saves the earlier mask for the destructor to restore, so signals already held back by the
    // caller stay so.
    SignalsHeld() {
        sigset_t hold;
        sigemptyset(&hold);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&hold, signal);
        ::pthread_sigmask(SIG_BLOCK, &hold, &before);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace

// Where the temporary folder goes depends on the target. For an existing folder out it is made
// inside, as out/.kelvorpw- and six letters, and the files are moved up later. For a missing
// out/new/ the closing slash is trimmed and it is made in out, to be renamed to new as a whole.
// Any other kind of target fails with ENOTDIR.
bool folderCreateBeside(const std::string& target, BesideFolder& temp) {
    temp = BesideFolder{};
    const PathKind kind = pathKind(target);
    if (kind != PathKind::folder && kind != PathKind::missing) {
        errno = ENOTDIR;
        return false;
    }
    std::string where = target;
    std::string base;
    if (kind == PathKind::missing) {
        std::string trimmed = target;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        const std::size_t slash = trimmed.find_last_of('/');
        where = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
        base = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        if (base.empty() || base == "." || base == "..") {
            errno = ENOENT;
            return false;
        }
    }
    const int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    int error = 0;
    bool made = false;
    {
        SignalsHeld held;
        for (int attempt = 0; attempt < kTempTries && !made; ++attempt) {
            temp.name = kTempPrefix + tempLetters();
            temp.removal = removeOnSignal(dir, temp.name, true);
            if (temp.removal < 0) {
                error = EMFILE;
                break;
            }
            made = ::mkdirat(dir, temp.name.c_str(), 0777) == 0;
            error = errno;
            if (!made) keepOnSignal(temp.removal);
            if (!made && error != EEXIST) break;
        }
    }
    if (!made) {
        ::close(dir);
        temp = BesideFolder{};
        errno = error;
        return false;
    }
    temp.target = target;
    temp.targetExists = kind == PathKind::folder;
    temp.parent = dir;
    temp.targetName = base;
    temp.path = (where == "/" ? "" : where) + "/" + temp.name;
    return true;
}

// A missing target appears in one rename. An existing one receives the files one by one, each
// replacing its namesake, and only when all have moved are old files removed, namely those that
// stale accepts and this run did not write. A null stale removes none. On failure temp stays open
// for besideFolderDiscard; files already moved remain in the target.
bool besideFolderCommit(BesideFolder& temp, bool (*stale)(const std::string& name)) {
    if (temp.parent < 0) {
        errno = EBADF;
        return false;
    }
    SignalsHeld held;
    if (!temp.targetExists) {
        if (::renameat(temp.parent, temp.name.c_str(), temp.parent, temp.targetName.c_str()) != 0) return false;
        keepOnSignal(temp.removal);
        ::close(temp.parent);
        temp = BesideFolder{};
        return true;
    }
    const int from = ::openat(temp.parent, temp.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from < 0) return false;
    std::vector<std::string> written, present;
    bool ok = namesInFolder(from, written);
    for (std::size_t i = 0; ok && i < written.size(); ++i)
        ok = ::renameat(from, written[i].c_str(), temp.parent, written[i].c_str()) == 0;
    // Saved before close, which may change it.
    const int error = errno;
    ::close(from);
    if (!ok) {
        errno = error;
        return false;
    }
    if (stale != nullptr && namesInFolder(temp.parent, present)) {
        std::sort(written.begin(), written.end());
        for (const std::string& name : present) {
            // The temporary folder lies inside the target and so turns up in this list; it is
            // removed separately below. The sort above is what binary_search relies on.
            if (name == temp.name || !stale(name) || std::binary_search(written.begin(), written.end(), name)) continue;
            struct stat st {};
            // Folders are passed over even if their name is stale. The link itself is examined, so
            // a link to a folder is removed like a file.
            if (::fstatat(temp.parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) continue;
            ::unlinkat(temp.parent, name.c_str(), 0);
        }
    }
    ::unlinkat(temp.parent, temp.name.c_str(), AT_REMOVEDIR);
    keepOnSignal(temp.removal);
    ::close(temp.parent);
    temp = BesideFolder{};
    return true;
}

// Empties the folder first, since only an empty one can be removed. Just the files directly inside
// are unlinked, so the folder must be kept flat. Does nothing when none is open, and keeps errno
// for the caller.
void besideFolderDiscard(BesideFolder& temp) {
    if (temp.parent < 0) return;
    const int error = errno;
    {
        SignalsHeld held;
        const int dir = ::openat(temp.parent, temp.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<std::string> names;
        if (dir >= 0 && namesInFolder(dir, names))
            for (const std::string& name : names) ::unlinkat(dir, name.c_str(), 0);
        if (dir >= 0) ::close(dir);
        ::unlinkat(temp.parent, temp.name.c_str(), AT_REMOVEDIR);
        keepOnSignal(temp.removal);
    }
    ::close(temp.parent);
    temp = BesideFolder{};
    errno = error;
}

// Starts again when a signal interrupts the sync; other failures return false with errno set, save
// the two let through below.
bool fileSync(File& file) {
    while (::fsync(file.fd) != 0) {
        if (errno == EINTR) continue;
        // A file that cannot be synced (a pipe, a character device) has
        // nothing to hold back.
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

// Unlike namesInFolder, this keeps "." and ".." in the list, in the system's order. The list is
// emptied even when the folder cannot be opened.
bool folderNames(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return true;
}

}  // namespace kelvorpw
