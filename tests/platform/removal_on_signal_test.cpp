// A file armed for removal goes when SIGINT, SIGTERM or SIGHUP ends the
// process, and stays once it is kept or another file is armed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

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

}  // namespace
}  // namespace kelvorpw
