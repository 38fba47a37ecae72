/*
 * Joins and splits paths as text alone, without asking the file system.
 */
#include "platform/platform.h"

namespace kelvorpw {

std::string joinPath(const std::string& dir, const std::string& name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    path += kPathSeparator;
    path += name;
    return path;
}

std::size_t lastNameStart(const std::string& path) {
#ifdef _WIN32
    const std::size_t at = path.find_last_of("/\\:");
#else
    const std::size_t at = path.find_last_of('/');
#endif
    // One past the separator: "img/a" gives 4, and "img/" also gives 4, its length.
    return at == std::string::npos ? 0 : at + 1;
}

}  // namespace kelvorpw
