// A file armed for removal goes when SIGINT, SIGTERM or SIGHUP ends the
// process, and stays once it is kept; several armed at once all go, and a
// folder armed with its files goes with them.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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
    const std::string folder = dir + "/pics";
    const struct {
        const char* name;
        std::function<void()> arm;  // run in the process the signal ends
        bool removed;               // what becomes of `file`
        bool otherRemoved;          // and of `other`
        bool folderRemoved;         // and of `folder` with its files
    } cases[] = {
        {"armed", [&] { removeOnSignal(file); }, true, false, false},
        {"kept", [&] { keepOnSignal(removeOnSignal(file)); }, false, false, false},
        {"another armed after it", [&] { removeOnSignal(file); removeOnSignal(other); }, true, true, false},
        {"one of two kept", [&] { removeOnSignal(file); keepOnSignal(removeOnSignal(other)); }, true, false, false},
        {"a folder with its files", [&] { removeOnSignal(AT_FDCWD, folder, true); }, false, false, true},
    };
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal));
            test::writeFile(file, {1});
            test::writeFile(other, {2});
            fs::create_directories(folder);
            test::writeFile(folder + "/pic_00000.png", {3});
            test::writeFile(folder + "/index.txt", {4});
            EXPECT_EXIT(
                {
                    c.arm();
                    std::raise(signal);
                    std::_Exit(3);
                },
                ::testing::KilledBySignal(signal), "");
            EXPECT_EQ(fs::exists(file), !c.removed);
            EXPECT_EQ(fs::exists(other), !c.otherRemoved);
            EXPECT_EQ(fs::exists(folder), !c.folderRemoved);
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
