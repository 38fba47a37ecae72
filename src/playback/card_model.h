// The SD card behind the cartridge's card window, as --player reads it
// (card_model.cpp). The card holds the image: what it sends of it comes from
// the image stream.
#pragma once

#include <cstdint>
#include <string>

#include "playback/image_stream.h"
#include "playback/play_options.h"
#include "playback/player_rom.h"

namespace kelvorpw {

// What the card sends, read by read: the block's 512 bytes, its CRC-16 (high
// byte first), the filler, the start token, the next block.
enum class PlayCardPhase : std::uint8_t { Data, CrcHigh, CrcLow, Filler, Token, Answering };

struct PlayCard {
    bool on = false;                    // --player
    PlayerRom rom;
    PlayCardOptions options;            // the filler and error tokens it sends, from cardStart on
    PlayCardPhase phase = PlayCardPhase::Data;
    std::int64_t block = 0;             // the block being sent, or whose token comes next
    std::uint16_t crc = 0;              // CRC-16 of the block's bytes sent so far
    std::uint32_t fillerLeft = 0;       // before the token of `block`
    std::uint32_t fillerBlock = 0;      // filler the card was set to send before `block`'s token
    std::uint8_t token = 0xFE;          // what it sends then: FEh, or a data error token
    bool tokenSent = false;             // `block`'s token (or error token) has gone
    std::uint64_t rng = 0;              // --card-gap MIN-MAX draws
    std::int64_t blocks = 1;            // blocks started: the first, then one per start token
    std::int64_t fillerBytes = 0;       // filler bytes read
    std::int64_t extraTstates = 0;      // what the filler cost the sector changes so far
    bool commanded = false;             // the player wrote into the card window (a command)
    std::uint8_t commandFirst = 0;      // the first byte it wrote
    int commandBytes = 0;               // bytes of the command written so far
    int answerRead = 0;                 // bytes of the answer read so far
    bool stopSent = false;              // a whole CMD12 (4Ch and five bytes) was written
    bool muted = false;                 // the last write to the PCM control port muted it
    bool strayRead = false;             // a read outside the card window and RAM
    std::uint16_t strayAddress = 0;
    // The routine being run, and a sample it sent there, judged when it ends.
    bool inRoutine = false;
    bool pending = false;
    std::uint8_t pendingValue = 0;
    std::int64_t pendingTime = 0;
    std::int64_t pendingBlocks = 0;     // `blocks` at its OUT
};

std::uint16_t cardCrc16(std::uint16_t crc, std::uint8_t byte);  // CRC-16/XMODEM, as SD data blocks carry
// The card at block 0's first byte, sending what `options` ask for, the
// draws from their seed.
void cardStart(PlayCard& c, const PlayCardOptions& options);
int cardRead(PlayCard& c, PlayStream& image);  // the next byte the card clocks out; -1 past the image
void cardWrite(PlayCard& c, std::uint8_t value);  // a byte the player sends the card
// Where the card stands, in words ("filler byte 3 of 12 before block 7").
std::string cardPlace(const PlayCard& c, const PlayStream& image);

}  // namespace kelvorpw
