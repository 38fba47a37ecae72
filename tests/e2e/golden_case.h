// The golden cases: every folder under tests/cases holds a case.txt with the
// fixture tool's arguments that make the input, the converter's arguments, and
// the expected exit status, console text, output size and FNV-1a hash.
//
//   fixture <kelvorpw-fixture arguments>     (any number, run in order)
//   link <name> <target>                     (a symbolic link made after the fixtures,
//                                            which must still be one, holding <target>,
//                                            after the run)
//   run <kelvorpw arguments>
//   output <file name>                       (default KELVORPW.IMG)
//   exit <status>
//   console <text with \r \n \\ escapes>
//   console-windows <text>                   (the Windows build's, where it differs)
//   errors <text>                            (standard error, escaped as console;
//                                            absent: nothing on it)
//   windows-skip <reason>                    (a case the Windows build cannot run)
//   size <bytes>                             (absent: no output file)
//   fnv1a64 <16 hex digits>
//   files <names>                            (every name in the case's folder after the
//                                            run, sorted, one space between; absent: not
//                                            checked)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelvorpw::test {

struct GoldenCase {
    std::string name;
    std::vector<std::string> fixtures;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string run;
    std::string output = "KELVORPW.IMG";
    std::string exitStatus, console, consoleWindows, errors, windowsSkip, size, hash, files;
};

inline void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// Every case under `casesDir`, by name.
std::vector<GoldenCase> allGoldenCases(const std::string& casesDir);
// Writes `c` back as its case.txt under `casesDir`.
void writeGoldenCase(const std::string& casesDir, const GoldenCase& c);

// The case's links, made in `dir`; and whether each is still that link.
void makeLinks(const GoldenCase& c, const std::string& dir);
::testing::AssertionResult linksKept(const GoldenCase& c, const std::string& dir);
// Every name in `dir`, sorted, one space between (as the files line holds them).
std::string namesLine(const std::string& dir);

// The console text's escapes (\r, \n, \\) undone, and made.
std::string unescapeConsole(const std::string& s);
std::string escapeConsole(const std::string& s);

// FNV-1a, 64 bits, as 16 hex digits.
std::string fnv1a64(const std::vector<std::uint8_t>& bytes);

}  // namespace kelvorpw::test
