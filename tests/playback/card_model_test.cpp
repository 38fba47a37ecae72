// The card model of --player: what it clocks out read by read (a block, its
// CRC-16, the filler, the start token), the filler the options ask for, and
// the parsing of those options.
#include <map>

#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

// Reads the card until it has sent `n` bytes.
std::vector<int> readCard(PlayerState& s, std::size_t n) {
    // The card and stream keep their place between calls, so a second call goes on with the byte
    // after the last one read here.
    std::vector<int> got;
    for (std::size_t i = 0; i < n; ++i) got.push_back(cardRead(s.card, s.stream));
    return got;
}

// Block 0 all FFh, block 1 all 00h, block 2 counting bytes.
std::vector<std::uint8_t> threeBlocks() {
    std::vector<std::uint8_t> b(3 * 512, 0);
    for (int i = 0; i < 512; ++i) b[static_cast<std::size_t>(i)] = 0xFF;
    // The cast keeps the low eight bits, so the block counts 00h to FFh twice: i = 256 gives 00h
    // again.
    for (int i = 0; i < 512; ++i) b[static_cast<std::size_t>(1024 + i)] = static_cast<std::uint8_t>(i);
    return b;
}

// The CRC starts at 0 and is carried from byte to byte, so no bytes at all, or nothing but zeros,
// give 0.
std::uint16_t crcOf(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) crc = cardCrc16(crc, b);
    return crc;
}

TEST(CardModel, CrcIsTheSdDataCrc) {
    // The SD card standard's own example: a block of 512 FFh bytes has CRC 7FA1h;
    // the CRC-16/XMODEM check value of "123456789" is 31C3h.
    EXPECT_EQ(crcOf(std::vector<std::uint8_t>(512, 0xFF)), 0x7FA1);
    // The string's iterators stop before its terminating zero, so exactly nine bytes go into the
    // CRC.
    const std::string check = "123456789";
    EXPECT_EQ(crcOf(std::vector<std::uint8_t>(check.begin(), check.end())), 0x31C3);
}

// Adds nothing to PlayTest; it gives the card tests a suite name of their own.
class CardModelTest : public PlayTest {};

TEST_F(CardModelTest, SendsBlockCrcFillerTokenAndTheNextBlock) {
    PlayerState& s = testPlayer();
    s.options.card.filler = {{1, 3}};  // three filler bytes before block 1, none before block 2
    streamUse(s, threeBlocks());
    cardStart(s.card, s.options.card);
    std::vector<int> want(512, 0xFF);                        // block 0
    want.insert(want.end(), {0x7F, 0xA1, 0xFF, 0xFF, 0xFF, 0xFE});  // its CRC, filler, token
    want.insert(want.end(), 512, 0x00);                      // block 1
    want.insert(want.end(), {0x00, 0x00, 0xFE});             // CRC of zeros, no filler
    for (int i = 0; i < 512; ++i) want.push_back(i & 0xFF);  // block 2
    // 512 + 6 + 512 + 3 + 512 = 1545 reads, ending on block 2's last byte, before its CRC. Nine of
    // them are CRC, filler and token bytes, which leaves 1536 taken from the image.
    EXPECT_EQ(readCard(s, want.size()), want);
    EXPECT_EQ(s.card.blocks, 3);
    EXPECT_EQ(s.card.fillerBytes, 3);
    EXPECT_EQ(s.stream.pos, 3u * 512) << "only block bytes move the image on";
}

TEST_F(CardModelTest, ErrorTokenEndsTheRead) {
    PlayerState& s = testPlayer();
    s.options.card.errors = {{1, 0x08}};
    streamUse(s, threeBlocks());
    cardStart(s.card, s.options.card);
    // Skips block 0 and its CRC, so the next read falls where block 1's filler or token would
    // come.
    readCard(s, 512 + 2);
    EXPECT_EQ(readCard(s, 4), (std::vector<int>{0x08, 0xFF, 0xFF, 0xFF}));
    // Block 1 was refused before any of its bytes went out, so the image stays at its start, 512.
    EXPECT_EQ(s.stream.pos, 512u);
    EXPECT_EQ(cardPlace(s.card, s.stream), "the end of its read: it sent the data error token 08h before block 1");
}

TEST_F(CardModelTest, AnswersCmd12AsACardDoes) {
    PlayerState& s = testPlayer();
    streamUse(s, threeBlocks());
    cardStart(s.card, s.options.card);
    readCard(s, 100);
    // A six-byte command frame: 4Ch is 40h + 12, then four argument bytes and a last byte with
    // only the end bit set. It arrives 100 bytes into block 0, so the stop has to work in the
    // middle of a block.
    for (int b : {0x4C, 0x00, 0x00, 0x00, 0x00, 0x01}) cardWrite(s.card, static_cast<std::uint8_t>(b));
    // stuff byte, R1 = 00h, busy twice, then idle
    EXPECT_EQ(readCard(s, 6), (std::vector<int>{0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_TRUE(s.card.stopSent);
    // CMD0 with its valid CRC byte, 95h. The 04h read back below is R1 with its illegal command
    // bit set.
    for (int b : {0x40, 0x00, 0x00, 0x00, 0x00, 0x95}) cardWrite(s.card, static_cast<std::uint8_t>(b));
    EXPECT_EQ(readCard(s, 3), (std::vector<int>{0xFF, 0x04, 0xFF})) << "any other command is illegal in a read";
    // Neither the commands nor their answers use up image bytes: the place is still the 100 read
    // before CMD12.
    EXPECT_EQ(s.stream.pos, 100u);
}

// The filler before each block's token, for `blocks` blocks of a zero image.
std::vector<int> fillerPerBlock(const PlayCardOptions& o, int blocks) {
    PlayerState& s = testPlayer();
    // One test calls this several times on the same shared player, so each run has to start from a
    // reset state.
    resetPlayer(s);
    s.options.card = o;
    streamUse(s, std::vector<std::uint8_t>(static_cast<std::size_t>(blocks) * 512, 0));
    cardStart(s.card, s.options.card);
    std::vector<int> filler;
    // Block 0 goes out without a token in these reads, so counting starts at block 1: element b -
    // 1 holds the filler before block b, and 2401 blocks give 2400 elements.
    for (int b = 1; b < blocks; ++b) {
        readCard(s, 512 + 2);
        // The read that ends the loop below takes the token itself, so the next pass starts on the
        // block's first byte.
        int n = 0;
        while (cardRead(s.card, s.stream) == 0xFF) ++n;  // up to the token
        filler.push_back(n);
    }
    return filler;
}

TEST_F(CardModelTest, GapDrawsAreUniformRepeatableAndFixedBlocksOverrideThem) {
    PlayCardOptions o;
    o.gapGiven = true;
    o.gapMin = 1;
    o.gapMax = 12;
    const std::vector<int> a = fillerPerBlock(o, 2401);
    // The map is sorted by filler length: twelve different whole numbers with 1 as the first and
    // 12 as the last mean that every length in the range was drawn.
    std::map<int, int> seen;
    for (int n : a) ++seen[n];
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen.begin()->first, 1);
    EXPECT_EQ(seen.rbegin()->first, 12);
    // The standard deviation of each count is about 13.5, so a tolerance of 60 is more than four
    // of them.
    for (const auto& [n, count] : seen) EXPECT_NEAR(count, 200, 60) << n;  // 2400 draws, 200 each expected
    EXPECT_EQ(fillerPerBlock(o, 2401), a) << "the same seed gives the same filler";
    PlayCardOptions other = o;
    other.seed = 2;
    EXPECT_NE(fillerPerBlock(other, 2401), a);
    PlayCardOptions fixed = o;
    // A fixed count need not lie between gapMin and gapMax: 2000 is far above 12, and 0 is below
    // 1.
    fixed.filler = {{5, 2000}, {7, 0}};
    std::vector<int> want = a;
    want[4] = 2000;  // before block 5
    want[6] = 0;
    EXPECT_EQ(fillerPerBlock(fixed, 2401), want) << "a fixed block leaves the other blocks' draws as they were";
    PlayCardOptions constant;
    constant.gapGiven = true;
    // With equal ends only one length can be drawn; five blocks have four gaps between them.
    constant.gapMin = constant.gapMax = 7;
    EXPECT_EQ(fillerPerBlock(constant, 5), (std::vector<int>{7, 7, 7, 7}));
}

struct OptionCase {
    const char* name;
    const char* value;
    bool ok;
    const char* message;  // what a refusal says after "kelvorpw-play: "
};

TEST(CardOptions, ParsesEveryFormAndRefusesBadOnes) {
    // The rows sit on the edges of each form: 4294967295 is the largest 32-bit value and passes,
    // one more is refused, and a missing end or a trailing comma is refused as a whole.
    const OptionCase cases[] = {
        {"--card-gap", "12", true, ""},
        {"--card-gap", "0-2000", true, ""},
        {"--card-gap", "4294967295", true, ""},
        {"--card-gap", "4294967296", false, "bad --card-gap 4294967296: N or MIN-MAX filler bytes, 0 to 4294967295\n"},
        {"--card-gap", "5-3", false, "bad --card-gap 5-3: MIN-MAX with MIN at most MAX\n"},
        {"--card-gap", "-3", false, "bad --card-gap -3: N or MIN-MAX filler bytes, 0 to 4294967295\n"},
        {"--card-gap", "3-", false, "bad --card-gap 3-: N or MIN-MAX filler bytes, 0 to 4294967295\n"},
        {"--card-seed", "18446744073709551615", true, ""},
        {"--card-seed", "x", false, "bad --card-seed x: a number, 0 to 18446744073709551615\n"},
        {"--card-filler", "12:2000000,3:1", true, ""},
        {"--card-filler", "0:3", false,
         "bad --card-filler 0:3: block 0's start token is read by the cartridge's start path: blocks count from 1\n"},
        {"--card-filler", "3", false,
         "bad --card-filler 3: BLOCK:N[,BLOCK:N...], BLOCK from 1, N from 0 to 4294967295\n"},
        {"--card-filler", "3:1,", false,
         "bad --card-filler 3:1,: BLOCK:N[,BLOCK:N...], BLOCK from 1, N from 0 to 4294967295\n"},
        {"--card-error", "4,9:0x0B", true, ""},
        {"--card-error", "4:0xFE", false, "bad --card-error 4:0xFE: a data error token is 0000xxxxb, 01h to 0Fh\n"},
    };
    for (const OptionCase& c : cases) {
        // Fresh options for each row, so that nothing accepted earlier can influence a later one.
        PlaybackOptions o;
        int result = 0;
        const std::string text = errorsOf([&] { result = printed(cardOptionParse(o, c.name, c.value)); });
        EXPECT_EQ(result, c.ok ? 0 : -1) << c.name << " " << c.value;
        // The whole text is compared: an accepted value must print nothing, a refusal exactly its
        // one line.
        EXPECT_EQ(text, c.ok ? std::string() : std::string("kelvorpw-play: ") + c.message) << c.name << " " << c.value;
    }
    // Three options go into the same object, which shows that each call leaves what the others
    // stored.
    PlaybackOptions o;
    ASSERT_FALSE(cardOptionParse(o, "--card-gap", "0-2000").failed());
    ASSERT_FALSE(cardOptionParse(o, "--card-filler", "12:2000000,3:1").failed());
    ASSERT_FALSE(cardOptionParse(o, "--card-error", "4,9:0x0B").failed());
    EXPECT_EQ(o.card.gapMin, 0u);
    EXPECT_EQ(o.card.gapMax, 2000u);
    ASSERT_EQ(o.card.filler.size(), 2u);
    EXPECT_EQ(o.card.filler[0].block, 12);
    EXPECT_EQ(o.card.filler[0].value, 2000000u);
    ASSERT_EQ(o.card.errors.size(), 2u);
    // Block 4 was given without a token and gets 01h; block 9 named its own, 0Bh.
    EXPECT_EQ(o.card.errors[0].value, 0x01u);
    EXPECT_EQ(o.card.errors[1].value, 0x0Bu);
    // Parsing accepted these options without a player; only this check, made once they are all in,
    // refuses them.
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(printed(cardOptionsCheck(o)), -1); }),
              "kelvorpw-play: --card-gap, --card-seed, --card-filler and --card-error need --player\n");
    // Nothing but the path changes, so the refusal above came from its being unset.
    o.playerRomPath = "player.rom";
    EXPECT_FALSE(cardOptionsCheck(o).failed());
}

}  // namespace
}  // namespace kelvorpw::test
