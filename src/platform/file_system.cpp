// What the converter asks of the file system besides reading and writing:
// what kind of file a path names, whether two paths are one file, a temporary
// file beside a target, rename, remove and the names in a folder.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelvorpw {

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? PathKind::missing : PathKind::other;
    if (S_ISREG(st.st_mode)) return PathKind::regular;
    if (S_ISDIR(st.st_mode)) return PathKind::folder;
    return PathKind::other;
}

bool fileIdOf(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    FileId ia, ib;
    return fileIdOf(a, ia) && fileIdOf(b, ib) && ia == ib;
}

std::string resolvedPath(const std::string& path) {
    char* full = ::realpath(path.c_str(), nullptr);
    if (full == nullptr) return path;
    std::string result(full);
    std::free(full);
    return result;
}

bool fileCreateBeside(const std::string& target, File& file, std::string& tempPath) {
    std::string pattern = target + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The mode a file created anew would have, or the target's own.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        ::unlink(name.data());
        return false;
    }
    file.fd = fd;
    tempPath = name.data();
    return true;
}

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

bool folderNames(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return true;
}

}  // namespace kelvorpw
