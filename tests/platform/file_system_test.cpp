// What the converter asks of the file system besides reading and writing:
// the kind of file a path names, whether two paths are one file, resolved
// paths, a temporary file beside a target, rename, remove and folder names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::freshDir("platform", test::testName());
        test::writeFile(dir + "/a.bin", {1, 2, 3});
        test::writeFile(dir + "/twin.bin", {1, 2, 3});  // same bytes, another file
        fs::create_directories(dir + "/sub");
        fs::create_hard_link(dir + "/a.bin", dir + "/sub/hard.bin");
        fs::create_symlink("../a.bin", dir + "/sub/soft.bin");
        fs::create_symlink("sub", dir + "/sublink");
        fs::create_symlink("nowhere", dir + "/dangling");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(FileSystemTest, PathKindFollowsLinks) {
    const struct { const char* path; PathKind kind; } cases[] = {
        {"/a.bin", PathKind::regular},        {"/sub/soft.bin", PathKind::regular},
        {"/sub", PathKind::folder},           {"/sublink", PathKind::folder},
        {"/missing", PathKind::missing},      {"/dangling", PathKind::missing},
        {"/a.bin/inside", PathKind::other},   // a path through a file: neither missing nor there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pathKind(dir + c.path), c.kind);
    }
    EXPECT_EQ(pathKind("/dev/null"), PathKind::other);
}

TEST_F(FileSystemTest, SameFileByAnySpellingOrLink) {
    const struct { const char* other; bool same; } cases[] = {
        {"/a.bin", true},           {"/./sub/../a.bin", true}, {"//a.bin", true},
        {"/sub/hard.bin", true},    {"/sub/soft.bin", true},   {"/sublink/soft.bin", true},
        {"/twin.bin", false},       {"/missing", false},       {"/dangling", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(sameFile(dir + "/a.bin", dir + c.other), c.same);
        EXPECT_EQ(sameFile(dir + c.other, dir + "/a.bin"), c.same);
    }
    EXPECT_FALSE(sameFile(dir + "/missing", dir + "/missing"));
}

TEST_F(FileSystemTest, ResolvedPath) {
    const std::string real = fs::canonical(dir).string();
    EXPECT_EQ(resolvedPath(dir + "/sublink/../sub/./soft.bin"), real + "/a.bin");
    EXPECT_EQ(resolvedPath(dir + "/sub/hard.bin"), real + "/sub/hard.bin");
    // unresolvable: the path as it was given
    EXPECT_EQ(resolvedPath(dir + "/dangling"), dir + "/dangling");
    EXPECT_EQ(resolvedPath(dir + "/missing/../a.bin"), dir + "/missing/../a.bin");
}

// The temporary file: "<target>.tmp-" and six characters, in the target's
// folder, empty, with the target's permissions or those of a new file.
TEST_F(FileSystemTest, TemporaryFileBesideTheTarget) {
    const std::string target = dir + "/a.bin";
    ::chmod(target.c_str(), 0640);
    File f;
    std::string temp;
    ASSERT_TRUE(fileCreateBeside(target, f, temp));
    EXPECT_EQ(temp.rfind(target + ".tmp-", 0), 0u) << temp;
    EXPECT_EQ(temp.size(), target.size() + 11);
    EXPECT_EQ(fileSize(f), 0);
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::size_t written = 0;
    EXPECT_TRUE(fileWrite(f, "new", 3, written));
    fileClose(f);

    // renamed over the target in one step
    ASSERT_TRUE(renameFile(temp, target));
    EXPECT_EQ(test::readText(target), "new");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(renameFile(temp, target));

    // no target yet: the permissions of a new file under this process's mask
    const mode_t mask = ::umask(022);
    std::string fresh;
    ASSERT_TRUE(fileCreateBeside(dir + "/new.bin", f, fresh));
    fileClose(f);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(mask);
    removeFile(fresh);
    EXPECT_FALSE(fs::exists(fresh));
    removeFile(fresh);  // removing what is not there is harmless

    EXPECT_FALSE(fileCreateBeside(dir + "/missing/out.bin", f, fresh));
    EXPECT_EQ(f.fd, -1);
}

TEST_F(FileSystemTest, FolderNames) {
    std::vector<std::string> names = {"left over"};
    ASSERT_TRUE(folderNames(dir + "/sub", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "hard.bin", "soft.bin"}));
    EXPECT_FALSE(folderNames(dir + "/missing", names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(folderNames(dir + "/a.bin", names));
}

}  // namespace
}  // namespace kelvorpw
