// The SD card behind the cartridge's card window, as --player reads it: a
// multiple-block read from the image's first sector. Every read clocks one
// byte: a block's 512 bytes, its two CRC bytes, the filler bytes (FFh) the
// options ask for, the start token FEh, the next block. Once the player
// writes into the window a command (CMD12 to stop the read: 4Ch and five
// more bytes), the card answers as a card does: a stuff byte, R1 (00h; 04h,
// illegal command, for any other), two busy bytes (00h) for CMD12, then FFh.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "playback/card_model.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// splitmix64: the same draws on every platform and library.
std::uint64_t nextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [0, range) without the bias of a plain remainder.
std::uint64_t drawBelow(std::uint64_t& state, std::uint64_t range) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    std::uint64_t r;
    do r = nextRandom(state);
    while (r >= limit);
    return r % range;
}

const PlayCardBlock* findBlock(const std::vector<PlayCardBlock>& list, std::int64_t block) {
    const PlayCardBlock* found = nullptr;
    for (const PlayCardBlock& b : list)
        if (b.block == block) found = &b;  // the last one given counts
    return found;
}

// The filler and token before `block`'s data.
void beginGap(PlayCard& c, std::int64_t block) {
    const PlayCardOptions& o = c.options;
    std::uint32_t filler = o.gapMin;
    if (o.gapMax > o.gapMin)  // drawn for every block, so that a fixed one leaves the others' draws as they are
        filler = o.gapMin + static_cast<std::uint32_t>(
                                drawBelow(c.rng, static_cast<std::uint64_t>(o.gapMax - o.gapMin) + 1));
    if (const PlayCardBlock* f = findBlock(o.filler, block)) filler = f->value;
    const PlayCardBlock* e = findBlock(o.errors, block);
    c.block = block;
    c.fillerBlock = filler;
    c.fillerLeft = filler;
    c.token = e != nullptr ? static_cast<std::uint8_t>(e->value) : 0xFE;
    c.tokenSent = false;
    c.phase = filler > 0 ? PlayCardPhase::Filler : PlayCardPhase::Token;
}

}  // namespace

std::uint16_t cardCrc16(std::uint16_t crc, std::uint8_t byte) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    for (int i = 0; i < 8; ++i)
        crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

void cardStart(PlayCard& c, const PlayCardOptions& options) {
    c.options = options;
    c.phase = PlayCardPhase::Data;
    c.block = 0;
    c.crc = 0;
    c.fillerLeft = 0;
    c.fillerBlock = 0;
    c.token = 0xFE;
    c.tokenSent = true;  // the start path has read block 0's
    c.rng = options.seed;
    c.blocks = 1;
    c.fillerBytes = 0;
    c.extraTstates = 0;
    c.commanded = false;
    c.commandFirst = 0;
    c.commandBytes = 0;
    c.answerRead = 0;
    c.stopSent = false;
    c.muted = false;  // the start path unmutes
    c.strayRead = false;
    c.inRoutine = false;
    c.pending = false;
}

int cardRead(PlayCard& c, PlayStream& image) {
    switch (c.phase) {
    case PlayCardPhase::Data: {
        const int b = streamNext(image);
        if (b < 0) return -1;
        c.crc = cardCrc16(c.crc, static_cast<std::uint8_t>(b));
        if (image.pos % target::kSectorBytes == 0) c.phase = PlayCardPhase::CrcHigh;
        return b;
    }
    case PlayCardPhase::CrcHigh:
        c.phase = PlayCardPhase::CrcLow;
        return c.crc >> 8;
    case PlayCardPhase::CrcLow: {
        const int low = c.crc & 0xFF;
        beginGap(c, c.block + 1);
        return low;
    }
    case PlayCardPhase::Filler:
        ++c.fillerBytes;
        if (--c.fillerLeft == 0) c.phase = PlayCardPhase::Token;
        return 0xFF;
    case PlayCardPhase::Token:
        c.tokenSent = true;
        if (c.token != 0xFE) {
            c.phase = PlayCardPhase::Answering;  // the read ends there
            return c.token;
        }
        ++c.blocks;
        c.crc = 0;
        c.phase = PlayCardPhase::Data;
        return 0xFE;
    case PlayCardPhase::Answering: {
        if (!c.commanded || c.commandBytes < 6) return 0xFF;
        const bool stop = c.commandFirst == 0x4C;
        const int i = c.answerRead++;
        if (i == 0) return 0xFF;               // the stuff byte
        if (i == 1) return stop ? 0x00 : 0x04;  // R1
        if (i <= 3 && stop) return 0x00;        // busy while the card stops
        return 0xFF;
    }
    }
    return 0xFF;
}

void cardWrite(PlayCard& c, std::uint8_t value) {
    if (!c.commanded || c.commandBytes >= 6) {  // a command begins
        c.commandFirst = value;
        c.commandBytes = 0;
    }
    ++c.commandBytes;
    if (c.commandBytes == 6 && c.commandFirst == 0x4C) c.stopSent = true;
    c.answerRead = 0;
    c.commanded = true;
    c.phase = PlayCardPhase::Answering;
}

std::string cardPlace(const PlayCard& c, const PlayStream& image) {
    char text[160];
    const std::size_t sectorByte = image.pos % target::kSectorBytes;
    switch (c.phase) {
    case PlayCardPhase::Data:
        std::snprintf(text, sizeof text, "byte %zu of block %" PRId64, sectorByte, c.block);
        break;
    case PlayCardPhase::CrcHigh:
        std::snprintf(text, sizeof text, "the first CRC byte of block %" PRId64, c.block);
        break;
    case PlayCardPhase::CrcLow:
        std::snprintf(text, sizeof text, "the second CRC byte of block %" PRId64, c.block);
        break;
    case PlayCardPhase::Filler:
        std::snprintf(text, sizeof text, "filler byte %" PRIu32 " of %" PRIu32 " before block %" PRId64 "'s start token",
                      c.fillerBlock - c.fillerLeft + 1, c.fillerBlock, c.block);
        break;
    case PlayCardPhase::Token:
        std::snprintf(text, sizeof text, "block %" PRId64 "'s start token", c.block);
        break;
    case PlayCardPhase::Answering:
        if (c.commanded)
            std::snprintf(text, sizeof text, "the answer to a command");
        else
            std::snprintf(text, sizeof text, "the end of its read: it sent the data error token %02Xh before block %" PRId64,
                          c.token, c.block);
        break;
    }
    return text;
}

}  // namespace kelvorpw
