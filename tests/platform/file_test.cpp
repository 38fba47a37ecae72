// The file layer: which paths open for reading, writes at the position and at
// an offset, reads up to the end, sizes, and a device that refuses a write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::freshDir("platform", test::testName());
        test::writeFile(dir + "/plain.bin", {1, 2, 3});
        fs::create_directories(dir + "/folder");
        fs::create_symlink("plain.bin", dir + "/link.bin");
        ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

// What each kind of path gives to the two ways of opening for reading. A FIFO
// without a writer is refused at once (the test would hang otherwise).
TEST_F(FileTest, OpenForReading) {
    const struct {
        const char* path;  // in the test's folder, or absolute
        bool opens;        // fileOpen
        bool regular;      // fileOpenRegular
        bool notRegular;   // and what it tells
    } cases[] = {
        {"plain.bin", true, true, false}, {"link.bin", true, true, false},  {"folder", false, false, false},
        {"missing", false, false, false}, {"fifo", false, false, true},     {"/dev/null", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = c.path[0] == '/' ? std::string(c.path) : dir + "/" + c.path;
        if (std::string(c.path) != "fifo") {  // opening a FIFO this way would wait for a writer
            File f;
            EXPECT_EQ(fileOpen(path, f), c.opens);
            EXPECT_EQ(f.fd >= 0, c.opens);
            fileClose(f);
        }
        File f;
        bool notRegular = !c.notRegular;
        EXPECT_EQ(fileOpenRegular(path, f, notRegular), c.regular);
        EXPECT_EQ(notRegular, c.notRegular);
        EXPECT_EQ(f.fd >= 0, c.regular);
        if (c.regular) {
            // the descriptor blocks again: a read gets the whole file
            std::uint8_t buffer[8];
            std::size_t got = 0;
            EXPECT_TRUE(fileRead(f, buffer, sizeof buffer, got));
            EXPECT_EQ(got, 3u);
            EXPECT_EQ(buffer[2], 3);
        }
        fileClose(f);
        EXPECT_EQ(f.fd, -1);
        fileClose(f);  // closing twice is harmless
    }
}

TEST_F(FileTest, CreateReplacesAndWritesAtThePositionAndAtAnOffset) {
    const std::string path = dir + "/plain.bin";
    File f;
    ASSERT_TRUE(fileCreate(path, f));
    EXPECT_EQ(fileSize(f), 0) << "an existing file starts empty";
    std::size_t written = 99;
    EXPECT_TRUE(fileWrite(f, "abcdef", 6, written));
    EXPECT_EQ(written, 6u);
    // a header patched at offset 1; the position stays at 6
    EXPECT_TRUE(fileWriteAt(f, 1, "XY", 2, written));
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(fileWrite(f, "gh", 2, written));
    // past the end: the gap reads as zero bytes
    EXPECT_TRUE(fileWriteAt(f, 10, "Z", 1, written));
    written = 99;
    EXPECT_FALSE(fileWriteAt(f, -1, "Q", 1, written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(fileSize(f), 11);
    EXPECT_TRUE(fileSync(f));
    fileClose(f);
    EXPECT_EQ(test::readFile(path), (Bytes{'a', 'X', 'Y', 'd', 'e', 'f', 'g', 'h', 0, 0, 'Z'}));
    EXPECT_FALSE(fileCreate(dir + "/missing/out.bin", f));
    EXPECT_EQ(f.fd, -1);
}

TEST_F(FileTest, ReadStopsAtTheEnd) {
    File f;
    ASSERT_TRUE(fileOpen(dir + "/plain.bin", f));
    EXPECT_EQ(fileSize(f), 3);
    std::uint8_t buffer[2] = {};
    std::size_t got = 0;
    EXPECT_TRUE(fileRead(f, buffer, 2, got));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_TRUE(fileRead(f, buffer, 2, got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_TRUE(fileRead(f, buffer, 2, got));
    EXPECT_EQ(got, 0u);
    fileClose(f);
}

TEST_F(FileTest, FullDeviceRefusesTheWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    File f;
    ASSERT_TRUE(fileCreate("/dev/full", f));
    std::size_t written = 99;
    EXPECT_FALSE(fileWrite(f, "abc", 3, written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(fileWriteAt(f, 0, "abc", 3, written));
    EXPECT_TRUE(fileSync(f)) << "a device holds nothing back";
    fileClose(f);
}

}  // namespace
}  // namespace kelvorpw
