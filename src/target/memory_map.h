// The player's memory map: where the cartridge puts its routines, variables
// and buffers, and the card's window and registers. player/layout.inc holds
// the same figures for the assembler; a test checks that they agree.
#pragma once

#include <cstdint>

namespace kelvorpw::target {

// The routines' block in RAM, copied from the cartridge; its variables and
// stack in page 2 below A000h.
constexpr std::uint16_t kRoutines = 0x9000;
constexpr std::uint16_t kStartSector = 0x9FF0;  // 4 bytes, little-endian: the image's first sector on the card
constexpr std::uint16_t kCartSlot = 0x9FF4;     // primary slot of the cartridge (0-3)
constexpr std::uint16_t kCardNumber = 0x9FF5;   // 0: first SD slot, 1: second
constexpr std::uint16_t kStackTop = 0x9FF0;     // stack below the variables

// Every read in 4000h-4FFFh clocks one byte from the card. OUTI and OUTD in
// the stream read their byte at HL, which every sector change puts back in
// the middle of the window.
constexpr std::uint16_t kCardWindow = 0x4000;
constexpr std::uint16_t kCardWindowEnd = 0x5000;  // exclusive
constexpr std::uint16_t kHlHome = 0x4800;
constexpr std::uint16_t kBank4000 = 0x6000;    // ASCII-8 bank register of 4000h-5FFFh in subslot 3
constexpr std::uint8_t kSdBank = 0x40;         // that bank selects the SD interface
constexpr std::uint16_t kCardSelect = 0x5800;  // a write here picks the card (bit 0)

// The FAT card's code and data, in page 2 RAM like the routines; the records
// in page 3's RAM.
constexpr std::uint16_t kSectorBuffer = 0x8000;  // 512 bytes: boot sector, partition table, folder
constexpr std::uint16_t kFatBuffer = 0x8200;     // 512 bytes: one sector of the FAT
constexpr std::uint16_t kLfnBuffer = 0x8400;     // kLfnSize bytes: a long name being put together
constexpr int kLfnSize = 261;                    // 20 parts of 13 characters, and a NUL
constexpr std::uint16_t kShortBuffer = 0x8510;   // 13 bytes: an 8.3 name as text
constexpr std::uint16_t kLineBuffer = 0x8520;    // 40 bytes: one line of the text screen
constexpr std::uint16_t kNumberBuffer = 0x8550;  // 16 bytes: a number as text
constexpr std::uint16_t kMenuIndex = 0x8600;     // 2 x kMaxVideos bytes: the records in the menu's order
constexpr std::uint16_t kMenuPorts = 0x8680;     // 2 x kMaxVideos bytes: each menu place's video's sound port
constexpr std::uint16_t kFolders = 0x8700;       // kMaxFolders x kFolderBytes: the root's folders
constexpr int kMaxFolders = 16;
constexpr int kFolderBytes = 48;                 // the name (kNameMax characters and a NUL), the first cluster
constexpr std::uint16_t kFatCode = 0xA000;       // the FAT card's code, up to kFatCodeEnd
constexpr std::uint16_t kFatCodeEnd = 0xC000;    // the end of page 2
constexpr std::uint16_t kRecords = 0xC000;       // kMaxVideos records of kRecordBytes, up to CBFFh, in page 3
constexpr int kMaxVideos = 64;
constexpr int kRecordBytes = 48;                 // a record: the name (kNameMax characters and a NUL),
constexpr int kRecordCluster = 40;               // the first cluster (4 bytes),
constexpr int kRecordSize = 44;                  // the size in bytes (4 bytes)
constexpr int kNameMax = 39;

static_assert(kShortBuffer >= kLfnBuffer + kLfnSize && kMenuIndex + 2 * kMaxVideos <= kMenuPorts);
static_assert(kMenuPorts + 2 * kMaxVideos <= kFolders);
static_assert(kFolders + kMaxFolders * kFolderBytes <= kRoutines);
static_assert(kFatCodeEnd <= kRecords && kRecordSize + 4 <= kRecordBytes);
static_assert(kRecords + kMaxVideos * kRecordBytes <= 0xF000);  // below the system's work area

}  // namespace kelvorpw::target
