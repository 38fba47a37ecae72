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
#include <sstream>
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

// kelvorpw-play's simulator prints nothing: what it prints is the console
// library's (kelvorpw_play_console in src/playback/CMakeLists.txt), whose
// headers no file of the simulator includes, so that no printing function is
// in reach of it.
TEST(IncludeRules, TheSimulatorIncludesNoneOfTheConsolesHeaders) {
    const fs::path dir = fs::path(SOURCE_TREE) / "playback";
    std::ifstream cmake(dir / "CMakeLists.txt");
    std::stringstream text;
    text << cmake.rdbuf();
    const std::string lists = text.str();
    const std::string head = "add_library(kelvorpw_play_console STATIC";
    const std::size_t at = lists.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = lists.find(')', at);
    std::istringstream block(lists.substr(at + head.size(), end - at - head.size()));
    std::set<std::string> consoleStems;
    for (std::string source; block >> source;) consoleStems.insert(fs::path(source).stem().string());
    ASSERT_TRUE(consoleStems.count("play_messages")) << "the console's sources as the test reads them";

    const std::regex include(R"(^\s*#\s*include\s*"playback/([a-z_]+)\.h")");
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string stem = entry.path().stem().string();
        const std::string ext = entry.path().extension().string();
        if ((ext != ".h" && ext != ".cpp") || consoleStems.count(stem) || stem == "main") continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            EXPECT_FALSE(consoleStems.count(m[1]))
                << entry.path().string() << ":" << n << " includes the console's " << m[1] << ".h";
        }
    }
}

}  // namespace
