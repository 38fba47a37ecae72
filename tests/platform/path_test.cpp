// Path joining: always with '/', nothing taken away, no length limit.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace kelvorpw {
namespace {

TEST(JoinPath, AlwaysOneSlashBetween) {
    const struct { const char* dir; const char* name; const char* joined; } cases[] = {
        {"./img", "img_0000.png", "./img/img_0000.png"},
        {"img", "img.wav", "img/img.wav"},
        {"img/", "img.wav", "img//img.wav"},  // as given: the system reads it as one
        {"", "img.wav", "/img.wav"},
        {"/", "x", "//x"},
        {"C:\\clips", "a.png", "C:\\clips/a.png"},  // a backslash is a name character here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(joinPath(c.dir, c.name), c.joined);
    }
    const std::string longDir(5000, 'd');
    EXPECT_EQ(joinPath(longDir, "n"), longDir + "/n");
}

}  // namespace
}  // namespace kelvorpw
