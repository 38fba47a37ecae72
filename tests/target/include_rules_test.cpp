// Which subsystem may include which: the machine-side contract (target/)
// depends on nothing; the simulator (playback/) shares only that contract and
// the platform with the converter, so that it checks the stream generator
// instead of repeating it; the frame and sound sources and the platform never
// include the stream generator, which in turn knows nothing of the programs
// built on it (the driver, kelvorpw-video) or of the simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(IncludeRules, EachSubsystemIncludesOnlyWhatItMay) {
    struct Rule {
        const char* subsystem;
        std::set<std::string> may;  // besides itself
    };
    const Rule rules[] = {
        {"target", {}},
        {"platform", {"target"}},
        {"audio", {"platform", "target"}},
        {"frames", {"platform", "target"}},
        {"playback", {"platform", "target"}},
        {"stream", {"audio", "frames", "platform", "target"}},
    };
    const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/)");
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.subsystem);
        const fs::path dir = fs::path(SOURCE_TREE) / rule.subsystem;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string other = m[1];
                EXPECT_TRUE(other == rule.subsystem || rule.may.count(other))
                    << entry.path().string() << ":" << n << " includes " << other << "/";
            }
        }
        EXPECT_GT(files, 0);
    }
}

}  // namespace
