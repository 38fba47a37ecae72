// With --player: the one change the cartridge's start path makes to its
// routines for the image it plays. The sector change with a sample (9500h)
// ends in OUT (A4h),A ; JP 4000h, and the start path sets that OUT's port to
// the port of the image's first sample instruction, so that the trailers'
// samples go where the stream's own go. Here the port is the one the image is
// played for (--pcmport, or A1h with --sound psg).
#include "playback/player_sound_port.h"
#include "target/target.h"

namespace kelvorpw {

void playerSetSoundPort(std::vector<std::uint8_t>& ram, std::uint8_t port) {
    // OUT (A4h),A ; JP 4000h
    static const std::uint8_t kTail[] = {0xD3, target::kPortPcmData, 0xC3, target::kCardWindow & 0xFF,
                                         target::kCardWindow >> 8};
    for (std::size_t a = target::kSectorChangeWithSample; a + sizeof kTail <= target::kDelayRoutine; ++a) {
        bool same = true;
        for (std::size_t i = 0; i < sizeof kTail && same; ++i) same = ram[a + i] == kTail[i];
        if (same) {
            ram[a + 1] = port;
            return;
        }
    }
}

}  // namespace kelvorpw
