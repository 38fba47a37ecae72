// The image read as a stream of sectors: an image longer than the read block
// plays the same as it would whole, in a window that never grows past one
// block, and a file that gives fewer bytes than its size is reported.
#include <sys/stat.h>

#include "play_test_support.h"

namespace kelvorpw::test {
namespace {

// `sectors` sectors of 508 NOPs and NOP ; JP 9400h, then JP 9003h. Each sector
// takes 508 x 5 + 167 = 2707 T-states, the JP 11.
std::vector<std::uint8_t> nopSectors(int sectors) {
    HandStream s;
    for (int i = 0; i < sectors; ++i) s.nopsTo(508).add({0x00, 0xC3, 0x00, 0x94});
    s.add({0xC3, 0x03, 0x90});
    return s.bytes;
}

int playFile(const std::string& path) {
    PlayerState& s = testPlayer();
    resetPlayer(s);
    s.options.imagePath = path;
    s.options.failures = consoleFailures(nullptr);
    if (!streamOpen(s, path)) return -2;
    if (!machineStart(s)) return -2;
    return runCode(runStream(s));
}

using ImageStreamTest = PlayTest;

TEST_F(ImageStreamTest, LongerThanTheReadBlock) {
    const int sectors = 300;  // 153603 bytes: more than two blocks of 65536
    const std::string image = dir + "/long.img";
    writeFile(image, nopSectors(sectors));
    ASSERT_EQ(playFile(image), 0);
    const PlayerState& s = testPlayer();
    EXPECT_EQ(s.cpu.tstates, sectors * 2707 + 11);
    EXPECT_EQ(s.stream.size, static_cast<std::size_t>(sectors) * 512 + 3);
    EXPECT_LE(s.stream.window.capacity(), kPlayReadBlock);
    EXPECT_GT(s.stream.windowStart, 2 * kPlayReadBlock - 1) << "the last block was read last";
}

TEST_F(ImageStreamTest, FaultInALaterBlock) {
    std::vector<std::uint8_t> bytes = nopSectors(300);
    bytes[140 * 512 + 7] = 0x76;  // HALT, in the third block
    const std::string image = dir + "/fault.img";
    writeFile(image, bytes);
    int result = 0;
    const std::string console = errorsOf([&] { result = playFile(image); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(console, "kelvorpw-play: " + image + ": offset 71687 (sector 140, byte 7): opcode 76: outside the "
                       "instruction forms\n");
}

TEST_F(ImageStreamTest, FileShorterThanItsSize) {
    const std::string image = dir + "/shrunk.img";
    writeFile(image, nopSectors(300));
    PlayerState& s = testPlayer();
    resetPlayer(s);
    s.options.imagePath = image;
    s.options.failures = consoleFailures(nullptr);
    ASSERT_TRUE(streamOpen(s, image));
    std::filesystem::resize_file(image, 100000);  // cut after it was opened
    ASSERT_TRUE(machineStart(s));
    int result = 0;
    const std::string console = errorsOf([&] { result = runCode(runStream(s)); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(console, "kelvorpw-play: cannot read " + image + " (it ended before its length)\n");
}

// A FIFO without a writer would block the open, and a device has no length:
// both are refused at once, with exit status 1.
TEST_F(ImageStreamTest, NotARegularFile) {
    const std::string fifo = dir + "/fifo.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        const RunResult run = runBinary(KELVORPW_PLAY, path);
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(run.err, "kelvorpw-play: " + path + " is not a regular file: no image to play\n") << path;
        EXPECT_EQ(run.out, "") << path;
    }
}

}  // namespace
}  // namespace kelvorpw::test
