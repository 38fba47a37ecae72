// scripts/make-card.sh as a user runs it, on card images (and on loop devices
// where the test runs as root with losetup): every refusal comes before
// anything is written and leaves the card as it was; cards of each size get
// the file system, cluster size and partition planned for them, read back
// from their own bytes; each video lies at the sector the script names; the
// summary lists the menu's order; --add keeps what is there and removes a
// video that did not land in one piece; an existing card is replaced only
// after "yes" on a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kUsage =
    "usage: make-card.sh [--size SIZE] CARD VIDEO.img...\n"
    "       make-card.sh --add CARD VIDEO.img...\n";

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Bytes [at, at + n) of a file, read without reading the whole (sparse) card.
Bytes readAt(const std::string& path, std::uint64_t at, std::size_t n) {
    Bytes b(n);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    b.resize(static_cast<std::size_t>(in.gcount()));
    return b;
}
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The card's layout as its own bytes give it: the first partition's type and
// start, and its boot sector's cluster size and FAT type by the cluster count
// (below 4085 FAT12, below 65525 FAT16, else FAT32).
struct Layout {
    int type = -1;
    std::uint32_t start = 0;
    std::uint32_t clusterBytes = 0;
    int fatBits = 0;
};
Layout layoutOf(const std::string& card) {
    Layout l;
    const Bytes mbr = readAt(card, 0, 512);
    if (mbr.size() < 512 || mbr[510] != 0x55 || mbr[511] != 0xAA) return l;
    l.type = mbr[446 + 4];
    l.start = le(mbr, 446 + 8, 4);
    const Bytes boot = readAt(card, std::uint64_t{l.start} * 512, 512);
    if (boot.size() < 512) return l;
    const std::uint32_t spc = boot[13], reserved = le(boot, 14, 2), fats = boot[16], rootEntries = le(boot, 17, 2);
    const std::uint32_t total = le(boot, 19, 2) != 0 ? le(boot, 19, 2) : le(boot, 32, 4);
    const std::uint32_t fatSectors = le(boot, 22, 2) != 0 ? le(boot, 22, 2) : le(boot, 36, 4);
    const std::uint32_t data = reserved + fats * fatSectors + (rootEntries * 32 + 511) / 512;
    if (spc == 0 || total <= data) return l;
    const std::uint32_t clusters = (total - data) / spc;
    l.clusterBytes = spc * 512;
    l.fatBits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    return l;
}

class MakeCardTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = freshDir("player", testName()); }
    void TearDown() override { fs::remove_all(dir); }

    // make-card.sh with the build's kelvorpw-play, no standard input.
    RunResult makeCard(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"KELVORPW_PLAY=" KELVORPW_PLAY, MAKE_CARD};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram("/usr/bin/env", all, dir);
    }
    // The same on a terminal (script(1)'s), which gets `answer` typed.
    RunResult makeCardOnTerminal(const std::vector<std::string>& args, const std::string& answer) {
        std::string command = "KELVORPW_PLAY=" + quote(KELVORPW_PLAY) + " " + quote(MAKE_CARD);
        for (const std::string& a : args) command += " " + quote(a);
        RunResult r = runProgram("/bin/sh", {"-c", "printf '%s\\n' " + quote(answer) + " | script -qec " +
                                                       quote(command) + " /dev/null"},
                                 dir);
        r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());  // the terminal's line ends
        return r;
    }
    // A converted 9-picture clip, made once per test.
    std::string image() {
        const std::string path = dir + "/clip.img";
        if (!fs::exists(path)) {
            EXPECT_TRUE(fixture("clip '" + dir + "/img' --pictures 10 --kind mixed --seed 4"));
            const RunResult r = runBinary(KELVORPW_BIN, "/I '" + dir + "/img' /END 8 /O '" + path + "'");
            EXPECT_EQ(r.status, 0) << r.out;
        }
        return path;
    }
    // A video named NAME: the clip, or its first sector followed by zeros up
    // to SIZE bytes (a sparse file; the script reads only the first sector).
    std::string video(const std::string& name, std::uint64_t size = 0) {
        const std::string path = dir + "/" + name;
        Bytes b = readFile(image());
        if (size != 0) b.resize(512);
        writeFile(path, b);
        if (size != 0) fs::resize_file(path, size);
        return path;
    }
    // Each "NAME: first sector N" line: the video's bytes lie there on the card.
    int videosWhereSaid(const std::string& out, const std::string& card) {
        std::istringstream lines(out);
        std::string line;
        int found = 0;
        while (std::getline(lines, line)) {
            const auto at = line.find(": first sector ");
            if (at == std::string::npos) continue;
            const Bytes v = readFile(dir + "/" + line.substr(0, at));
            const std::uint64_t sector = std::stoull(line.substr(at + 15));
            EXPECT_TRUE(readAt(card, sector * 512, v.size()) == v) << line;
            ++found;
        }
        return found;
    }
    // The summary's menu: the names after the heading, in order (each line
    // "NNN  NAME   DEVICE   SIZE MB", "  (new)" after it for a video just
    // copied).
    static std::vector<std::string> menu(const std::string& out) {
        std::vector<std::string> names;
        std::istringstream lines(out.substr(std::min(out.size(), out.find("--pick counts"))));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line) && line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[2]))) {
            const std::string mark = "  (new)";
            if (line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0)
                line.resize(line.size() - mark.size());
            line.resize(line.rfind(' ', line.rfind(" MB") - 1));
            while (!line.empty() && line.back() == ' ') line.pop_back();
            line.resize(line.rfind(' ') == std::string::npos ? 0 : line.rfind(' '));  // the device
            while (!line.empty() && line.back() == ' ') line.pop_back();
            names.push_back(line.substr(std::min<std::size_t>(5, line.size())));
        }
        return names;
    }
    // A line of the summary's menu as the script lays it out.
    static std::string menuLine(int number, const std::string& name, const std::string& size, bool added,
                                const std::string& device = "PCM") {
        std::string n = std::to_string(number);
        return std::string(3 - n.size(), ' ') + n + "  " + name + std::string(40 - name.size(), ' ') + device +
               std::string(4 - device.size(), ' ') + std::string(10 - size.size(), ' ') + size +
               (added ? "  (new)" : "") + "\n";
    }
};

// Every refusal: its message and exit status, and the card (new or there
// before) as it was.
TEST_F(MakeCardTest, RefusalsComeFirstAndWriteNothing) {
    const std::string clip = video("ok.img");
    const std::string old = dir + "/old.img";
    ASSERT_EQ(makeCard({old, clip}).status, 0);
    const Bytes before = readFile(old);
    Bytes mp4 = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
    mp4.resize(2048);
    writeFile(dir + "/fake.img", mp4);
    writeFile(dir + "/notes.img", {'n', 'o', 't', 'e', 's', '\n'});
    writeFile(dir + "/empty.img", {});
    video("big.img", 4294967296u);
    video("large.img", 40u * 1048576);
    video("A name of thirty-one characters1.img");
    video("A name of thirty-one characters2.img");
    fs::create_directory(dir + "/folder");
    fs::create_directory(dir + "/folder.img");
    const std::string card = dir + "/new.img";
    std::vector<std::string> many = {card};
    for (int i = 0; i < 65; ++i) {
        many.push_back(dir + "/v" + std::to_string(i) + ".img");
        fs::create_symlink(clip, many.back());
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{card}, 2, kUsage},
        {{"--sizes", "1G", card, clip}, 2, "make-card.sh: unknown option --sizes\n" + kUsage},
        {{card, clip, "--size"}, 2, "make-card.sh: --size needs a value\n" + kUsage},
        {{"--size", "12X", card, clip}, 2, "make-card.sh: --size: 12X is no size (256M, 2G, 32GB)\n"},
        {{"--size", "3M", card, clip}, 1, "make-card.sh: " + card + " has 3 MiB: too small for a FAT16 file system the player reads\n"},
        {{card, dir + "/none.img"}, 1, "make-card.sh: cannot read " + dir + "/none.img\n"},
        {{card, dir + "/folder.img"}, 2, "make-card.sh: " + dir + "/folder.img is not a file\n"},
        {{card, clip, video("OK.img")}, 2, "make-card.sh: two videos are named OK.img\n"},
        {{card, clip, clip}, 2, "make-card.sh: two videos are named ok.img\n"},
        {{clip, clip}, 2, "make-card.sh: the card " + clip + " is one of the videos: give the card another name\n"},
        {{dir + "/folder", clip}, 2,
         "make-card.sh: " + dir + "/folder is a folder: name the card image file to write (card.img) or the card's device\n"},
        {{"--add", card, clip}, 1, "make-card.sh: there is no card " + card + " to add to: make it without --add\n"},
        {{"/dev/kelvorpw-no-card", clip}, 1,
         "make-card.sh: there is no device /dev/kelvorpw-no-card: is the card in its reader? (lsblk lists the devices)\n"},
        {{card, dir + "/fake.img"}, 1,
         "make-card.sh: " + dir + "/fake.img: not a kelvorpw image: it is an MP4, QuickTime or 3GP file (convert it with "
         "kelvorpw-video)\n"},
        {{card, dir + "/notes.img"}, 1,
         "make-card.sh: " + dir + "/notes.img: not a kelvorpw image: its first sector holds none of the stream's "
         "instruction forms\n"},
        {{card, dir + "/empty.img"}, 1, "make-card.sh: " + dir + "/empty.img is empty\n"},
        {{card, dir + "/big.img"}, 1,
         "make-card.sh: " + dir + "/big.img has 4294967296 bytes: a FAT file holds at most 4294967295 (4 GiB - 1); "
         "make it in parts (kelvorpw-video --split 4G) or shorter (--end)\n"},
        {{"--size", "32M", card, dir + "/large.img"}, 1,
         "make-card.sh: the videos (40 MiB) do not fit on " + card + " (32 MiB): FAT16 with 4 KiB clusters leaves 31 MiB "
         "for them\n"},
        {{card, dir + "/A name of thirty-one characters1.img", dir + "/A name of thirty-one characters2.img"}, 2,
         "make-card.sh: A name of thirty-one characters2.img and A name of thirty-one characters1.img look the same in "
         "the player's menu (A name of thirty-one characte): rename one\n"},
        {many, 2, "make-card.sh: 65 videos: the player's menu lists at most 64\n"},
        {{old, clip}, 1,
         "make-card.sh: " + old + " exists: run this on a terminal to confirm overwriting it, or add to it with --add; "
         "nothing written\n"},
        {{"--add", old, clip}, 2,
         "make-card.sh: the card already holds ok.img: remove it there first, or give the video another name\n"},
        {{"--add", "--size", "1G", old, clip}, 2, "make-card.sh: --size is for a new card image, not with --add\n"},
    };
    for (const char* help : {"--help", "-h"}) {
        const RunResult r = makeCard({card, help, clip});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
        for (const char* told : {"--add", "--size SIZE", "-h, --help", "any order", "4 GiB - 1", "--pick"})
            EXPECT_NE(r.out.find(told), std::string::npos) << told;
    }
    for (const Case& c : cases) {
        const RunResult r = makeCard(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(card)) << c.message;
        EXPECT_TRUE(readFile(old) == before) << c.message;
    }
    // Names that FAT or the menu cannot take, each with its reason.
    struct Name {
        std::string name, why;
    };
    const Name names[] = {
        {".hidden.img", "begins with a dot: the player's menu leaves such names out (as the ._ files of macOS)"},
        {"a:b.img", "holds the character :, which a FAT name cannot hold: rename it"},
        {"what?.img", "holds the character ?, which a FAT name cannot hold: rename it"},
        {"a\"b.img", "holds the character \", which a FAT name cannot hold: rename it"},
        {"tab\there.img", "holds a control character (09h), which a FAT name cannot hold: rename it"},
        {"bad\xff.img", "its name is not valid UTF-8 text: rename it"},
        {"clip.mp4", "does not end in .img: the player lists only .img files"},
    };
    for (const Name& n : names) {
        const std::string path = video(n.name);
        const RunResult r = makeCard({card, path});
        EXPECT_EQ(r.status, 2) << n.name;
        EXPECT_EQ(r.err, "make-card.sh: " + n.name + " " + n.why + "\n");
        EXPECT_FALSE(fs::exists(card)) << n.name;
    }
    for (const std::string& n : namesIn(dir)) EXPECT_EQ(n.rfind("new.img", 0), std::string::npos) << "left behind: " << n;
}

// Card images of each size, from 32 MiB up: FAT16 with as many clusters as it
// needs below 2 GiB, FAT32 from where it has 65525 clusters; 16 KiB clusters
// up to 1 GiB, 32 KiB above (smaller where FAT16 needs more clusters); the
// partition at 1 MiB, from 2 GiB at 4 MiB.
TEST_F(MakeCardTest, EachCardSizeGetsItsFileSystem) {
    const std::string clip = video("clip1.img");
    struct Case {
        std::string size;
        int type, fatBits;
        std::uint32_t start, clusterBytes;
    };
    const Case cases[] = {
        {"32M", 0x06, 16, 2048, 4096},      {"64M", 0x06, 16, 2048, 8192},
        {"256M", 0x06, 16, 2048, 16384},    {"1G", 0x06, 16, 2048, 16384},
        {"2G", 0x06, 16, 8192, 32768},      {"2052M", 0x0C, 32, 8192, 16384},
        {"4G", 0x0C, 32, 8192, 32768},      {"32GB", 0x0C, 32, 8192, 32768},
    };
    for (const Case& c : cases) {
        const std::string card = dir + "/card-" + c.size + ".img";
        const RunResult r = makeCard({"--size", c.size, card, clip});
        ASSERT_EQ(r.status, 0) << r.err;
        const Layout l = layoutOf(card);
        EXPECT_EQ(l.type, c.type) << c.size;
        EXPECT_EQ(l.start, c.start) << c.size;
        EXPECT_EQ(l.fatBits, c.fatBits) << c.size;
        EXPECT_EQ(l.clusterBytes, c.clusterBytes) << c.size;
        EXPECT_EQ(videosWhereSaid(r.out, card), 1) << r.out;
        // fsck.fat finds nothing to mend in the partition (cut out of the
        // smaller cards: it reads no partition table).
        if (c.size == "32M" || c.size == "256M") {
            const RunResult check = runProgram(
                "/bin/sh", {"-c", "dd if=" + quote(card) + " of=part.bin bs=512 skip=" + std::to_string(l.start) +
                                      " conv=sparse status=none && PATH=$PATH:/sbin:/usr/sbin fsck.fat -n part.bin; "
                                      "s=$?; rm -f part.bin; exit $s"},
                dir);
            EXPECT_EQ(check.status, 0) << c.size << ": " << check.out << check.err;
        }
        EXPECT_NE(r.out.find("FAT" + std::to_string(c.fatBits) + " with " + std::to_string(c.clusterBytes / 1024) +
                             " KiB clusters from sector " + std::to_string(c.start)),
                  std::string::npos)
            << r.out;
        fs::remove(card);
    }
}

// A new image sized to its videos; the summary gives the menu's order (case
// ignored, characters beyond ASCII as ?, which sorts before letters), the
// names the menu shows otherwise, and the space left.
TEST_F(MakeCardTest, SummaryGivesTheMenuOrder) {
    const std::vector<std::string> files = {video("b.img"), video("A.img"), video("\xc3\x9c" "bung.img"),
                                            video("c.img", 3u * 1048576),
                                            video("a long name of more than 29 characters.img"), video("d[1].img")};
    std::vector<std::string> args = {dir + "/card.img"};
    args.insert(args.end(), files.begin(), files.end());
    // Its first sample to port A1h: a video for the PSG, as the menu names it.
    Bytes psg = readFile(image());
    ASSERT_EQ(psg[2], 0xD3);
    psg[3] = 0xA1;
    writeFile(dir + "/psg.img", psg);
    args.push_back(dir + "/psg.img");
    const RunResult r = makeCard(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(videosWhereSaid(r.out, dir + "/card.img"), 7) << r.out;
    EXPECT_NE(r.out.find(menuLine(7, "psg.img", "0.2 MB", true, "PSG")), std::string::npos) << r.out;
    EXPECT_EQ(menu(r.out), (std::vector<std::string>{"\xc3\x9c" "bung.img", "a long name of more than 29 characters.img",
                                                     "A.img", "b.img", "c.img", "d[1].img", "psg.img"}))
        << r.out;
    EXPECT_NE(r.out.find("\xc3\x9c" "bung.img: the menu shows it as ?bung.img (characters beyond ASCII as ?)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("a long name of more than 29 characters.img: the menu shows its first 29 characters, a long "
                         "name of more than 29 c\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(menuLine(5, "c.img", "3.0 MB", true)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Space left: "), std::string::npos) << r.out;
    EXPECT_EQ(layoutOf(dir + "/card.img").fatBits, 16);
    EXPECT_EQ(fs::file_size(dir + "/card.img"), 32u * 1048576);
}

// An existing card image is replaced only after "yes" on a terminal; any
// other answer keeps it as it was.
TEST_F(MakeCardTest, ExistingCardReplacedOnlyAfterYes) {
    const std::string first = video("first.img"), second = video("second.img");
    const std::string card = dir + "/card.img";
    ASSERT_EQ(makeCard({card, first}).status, 0);
    const Bytes before = readFile(card);
    RunResult r = makeCardOnTerminal({card, second}, "no");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Everything on " + card + " (32 MiB; now FAT16 with 1 name in its root folder) will be lost. "
                         "Type yes to go on: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("make-card.sh: nothing written"), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(card) == before);
    // Through a symbolic link: the file it names is replaced, the link kept.
    fs::create_symlink(card, dir + "/link.img");
    r = makeCardOnTerminal({dir + "/link.img", second}, "yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(menu(r.out), std::vector<std::string>{"second.img"}) << r.out;
    EXPECT_EQ(videosWhereSaid(r.out, card), 1) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir + "/link.img"));
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{"card.img", "clip.img", "first.img", "img", "link.img", "second.img"}));
}

// --add keeps the videos there and adds the new ones; a video that would lie
// in pieces (the free space broken up by files removed) is removed again and
// named, exit status 1, the rest of the card kept.
TEST_F(MakeCardTest, AddKeepsWhatIsThereAndRemovesAVideoInPieces) {
    const std::string card = dir + "/card.img";
    ASSERT_EQ(makeCard({card, video("one.img")}).status, 0);
    RunResult r = makeCard({"--add", card, video("two.img"), video("Three.img")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(menu(r.out), (std::vector<std::string>{"one.img", "Three.img", "two.img"})) << r.out;
    EXPECT_NE(r.out.find("card.img: FAT16 with 4 KiB clusters, 1 video in its menu"), std::string::npos) << r.out;
    EXPECT_EQ(videosWhereSaid(r.out, card), 2) << r.out;
    EXPECT_NE(r.out.find(menuLine(1, "one.img", "0.2 MB", false)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(menuLine(2, "Three.img", "0.2 MB", true)), std::string::npos) << r.out;

    // Files of 1 MiB fill the card; every other one removed leaves holes of
    // 1 MiB, and a video of 3 MiB cannot lie in one piece.
    std::string fill = "export MTOOLS_SKIP_CHECK=1; head -c 1048576 /dev/zero > fill; i=0; "
                       "while mcopy -i card.img@@1M fill ::/fill$i.bin 2>/dev/null; do i=$((i+1)); done; "
                       "j=0; while [ $j -lt $i ]; do mdel -i card.img@@1M ::/fill$j.bin; j=$((j+2)); done";
    ASSERT_EQ(runProgram("/bin/sh", {"-c", fill}, dir).status, 0);
    const Bytes before = readFile(card);
    r = makeCard({"--add", card, video("long.img", 3u * 1048576)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "make-card.sh: long.img came out in 3 pieces on the card (its free space is broken up), which the "
                     "player cannot play: removed it\nmake-card.sh: not on the card: long.img\n");
    EXPECT_EQ(menu(r.out), (std::vector<std::string>{"one.img", "Three.img", "two.img"})) << r.out;
    EXPECT_NE(r.out.find("\nBesides: 15 other files, which the menu does not list"), std::string::npos) << r.out;
    const RunResult listed = runProgram("/bin/sh", {"-c", "MTOOLS_SKIP_CHECK=1 mdir -b -i card.img@@1M ::/ | grep -c img"}, dir);
    EXPECT_EQ(listed.out, "3\n");
    EXPECT_EQ(before.size(), readFile(card).size());
}

// A loop device (root with losetup only), detached however the test ends.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file) {
        const RunResult r = runBinary("losetup", "-f --show " + quote(file));
        if (r.status == 0 && !r.out.empty()) name_ = r.out.substr(0, r.out.find('\n'));
    }
    ~LoopDevice() {
        if (!name_.empty()) runBinary("losetup", "-d " + quote(name_));
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Devices: refused without a terminal; after "yes" made as an image of the
// same size is, read back through the backing file.
TEST_F(MakeCardTest, LoopDevicesOfSeveralSizes) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (runProgram("/bin/sh", {"-c", "command -v losetup"}).status != 0) GTEST_SKIP() << "losetup is not installed";
    const std::string clip = video("clip1.img");
    struct Case {
        std::uint64_t bytes;
        int fatBits;
        std::uint32_t clusterBytes;
    };
    for (const Case& c : {Case{32u << 20, 16, 4096}, Case{256u << 20, 16, 16384}, Case{4096ull << 20, 32, 32768}}) {
        const std::string backing = dir + "/loop.bin";
        writeFile(backing, {});
        fs::resize_file(backing, c.bytes);
        LoopDevice loop(backing);
        if (loop.name().empty()) GTEST_SKIP() << "losetup could not make a loop device here";
        RunResult r = makeCard({loop.name(), clip});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "make-card.sh: " + loop.name() +
                             " is a device: run this on a terminal to confirm overwriting it, or add to it with "
                             "--add; nothing written\n");
        EXPECT_EQ(layoutOf(backing).type, -1) << "written without the confirmation";
        r = makeCard({backing, clip});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "make-card.sh: " + backing + " is in use as the loop device " + loop.name() +
                             ": detach it first (losetup -d)\n");
        r = makeCardOnTerminal({loop.name(), clip}, "yes");
        EXPECT_EQ(r.status, 0) << r.out;
        const Layout l = layoutOf(backing);
        EXPECT_EQ(l.fatBits, c.fatBits) << c.bytes;
        EXPECT_EQ(l.clusterBytes, c.clusterBytes) << c.bytes;
        EXPECT_EQ(videosWhereSaid(r.out, backing), 1) << r.out;
        r = makeCard({"--add", loop.name(), video("more.img")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(menu(r.out), (std::vector<std::string>{"clip1.img", "more.img"})) << r.out;
        EXPECT_EQ(videosWhereSaid(r.out, backing), 1) << r.out;
    }
}

}  // namespace
}  // namespace kelvorpw::test
