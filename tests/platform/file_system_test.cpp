// What the converter asks of the file system besides reading and writing:
// the kind of file a path names, whether two paths are one file, resolved
// paths, a temporary file beside a target, rename, remove and folder names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// A link that names nothing yet leads to the path its chain ends in, relative
// to each link's own folder; anything else is left as it is.
TEST_F(FileSystemTest, DanglingLinkTarget) {
    fs::create_symlink("../dangling", dir + "/sub/chain");
    fs::create_symlink(dir + "/sub/new.img", dir + "/absolute");
    const struct {
        std::string path;
        std::string target;
    } cases[] = {
        {dir + "/dangling", dir + "/nowhere"},
        {dir + "/sub/chain", dir + "/sub/../nowhere"},
        {dir + "/absolute", dir + "/sub/new.img"},
        {dir + "/missing", dir + "/missing"},
        {dir + "/a.bin", dir + "/a.bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(danglingLinkTarget(c.path), c.target) << c.path;
    fs::create_symlink("loop", dir + "/loop");
    EXPECT_EQ(danglingLinkTarget(dir + "/loop"), dir + "/loop");
}

// The temporary file: ".kelvorpw-" and six characters, in the target's
// folder, empty, with the target's permissions or those of a new file.
TEST_F(FileSystemTest, TemporaryFileBesideTheTarget) {
    const std::string target = dir + "/a.bin";
    ::chmod(target.c_str(), 0640);
    File f;
    BesideFile temp;
    ASSERT_TRUE(fileCreateBeside(target, f, temp));
    EXPECT_EQ(temp.path.rfind(dir + "/.kelvorpw-", 0), 0u) << temp.path;
    EXPECT_EQ(temp.path.size(), dir.size() + 17);
    EXPECT_EQ(temp.targetName, "a.bin");
    EXPECT_EQ(fileSize(f), 0);
    struct stat st {};
    ASSERT_EQ(::stat(temp.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::size_t written = 0;
    EXPECT_TRUE(fileWrite(f, "new", 3, written));
    fileClose(f);

    // renamed over the target in one step
    const std::string tempPath = temp.path;
    ASSERT_TRUE(besideCommit(temp));
    EXPECT_EQ(test::readText(target), "new");
    EXPECT_FALSE(fs::exists(tempPath));
    EXPECT_FALSE(besideCommit(temp)) << "committed once only";
    besideDiscard(temp);  // nothing left to discard: harmless
    EXPECT_EQ(test::readText(target), "new");

    // no target yet: the permissions of a new file under this process's mask
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(fileCreateBeside(dir + "/new.bin", f, temp));
    fileClose(f);
    const std::string fresh = temp.path;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(mask);
    besideDiscard(temp);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(dir + "/new.bin"));

    EXPECT_FALSE(fileCreateBeside(dir + "/missing/out.bin", f, temp));
    EXPECT_FALSE(fileCreateBeside(dir + "/", f, temp));
    EXPECT_EQ(f.fd, -1);
    EXPECT_EQ(temp.folder, -1);
}

// Names up to NAME_MAX and paths up to PATH_MAX get their temporary file and
// are replaced by it: the temporary name is short and relative to the folder.
TEST_F(FileSystemTest, TemporaryFileForTheLongestNamesAndPaths) {
    // Folders of 200 characters down to a path of exactly 4090 bytes with a
    // 5-byte name.
    std::string deep = dir;
    while (deep.size() + 1 + 200 + 1 + 5 <= 4090) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(4090 - 6 - deep.size() - 1, 'e');
    fs::create_directories(deep);
    const std::string longPath = deep + "/a.img";
    ASSERT_EQ(longPath.size(), 4090u);
    for (const std::string& target : {dir + "/" + std::string(245, 'n'), dir + "/" + std::string(255, 'n'), longPath}) {
        SCOPED_TRACE(target.size());
        test::writeFile(target, {9});
        File f;
        BesideFile temp;
        ASSERT_TRUE(fileCreateBeside(target, f, temp)) << std::strerror(errno);
        std::size_t written = 0;
        EXPECT_TRUE(fileWrite(f, "new", 3, written));
        fileClose(f);
        ASSERT_TRUE(besideCommit(temp)) << std::strerror(errno);
        EXPECT_EQ(test::readText(target), "new");
        std::vector<std::string> names;
        ASSERT_TRUE(folderNames(target.substr(0, target.rfind('/')), names));
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.rfind(".kelvorpw-", 0) == 0; }),
                  0);
    }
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
