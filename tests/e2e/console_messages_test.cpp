// kelvorpw's console text is made of the message list's texts and nothing
// else: every golden case's recorded console and error output (tests/cases), taken apart into
// messages, each a text of driver/message_list.h with its fields filled in.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/message_list.h"
#include "e2e/golden_case.h"

namespace kelvorpw {
namespace {

// A message's printf format as a pattern for the texts it prints.
std::string patternOf(const char* format) {
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '%') {
            const std::string rest(p + 1);
            if (rest.rfind("lld", 0) == 0) {
                out += "-?[0-9]+";
                p += 3;
            } else if (rest.rfind("d", 0) == 0) {
                out += "-?[0-9]+";
                p += 1;
            } else if (rest.rfind("02X", 0) == 0) {
                out += "[0-9A-F]{2}";
                p += 3;
            } else if (rest.rfind("s", 0) == 0) {
                out += "[^\r\n]*";
                p += 1;
            } else {
                ADD_FAILURE() << "a conversion the test does not know in " << format;
            }
            continue;
        }
        if (std::string("\\^$.|?*+()[]{}").find(*p) != std::string::npos) out += '\\';
        out += *p;
    }
    return out;
}

struct Piece {
    std::string id;
    std::string text;
};

// The console taken apart, at each point the longest message that matches
// there; an empty result and `stuck` set where none does.
std::vector<Piece> messagesIn(const std::string& console, std::size_t& stuck) {
    std::vector<std::regex> patterns;
    for (const msg::Message& m : msg::kList) patterns.emplace_back(patternOf(m.text));
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < console.size()) {
        std::size_t best = 0;
        std::size_t longest = 0;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            std::smatch match;
            const std::string rest = console.substr(at);
            if (std::regex_search(rest, match, patterns[i], std::regex_constants::match_continuous) &&
                static_cast<std::size_t>(match.length(0)) > longest) {
                longest = static_cast<std::size_t>(match.length(0));
                best = i;
            }
        }
        if (longest == 0) {
            stuck = at;
            return {};
        }
        pieces.push_back({msg::kList[best].id, console.substr(at, longest)});
        at += longest;
    }
    return pieces;
}

TEST(ConsoleMessages, PatternsMatchTheTextsTheyStandFor) {
    std::size_t stuck = 0;
    const std::vector<Piece> pieces =
        messagesIn("frame=0 \rframe=12 \r./img/img_0004.png\n画像ファイルの読み込みに失敗しました\n\n変換に失敗しました\n", stuck);
    std::vector<std::string> ids;
    for (const Piece& p : pieces) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"conversionProgress", "conversionProgress", "pictureLoadFailed", "progressEnd",
                                             "runFailed"}));
    EXPECT_TRUE(messagesIn("frame=0 \rWrite error(3)\n", stuck).empty());
    EXPECT_EQ(stuck, 9u);
}

TEST(ConsoleMessages, EveryGoldenCaseConsoleIsMadeOfListedMessages) {
    std::set<std::string> seen;
    for (const test::GoldenCase& c : test::allGoldenCases(KELVORPW_CASES_DIR)) {
        for (const std::string& escaped : {c.console, c.consoleWindows, c.errors}) {
            if (escaped.empty()) continue;
            const std::string console = test::unescapeConsole(escaped);
            std::size_t stuck = 0;
            const std::vector<Piece> pieces = messagesIn(console, stuck);
            EXPECT_FALSE(pieces.empty()) << c.name << ": no listed message at byte " << stuck << " of " << escaped;
            for (const Piece& p : pieces) seen.insert(p.id);
        }
    }
    // Between them the cases show every message but these, which no small
    // fixture brings about (the first of two last writes failing, no memory,
    // an empty wave file, a short preview write), which change with each
    // release, or which are made as usageStart is (the option parser's tests
    // have them all).
    const std::set<std::string> unseen = {"version",         "noMemory",       "waveTooLarge", "waveReadError",
                                          "writeErrorFirst", "fileWriteError", "usageOutput",  "usageInput",
                                          "usageWave",       "usagePcmPort",   "usageEnd",     "usagePreview"};
    for (const msg::Message& m : msg::kList) {
        EXPECT_EQ(seen.count(m.id), unseen.count(m.id) == 0 ? 1u : 0u) << m.id;
    }
}

}  // namespace
}  // namespace kelvorpw
