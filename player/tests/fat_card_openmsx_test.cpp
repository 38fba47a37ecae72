// The player on FAT cards in openMSX: cards made with the standard tools
// (sfdisk, mkfs.fat, mtools) and with scripts/make-card.sh. The menu lists the
// .IMG files sorted with their sizes, keys typed through Tcl choose one, it
// plays from its first byte to 9003h in exactly kelvorpw-play's T-states, a key
// brings the menu back and a second video plays as exactly; a card with one
// video plays it at once; cards the player cannot play show their message,
// read from the text screen's name table. Hostile cards (files that are no
// videos, erased cards, boot sectors and folder entries with a few bytes
// changed, a folder chain that loops, a card image cut short inside a video)
// each end in their message, or the red failure and the menu again, within
// a few emulated seconds, and no card run is changed.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "page_picture.h"
#include "support/test_support.h"

namespace kelvorpw::test {
namespace {

constexpr double kCpuHz = 3579545.0;
constexpr int kColumns = 40;
constexpr int kRows = 24;

bool haveOpenmsx() { return std::string(KELVORPW_OPENMSX).size() > 0 && ::access(KELVORPW_OPENMSX, X_OK) == 0; }

std::multimap<std::string, std::string> readResult(const std::string& path) {
    std::multimap<std::string, std::string> r;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.find(' ');
        if (sp == std::string::npos) continue;
        r.emplace(line.substr(0, sp), line.substr(sp + 1));
    }
    return r;
}

std::vector<std::string> all(const std::multimap<std::string, std::string>& r, const std::string& key) {
    std::vector<std::string> v;
    for (auto [it, end] = r.equal_range(key); it != end; ++it) v.push_back(it->second);
    return v;
}

std::string one(const std::multimap<std::string, std::string>& r, const std::string& key) {
    auto it = r.find(key);
    return it == r.end() ? std::string() : it->second;
}

// A routine's address from the symbol file, as "0x...." for Tcl.
std::string symbol(const std::string& name) {
    std::istringstream in(readText(PLAYER_SYMBOLS));
    std::string label, equ, value;
    while (in >> label >> equ >> value) {
        if (label == name) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%04lX", std::strtol(value.c_str(), nullptr, 16));
            return text;
        }
    }
    return "";
}

// The text screen of a dump (menu.tcl): R#7, the palette, the name table and
// the font.
struct Screen {
    std::vector<std::uint8_t> bytes;
    bool valid() const { return bytes.size() == 1 + 32 + 960 + 2048; }
    std::string line(int row) const {
        std::string s(bytes.begin() + 33 + row * kColumns, bytes.begin() + 33 + (row + 1) * kColumns);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The rows from `first` to the next-to-last, joined with spaces: the
    // message as written before it was wrapped.
    std::string text(int first) const {
        std::string t;
        for (int r = first; r < kRows - 1; ++r) {
            std::string l = line(r);
            if (l.empty()) continue;
            t += (t.empty() ? "" : " ") + l;
        }
        return t;
    }
};

// The picture the V9938 shows for the text screen: 6 x 8 pixels a character,
// the foreground and background of R#7 through the palette.
bool writeScreenPng(const Screen& s, const std::string& path) {
    const int width = kColumns * 6, height = kRows * 8;
    auto rgb = [&](int entry, int channel) {
        int first = s.bytes[1 + 2 * entry], second = s.bytes[2 + 2 * entry];
        int v = channel == 0 ? (first >> 4) & 7 : channel == 1 ? second & 7 : first & 7;
        return static_cast<std::uint8_t>((v << 5) | (v << 2) | (v >> 1));
    };
    const int fg = s.bytes[0] >> 4, bg = s.bytes[0] & 15;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int ch = s.bytes[33 + (y / 8) * kColumns + x / 6];
            int pattern = s.bytes[33 + 960 + ch * 8 + y % 8];
            int entry = (pattern >> (7 - x % 6)) & 1 ? fg : bg;
            for (int c = 0; c < 3; ++c) pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = rgb(entry, c);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// A menu line as the menu lays it out: the cursor, the name in columns 2-30,
// the sound device in columns 32-34, the size in MB in columns 36-39 (under
// the title's "MB"), rounded up to a tenth below 100 MB, to a whole MB from
// there.
std::string menuLine(bool cursor, const std::string& name, std::uintmax_t size, const std::string& device = "PCM") {
    std::uintmax_t tenths = (size * 10 + 1048575) / 1048576;
    std::string sizeText = tenths < 1000 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                                         : std::to_string((size + 1048575) / 1048576);
    std::string l = std::string(cursor ? ">" : " ") + " " + name.substr(0, 29);
    l.resize(32, ' ');
    l += device;
    l.resize(kColumns - sizeText.size(), ' ');
    return l + sizeText;
}

// The menu's title line, with the headings of its columns.
const char* const kMenuTitle = "Videos on this card:          sound   MB";

// A picture's path in the folder of MENU_PICTURE.
std::string besideMenuPicture(const std::string& name) {
    return (std::filesystem::path(MENU_PICTURE).parent_path() / name).string();
}

// The menu's first line on the machine configs (player/machines/).
const char* const kHeaderMsx2Waited = "MSX2, VDP wait: yes, sound: PCM, PSG";

// One converted clip: its image, kelvorpw-play's T-states for it and the
// pictures it shows (--frames): the file and its time in T-states.
struct Video {
    std::string image;
    long tstates = -1;
    std::vector<std::pair<std::string, long>> shown;
    // Half-way between two changes of the picture.
    std::vector<long> quietTimes() const {
        std::vector<long> v;
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) v.push_back((shown[i].second + shown[i + 1].second) / 2);
        return v;
    }
};

class FatCardInOpenmsx : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveOpenmsx())
            GTEST_SKIP() << "openmsx is not installed (\"" KELVORPW_OPENMSX "\"): the player's openMSX tests do not run";
        dir_ = freshDir("player", testName());
        RunResult tools = runProgram("/bin/bash", {"-c", "export PATH=$PATH:/sbin:/usr/sbin; "
                                                          "command -v sfdisk && command -v mkfs.fat && "
                                                          "command -v mcopy && command -v mshowfat"});
        ASSERT_EQ(tools.status, 0) << "the card tests need sfdisk, mkfs.fat and mtools: install fdisk, dosfstools "
                                      "and mtools (bash scripts/deps.sh)";
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // A clip of `pictures` pictures converted with /END `end` and the
    // converter's `options`, and its count by kelvorpw-play with `playOptions`;
    // `psg`: the sound as PSG volume codes (0-15) for /PCMPORT 161.
    Video video(const std::string& name, int pictures, int seed, int end, const std::string& options = "",
                const std::string& playOptions = "", bool psg = false) {
        Video v;
        const std::string clip = dir_ + "/" + name;
        RunResult r = runBinary(KELVORPW_FIXTURE, "clip '" + clip + "' --pictures " + std::to_string(pictures) +
                                                      " --kind moving --seed " + std::to_string(seed));
        EXPECT_EQ(r.status, 0) << r.err;
        // PSG codes 3-12 as 8-bit samples: 128 + 128 x level.
        const std::string level = psg ? "-0.945+0.035*sin(2*PI*300*t)" : "0.5*sin(2*PI*(300+" +
                                                                                  std::to_string(seed * 40) + "*t)*t)";
        r = runBinary(KELVORPW_FFMPEG, "-loglevel error -y -f lavfi -i 'aevalsrc=" + level + ":s=15750' -t 0.8 -ac 1 "
                                       "-ar 15750 -acodec pcm_u8 '" + clip + "/img.wav'");
        EXPECT_EQ(r.status, 0) << r.err;
        r = runBinary(KELVORPW_BIN, "/I . /END " + std::to_string(end) + " /O v.img " + options, clip);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        v.image = clip + "/v.img";
        r = runBinary(KELVORPW_PLAY, "'" + v.image + "' --report-kv --frames '" + clip + "/frames' " + playOptions);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("tstates=", 0) == 0) v.tstates = std::stol(line.substr(8));
        EXPECT_GT(v.tstates, 0);
        std::istringstream index(readText(clip + "/frames/index.txt"));
        std::string picture, kind;
        long t;
        double seconds;
        while (index >> picture >> t >> seconds >> kind) v.shown.emplace_back(clip + "/frames/" + picture, t);
        return v;
    }

    // Runs a shell script in dir_ (with "$card" the card's path and mtools'
    // checks of the geometry off).
    void shell(const std::string& script) {
        RunResult r = runProgram("/bin/bash", {"-euo", "pipefail", "-c",
                                               "export PATH=$PATH:/sbin:/usr/sbin MTOOLS_SKIP_CHECK=1; "
                                               "card=card.img; " + script},
                                 dir_);
        ASSERT_EQ(r.status, 0) << script << "\n" << r.out << r.err;
    }

    // The player in openMSX on dir_/card.img with menu.tcl; keys as its
    // KELVORPW_KEYS; `machine`: openmsx-run.sh's options for the machine (the
    // MSX2 with the VDP wait and the PCM when empty). The menu says the count
    // of the VDP wait's measurement ("word"). `rom`: the cartridge. The card
    // openMSX ran on must come out byte for byte as it went in: the player
    // never writes.
    std::multimap<std::string, std::string> run(const std::string& keys, const std::string& card = "card.img",
                                                const std::string& times = "",
                                                const std::vector<std::string>& machine = {},
                                                const std::string& rom = PLAYER_ROM) {
        const std::string out = dir_ + "/run";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> args = {
            "OPENMSX=" + std::string(KELVORPW_OPENMSX), "KELVORPW_OUT=" + out, "KELVORPW_MENU=" + symbol("menu_shown"),
            "KELVORPW_MESSAGE=" + symbol("msg_shown"), "KELVORPW_QUESTION=" + symbol("warn_shown"),
            "KELVORPW_WORD=" + symbol("wait_count"), "KELVORPW_READING=" + symbol("reading_shown"),
            "KELVORPW_FAILED=" + symbol("card_failed"), "KELVORPW_FAILURE=" + symbol("failure_shown"),
            "KELVORPW_KEYS=" + keys, "KELVORPW_LIMIT=30",
            "KELVORPW_TIMES=" + times, std::string(PLAYER_DIR) + "/openmsx-run.sh", "--headless", "--rom", rom,
            "--card", dir_ + "/" + card, "--home", out + "/home"};
        args.insert(args.end(), machine.begin(), machine.end());
        args.insert(args.end(), {"--", "-script", std::string(PLAYER_DIR) + "/tests/menu.tcl"});
        RunResult r = runProgram("/usr/bin/env", args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(readFile(out + "/home/card.sdc") == readFile(dir_ + "/" + card)) << card << " was changed";
        std::filesystem::remove_all(out + "/home");
        auto result = readResult(out + "/result.txt");
        EXPECT_EQ(one(result, "done"), "1") << "the harness did not finish: " << r.err;
        EXPECT_EQ(one(result, "timeout"), "") << "the run timed out";
        return result;
    }
    Screen screen(const std::string& name) { return Screen{readFile(dir_ + "/run/" + name)}; }

    // Video number `n` of the run showed v's pictures, pixel for pixel, at
    // v's quiet times (dumped there: the run's KELVORPW_TIMES held them).
    void showedPictures(int n, const Video& v) {
        std::vector<long> times = v.quietTimes();
        ASSERT_GE(times.size(), 5u);
        for (std::size_t i = 0; i < times.size(); ++i) {
            std::vector<int> pic =
                pictureOfDump(readFile(dir_ + "/run/dump_" + std::to_string(n) + "_" + std::to_string(times[i]) + ".bin"));
            std::vector<std::uint8_t> want = readGreyPng(v.shown[i].first);
            ASSERT_EQ(pic.size(), 256u * 192u) << "video " << n << ": no dump at " << times[i];
            ASSERT_EQ(want.size(), pic.size());
            int differ = 0;
            for (std::size_t p = 0; p < pic.size(); ++p) differ += pic[p] != want[p];
            EXPECT_EQ(differ, 0) << "video " << n << ": pixels differ at T-state " << times[i];
        }
    }

    std::string dir_;
};

// An MBR card (as cards come) with one FAT32 partition: three videos in the
// root folder, one with a long name, one in a folder; not listed: a sound
// file, a hidden file, macOS's "._" file and a video two folders deep.
TEST_F(FatCardInOpenmsx, MenuPlaysTheChosenVideoAndASecondOneAfterAKey) {
    Video zebra = video("zebra", 22, 3, 18), longName = video("long", 13, 5, 9), middle = video("middle", 15, 7, 11);
    ASSERT_NE(zebra.tstates, longName.tstates);
    ASSERT_NE(zebra.tstates, middle.tstates);
    shell("truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
          "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; "
          "mcopy -i $fs long/v.img ::/ZEBRA.IMG; mcopy -i $fs long/v.img '::/A long name for the second video.img'; "
          "mcopy -i $fs middle/v.img ::/middle.img; mcopy -i $fs zebra/img.wav ::/notes.wav; "
          "mcopy -i $fs zebra/img.wav ::/._middle.img; mcopy -i $fs long/v.img ::/hidden.img; "
          "mattrib -i $fs +h ::/hidden.img; mmd -i $fs '::/Older videos'; "
          "mcopy -i $fs zebra/v.img '::/Older videos/old.img'; mmd -i $fs '::/Older videos/deeper'; "
          "mcopy -i $fs long/v.img '::/Older videos/deeper/deep.img'");
    // Both chosen videos are dumped at the times of both.
    std::string times;
    for (const Video* v : {&zebra, &middle})
        for (long t : v->quietTimes()) times += (times.empty() ? "" : " ") + std::to_string(t);
    auto result = run("down down return|down up down return", "card.img", times);
    std::vector<std::string> played = all(result, "stream_tstates");
    ASSERT_EQ(played.size(), 2u) << "two videos must have played";
    EXPECT_EQ(std::stol(played[0]), zebra.tstates) << "down, down, Return plays the third name, Older videos/old.img";
    EXPECT_EQ(std::stol(played[1]), middle.tstates) << "the second menu: down, up, down, Return plays middle.img";
    EXPECT_EQ(all(result, "menu").size(), 2u);
    showedPictures(1, zebra);
    showedPictures(2, middle);

    Screen menu = screen("screen_1.bin");
    ASSERT_TRUE(menu.valid());
    auto size = [](const Video& v) { return std::filesystem::file_size(v.image); };
    const std::string want[] = {
        kHeaderMsx2Waited,
        kMenuTitle,
        menuLine(true, "A long name for the second video.img", size(longName)),
        menuLine(false, "middle.img", size(middle)),
        menuLine(false, "Older videos/old.img", size(zebra)),
        menuLine(false, "ZEBRA.IMG", size(longName)),
    };
    for (int row = 0; row < 6; ++row) EXPECT_EQ(menu.line(row), want[row]) << "row " << row;
    for (int row = 6; row < 23; ++row) EXPECT_EQ(menu.line(row), "") << "row " << row;
    EXPECT_EQ(menu.line(23), "Up/Down: choose   Space/Return: play");
    EXPECT_EQ(screen("screen_2.bin").line(2), menu.line(2)) << "the menu came back with the cursor on top";

    ASSERT_TRUE(writeScreenPng(menu, MENU_PICTURE));
    std::printf("[ player ] the menu as the screen shows it: %s\n", MENU_PICTURE);
    std::vector<std::string> firstBytes = all(result, "first_byte"), setups = all(result, "setup");
    ASSERT_EQ(firstBytes.size(), 2u);
    std::printf("[ player ] four videos: menu on the screen %.3f s after power-on; the second video's first byte "
                "%.3f s after its key brought the menu back\n",
                std::stod(one(result, "menu").substr(2)), std::stod(firstBytes[1]) - std::stod(setups[1]));
}

// More names than lines: the list scrolls with the cursor, down and back up,
// and the chosen line plays. 25 videos on 512-byte clusters make a root folder
// of several clusters, not all adjacent (the videos lie between them), so the
// folder's cluster chain is followed; the 23rd name is the one that differs.
TEST_F(FatCardInOpenmsx, MenuScrollsPastTwentyNames) {
    Video common = video("common", 13, 5, 9), odd = video("odd", 22, 3, 18);
    std::string make = "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
                       "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; "
                       "for i in $(seq 10 34); do v=common/v.img; [ $i = 32 ] && v=odd/v.img; "
                       "mcopy -i $fs $v \"::/Video number $i.img\"; done; "
                       "[ $(mshowfat -i $fs ::/ | grep -o '<' | wc -l) -gt 1 ] || "
                       "{ echo the root folder lies in one piece; exit 1; }";
    shell(make);
    std::string keys = "up";
    for (int i = 0; i < 24; ++i) keys += " down";  // to the last, 34
    keys += " dump";
    for (int i = 0; i < 22; ++i) keys += " up";  // back to 12: the list's top
    keys += " dump";
    for (int i = 0; i < 20; ++i) keys += " down";  // to 32, the list's last line
    keys += " dump return";
    auto result = run(keys);
    std::vector<std::string> played = all(result, "stream_tstates");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(std::stol(played[0]), odd.tstates) << "Return plays Video number 32.img";

    const auto size = std::filesystem::file_size(common.image), oddSize = std::filesystem::file_size(odd.image);
    // The shown names from `top` on (20 lines), the cursor at `cursor`.
    auto expectList = [&](const std::string& dump, int top, int cursor) {
        Screen s = screen(dump);
        ASSERT_TRUE(s.valid()) << dump;
        for (int line = 0; line < 20; ++line) {
            int n = top + line;
            EXPECT_EQ(s.line(2 + line), menuLine(n == cursor, "Video number " + std::to_string(n) + ".img",
                                                 n == 32 ? oddSize : size))
                << dump << " line " << line;
        }
    };
    expectList("screen_1.bin", 10, 10);
    expectList("screen_1_26.bin", 15, 34);
    expectList("screen_1_49.bin", 12, 12);
    expectList("screen_1_70.bin", 13, 32);
}

// The VDP wait's measurement: rounds of the loop in one frame of the VDP, 262
// lines of 1368 ticks of its clock (six ticks a T-state), a round 150
// T-states and the wait of each of its 8 writes: no wait 398, one 378.
long roundsInAFrame(int waits) { return 262 * 1368 / 6 / (150 + 8 * waits); }

// What the player finds on each machine config, a card with three videos, one
// for each kind of sound, and a file that is no video: the header names the
// machine, the VDP wait as measured and the sound devices; each line its
// video's device ("?" for the file that is none); the cursor on
// the video for another port says where its samples go. Each config's truth
// is in openMSX's sources: a T9769 of subtype C in the machine gives every VDP
// port write one wait cycle (src/video/VDP.cc, getDelayCycles), one of another
// subtype two, a machine without a T9769 or S1990 none; the turbo R PCM is the extension's
// TurboRPCM, the BIOS's 002Dh C-BIOS's own (1 for its MSX2, 2 for its MSX2+).
TEST_F(FatCardInOpenmsx, MenuHeaderNamesTheMachineAndEachLineItsSound) {
    Video pcm = video("pcm", 13, 5, 9), psg = video("psg", 13, 5, 9, "/PCMPORT 161", "--sound psg", true),
          port = video("port", 13, 5, 9, "/PCMPORT 16", "--pcmport 16");
    shell("truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
          "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; "
          "mcopy -i $fs pcm/v.img '::/a video for the PCM.img'; mcopy -i $fs psg/v.img '::/b for the PSG.img'; "
          "mcopy -i $fs port/v.img '::/c for port 10h.img'; mcopy -i $fs pcm/img.wav '::/d not a video.img'");
    auto size = [](const Video& v) { return std::filesystem::file_size(v.image); };
    struct Case {
        std::vector<std::string> machine;
        std::string what, header;
        int waits;
        bool pcm;
    };
    const Case cases[] = {
        {{"--machine", "kelvorpw_msx2_n", "--no-pcm"}, "MSX2 without the VDP wait, no PCM",
         "MSX2, VDP wait: no, sound: PSG", 0, false},
        {{}, "MSX2 with the T9769's VDP wait and the PCM", kHeaderMsx2Waited, 1, true},
        {{"--machine", "kelvorpw_msx2plus", "--no-pcm"}, "MSX2+ with the T9769's VDP wait (as the FS-A1WSX), no PCM",
         "MSX2+, VDP wait: yes, sound: PSG", 1, false},
    };
    // The MSX2+ with the T9769 of subtype B, as the FS-A1WX: openMSX gives
    // each VDP write two wait cycles there.
    std::string plus = readText(std::string(PLAYER_DIR) + "/machines/kelvorpw_msx2plus.xml");
    const std::string subtypeC = "<subtype>C</subtype>";
    ASSERT_NE(plus.find(subtypeC), std::string::npos);
    plus.replace(plus.find(subtypeC), subtypeC.size(), "<subtype>B</subtype>");
    const std::string subtypeB = dir_ + "/kelvorpw_msx2plus_b.xml";
    writeFile(subtypeB, std::vector<std::uint8_t>(plus.begin(), plus.end()));
    const Case twice = {{"--machine", subtypeB, "--no-pcm"}, "MSX2+ with the T9769 of subtype B (two waits), no PCM",
                        "MSX2+, VDP wait: 2, sound: PSG", 2, false};
    for (const Case& c : {cases[0], cases[1], cases[2], twice}) {
        SCOPED_TRACE(c.what);
        auto result = run("dump down down dump quit", "card.img", "", c.machine);
        Screen menu = screen("screen_1.bin");
        ASSERT_TRUE(menu.valid());
        EXPECT_EQ(menu.line(0), c.header);
        EXPECT_EQ(menu.line(1), kMenuTitle);
        EXPECT_EQ(menu.line(2), menuLine(true, "a video for the PCM.img", size(pcm), "PCM"));
        EXPECT_EQ(menu.line(3), menuLine(false, "b for the PSG.img", size(psg), "PSG"));
        EXPECT_EQ(menu.line(4), menuLine(false, "c for port 10h.img", size(port), "10h"));
        EXPECT_EQ(menu.line(5), menuLine(false, "d not a video.img",
                                         std::filesystem::file_size(dir_ + "/pcm/img.wav"), "?"));
        EXPECT_EQ(menu.line(22), c.pcm ? "" : "Needs the turbo R's PCM: no sound here") << "the cursor on the PCM video";
        EXPECT_EQ(screen("screen_1_1.bin").line(22), menu.line(22));
        Screen onPort = screen("screen_1_4.bin");
        EXPECT_EQ(onPort.line(4), menuLine(true, "c for port 10h.img", size(port), "10h"));
        EXPECT_EQ(onPort.line(22), "Its samples go to port 10h: no sound");
        const long count = std::stol(one(result, "word"));
        const long expected = roundsInAFrame(c.waits);
        EXPECT_GE(count, expected - 1);
        EXPECT_LE(count, expected + 1);
        std::printf("[ player ] %s: the VDP wait's loop ran %ld rounds in a frame (%ld with %d waits a write; the "
                    "player's bounds 389-408 for none, 369-388 for one, 352-368 for two): \"%s\"\n",
                    c.what.c_str(), count, expected, c.waits, menu.line(0).c_str());
        if (c.waits == 0) {
            const std::string picture = besideMenuPicture("player-menu-msx2.png");
            ASSERT_TRUE(writeScreenPng(onPort, picture));
            std::printf("[ player ] the menu on the MSX2 without the VDP wait and the PCM: %s\n", picture.c_str());
        }
    }
}

// A video for the PCM chosen on the MSX2 without it: the player asks first;
// Esc goes back to the menu, its cursor where it was; a PSG video plays at
// once; the PCM video chosen again and Return plays it anyway, its pictures
// on the bitmap screen. A card with that one video asks too.
TEST_F(FatCardInOpenmsx, APcmVideoOnAMachineWithoutThePcmAsksFirst) {
    Video pcm = video("pcm", 22, 3, 18, "/N", "--nowait"),
          psg = video("psg", 13, 5, 9, "/N /PCMPORT 161", "--nowait --sound psg", true);
    shell("truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
          "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; "
          "mcopy -i $fs psg/v.img '::/a for the PSG.img'; mcopy -i $fs pcm/v.img '::/b for the PCM.img'");
    const std::vector<std::string> plainMsx2 = {"--machine", "kelvorpw_msx2_n", "--no-pcm"};
    std::string times;
    for (long t : pcm.quietTimes()) times += (times.empty() ? "" : " ") + std::to_string(t);
    auto result = run("down return|esc|dump up return|down return|return", "card.img", times, plainMsx2);
    std::vector<std::string> played = all(result, "stream_tstates");
    ASSERT_EQ(played.size(), 2u) << "the PSG video, then the PCM video anyway";
    EXPECT_EQ(std::stol(played[0]), psg.tstates);
    EXPECT_EQ(std::stol(played[1]), pcm.tstates);
    showedPictures(2, pcm);  // on the bitmap screen again after the question
    EXPECT_EQ(all(result, "question").size(), 2u) << "asked before the PCM video each time, never before the PSG one";
    EXPECT_EQ(all(result, "menu").size(), 3u);
    Screen q = screen("question_1.bin");
    ASSERT_TRUE(q.valid());
    EXPECT_EQ(q.text(2), "b for the PCM.img needs the turbo R's PCM; on this machine convert it with kelvorpw-video "
                         "--machine msx2");
    EXPECT_EQ(q.line(23), "Space/Return: play it anyway  Esc: back");
    const std::string picture = besideMenuPicture("player-question.png");
    ASSERT_TRUE(writeScreenPng(q, picture));
    std::printf("[ player ] the question before a PCM video on the MSX2 without the PCM: %s\n", picture.c_str());
    EXPECT_EQ(screen("screen_2_1.bin").line(3), menuLine(true, "b for the PCM.img", std::filesystem::file_size(pcm.image)))
        << "back in the menu, the cursor stays on the video";

    // A card with only the PCM video: no menu, the question all the same;
    // Esc reads the card again (the question again), Return plays it.
    shell("rm -f $card; truncate -s 40M $card; mkfs.fat -F 16 -s 4 $card >/dev/null; mcopy -i $card pcm/v.img ::/ONLY.IMG");
    result = run("esc|return", "card.img", times, plainMsx2);
    EXPECT_EQ(all(result, "menu").size(), 0u);
    EXPECT_EQ(all(result, "question").size(), 2u);
    EXPECT_EQ(screen("question_2.bin").text(2),
              "ONLY.IMG needs the turbo R's PCM; on this machine convert it with kelvorpw-video --machine msx2");
    played = all(result, "stream_tstates");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(std::stol(played[0]), pcm.tstates);
    showedPictures(1, pcm);
}

// One video plays at once: FAT16 and FAT12 volumes without a partition table
// (the video in a folder), and a FAT32 partition with 4 KiB clusters.
TEST_F(FatCardInOpenmsx, OneVideoPlaysAtOnce) {
    Video v = video("clip", 22, 3, 18);
    struct Case {
        std::string what, make;
    };
    const Case cases[] = {
        {"FAT16, no partition table, 2 KiB clusters, the video in a folder",
         "truncate -s 40M $card; mkfs.fat -F 16 -s 4 $card >/dev/null; mmd -i $card ::/VIDEOS; "
         "mcopy -i $card clip/v.img ::/VIDEOS/CLIP.IMG"},
        {"FAT12, no partition table, 512-byte clusters, the video in a folder, its chain across a FAT sector",
         "truncate -s 2M $card; mkfs.fat -F 12 -s 1 $card >/dev/null; mmd -i $card ::/CLIPS; "
         "head -c 100000 /dev/zero > fill.bin; mcopy -i $card fill.bin ::/FILL.BIN; "
         "mcopy -i $card clip/v.img ::/CLIPS/CLIP.IMG; "
         "mshowfat -i $card ::/CLIPS/CLIP.IMG | grep -q '<[0-9]*-[0-9]*>$'"},
        {"FAT32 partition, 4 KiB clusters",
         "truncate -s 264M $card; printf 'label: dos\\nstart=8192, type=c\\n' | sfdisk -q $card; "
         "mkfs.fat -F 32 -s 8 --offset 8192 $card 266240 >/dev/null; "
         "mcopy -i $card@@4194304 clip/v.img '::/The only video.img'"},
    };
    for (const Case& c : cases) {
        shell("rm -f $card; " + c.make);
        auto result = run("");
        EXPECT_EQ(one(result, "menu"), "") << c.what << ": no menu for one video";
        ASSERT_FALSE(one(result, "stream_tstates").empty()) << c.what << ": playback never reached 9003h";
        EXPECT_EQ(std::stol(one(result, "stream_tstates")), v.tstates) << c.what;
        std::printf("[ player ] %s: power-on to the stream's first byte %.3f s (the player's start path from 9000h "
                    "%.3f s)\n",
                    c.what.c_str(), std::stod(one(result, "first_byte")),
                    std::stod(one(result, "first_byte")) - std::stod(one(result, "setup")));
    }
}

// Cards the player cannot play: the message names what it found.
TEST_F(FatCardInOpenmsx, CardsItCannotPlayShowTheirMessage) {
    Video v = video("clip", 13, 5, 9);
    const std::string fat32 =
        "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
        "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; ";
    // A file at the start, one that fills the card to 100000 bytes before
    // its end, the first one deleted: the video goes into the space at the
    // end and goes on in the hole at the start.
    auto fragment = [](const std::string& name) {
        return "head -c 65536 /dev/zero > a.bin; mcopy -i $fs a.bin ::/A.BIN; "
               "free=$(mdir -i $fs ::/ | sed -n 's/ *\\([0-9 ]*\\) bytes free/\\1/p' | tr -d ' '); "
               "[ \"$free\" -gt 200000 ] 2>/dev/null || { echo no free space read from mdir; exit 1; }; "
               "head -c $((free - 100000)) /dev/zero > b.bin; mcopy -i $fs b.bin ::/B.BIN; rm b.bin; "
               "mdel -i $fs ::/A.BIN; mcopy -i $fs clip/v.img ::/" + name + "; "
               "mshowfat -i $fs ::/" + name + " | grep -q '> <'";
    };
    struct Case {
        std::string what, make, message;
    };
    const Case cases[] = {
        {"fragmented", fat32 + fragment("VIDEO.IMG"),
         "VIDEO.IMG is fragmented: copy it again to a freshly formatted card"},
        {"fragmented on FAT16",
         "truncate -s 40M $card; mkfs.fat -F 16 -s 2 $card >/dev/null; fs=$card; " + fragment("clip.img"),
         "clip.img is fragmented: copy it again to a freshly formatted card"},
        {"fragmented on FAT12",
         "truncate -s 2M $card; mkfs.fat -F 12 -s 1 $card >/dev/null; fs=$card; " + fragment("video.img"),
         "video.img is fragmented: copy it again to a freshly formatted card"},
        {"no videos", fat32 + "mcopy -i $fs clip/img.wav ::/sound.wav", "no .IMG files on this card"},
        {"empty video", fat32 + ": > e.img; mcopy -i $fs e.img ::/e.img", "e.img is empty: copy the video again."},
        {"exFAT-typed partition, unformatted",
         "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q $card",
         "The card's partition has type 07h, which is no FAT file system the player reads: format the card as "
         "FAT32."},
        {"exFAT boot sector in an exFAT-typed partition",
         "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q $card; "
         "printf '\\353\\166\\220EXFAT   ' | dd of=$card bs=512 seek=2048 conv=notrunc status=none; "
         "printf '\\125\\252' | dd of=$card bs=1 seek=$((2048 * 512 + 510)) conv=notrunc status=none",
         "This card is formatted as exFAT, which the player does not read: format the card as FAT32."},
        {"FAT32-typed partition, unformatted",
         "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card",
         "The card's FAT partition holds no FAT file system that makes sense: format the card as FAT32."},
        {"Linux partition", "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q $card",
         "The card's partition has type 83h, which is no FAT file system the player reads: format the card as "
         "FAT32."},
    };
    for (const Case& c : cases) {
        shell("rm -f $card; " + c.make);
        auto result = run("");
        EXPECT_EQ(one(result, "first_byte"), "") << c.what << ": nothing may play";
        Screen s = screen("message.bin");
        ASSERT_TRUE(s.valid()) << c.what << ": no message";
        EXPECT_EQ(s.text(2), c.message) << c.what;
        EXPECT_EQ(s.line(23), "Press a key to read the card again.") << c.what;
    }
}

// A FAT volume as its boot sector lays it out, read here from the card's
// bytes (at byte offset `base`): where a cluster's FAT entry and data lie,
// and the last cluster its sizes give.
struct Volume {
    std::size_t base = 0;
    std::uint32_t spc = 0, reserved = 0, fats = 0, fatSectors = 0, rootSectors = 0, total = 0;
    static std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
        return v;
    }
    Volume(const std::vector<std::uint8_t>& b, std::size_t at) : base(at) {
        spc = b[at + 0x0D];
        reserved = le(b, at + 0x0E, 2);
        fats = b[at + 0x10];
        rootSectors = (le(b, at + 0x11, 2) * 32 + 511) / 512;
        fatSectors = le(b, at + 0x16, 2) != 0 ? le(b, at + 0x16, 2) : le(b, at + 0x24, 4);
        total = le(b, at + 0x13, 2) != 0 ? le(b, at + 0x13, 2) : le(b, at + 0x20, 4);
    }
    std::uint32_t dataSector() const { return reserved + fats * fatSectors + rootSectors; }
    std::uint32_t lastCluster() const { return (total - dataSector()) / spc + 1; }
    std::size_t fat32Entry(std::uint32_t cluster) const { return base + reserved * 512 + cluster * 4; }
    std::size_t clusterByte(std::uint32_t cluster) const {
        return base + (dataSector() + (cluster - 2) * spc) * std::size_t{512};
    }
};

// The folder entry of the 8.3 name `name11` (11 characters, padded), its
// byte offset in the card.
std::size_t entryOf(const std::vector<std::uint8_t>& card, const std::string& name11) {
    auto it = std::search(card.begin(), card.end(), name11.begin(), name11.end());
    return it == card.end() ? std::string::npos : static_cast<std::size_t>(it - card.begin());
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bytes that look like nothing: a fixed linear congruential sequence.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return v;
}

// Hostile cards, each made from a good card with a few byte edits or from
// files that are no videos: each ends in its message (or, for the card that
// fails during a video, in the red failure and then the menu again) within a
// few emulated seconds, and the card is left as it was.
TEST_F(FatCardInOpenmsx, HostileCardsEndInTheirMessageAndStayUnchanged) {
    Video v = video("clip", 13, 5, 9);
    writeFile(dir_ + "/random.bin", noise(300000, 7));
    writeFile(dir_ + "/sector0.bin", noise(512, 11));
    const std::string fat32 =
        "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
        "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; ";
    const std::string oneVideo = fat32 + "mcopy -i $fs clip/v.img ::/VIDEO.IMG";
    const std::size_t part = 1048576;
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    // The FAT32 volume's VIDEO.IMG entry starts at `cluster`.
    auto firstCluster = [&](std::function<std::uint32_t(const Volume&)> cluster) -> Edit {
        return [=](std::vector<std::uint8_t>& b) {
            const std::size_t e = entryOf(b, "VIDEO   IMG");
            ASSERT_NE(e, std::string::npos);
            const std::uint32_t c = cluster(Volume(b, part));
            b[e + 0x1A] = c & 0xFF, b[e + 0x1B] = (c >> 8) & 0xFF, b[e + 0x14] = (c >> 16) & 0xFF, b[e + 0x15] = c >> 24;
        };
    };
    struct Case {
        std::string what, make;
        Edit edit;
        std::string message, last;
        std::string keys = "";
        std::string rom = PLAYER_ROM;
    };
    const std::string again = "Press a key to read the card again.", back = "Press a key to go back to the menu.";
    const std::string format = "format it as FAT32 and copy the videos onto it.";
    const std::string rom1000000 = dir_ + "/player_1000000.rom";
    RunResult made = runBinary(std::string(PLAYER_DIR) + "/set-start-sector.sh",
                               std::string(PLAYER_ROM) + " 1000000 " + rom1000000);
    ASSERT_EQ(made.status, 0) << made.err;
    const Case cases[] = {
        {"300000 random bytes as the one file", fat32 + "mcopy -i $fs random.bin ::/random.img", nullptr,
         "random.img is not a kelvorpw video", again},
        {"300000 zero bytes as the one file",
         fat32 + "head -c 300000 /dev/zero > zero.bin; mcopy -i $fs zero.bin ::/zeros.img", nullptr,
         "zeros.img is not a kelvorpw video", again},
        {"an empty 1.44 MB floppy image as the one file",
         fat32 + "rm -f floppy.bin; mkfs.fat -C floppy.bin 1440 >/dev/null; mcopy -i $fs floppy.bin ::/floppy.img",
         nullptr, "floppy.img is not a kelvorpw video", again},
        {"a wave file renamed, chosen in the menu",
         fat32 + "mcopy -i $fs clip/v.img ::/a.img; mcopy -i $fs clip/img.wav ::/b.img", nullptr,
         "b.img is not a kelvorpw video", back, "down return|quit"},
        {"an erased card: all 00h", "truncate -s 4M $card", nullptr,
         "The card is blank: sector 0 holds only 00h bytes. Format it as FAT32 and copy the videos onto it.", again},
        {"an erased card: all FFh", "head -c 4194304 /dev/zero | tr '\\0' '\\377' > $card", nullptr,
         "The card is blank: sector 0 holds only FFh bytes. Format it as FAT32 and copy the videos onto it.", again},
        {"a FAT32 card whose sector 0 is FFh", oneVideo,
         [](std::vector<std::uint8_t>& b) { std::fill(b.begin(), b.begin() + 512, 0xFF); },
         "The card is blank: sector 0 holds only FFh bytes. Format it as FAT32 and copy the videos onto it.", again},
        {"a FAT32 card whose sector 0 holds an unknown layout", oneVideo + "; dd if=sector0.bin of=$card conv=notrunc "
                                                                        "status=none",
         nullptr, "The card holds neither a FAT file system nor a kelvorpw video at sector 0: " + format, again},
        {"a cartridge for sector 1000000 on a 4 MiB card of zeros", "truncate -s 4M $card", nullptr,
         "The card did not deliver sector 1000000: check the card or try another one.", again, "", rom1000000},
        {"FAT32 with 128 sectors per cluster instead of 1", oneVideo,
         [&](std::vector<std::uint8_t>& b) {
             ASSERT_EQ(b[part + 0x0D], 1);
             b[part + 0x0D] = 128;
         },
         "The card's FAT partition holds no FAT file system that makes sense: format the card as FAT32.", again},
        {"FAT16 with 64 sectors per cluster instead of 4",
         "truncate -s 40M $card; mkfs.fat -F 16 -s 4 $card >/dev/null; mcopy -i $card clip/v.img ::/VIDEO.IMG",
         [](std::vector<std::uint8_t>& b) {
             ASSERT_EQ(b[0x0D], 4);
             b[0x0D] = 64;
         },
         "The card's FAT partition holds no FAT file system that makes sense: format the card as FAT32.", again},
        {"a first cluster one past the last", oneVideo,
         firstCluster([](const Volume& vol) { return vol.lastCluster() + 1; }),
         "VIDEO.IMG has a damaged folder entry: check the card on a computer.", again},
        {"a first cluster 0FFFFFF0h", oneVideo, firstCluster([](const Volume&) { return 0x0FFFFFF0u; }),
         "VIDEO.IMG has a damaged folder entry: check the card on a computer.", again},
        {"a root folder whose full first cluster links to itself",
         fat32 + "for i in $(seq 10 29); do echo $i > F$i.TXT; done; mcopy -i $fs F*.TXT ::/; "
                 "mcopy -i $fs clip/v.img ::/VIDEO.IMG",
         [&](std::vector<std::uint8_t>& b) {
             Volume vol(b, part);
             ASSERT_NE(Volume::le(b, vol.fat32Entry(2), 4) & 0x0FFFFFFF, 0x0FFFFFFFu) << "the root folder lies in one cluster";
             put32(b, vol.fat32Entry(2), 2);
         },
         "The card's root folder is damaged: its chain of clusters runs in a loop. Check the card on a computer.",
         again},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell("rm -f $card; " + c.make);
        if (c.edit) {
            std::vector<std::uint8_t> card = readFile(dir_ + "/card.img");
            c.edit(card);
            writeFile(dir_ + "/card.img", card);
        }
        auto result = run(c.keys, "card.img", "", {}, c.rom);
        EXPECT_EQ(one(result, "first_byte"), "") << "nothing may play";
        Screen s = screen("message.bin");
        ASSERT_TRUE(s.valid()) << "no message";
        EXPECT_EQ(s.text(2), c.message);
        EXPECT_EQ(s.line(23), c.last);
        ASSERT_FALSE(one(result, "message").empty());
        const double at = std::stod(one(result, "message"));
        EXPECT_LT(at - std::stod(one(result, "setup")), 5.0) << "the message must come within seconds";
        if (!c.keys.empty()) {
            EXPECT_EQ(all(result, "menu").size(), 2u) << "a key brings the menu back";
        }
        std::printf("[ player ] hostile card, %s: \"%s\" %.3f s after power-on (%.3f s after the player's start)\n",
                    c.what.c_str(), c.message.c_str(), at, at - std::stod(one(result, "setup")));
    }
}

// The same card kinds that still play or list: 8.3 names with bytes beyond
// ASCII show '?'; a folder read of many sectors shows "Reading the card..."
// while it reads; a card that fails during a video (its image cut short
// before the video's end) mutes the PCM and the PSG, shows the red failure,
// and a key brings the menu back.
TEST_F(FatCardInOpenmsx, DamagedCardsThatStillPlayShowWhatHappens) {
    Video v = video("clip", 13, 5, 9);
    const std::string fat32 =
        "truncate -s 40M $card; printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q $card; "
        "mkfs.fat -F 32 --offset 2048 $card 39936 >/dev/null 2>&1; fs=$card@@1048576; ";
    const std::size_t part = 1048576;
    const auto size = std::filesystem::file_size(v.image);

    // A byte 82h in an 8.3 name (no long name).
    shell("rm -f $card; " + fat32 + "mcopy -i $fs clip/v.img ::/VIDEO1.IMG; mcopy -i $fs clip/v.img ::/ZZZ.IMG");
    std::vector<std::uint8_t> card = readFile(dir_ + "/card.img");
    const std::size_t e = entryOf(card, "VIDEO1  IMG");
    ASSERT_NE(e, std::string::npos);
    card[e + 1] = 0x82;
    writeFile(dir_ + "/card.img", card);
    auto result = run("");
    Screen menu = screen("screen_1.bin");
    ASSERT_TRUE(menu.valid());
    EXPECT_EQ(menu.line(2), menuLine(true, "V?DEO1.IMG", size));
    EXPECT_EQ(menu.line(3), menuLine(false, "ZZZ.IMG", size));

    // 400 deleted entries in a folder: 25 sectors to read.
    shell("rm -f $card; " + fat32 + "mkdir -p junk; for i in $(seq 100 499); do : > junk/J$i; done; "
          "mmd -i $fs ::/JUNK; mcopy -i $fs junk/J* ::/JUNK/; mdel -i $fs '::/JUNK/J*'; "
          "mcopy -i $fs clip/v.img ::/VIDEO.IMG");
    result = run("");
    Screen reading = screen("reading.bin");
    ASSERT_TRUE(reading.valid()) << "no line while the card is read";
    EXPECT_EQ(reading.line(2), "Reading the card...");
    ASSERT_FALSE(one(result, "stream_tstates").empty()) << "the video must play after the reading";
    EXPECT_EQ(std::stol(one(result, "stream_tstates")), v.tstates);
    std::printf("[ player ] 400 deleted entries in a folder: \"Reading the card...\" %.3f s after power-on, the "
                "video's first byte %.3f s\n",
                std::stod(one(result, "reading")), std::stod(one(result, "first_byte")));

    // Two videos, the second one the card's last file; the card image ends
    // 20 sectors into it.
    shell("rm -f $card; " + fat32 + "mcopy -i $fs clip/v.img ::/A.IMG; mcopy -i $fs clip/v.img ::/B.IMG");
    card = readFile(dir_ + "/card.img");
    Volume vol(card, part);
    const std::size_t b = entryOf(card, "B       IMG");
    ASSERT_NE(b, std::string::npos);
    const std::uint32_t first = Volume::le(card, b + 0x1A, 2) | Volume::le(card, b + 0x14, 2) << 16;
    const std::size_t cut = vol.clusterByte(first) + 20 * 512;
    ASSERT_LT(cut, vol.clusterByte(first) + size);
    card.resize(cut);
    writeFile(dir_ + "/card.img", card);
    result = run("down return|quit");
    EXPECT_EQ(one(result, "stream_tstates"), "") << "the video must not reach its end";
    std::istringstream failed(one(result, "card_failed")), failure(one(result, "failure"));
    double failedAt = 0, failureAt = 0;
    std::string psgBefore, psgAfter, palette;
    failed >> failedAt >> psgBefore;
    failure >> failureAt >> psgAfter >> palette;
    ASSERT_EQ(psgAfter.size(), 32u) << "no red failure shown";
    auto reg = [](const std::string& hex, int r) { return std::stoi(hex.substr(2 * static_cast<std::size_t>(r), 2), nullptr, 16); };
    EXPECT_EQ(reg(psgBefore, 8), 13) << "channel A at the silence level while the video played";
    EXPECT_EQ(reg(psgAfter, 8), 0);
    EXPECT_EQ(reg(psgAfter, 9), 0);
    EXPECT_EQ(reg(psgAfter, 10), 0);
    EXPECT_EQ(palette, "7000") << "the border red";
    EXPECT_EQ(all(result, "menu").size(), 2u) << "a key brings the menu back";
    std::printf("[ player ] card image cut 20 sectors into the chosen video: card failure %.3f s after the video's "
                "first byte, the red failure with the PSG muted %.3f s after that, the menu again after a key\n",
                failedAt - std::stod(one(result, "first_byte")), failureAt - failedAt);
}

// scripts/make-card.sh's card: two videos, the second chosen, as exactly; the
// sector it names for each video holds the video's first bytes; play-msx.sh
// --card --pick records it.
TEST_F(FatCardInOpenmsx, MakeCardsCardPlaysTheSameWay) {
    Video first = video("one", 13, 5, 9), second = video("two", 22, 3, 18);
    std::filesystem::copy_file(first.image, dir_ + "/first.img");
    std::filesystem::copy_file(second.image, dir_ + "/second.img");
    const std::string tool = std::string(KELVORPW_SOURCE) + "/scripts/make-card.sh";
    const auto makeCard = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"KELVORPW_PLAY=" KELVORPW_PLAY, tool});
        return runProgram("/usr/bin/env", args);
    };
    RunResult r = makeCard({dir_ + "/made.img", dir_ + "/second.img", dir_ + "/first.img"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int named = 0;
    const std::vector<std::uint8_t> card = readFile(dir_ + "/made.img");
    while (std::getline(lines, line)) {
        auto colon = line.find(": first sector ");
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        const std::size_t sector = std::stoul(line.substr(colon + 15));
        std::vector<std::uint8_t> v = readFile(dir_ + "/" + name);
        ASSERT_GE(card.size(), sector * 512 + v.size()) << line;
        EXPECT_TRUE(std::equal(v.begin(), v.end(), card.begin() + static_cast<long>(sector * 512))) << line;
        ++named;
    }
    EXPECT_EQ(named, 2) << r.out;
    EXPECT_NE(r.out.find("wrote " + dir_ + "/made.img\n"), std::string::npos) << r.out;
    // The summary's menu order is the one --pick counts: the second is second.img.
    EXPECT_NE(r.out.find("size it shows):\n  1  first.img "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  2  second.img "), std::string::npos) << r.out;
    auto result = run("down return", "made.img");
    std::vector<std::string> played = all(result, "stream_tstates");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(std::stol(played[0]), second.tstates);

    // play-msx.sh records the card's second video headless, picked through
    // the menu.
    const std::string play = std::string(KELVORPW_SOURCE) + "/scripts/play-msx.sh";
    r = runProgram("/usr/bin/env", {"OPENMSX=" + std::string(KELVORPW_OPENMSX), play, "--card", dir_ + "/made.img",
                                    "--pick", "2", "--rom", PLAYER_ROM, "--video", dir_ + "/made.avi"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("kelvorpw: playback ended"), std::string::npos) << r.err;
    EXPECT_GT(std::filesystem::exists(dir_ + "/made.avi") ? std::filesystem::file_size(dir_ + "/made.avi") : 0u, 0u);
    EXPECT_EQ(r.err.find("chooses the last one"), std::string::npos) << r.err;
    // A pick past the menu's last video plays the last one and says so.
    r = runProgram("/usr/bin/env", {"OPENMSX=" + std::string(KELVORPW_OPENMSX), play, "--card", dir_ + "/made.img",
                                    "--pick", "3", "--rom", PLAYER_ROM, "--video", dir_ + "/made3.avi"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("kelvorpw: the card's menu lists 2 videos: --pick 3 chooses the last one\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kelvorpw: playback ended"), std::string::npos) << r.err;

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case playRefusals[] = {
        {{"--card", dir_ + "/made.img", "--pick", "0"}, 2, "play-msx.sh: --pick must be a number from 1 on: 0\n"},
        {{"--card", dir_ + "/made.img", "--sector", "5"}, 2, "play-msx.sh: --sector is for an image, not a card\n"},
        {{"--card", dir_ + "/none.img"}, 1, "play-msx.sh: cannot read " + dir_ + "/none.img\n"},
    };
    for (const Case& c : playRefusals) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--rom", PLAYER_ROM});
        r = runProgram(play, args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
    std::filesystem::copy_file(first.image, dir_ + "/first.bin");
    const Case refusals[] = {
        {{dir_ + "/x.img"}, 2,
         "usage: make-card.sh [--size SIZE] CARD VIDEO.img...\n       make-card.sh --add CARD VIDEO.img...\n"},
        {{dir_ + "/x.img", dir_ + "/first.bin"}, 2,
         "make-card.sh: first.bin does not end in .img: the player lists only .img files\n"},
        {{dir_ + "/x.img", dir_ + "/none.img"}, 1, "make-card.sh: cannot read " + dir_ + "/none.img\n"},
        {{dir_ + "/x.img", dir_ + "/first.img", dir_ + "/first.img"}, 2, "make-card.sh: two videos are named first.img\n"},
        {{dir_ + "/first.img", dir_ + "/second.img", dir_ + "/first.img"}, 2,
         "make-card.sh: the card " + dir_ + "/first.img is one of the videos: give the card another name\n"},
    };
    for (const Case& c : refusals) {
        r = makeCard(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/x.img"));
    }
    EXPECT_TRUE(readFile(dir_ + "/first.img") == readFile(first.image)) << "the video named as the card is kept";
}

}  // namespace
}  // namespace kelvorpw::test
