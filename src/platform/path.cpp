/*
 * Joins a folder and a name, adding the separator even when dir is empty.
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

}  // namespace kelvorpw
