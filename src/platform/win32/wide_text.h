// UTF-8 inside the programs, UTF-16 at the Win32 interfaces.
#pragma once

#include <string>

namespace kelvorpw::win32 {

std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const wchar_t* text, int length = -1);
// A path for the wide file functions: one as long as MAX_PATH allows no more
// (248 characters, a folder's limit) made whole and given the "\\?\" that
// lifts the limit; any other as it is.
std::wstring widePath(const std::string& path);

// The last Win32 error as the C library's errno value, for messages that show
// the reason as on POSIX.
int errnoFromLastError();

}  // namespace kelvorpw::win32
