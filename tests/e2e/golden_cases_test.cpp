// Golden cases (tests/cases, see e2e/golden_case.h): the converter's exit
// status, console text (standard output and error) and output for each. With KELVORPW_UPDATE_CASES=1 in
// the environment the runner writes what it observed back into case.txt
// instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/golden_case.h"
#include "e2e/harness.h"

namespace kelvorpw {
namespace {

namespace fs = std::filesystem;
using test::GoldenCase;

class GoldenCases : public test::EndToEndTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenCases, ConverterGivesTheRecordedOutput) {
    const GoldenCase& c = GetParam();
    for (const std::string& f : c.fixtures) ASSERT_TRUE(test::fixture(f, dir));
    test::makeLinks(c, dir);
    const test::RunResult run = test::runBinary(KELVORPW_BIN, c.run, dir);
    const fs::path out = fs::path(dir) / c.output;
    const bool hasOutput = fs::exists(out);
    const std::vector<std::uint8_t> bytes = hasOutput ? test::readFile(out.string()) : std::vector<std::uint8_t>{};

    GoldenCase seen = c;
    seen.exitStatus = std::to_string(run.status);
    seen.console = test::escapeConsole(run.out);
    seen.errors = test::escapeConsole(run.err);
    seen.size = hasOutput ? std::to_string(bytes.size()) : "";
    seen.hash = hasOutput ? test::fnv1a64(bytes) : "";
    if (!c.files.empty()) seen.files = test::namesLine(dir);
    if (std::getenv("KELVORPW_UPDATE_CASES") != nullptr) {
        test::writeGoldenCase(KELVORPW_CASES_DIR, seen);
    } else {
        EXPECT_EQ(seen.exitStatus, c.exitStatus);
        EXPECT_EQ(run.out, test::unescapeConsole(c.console));
        EXPECT_EQ(run.err, test::unescapeConsole(c.errors));
        EXPECT_EQ(seen.size, c.size);
        EXPECT_EQ(seen.hash, c.hash);
        EXPECT_EQ(seen.files, c.files);
        EXPECT_TRUE(test::linksKept(c, dir));
    }
}

// The case folders are read at run time, when tests are registered. Folder names become test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenCases, ::testing::ValuesIn(test::allGoldenCases(KELVORPW_CASES_DIR)),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvorpw
