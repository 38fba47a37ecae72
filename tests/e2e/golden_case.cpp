/*
 * Reads and writes the golden cases, each a directory with a case.txt of "key value" lines, and
 * provides the helpers for comparing a run with one. Console text is held escaped in a case, since
 * a value ends at its line's end; unescapeConsole and escapeConsole convert between that form and
 * the real bytes. makeLinks sets up a case's symbolic links before a run, and linksKept checks
 * afterwards that they still hold their targets. A key added to the reader needs its line in the
 * writer too, or rewriting a case loses it.
 */
#include "e2e/golden_case.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace kelvorpw::test {

namespace fs = std::filesystem;

namespace {

GoldenCase readCase(const fs::path& dir) {
    GoldenCase c;
    c.name = dir.filename().string();
    std::ifstream in(dir / "case.txt");
    std::string line;
    while (std::getline(in, line)) {
        // Just the first space separates, so a value keeps its own spaces: "run a b" gives the key
        // "run" and the value "a b". A line without a space is a key with an empty value.
        const std::size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
        // fixture and link lines add up in file order. For the other keys a repeated line replaces
        // the earlier value, and an unknown key is passed over.
        if (key == "fixture") c.fixtures.push_back(value);
        else if (key == "link") {
            // The link's name ends at the first space, so the name cannot contain one, while the
            // target can.
            const std::size_t space = value.find(' ');
            c.links.emplace_back(value.substr(0, space), space == std::string::npos ? "" : value.substr(space + 1));
        }
        else if (key == "run") c.run = value;
        else if (key == "output") c.output = value;
        else if (key == "exit") c.exitStatus = value;
        else if (key == "console") c.console = value;
        else if (key == "console-windows") c.consoleWindows = value;
        else if (key == "errors") c.errors = value;
        else if (key == "windows-skip") c.windowsSkip = value;
        else if (key == "size") c.size = value;
        else if (key == "fnv1a64") c.hash = value;
        else if (key == "files") c.files = value;
    }
    return c;
}

}  // namespace

std::vector<GoldenCase> allGoldenCases(const std::string& casesDir) {
    std::vector<GoldenCase> cases;
    for (const auto& entry : fs::directory_iterator(casesDir)) {
        if (entry.is_directory() && fs::exists(entry.path() / "case.txt")) cases.push_back(readCase(entry.path()));
    }
    // A directory iterator gives its entries in no specified order; sorting makes the order the
    // same on each machine.
    std::sort(cases.begin(), cases.end(), [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
    return cases;
}

// Optional values are left out when empty, and readCase then leaves those fields as GoldenCase
// sets them up. The hash is written along with the size, so it depends on size being set. The
// case's directory must exist, because the stream creates no directories.
void writeGoldenCase(const std::string& casesDir, const GoldenCase& c) {
    std::ofstream o(fs::path(casesDir) / c.name / "case.txt");
    for (const std::string& f : c.fixtures) o << "fixture " << f << "\n";
    for (const auto& [name, target] : c.links) o << "link " << name << " " << target << "\n";
    o << "run " << c.run << "\n";
    if (c.output != "KELVORPW.IMG") o << "output " << c.output << "\n";
    o << "exit " << c.exitStatus << "\nconsole " << c.console << "\n";
    if (!c.consoleWindows.empty()) o << "console-windows " << c.consoleWindows << "\n";
    if (!c.errors.empty()) o << "errors " << c.errors << "\n";
    if (!c.windowsSkip.empty()) o << "windows-skip " << c.windowsSkip << "\n";
    if (!c.size.empty()) o << "size " << c.size << "\nfnv1a64 " << c.hash << "\n";
    if (!c.files.empty()) o << "files " << c.files << "\n";
}

void makeLinks(const GoldenCase& c, const std::string& dir) {
    for (const auto& [name, target] : c.links) fs::create_symlink(target, fs::path(dir) / name);
}

::testing::AssertionResult linksKept(const GoldenCase& c, const std::string& dir) {
    for (const auto& [name, target] : c.links) {
        const fs::path link = fs::path(dir) / name;
        // symlink_status looks at the link itself. Following it would describe the target, and a
        // kept link could not be told from a regular file put in its place.
        if (!fs::is_symlink(fs::symlink_status(link))) return ::testing::AssertionFailure() << name << " is no link";
        if (fs::read_symlink(link) != target)
            return ::testing::AssertionFailure() << name << " holds " << fs::read_symlink(link) << ", not " << target;
    }
    return ::testing::AssertionSuccess();
}

std::string namesLine(const std::string& dir) {
    std::string text;
    for (const std::string& n : namesIn(dir)) text += (text.empty() ? "" : " ") + n;
    return text;
}

std::string unescapeConsole(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash takes the next character with it: r and n become control characters, and
        // another character stands for itself, so two backslashes give one. A single backslash at
        // the very end is kept.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The backslash is escaped too, or a backslash followed by n in the console would come back as a
// newline.
std::string escapeConsole(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

std::string fnv1a64(const std::vector<std::uint8_t>& bytes) {
    // FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. Empty
    // input gives the starting value, cbf29ce484222325.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    // 16 hex digits, padded with zeros at the front, and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace kelvorpw::test
