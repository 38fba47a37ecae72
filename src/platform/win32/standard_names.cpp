/*
 * Recognises the POSIX names of standard streams and descriptors by their text alone, then turns a
 * descriptor into a handle the caller can close without closing the stream itself. A recognised
 * number need not be open; only the duplication finds that out.
 */
#include "platform/win32/standard_names.h"

#include <io.h>

#include <cstdlib>

namespace kelvorpw::win32 {

int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    constexpr char kFd[] = "/dev/fd/";
    // sizeof counts the null, so it is 9: sizes 9 to 13 pass, which means one to five digits, and
    // n cannot overflow.
    if (path.size() <= sizeof kFd - 1 || path.size() > sizeof kFd + 4 || path.compare(0, sizeof kFd - 1, kFd) != 0)
        return -1;
    int n = 0;
    for (std::size_t i = sizeof kFd - 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        n = n * 10 + (path[i] - '0');
    }
    return n;
}

HANDLE duplicateNamedHandle(int descriptor) {
    const HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (own == INVALID_HANDLE_VALUE || own == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

}  // namespace kelvorpw::win32
