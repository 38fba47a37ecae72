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

bool failed(const PlayerState& s, PlayFault fault, const std::string& path, const std::string& reason = "",
            PlayShortRead shortRead = PlayShortRead::none) {
    PlayFailure f;
    f.fault = fault;
    f.path = path;
    f.reason = reason;
    f.shortRead = shortRead;
    s.options.failures(f);
    return false;
}

bool notPlayer(const PlayerState& s, const std::string& path, PlayRomFault why) {
    PlayFailure f;
    f.fault = PlayFault::notPlayer;
    f.path = path;
    f.rom = why;
    s.options.failures(f);
    return false;
}

std::uint16_t word(const std::vector<std::uint8_t>& rom, std::size_t at) {
    return static_cast<std::uint16_t>(rom[at] | (rom[at + 1] << 8));
}

bool inWindow(std::uint16_t a) { return a >= target::kCardWindow && a < target::kCardWindowEnd; }

}  // namespace

bool playerRomLoad(PlayerState& s, const std::string& path) {
    File f;
    bool notRegular = false;
    if (!fileOpenRegular(path, f, notRegular)) {
        if (notRegular) return failed(s, PlayFault::romNotRegular, path);
        return failed(s, PlayFault::romCannotOpen, path, systemErrorText());
    }
    const long long size = fileSize(f);
    if (size < 0) {
        const std::string reason = systemErrorText();
        fileClose(f);
        return failed(s, PlayFault::romCannotRead, path, reason);
    }
    if (static_cast<unsigned long long>(size) != kPlayerRomBytes) {
        fileClose(f);
        return notPlayer(s, path, PlayRomFault::wrongSize);
    }
    std::vector<std::uint8_t> rom(kPlayerRomBytes);
    std::size_t got = 0;
    const bool read = fileRead(f, rom.data(), rom.size(), got);
    const std::string reason = read ? "" : systemErrorText();
    fileClose(f);
    if (!read) return failed(s, PlayFault::romCannotRead, path, reason);
    if (got != rom.size()) return failed(s, PlayFault::romCannotRead, path, "", PlayShortRead::endedEarly);
    if (std::memcmp(rom.data() + kPlayerRomSectorMark, kSectorMark, kMarkBytes) != 0)
        return notPlayer(s, path, PlayRomFault::noSectorMark);
    if (std::memcmp(rom.data() + kPlayerRomImageMark, kImageMark, kMarkBytes) != 0)
        return notPlayer(s, path, PlayRomFault::noImageMark);
    const std::size_t h = kPlayerRomImageMark + kMarkBytes;
    const std::size_t offset = word(rom, h);
    const std::size_t length = word(rom, h + 2);
    PlayerRom& r = s.card.rom;
    r.load = word(rom, h + 4);
    r.pc = word(rom, h + 6);
    r.hl = word(rom, h + 8);
    r.sp = word(rom, h + 10);
    if (length == 0 || offset + length > kPlayerRomBytes)
        return notPlayer(s, path, PlayRomFault::imageOutsideRom);
    // The image must hold every routine the stream enters, in RAM.
    if (r.load < kPlayerRamStart || r.load + length > 0x10000 || r.load > target::kPlaybackEnd ||
        r.load + length <= target::kFrameEnd)
        return notPlayer(s, path, PlayRomFault::imageMissesRoutines);
    if (!inWindow(r.pc) || !inWindow(r.hl))
        return notPlayer(s, path, PlayRomFault::streamOutsideWindow);
    if (r.sp != 0 && r.sp < kPlayerRamStart + 4)
        return notPlayer(s, path, PlayRomFault::stackOutsideRam);
    r.image.assign(rom.begin() + static_cast<std::ptrdiff_t>(offset),
                   rom.begin() + static_cast<std::ptrdiff_t>(offset + length));
    s.card.on = true;
    return true;
}

}  // namespace kelvorpw
