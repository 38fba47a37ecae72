// The templates the converter emits, as the simulator reads them on its
// own: the bytes at the FIFO position must be one of them (or a sector trailer
// in its place at the sector's end), and some need a register to hold what the
// stream set it to. Anything else is a stream fault.
#include <cstdio>
#include <string>

#include "playback/stream_templates.h"
#include "playback/image_stream.h"
#include "playback/player_state.h"
#include "playback/stream_fault.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

constexpr int kSector = target::kSectorBytes;
constexpr int kPayload = target::kSectorPayload;

// Byte i of the template at `offset`, or -1 past the end of the file.
int peek(const PlayerState& s, std::size_t offset, int i) {
    return streamPeek(s.stream, offset + static_cast<std::size_t>(i));
}

const char* controlName(int op) {
    switch (op) {
    case 0x18: return "JR";
    case 0x20: case 0x28: case 0x30: case 0x38: return "JR cc";
    case 0x10: return "DJNZ";
    case 0xC9: return "RET";
    case 0xE9: return "JP (HL)";
    default: break;
    }
    if ((op & 0xC7) == 0xC0) return "RET cc";
    if ((op & 0xC7) == 0xC7) return "RST";
    return nullptr;
}

std::size_t remaining(const PlayerState& s, std::size_t offset) { return s.stream.size - offset; }

std::uint8_t regC(const PlayerState& s) { return static_cast<std::uint8_t>(z80ex_get_reg(s.cpu.z80, regBC) & 0xFF); }

// The first instruction is always the first sample, so a port there that is
// not the one played for names the sound device the image was made for.
std::string soundPortHint(const PlayerState& s, std::size_t offset, std::uint8_t port) {
    if (offset != 0 || target::isVdpPort(port)) return "";
    if (port == target::kPsgDataPort) return ": the image is made for the PSG: play it with --sound psg";
    char hint[96];
    if (s.options.psg && port == target::kPortPcmData)
        std::snprintf(hint, sizeof hint, ": the image is made for the PCM at %02Xh: play it without --sound psg", port);
    else if (s.options.psg)
        std::snprintf(hint, sizeof hint, ": the image is made for port %02Xh: play it with --pcmport %d, without --sound psg",
                      port, port);
    else
        std::snprintf(hint, sizeof hint, ": the image is made for port %02Xh: play it with --pcmport %d", port, port);
    return hint;
}

}  // namespace

int templateDecode(const PlayerState& s, std::size_t offset, PlayTemplateDecoded& d) {
    const int sectorByte = static_cast<int>(offset % kSector);
    const int b0 = peek(s, offset, 0), b1 = peek(s, offset, 1), b2 = peek(s, offset, 2), b3 = peek(s, offset, 3);
    const std::uint8_t pcm = s.options.pcmPort;

    if (sectorByte >= kPayload) {
        if (b0 == 0x00 && b1 == 0xC3 && b2 == 0x00 && b3 == 0x94) {
            d = {PlayTemplate::TrailerPlain, 4, 2};
            return 0;
        }
        if (b0 == 0xC3 && b1 == 0x00 && b2 == 0x95 && b3 >= 0) {
            d = {PlayTemplate::TrailerWithSample, 4, 1};
            return 0;
        }
        if (remaining(s, offset) < 4)
            return streamFault(s, offset, "the stream ends inside the sector trailer (%zu of 4 bytes)",
                               remaining(s, offset));
        return streamFault(s, offset,
                           "no sector trailer at the sector's end: %02X %02X %02X %02X is neither 00 C3 00 94 "
                           "nor C3 00 95 nn",
                           b0, b1, b2, b3);
    }

    switch (b0) {
    case 0x3E:
        if (b2 < 0 || (b2 == 0xD3 && b3 < 0)) return streamFault(s, offset, "the stream ends inside an instruction");
        if (b2 == 0xD3 && b3 == target::kPortVdpControl) d = {PlayTemplate::VdpCtrl, 4, 2};
        else if (b2 == 0xD3 && b3 == target::kPortIndirect) d = {PlayTemplate::RegIndirect, 4, 2};
        else if (b2 == 0xD3 && b3 == pcm) d = {PlayTemplate::Sample, 4, 2};
        else if (b2 == 0xD3)
            return streamFault(s, offset, "LD A,%02Xh ; OUT (%02Xh),A: outside the instruction forms (port %02Xh)%s",
                               b1, b3, b3, soundPortHint(s, offset, static_cast<std::uint8_t>(b3)).c_str());
        else
            return streamFault(s, offset, "LD A,n not followed by OUT (n),A: outside the instruction forms");
        break;
    case 0x1E: d = {PlayTemplate::LoadE, 2, 1}; break;
    case 0xED:
        if (b1 == 0x59) d = {PlayTemplate::OutCE, 2, 1};
        else if (b1 == 0xA3) d = {PlayTemplate::OutiData, 3, 1};
        else if (b1 == 0xAB) d = {PlayTemplate::OutdData, 3, 1};
        else if (b1 == 0x45 || b1 == 0x4D)
            return streamFault(s, offset, "%s: a jump elsewhere than the playback routines",
                               b1 == 0x45 ? "RETN" : "RETI");
        else if (b1 >= 0)
            return streamFault(s, offset, "ED %02X: outside the instruction forms", b1);
        else
            return streamFault(s, offset, "the stream ends inside an instruction");
        break;
    case 0x7B:
        if (b1 == 0xD3 && b2 == target::kPortVramData) d = {PlayTemplate::OutE98, 3, 2};
        else if (b1 >= 0 && b2 >= 0)
            return streamFault(s, offset, "LD A,E not followed by OUT (98h),A: outside the instruction forms");
        else
            return streamFault(s, offset, "the stream ends inside an instruction");
        break;
    case 0x0E:
        if (b1 == 0x9A) d = {PlayTemplate::LdC9A, 2, 1};
        else if (b1 == 0x98) d = {PlayTemplate::LdC98, 2, 1};
        else if (b1 >= 0) return streamFault(s, offset, "LD C,%02Xh: outside the instruction forms", b1);
        else return streamFault(s, offset, "the stream ends inside an instruction");
        break;
    case 0x00: d = {PlayTemplate::Nop, 1, 1}; break;
    case 0xDD:
        if (b1 == 0x09) d = {PlayTemplate::Delay17, 2, 1};
        else if (b1 == 0xE9) return streamFault(s, offset, "JP (IX): a jump elsewhere than the playback routines");
        else if (b1 >= 0) return streamFault(s, offset, "DD %02X: outside the instruction forms", b1);
        else return streamFault(s, offset, "the stream ends inside an instruction");
        break;
    case 0xE3:
        if (b1 == 0xE3) d = {PlayTemplate::Delay40, 2, 2};
        else if (b1 >= 0) return streamFault(s, offset, "a single EX (SP),HL: outside the instruction forms");
        else return streamFault(s, offset, "the stream ends inside an instruction");
        break;
    case 0xCD:
    case 0xC3: {
        if (b2 < 0) return streamFault(s, offset, "the stream ends inside an instruction");
        const int target = b1 | (b2 << 8);
        const char* name = b0 == 0xCD ? "CALL" : "JP";
        if (b0 == 0xCD && target == target::kDelayRoutine) d = {PlayTemplate::Delay189, 3, 1};
        else if (b0 == 0xC3 && target == target::kFrameEnd) d = {PlayTemplate::JumpFrameEnd, 3, 1};
        else if (b0 == 0xC3 && target == target::kPlaybackEnd) d = {PlayTemplate::JumpEnd, 3, 1};
        else if (b0 == 0xC3 && (target == target::kSectorChange || target == target::kSectorChangeWithSample))
            return streamFault(s, offset, "sector trailer JP %04Xh not at the sector's end (its byte %d)", target,
                               target == target::kSectorChange ? 509 : 508);
        else
            return streamFault(s, offset, "%s %04Xh: a %s elsewhere than the playback routines", name, target,
                               b0 == 0xCD ? "call" : "jump");
        break;
    }
    default: {
        if ((b0 & 0xC7) == 0xC2 || (b0 & 0xC7) == 0xC4) {
            if (b2 < 0) return streamFault(s, offset, "the stream ends inside an instruction");
            return streamFault(s, offset, "conditional %s %04Xh: a %s elsewhere than the playback routines",
                               (b0 & 0xC7) == 0xC2 ? "JP" : "CALL", b1 | (b2 << 8),
                               (b0 & 0xC7) == 0xC2 ? "jump" : "call");
        }
        if (const char* name = controlName(b0))
            return streamFault(s, offset, "%s: a jump elsewhere than the playback routines", name);
        return streamFault(s, offset, "opcode %02X: outside the instruction forms", b0);
    }
    }
    if (remaining(s, offset) < static_cast<std::size_t>(d.length))
        return streamFault(s, offset, "the stream ends inside an instruction");
    if (sectorByte + d.length > kPayload)
        return streamFault(s, offset, "instruction of %d bytes crosses byte 508, where the sector trailer belongs",
                           d.length);
    return 0;
}

int templateCheckBefore(PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d) {
    const std::uint8_t c = regC(s);
    switch (d.tpl) {
    case PlayTemplate::OutCE:
        if (c != target::kPortVramData)
            return streamFault(s, offset, "OUT (C),E writes VRAM with C = %02Xh, not 98h", c);
        break;
    case PlayTemplate::OutiData:
        if (c != target::kPortVramData && c != target::kPortPalette)
            return streamFault(s, offset, "OUTI with C = %02Xh, neither 98h (VRAM) nor 9Ah (palette)", c);
        break;
    case PlayTemplate::OutdData:
        if (c != target::kPortPalette)
            return streamFault(s, offset, "OUTD writes the palette with C = %02Xh, not 9Ah", c);
        break;
    case PlayTemplate::LdC9A:
        // A second LD C,9Ah inside a rewrite does not start a new count: the
        // bytes since the first one all went to the palette.
        if (c != target::kPortPalette) s.vdp.paletteBytesSinceLdC = 0;
        break;
    case PlayTemplate::LdC98:
        if (c == target::kPortPalette && s.vdp.paletteBytesSinceLdC != 32)
            return streamFault(s, offset, "the palette rewrite ends after %d of its 32 bytes",
                               s.vdp.paletteBytesSinceLdC);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace kelvorpw
