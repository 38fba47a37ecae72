// A file armed for removal goes when SIGINT, SIGTERM or SIGHUP ends the
// process, and stays once it is kept or another file is armed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

namespace fs = std::filesystem;

TEST(RemovalOnSignalDeathTest, ArmedFileGoesKeptFileStays) {
    const std::string dir = test::freshDir("platform", "removal_on_signal");
    const std::string file = dir + "/out.tmp", other = dir + "/other.tmp";
    const struct {
        const char* name;
        std::function<void()> arm;  // run in the process the signal ends
        bool removed;               // what becomes of `file`
    } cases[] = {
        {"armed", [&] { removeOnSignal(file); }, true},
        {"kept", [&] { removeOnSignal(file); keepOnSignal(); }, false},
        {"another armed after it", [&] { removeOnSignal(file); removeOnSignal(other); }, false},
    };
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal));
            test::writeFile(file, {1});
            test::writeFile(other, {2});
            EXPECT_EXIT(
                {
                    c.arm();
                    std::raise(signal);
                    std::_Exit(3);
                },
                ::testing::KilledBySignal(signal), "");
            EXPECT_EQ(fs::exists(file), !c.removed);
        }
    }
    fs::remove_all(dir);
}

// A temporary file beside a target is armed from its creation on, and
// disarmed once it is committed or discarded: a signal leaves neither a
// temporary file nor takes the committed target.
TEST(RemovalOnSignalDeathTest, TemporaryFileBesideATargetGoesOnASignal) {
    const std::string dir = test::freshDir("platform", "removal_beside");
    const std::string target = dir + "/out.img";
    const struct {
        const char* name;
        int end;  // 0: left open, 1: committed, 2: discarded
        bool targetAfter;
    } cases[] = {{"open", 0, false}, {"committed", 1, true}, {"discarded", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        EXPECT_EXIT(
            {
                File f;
                BesideFile temp;
                if (!fileCreateBeside(target, f, temp)) std::_Exit(4);
                if (c.end == 1 && !besideCommit(temp)) std::_Exit(5);
                if (c.end == 2) besideDiscard(temp);
                std::raise(SIGTERM);
                std::_Exit(3);
            },
            ::testing::KilledBySignal(SIGTERM), "");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, c.targetAfter ? std::vector<std::string>{"out.img"} : std::vector<std::string>{});
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvorpw
