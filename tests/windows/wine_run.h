// Running the Windows build's programs under wine for the tests: headless, in
// a throw-away prefix of the build's own (WINEPREFIX, when set, is used
// instead), and the helpers that compare their runs with the Linux build's.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {

// A Windows program under wine, its arguments as they are.
RunResult runWindows(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd);
// The same with a command line the shell splits (for redirections).
RunResult runWindowsLine(const std::string& exe, const std::string& args, const std::string& cwd);

// The console text of the Linux build with the path separators Windows uses.
std::string withWindowsSeparators(std::string text);

// A program's own error output: without the lines wine writes about its
// prefix (when it makes one, on a test's first run).
std::string programErrors(const std::string& err);

// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);

}  // namespace kelvorpw::test
