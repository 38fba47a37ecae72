// The POSIX names the programs give the standard streams and open
// descriptors ("/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/fd/N"), for
// the standard input as a video's input and the standard output as an image
// written in place: Windows has no names for them, so this layer knows these.
#pragma once

#include <windows.h>

#include <string>

namespace kelvorpw::win32 {

// The C runtime descriptor such a name stands for, -1 for any other path.
int descriptorNamed(const std::string& path);
// A handle of its own to what the name's descriptor holds open (the caller
// closes it), or INVALID_HANDLE_VALUE (the last error set) when the
// descriptor is not open.
HANDLE duplicateNamedHandle(int descriptor);

}  // namespace kelvorpw::win32
