// The player cartridge as --player takes it: a 16 KiB ROM with the mark
// "KELVORPW SECTOR:" at offset 10h and, at 25h, the mark "KELVORPW RAMIMG:"
// followed by six little-endian words: the ROM offset of the RAM image the
// start code copies, its length, the address it is copied to, and PC, HL and
// SP as the start path leaves them for the stream's first byte.
#include <cstring>

#include "playback/player_rom.h"
#include "playback/player_state.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

constexpr char kSectorMark[] = "KELVORPW SECTOR:";
constexpr char kImageMark[] = "KELVORPW RAMIMG:";
constexpr std::size_t kMarkBytes = 16;
static_assert(sizeof kSectorMark == kMarkBytes + 1 && sizeof kImageMark == kMarkBytes + 1);

int notPlayer(const std::string& path, const char* why) {
    consoleError("kelvorpw-play: %s is not a kelvorpw player cartridge: %s\n", path.c_str(), why);
    return -1;
}

std::uint16_t word(const std::vector<std::uint8_t>& rom, std::size_t at) {
    return static_cast<std::uint16_t>(rom[at] | (rom[at + 1] << 8));
}

bool inWindow(std::uint16_t a) { return a >= target::kCardWindow && a < target::kCardWindowEnd; }

}  // namespace

int playerRomLoad(PlayerState& s, const std::string& path) {
    File f;
    bool notRegular = false;
    if (!fileOpenRegular(path, f, notRegular)) {
        if (notRegular) consoleError("kelvorpw-play: %s is not a regular file: no player cartridge\n", path.c_str());
        else consoleError("kelvorpw-play: cannot open %s (%s)\n", path.c_str(), systemErrorText().c_str());
        return -1;
    }
    const long long size = fileSize(f);
    if (size < 0) {
        fileClose(f);
        consoleError("kelvorpw-play: cannot read %s (%s)\n", path.c_str(), systemErrorText().c_str());
        return -1;
    }
    if (static_cast<unsigned long long>(size) != kPlayerRomBytes) {
        fileClose(f);
        return notPlayer(path, "it is not 16384 bytes long");
    }
    std::vector<std::uint8_t> rom(kPlayerRomBytes);
    std::size_t got = 0;
    const bool read = fileRead(f, rom.data(), rom.size(), got);
    const std::string reason = read ? "it ended before its length" : systemErrorText();
    fileClose(f);
    if (!read || got != rom.size()) {
        consoleError("kelvorpw-play: cannot read %s (%s)\n", path.c_str(), reason.c_str());
        return -1;
    }
    if (std::memcmp(rom.data() + kPlayerRomSectorMark, kSectorMark, kMarkBytes) != 0)
        return notPlayer(path, "no KELVORPW SECTOR: mark at 10h");
    if (std::memcmp(rom.data() + kPlayerRomImageMark, kImageMark, kMarkBytes) != 0)
        return notPlayer(path, "no KELVORPW RAMIMG: mark at 25h (a cartridge older than --player?)");
    const std::size_t h = kPlayerRomImageMark + kMarkBytes;
    const std::size_t offset = word(rom, h);
    const std::size_t length = word(rom, h + 2);
    PlayerRom& r = s.card.rom;
    r.load = word(rom, h + 4);
    r.pc = word(rom, h + 6);
    r.hl = word(rom, h + 8);
    r.sp = word(rom, h + 10);
    if (length == 0 || offset + length > kPlayerRomBytes)
        return notPlayer(path, "its RAM image lies outside the ROM");
    // The image must hold every routine the stream enters, in RAM.
    if (r.load < kPlayerRamStart || r.load + length > 0x10000 || r.load > target::kPlaybackEnd ||
        r.load + length <= target::kFrameEnd)
        return notPlayer(path, "its RAM image does not cover 9003h to 9600h in RAM");
    if (!inWindow(r.pc) || !inWindow(r.hl))
        return notPlayer(path, "the stream's PC and HL must lie in the card window 4000h-4FFFh");
    if (r.sp != 0 && r.sp < kPlayerRamStart + 4)
        return notPlayer(path, "the stream's stack must lie in RAM (8000h-FFFFh)");
    r.image.assign(rom.begin() + static_cast<std::ptrdiff_t>(offset),
                   rom.begin() + static_cast<std::ptrdiff_t>(offset + length));
    s.card.on = true;
    return 0;
}

}  // namespace kelvorpw
