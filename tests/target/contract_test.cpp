// The figures the player's assembly and the play script hold for themselves
// (player/layout.inc, scripts/play-msx.sh) against the contract in target/:
// every name layout.inc defines has its figure here, and none is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "target/target.h"

namespace {

using namespace kelvorpw;

// "NAME equ VALUE ; comment" lines; VALUE decimal, or hexadecimal with h.
std::map<std::string, long> equates(const std::string& text) {
    std::map<std::string, long> found;
    std::istringstream in(text);
    std::string line;
    // The whole line must match, so the name starts in the first column and "equ" is lower case. A
    // value must begin with a digit: a hexadecimal figure that starts with a letter needs a
    // leading 0, as in 0C000h. The h is no hexadecimal digit, so it's left for the third group.
    const std::regex equ(R"(^([A-Z_0-9]+)\s+equ\s+([0-9][0-9A-Fa-f]*)(h?)\s*(;.*)?$)");
    std::smatch m;
    while (std::getline(in, line)) {
        // Labels, instructions and an equ whose value is an expression are passed over without a
        // message. If such an equ has a name of the contract, the second loop of the test reports
        // it as not defined.
        if (!std::regex_match(line, m, equ)) continue;
        // The h decides the base: 0C000h gives 49152, while 16 without it stays 16. A name defined
        // twice keeps its last value.
        found[m[1]] = std::strtol(m[2].str().c_str(), nullptr, m[3].length() ? 16 : 10);
    }
    return found;
}

TEST(Contract, EveryFigureOfThePlayersLayoutIsTheContracts) {
    const std::map<std::string, long> contract = {
        {"ROUTINES", target::kRoutines},
        {"START_SECTOR", target::kStartSector},
        {"CART_SLOT", target::kCartSlot},
        {"CARD_NUMBER", target::kCardNumber},
        {"STACK_TOP", target::kStackTop},
        {"WINDOW", target::kCardWindow},
        {"HL_HOME", target::kHlHome},
        {"BANK_4000", target::kBank4000},
        {"SD_BANK", target::kSdBank},
        {"CARD_SELECT", target::kCardSelect},
        {"PCM_DATA", target::kPortPcmData},
        {"PCM_CONTROL", target::kPortPcmControl},
        {"PSG_SELECT", target::kPsgRegisterPort},
        {"PSG_WRITE", target::kPsgDataPort},
        {"PSG_READ", target::kPsgReadPort},
        {"SECTOR_BUF", target::kSectorBuffer},
        {"FAT_BUF", target::kFatBuffer},
        {"LFN_BUF", target::kLfnBuffer},
        {"LFN_SIZE", target::kLfnSize},
        {"SHORT_BUF", target::kShortBuffer},
        {"LINE_BUF", target::kLineBuffer},
        {"NUM_BUF", target::kNumberBuffer},
        {"INDEX", target::kMenuIndex},
        {"MENU_PORTS", target::kMenuPorts},
        {"FOLDERS", target::kFolders},
        {"MAX_FOLDERS", target::kMaxFolders},
        {"FOLDER_BYTES", target::kFolderBytes},
        {"FAT_CODE", target::kFatCode},
        {"FAT_CODE_END", target::kFatCodeEnd},
        {"RECORDS", target::kRecords},
        {"MAX_VIDEOS", target::kMaxVideos},
        {"REC_BYTES", target::kRecordBytes},
        {"REC_CLUSTER", target::kRecordCluster},
        {"REC_SIZE", target::kRecordSize},
        {"NAME_MAX", target::kNameMax},
    };
    const std::string text = test::readText(PLAYER_LAYOUT);
    // Stops here on an empty text, which would otherwise report each name of the contract as not
    // defined.
    ASSERT_FALSE(text.empty()) << PLAYER_LAYOUT;
    const std::map<std::string, long> layout = equates(text);
    // Goes from the layout to the contract: a new numeric equ in layout.inc fails until it has its
    // row in the table above. The failures don't end the test, so one run lists them together.
    for (const auto& [name, value] : layout) {
        auto it = contract.find(name);
        if (it == contract.end()) {
            ADD_FAILURE() << name << " (layout.inc) has no figure in the contract (src/target)";
            continue;
        }
        // std::hex stays in force for both numbers of the message, hence the h after each: 16384
        // reads as 4000h.
        EXPECT_EQ(value, it->second) << std::hex << name << ": layout.inc " << value << "h, the contract "
                                     << it->second << "h";
    }
    for (const auto& [name, value] : contract)
        EXPECT_TRUE(layout.count(name)) << name << " is not defined in layout.inc";
}

// The play script gives a headless run the time the image can last at most,
// S bytes / the stream's least bytes a second.
TEST(Contract, ThePlayScriptsTimeLimitUsesTheStreamsLeastBytesASecond) {
    // The match results point into this string, so it must be a named variable that outlives them.
    const std::string script = test::readText(PLAY_SCRIPT);
    ASSERT_FALSE(script.empty()) << PLAY_SCRIPT;
    std::smatch m;
    // The name must be the first word of a line after the first, so an assignment behind a # isn't
    // taken. The assertion ends the test when nothing matches, before m[1] is read.
    ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(\n\s*bytes_per_second=([0-9]+)\s)")))
        << "no bytes_per_second=N in the play script";
    EXPECT_EQ(std::stol(m[1]), target::kLeastStreamBytesPerSecond);
}

}  // namespace
