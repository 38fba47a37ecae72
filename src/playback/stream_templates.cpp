// The templates the converter emits, as the simulator reads them on its
// own: the bytes at the FIFO position must be one of them (or a sector trailer
// in its place at the sector's end), and some need a register to hold what the
// stream set it to. Anything else is a stream fault.
#include "playback/stream_templates.h"
#include "playback/image_stream.h"
#include "playback/player_state.h"
#include "playback/stream_fault.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// Held as int so that the sums in templateDecode stay signed; with the trailer at sector bytes
// 508..511, the payload is bytes 0..507.
constexpr int kSector = target::kSectorBytes;
constexpr int kPayload = target::kSectorPayload;

// Byte i of the template at `offset`, or -1 past the end of the file.
int peek(const PlayerState& s, std::size_t offset, int i) {
    return streamPeek(s.stream, offset + static_cast<std::size_t>(i));
}

// The subtraction is unsigned, so offset must not lie past the stream's size or the result wraps;
// runStream ends with noEnd before it decodes at such an offset.
std::size_t remaining(const PlayerState& s, std::size_t offset) { return s.stream.size - offset; }

std::uint8_t regC(const PlayerState& s) { return static_cast<std::uint8_t>(z80ex_get_reg(s.cpu.z80, regBC) & 0xFF); }

// The first instruction is always the first sample, so a port there that is
// not the one played for names the sound device the image was made for.
PlaySoundHint soundPortHint(const PlayerState& s, std::size_t offset, std::uint8_t port) {
    // A VDP port gives no hint even at offset 0, since it says nothing about the sound device.
    if (offset != 0 || target::isVdpPort(port)) return PlaySoundHint::none;
    if (port == target::kPsgDataPort) return PlaySoundHint::psg;
    // Tested before the general PSG case below, which would otherwise swallow the PCM port.
    if (s.options.psg && port == target::kPortPcmData) return PlaySoundHint::pcmWithoutPsg;
    if (s.options.psg) return PlaySoundHint::otherPortWithoutPsg;
    return PlaySoundHint::otherPort;
}

// The fault, with the bytes at `offset` (those past the end as 00h).
bool refused(const PlayerState& s, std::size_t offset, PlayStreamFault fault, const int (&b)[4],
             std::int64_t value = 0) {
    PlayFailure f = streamFault(s, offset, fault);
    for (int i = 0; i < 4; ++i) f.bytes[i] = static_cast<std::uint8_t>(b[i] < 0 ? 0 : b[i]);
    f.value = value;
    return streamFailed(s, f);
}

}  // namespace

const char* templateControlName(int op) {
    switch (op) {
    case 0x18: return "JR";
    case 0x20: case 0x28: case 0x30: case 0x38: return "JR cc";
    case 0x10: return "DJNZ";
    case 0xC9: return "RET";
    case 0xE9: return "JP (HL)";
    default: break;
    }
    // The mask drops bits 3 to 5, which hold the condition or the restart address: C8h (RET Z)
    // becomes C0h and FFh (RST 38h) becomes C7h. RET itself, C9h, becomes C1h and so needs its own
    // case above.
    if ((op & 0xC7) == 0xC0) return "RET cc";
    if ((op & 0xC7) == 0xC7) return "RST";
    return nullptr;
}

// The position in the sector is settled first, then the first byte picks the template and the
// following bytes confirm it. Use d only after true: the two checks at the end can still refuse a
// template already written to it.
bool templateDecode(const PlayerState& s, std::size_t offset, PlayTemplateDecoded& d) {
    const int sectorByte = static_cast<int>(offset % kSector);
    const int b[4] = {peek(s, offset, 0), peek(s, offset, 1), peek(s, offset, 2), peek(s, offset, 3)};
    const int b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    const std::uint8_t pcm = s.options.pcmPort;
    using F = PlayStreamFault;

    // From byte 508 on only a trailer is accepted, so bytes that would be a good template
    // elsewhere are refused here.
    if (sectorByte >= kPayload) {
        // NOP, then JP 9400h: four bytes run as two instructions.
        if (b0 == 0x00 && b1 == 0xC3 && b2 == 0x00 && b3 == 0x94) {
            d = {PlayTemplate::TrailerPlain, 4, 2};
            return true;
        }
        // JP 9500h is three bytes and one instruction. The fourth byte is data and may have any
        // value, so it only has to exist; runStream accordingly expects the core to have fetched 3
        // bytes, not 4.
        if (b0 == 0xC3 && b1 == 0x00 && b2 == 0x95 && b3 >= 0) {
            d = {PlayTemplate::TrailerWithSample, 4, 1};
            return true;
        }
        if (remaining(s, offset) < 4)
            return streamFailed(s, offset, F::trailerCut, static_cast<std::int64_t>(remaining(s, offset)));
        return refused(s, offset, F::noTrailer, b);
    }

    switch (b0) {
    case 0x3E:
        // The fourth byte is needed only when the third is the OUT opcode; without an OUT the
        // fault is loadANotOut, even at the end of the file.
        if (b2 < 0 || (b2 == 0xD3 && b3 < 0)) return streamFailed(s, offset, F::cutInside);
        if (b2 == 0xD3 && b3 == target::kPortVdpControl) d = {PlayTemplate::VdpCtrl, 4, 2};
        else if (b2 == 0xD3 && b3 == target::kPortIndirect) d = {PlayTemplate::RegIndirect, 4, 2};
        else if (b2 == 0xD3 && b3 == pcm) d = {PlayTemplate::Sample, 4, 2};
        else if (b2 == 0xD3) {
            PlayFailure f = streamFault(s, offset, F::otherPort);
            f.bytes[1] = static_cast<std::uint8_t>(b1);
            f.bytes[3] = static_cast<std::uint8_t>(b3);
            f.hint = soundPortHint(s, offset, static_cast<std::uint8_t>(b3));
            return streamFailed(s, f);
        } else
            return streamFailed(s, offset, F::loadANotOut);
        break;
    case 0x1E: d = {PlayTemplate::LoadE, 2, 1}; break;
    case 0xED:
        // OUTI and OUTD are two bytes long, but the data byte they read through (HL) comes next in
        // the stream and counts in the length of 3.
        if (b1 == 0x59) d = {PlayTemplate::OutCE, 2, 1};
        else if (b1 == 0xA3) d = {PlayTemplate::OutiData, 3, 1};
        else if (b1 == 0xAB) d = {PlayTemplate::OutdData, 3, 1};
        else if (b1 == 0x45 || b1 == 0x4D) return refused(s, offset, F::returnFromInterrupt, b);
        else if (b1 >= 0) return refused(s, offset, F::otherPrefixedEd, b);
        else return streamFailed(s, offset, F::cutInside);
        break;
    case 0x7B:
        if (b1 == 0xD3 && b2 == target::kPortVramData) d = {PlayTemplate::OutE98, 3, 2};
        else if (b1 >= 0 && b2 >= 0) return streamFailed(s, offset, F::loadAENotOut);
        else return streamFailed(s, offset, F::cutInside);
        break;
    case 0x0E:
        if (b1 == 0x9A) d = {PlayTemplate::LdC9A, 2, 1};
        else if (b1 == 0x98) d = {PlayTemplate::LdC98, 2, 1};
        else if (b1 >= 0) return refused(s, offset, F::otherLoadC, b);
        else return streamFailed(s, offset, F::cutInside);
        break;
    case 0x00: d = {PlayTemplate::Nop, 1, 1}; break;
    case 0xDD:
        if (b1 == 0x09) d = {PlayTemplate::Delay17, 2, 1};
        else if (b1 == 0xE9) return streamFailed(s, offset, F::jumpIx);
        else if (b1 >= 0) return refused(s, offset, F::otherPrefixedDd, b);
        else return streamFailed(s, offset, F::cutInside);
        break;
    case 0xE3:
        // The second EX (SP),HL undoes the first. A single one would leave HL swapped with the top
        // of the stack.
        if (b1 == 0xE3) d = {PlayTemplate::Delay40, 2, 2};
        else if (b1 >= 0) return streamFailed(s, offset, F::singleExSpHl);
        else return streamFailed(s, offset, F::cutInside);
        break;
    case 0xCD:
    case 0xC3: {
        // Testing the third byte is enough, as the second must exist if it does. The address is
        // low byte first: C3 03 90 gives 03h | 90h << 8 = 9003h, the end.
        if (b2 < 0) return streamFailed(s, offset, F::cutInside);
        const int target = b1 | (b2 << 8);
        if (b0 == 0xCD && target == target::kDelayRoutine) d = {PlayTemplate::Delay189, 3, 1};
        else if (b0 == 0xC3 && target == target::kFrameEnd) d = {PlayTemplate::JumpFrameEnd, 3, 1};
        else if (b0 == 0xC3 && target == target::kPlaybackEnd) d = {PlayTemplate::JumpEnd, 3, 1};
        else if (b0 == 0xC3 && (target == target::kSectorChange || target == target::kSectorChangeWithSample))
            return streamFailed(s, offset, F::trailerMisplaced, target);
        else
            return refused(s, offset, F::elsewhere, b, target);
        break;
    }
    default: {
        // JP cc and CALL cc under any condition: CAh masks to C2h, DCh to C4h. Their address is
        // read so that the fault can name it.
        if ((b0 & 0xC7) == 0xC2 || (b0 & 0xC7) == 0xC4) {
            if (b2 < 0) return streamFailed(s, offset, F::cutInside);
            return refused(s, offset, F::conditionalElsewhere, b, b1 | (b2 << 8));
        }
        if (templateControlName(b0) != nullptr) return refused(s, offset, F::controlElsewhere, b);
        return refused(s, offset, F::otherOpcode, b);
    }
    }
    // Catches what the cases above let through: LD E or OUTI with its last byte missing, such as
    // ED A3 as the final two bytes, where 2 is less than 3.
    if (remaining(s, offset) < static_cast<std::size_t>(d.length)) return streamFailed(s, offset, F::cutInside);
    // A template may end exactly at the trailer: two bytes at 506 reach 508 and pass, at 507 they
    // reach 509 and are refused.
    if (sectorByte + d.length > kPayload) return streamFailed(s, offset, F::crossesTrailer, d.length);
    return true;
}

// Must run before the core executes the template, because C then still holds what earlier
// templates loaded.
bool templateCheckBefore(PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d) {
    const std::uint8_t c = regC(s);
    switch (d.tpl) {
    case PlayTemplate::OutCE:
        if (c != target::kPortVramData) return streamFailed(s, offset, PlayStreamFault::outCeWithC, c);
        break;
    case PlayTemplate::OutiData:
        if (c != target::kPortVramData && c != target::kPortPalette)
            return streamFailed(s, offset, PlayStreamFault::outiWithC, c);
        break;
    case PlayTemplate::OutdData:
        if (c != target::kPortPalette) return streamFailed(s, offset, PlayStreamFault::outdWithC, c);
        break;
    case PlayTemplate::LdC9A:
        // A second LD C,9Ah inside a rewrite does not start a new count: the
        // bytes since the first one all went to the palette.
        if (c != target::kPortPalette) s.vdp.paletteBytesSinceLdC = 0;
        break;
    case PlayTemplate::LdC98:
        // Applies only when C leaves the palette port: a rewrite must have sent exactly 32 bytes,
        // so 31 or 33 is refused with that count. When C already holds another value, nothing is
        // checked.
        if (c == target::kPortPalette && s.vdp.paletteBytesSinceLdC != 32)
            return streamFailed(s, offset, PlayStreamFault::paletteCount, s.vdp.paletteBytesSinceLdC);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace kelvorpw
