// Golden cases: every folder under tests/cases holds a case.txt with the
// fixture tool's arguments that make the input, the converter's arguments, and
// the expected exit status, console text, output size and FNV-1a hash.
//
//   fixture <kelvorpw-fixture arguments>     (any number, run in order)
//   run <kelvorpw arguments>
//   output <file name>                       (default KELVORPW.IMG)
//   exit <status>
//   console <text with \r \n \\ escapes>
//   size <bytes>                             (absent: no output file)
//   fnv1a64 <16 hex digits>
//
// With KELVORPW_UPDATE_CASES=1 in the environment the runner writes what it
// observed back into case.txt instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelvorpw {
namespace {

namespace fs = std::filesystem;

struct GoldenCase {
    std::string name;
    std::vector<std::string> fixtures;
    std::string run;
    std::string output = "KELVORPW.IMG";
    std::string exitStatus, console, size, hash;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

GoldenCase readCase(const fs::path& dir) {
    GoldenCase c;
    c.name = dir.filename().string();
    std::ifstream in(dir / "case.txt");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "fixture") c.fixtures.push_back(value);
        else if (key == "run") c.run = value;
        else if (key == "output") c.output = value;
        else if (key == "exit") c.exitStatus = value;
        else if (key == "console") c.console = value;
        else if (key == "size") c.size = value;
        else if (key == "fnv1a64") c.hash = value;
    }
    return c;
}

std::vector<GoldenCase> allCases() {
    std::vector<GoldenCase> cases;
    for (const auto& entry : fs::directory_iterator(KELVORPW_CASES_DIR)) {
        if (entry.is_directory() && fs::exists(entry.path() / "case.txt")) cases.push_back(readCase(entry.path()));
    }
    std::sort(cases.begin(), cases.end(), [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
    return cases;
}

std::string fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

class GoldenCases : public test::EndToEndTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenCases, ConverterGivesTheRecordedOutput) {
    const GoldenCase& c = GetParam();
    for (const std::string& f : c.fixtures) ASSERT_TRUE(test::fixture(f, dir));
    const test::RunResult run = test::runBinary(KELVORPW_BIN, c.run, dir);
    const int status = run.status;
    const std::string& console = run.out;
    const fs::path out = fs::path(dir) / c.output;
    const bool hasOutput = fs::exists(out);
    const std::vector<std::uint8_t> bytes = hasOutput ? test::readFile(out.string()) : std::vector<std::uint8_t>{};

    GoldenCase seen = c;
    seen.exitStatus = std::to_string(status);
    seen.console = escape(console);
    seen.size = hasOutput ? std::to_string(bytes.size()) : "";
    seen.hash = hasOutput ? fnv1a64(bytes) : "";
    if (std::getenv("KELVORPW_UPDATE_CASES") != nullptr) {
        std::ofstream o(fs::path(KELVORPW_CASES_DIR) / c.name / "case.txt");
        for (const std::string& f : c.fixtures) o << "fixture " << f << "\n";
        o << "run " << c.run << "\n";
        if (c.output != "KELVORPW.IMG") o << "output " << c.output << "\n";
        o << "exit " << seen.exitStatus << "\nconsole " << seen.console << "\n";
        if (hasOutput) o << "size " << seen.size << "\nfnv1a64 " << seen.hash << "\n";
    } else {
        EXPECT_EQ(seen.exitStatus, c.exitStatus);
        EXPECT_EQ(console, unescape(c.console));
        EXPECT_EQ(seen.size, c.size);
        EXPECT_EQ(seen.hash, c.hash);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCases, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvorpw
