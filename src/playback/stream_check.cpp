// Runs the stream form by form. Before the core executes anything, the bytes at
// the FIFO position must be one of the instruction forms the converter emits
// (or a sector trailer in its place at the sector's end); the core then
// executes the form, reading it through the FIFO, and the playback routines it
// jumps to are carried out here with the T-states counted for them.
#include <cstdarg>
#include <cstdio>

#include "playback/playback.h"
#include "stream/playback_side.h"

namespace kelvorpw {

namespace {

enum class Form {
    Sample,            // 3E nn D3 pp   LD A,nn ; OUT (pcm),A
    VdpCtrl,           // 3E nn D3 99   LD A,nn ; OUT (99h),A
    RegIndirect,       // 3E nn D3 9B   LD A,nn ; OUT (9Bh),A
    LoadE,             // 1E nn         LD E,nn
    OutCE,             // ED 59         OUT (C),E
    OutE98,            // 7B D3 98      LD A,E ; OUT (98h),A
    OutiData,          // ED A3 nn      OUTI and its data byte
    OutdData,          // ED AB nn      OUTD and its data byte
    LdC9A,             // 0E 9A
    LdC98,             // 0E 98
    Nop,               // 00
    Delay17,           // DD 09         ADD IX,BC
    Delay40,           // E3 E3         EX (SP),HL twice
    Delay189,          // CD 80 95      CALL 9580h
    JumpFrameEnd,      // C3 00 96      JP 9600h
    JumpEnd,           // C3 03 90      JP 9003h
    TrailerPlain,      // 00 C3 00 94   at sector bytes 508..511
    TrailerWithSample  // C3 00 95 ss   at sector bytes 508..511
};

struct Decoded {
    Form form;
    int length;        // bytes of the form in the stream
    int instructions;  // Z80 instructions the core executes for it
};

constexpr int kSector = playback::kSectorBytes;
constexpr int kPayload = playback::kSectorPayload;

int fault(std::size_t offset, const char* format, ...) __attribute__((format(printf, 2, 3)));

int fault(std::size_t offset, const char* format, ...) {
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    consolePrint("kelvorpw-play: %s: offset %zu (sector %zu, byte %zu): %s\n", player().options.imagePath.c_str(),
                 offset, offset / kSector, offset % kSector, what);
    return -1;
}

// Byte i of the form at `offset`, or -1 past the end of the file.
int peek(std::size_t offset, int i) { return streamPeek(player().stream, offset + static_cast<std::size_t>(i)); }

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

// The converter decides whether a sample goes first before it places a form,
// and closes a full sector only when it places the next form. So the sample
// decision for the first form of a sector was taken where the previous
// sector's zero filler began; that is the time recorded for such a form.
void notePlain(std::size_t offset, std::int64_t start, bool nop) {
    PlayerState& s = player();
    PlayPlainHistory& h = s.check;
    const std::int64_t decided = (offset % kSector == 0 && h.afterTrailer) ? h.fillerStart : start;
    for (int i = 3; i > 0; --i) h.last[i] = h.last[i - 1];
    h.last[0] = {offset, decided, nop};
    if (h.count < 4) ++h.count;
    h.afterTrailer = false;
    s.cpu.lastPlainStart = decided;
}

// At a trailer at `offset`: the zero filler in front of it (up to three NOPs
// right before byte 508) is no instruction form of its own, so the last form
// before the filler becomes the last one before the trailer.
void dropFiller(std::size_t offset, std::int64_t trailerStart) {
    PlayPlainHistory& h = player().check;
    int i = 0;
    h.fillerStart = trailerStart;
    while (i < h.count && h.last[i].nop && h.last[i].offset + 3 >= offset) h.fillerStart = h.last[i++].start;
    for (int j = 0; j + i < h.count; ++j) h.last[j] = h.last[j + i];
    h.count -= i;
    h.afterTrailer = true;
    player().cpu.lastPlainStart = h.count > 0 ? h.last[0].start : -1;
}

std::size_t remaining(std::size_t offset) { return player().stream.size - offset; }

// Decodes the form at `offset`; -1 after printing why it is none.
int decode(std::size_t offset, Decoded& d) {
    const int sectorByte = static_cast<int>(offset % kSector);
    const int b0 = peek(offset, 0), b1 = peek(offset, 1), b2 = peek(offset, 2), b3 = peek(offset, 3);
    const std::uint8_t pcm = player().options.pcmPort;

    if (sectorByte >= kPayload) {
        if (b0 == 0x00 && b1 == 0xC3 && b2 == 0x00 && b3 == 0x94) {
            d = {Form::TrailerPlain, 4, 2};
            return 0;
        }
        if (b0 == 0xC3 && b1 == 0x00 && b2 == 0x95 && b3 >= 0) {
            d = {Form::TrailerWithSample, 4, 1};
            return 0;
        }
        if (remaining(offset) < 4)
            return fault(offset, "the stream ends inside the sector trailer (%zu of 4 bytes)", remaining(offset));
        return fault(offset, "no sector trailer at the sector's end: %02X %02X %02X %02X is neither 00 C3 00 94 "
                             "nor C3 00 95 nn", b0, b1, b2, b3);
    }

    switch (b0) {
    case 0x3E:
        if (b2 < 0 || (b2 == 0xD3 && b3 < 0)) return fault(offset, "the stream ends inside an instruction");
        if (b2 == 0xD3 && b3 == playback::kPortVdpControl) d = {Form::VdpCtrl, 4, 2};
        else if (b2 == 0xD3 && b3 == playback::kPortIndirect) d = {Form::RegIndirect, 4, 2};
        else if (b2 == 0xD3 && b3 == pcm) d = {Form::Sample, 4, 2};
        else if (b2 == 0xD3)
            return fault(offset, "LD A,%02Xh ; OUT (%02Xh),A: outside the instruction forms (port %02Xh)", b1, b3, b3);
        else
            return fault(offset, "LD A,n not followed by OUT (n),A: outside the instruction forms");
        break;
    case 0x1E: d = {Form::LoadE, 2, 1}; break;
    case 0xED:
        if (b1 == 0x59) d = {Form::OutCE, 2, 1};
        else if (b1 == 0xA3) d = {Form::OutiData, 3, 1};
        else if (b1 == 0xAB) d = {Form::OutdData, 3, 1};
        else if (b1 == 0x45 || b1 == 0x4D)
            return fault(offset, "%s: a jump elsewhere than the playback routines", b1 == 0x45 ? "RETN" : "RETI");
        else if (b1 >= 0)
            return fault(offset, "ED %02X: outside the instruction forms", b1);
        else
            return fault(offset, "the stream ends inside an instruction");
        break;
    case 0x7B:
        if (b1 == 0xD3 && b2 == playback::kPortVramData) d = {Form::OutE98, 3, 2};
        else if (b1 >= 0 && b2 >= 0)
            return fault(offset, "LD A,E not followed by OUT (98h),A: outside the instruction forms");
        else
            return fault(offset, "the stream ends inside an instruction");
        break;
    case 0x0E:
        if (b1 == 0x9A) d = {Form::LdC9A, 2, 1};
        else if (b1 == 0x98) d = {Form::LdC98, 2, 1};
        else if (b1 >= 0) return fault(offset, "LD C,%02Xh: outside the instruction forms", b1);
        else return fault(offset, "the stream ends inside an instruction");
        break;
    case 0x00: d = {Form::Nop, 1, 1}; break;
    case 0xDD:
        if (b1 == 0x09) d = {Form::Delay17, 2, 1};
        else if (b1 == 0xE9) return fault(offset, "JP (IX): a jump elsewhere than the playback routines");
        else if (b1 >= 0) return fault(offset, "DD %02X: outside the instruction forms", b1);
        else return fault(offset, "the stream ends inside an instruction");
        break;
    case 0xE3:
        if (b1 == 0xE3) d = {Form::Delay40, 2, 2};
        else if (b1 >= 0) return fault(offset, "a single EX (SP),HL: outside the instruction forms");
        else return fault(offset, "the stream ends inside an instruction");
        break;
    case 0xCD:
    case 0xC3: {
        if (b2 < 0) return fault(offset, "the stream ends inside an instruction");
        const int target = b1 | (b2 << 8);
        const char* name = b0 == 0xCD ? "CALL" : "JP";
        if (b0 == 0xCD && target == playback::kDelayRoutine) d = {Form::Delay189, 3, 1};
        else if (b0 == 0xC3 && target == playback::kFrameEnd) d = {Form::JumpFrameEnd, 3, 1};
        else if (b0 == 0xC3 && target == playback::kPlaybackEnd) d = {Form::JumpEnd, 3, 1};
        else if (b0 == 0xC3 && (target == playback::kSectorChange || target == playback::kSectorChangeWithSample))
            return fault(offset, "sector trailer JP %04Xh not at the sector's end (its byte %d)", target,
                         target == playback::kSectorChange ? 509 : 508);
        else
            return fault(offset, "%s %04Xh: a %s elsewhere than the playback routines", name, target,
                         b0 == 0xCD ? "call" : "jump");
        break;
    }
    default: {
        if ((b0 & 0xC7) == 0xC2 || (b0 & 0xC7) == 0xC4) {
            if (b2 < 0) return fault(offset, "the stream ends inside an instruction");
            return fault(offset, "conditional %s %04Xh: a %s elsewhere than the playback routines",
                         (b0 & 0xC7) == 0xC2 ? "JP" : "CALL", b1 | (b2 << 8), (b0 & 0xC7) == 0xC2 ? "jump" : "call");
        }
        if (const char* name = controlName(b0))
            return fault(offset, "%s: a jump elsewhere than the playback routines", name);
        return fault(offset, "opcode %02X: outside the instruction forms", b0);
    }
    }
    if (remaining(offset) < static_cast<std::size_t>(d.length))
        return fault(offset, "the stream ends inside an instruction");
    if (sectorByte + d.length > kPayload)
        return fault(offset, "instruction of %d bytes crosses byte 508, where the sector trailer belongs", d.length);
    return 0;
}

std::uint8_t regC() { return static_cast<std::uint8_t>(z80ex_get_reg(player().cpu.z80, regBC) & 0xFF); }

// Register checks made before the form runs.
int checkBefore(std::size_t offset, const Decoded& d) {
    PlayerState& s = player();
    const std::uint8_t c = regC();
    switch (d.form) {
    case Form::OutCE:
        if (c != playback::kPortVramData) return fault(offset, "OUT (C),E writes VRAM with C = %02Xh, not 98h", c);
        break;
    case Form::OutiData:
        if (c != playback::kPortVramData && c != playback::kPortPalette)
            return fault(offset, "OUTI with C = %02Xh, neither 98h (VRAM) nor 9Ah (palette)", c);
        break;
    case Form::OutdData:
        if (c != playback::kPortPalette) return fault(offset, "OUTD writes the palette with C = %02Xh, not 9Ah", c);
        break;
    case Form::LdC9A:
        // A second LD C,9Ah inside a rewrite does not start a new count: the
        // bytes since the first one all went to the palette.
        if (c != playback::kPortPalette) s.vdp.paletteBytesSinceLdC = 0;
        break;
    case Form::LdC98:
        if (c == playback::kPortPalette && s.vdp.paletteBytesSinceLdC != 32)
            return fault(offset, "the palette rewrite ends after %d of its 32 bytes",
                         s.vdp.paletteBytesSinceLdC);
        break;
    default:
        break;
    }
    return 0;
}

void routineDone(std::uint16_t pc, bool resetHl) {
    Z80EX_CONTEXT* z = player().cpu.z80;
    z80ex_set_reg(z, regPC, pc);
    if (resetHl) z80ex_set_reg(z, regHL, kPlayHlHome);
}

// The delay and frame-end routines keep only C; E comes back changed, so a
// stream that relied on E across them would show it.
void spoilE() {
    Z80EX_CONTEXT* z = player().cpu.z80;
    z80ex_set_reg(z, regDE, static_cast<Z80EX_WORD>(z80ex_get_reg(z, regDE) ^ 0x00FF));
}

std::uint16_t windowPc() {
    return static_cast<std::uint16_t>(kPlayStreamWindow + player().stream.pos % kSector);
}

// Carries out the playback routine the core has just jumped to, if any.
int runRoutine(std::size_t offset) {
    PlayerState& s = player();
    Z80EX_CONTEXT* z = s.cpu.z80;
    const std::uint16_t pc = z80ex_get_reg(z, regPC);
    switch (pc) {
    case playback::kSectorChange:
        s.cpu.tstates += playback::kSectorChangeCost;
        routineDone(kPlayStreamWindow, true);
        return 1;
    case playback::kSectorChangeWithSample: {
        // The trailer's fourth byte; the decoder saw it in the window.
        const std::uint8_t sample = static_cast<std::uint8_t>(streamNext(s.stream));
        s.cpu.tstates += playback::kSectorChangeWithSampleCost;
        // The trailer's sample counts at the moment the routine hands over to the next sector.
        pcmSample(sample, s.cpu.tstates, true);
        routineDone(kPlayStreamWindow, true);
        return 1;
    }
    case playback::kDelayRoutine: {
        std::uint16_t sp = z80ex_get_reg(z, regSP);
        std::uint16_t ret = static_cast<std::uint16_t>(s.cpu.ram[sp] | (s.cpu.ram[static_cast<std::uint16_t>(sp + 1)] << 8));
        z80ex_set_reg(z, regSP, static_cast<std::uint16_t>(sp + 2));
        s.cpu.tstates += playback::kDelayRoutineCost;
        if (ret != windowPc()) return fault(offset, "CALL 9580h pushed %04Xh, not the address after it", ret);
        spoilE();
        routineDone(ret, false);
        return 1;
    }
    case playback::kFrameEnd:
        s.cpu.tstates += playback::kFrameEndCost;
        spoilE();
        routineDone(windowPc(), false);
        return 1;
    case playback::kPlaybackEnd:
        s.cpu.ended = true;
        return 1;
    default:
        return 0;
    }
}

}  // namespace

int runStream() {
    PlayerState& s = player();
    if (s.stream.size == 0) return fault(0, "the image is empty");
    s.check = {};
    for (;;) {
        const std::size_t offset = s.stream.pos;
        if (offset >= s.stream.size) return fault(offset, "the stream ends without JP 9003h");
        if (streamAhead(offset) != 0) return -1;
        Decoded d{};
        if (decode(offset, d) != 0) return -1;
        if (checkBefore(offset, d) != 0) return -1;
        s.cpu.templateOffset = offset;
        s.cpu.templateStart = s.cpu.tstates;
        for (int i = 0; i < d.instructions; ++i) machineStepInstruction();
        const bool carriesSample = d.form == Form::Sample || d.form == Form::TrailerWithSample;
        const int fetched = d.form == Form::TrailerWithSample ? 3 : d.length;
        if (s.stream.overrun || s.stream.pos != offset + static_cast<std::size_t>(fetched))
            return fault(offset, "the core read %zu stream bytes for a form of %d", s.stream.pos - offset, fetched);
        if (d.form == Form::TrailerPlain || d.form == Form::TrailerWithSample) {
            dropFiller(offset, s.cpu.templateStart);
            verdictTrailer(offset, s.check.fillerStart);
        } else if (d.form == Form::Sample) {
            verdictSampleForm(s.cpu.templateStart);
        } else if (d.form != Form::JumpEnd) {
            verdictPlainForm(offset, d.form == Form::Nop);
        }
        int routine = runRoutine(offset);
        if (routine < 0) return -1;
        if (routine == 0) {
            // OUTI and OUTD take their data byte from the FIFO through (HL), so PC
            // stays one behind the stream position; it is brought level here.
            const int dataBytes = (d.form == Form::OutiData || d.form == Form::OutdData) ? 1 : 0;
            const std::uint16_t expected = static_cast<std::uint16_t>(windowPc() - dataBytes);
            const std::uint16_t pc = z80ex_get_reg(s.cpu.z80, regPC);
            if (pc != expected) return fault(offset, "execution left the stream (PC %04Xh)", pc);
            z80ex_set_reg(s.cpu.z80, regPC, windowPc());
        }
        if (!carriesSample && d.form != Form::TrailerPlain) notePlain(offset, s.cpu.templateStart, d.form == Form::Nop);
        if (s.cpu.ended) {
            if (s.stream.pos != s.stream.size)
                return fault(s.stream.pos, "bytes follow JP 9003h: %zu", s.stream.size - s.stream.pos);
            verdictEnd(s.cpu.templateStart, offset);
            return 0;
        }
    }
}

}  // namespace kelvorpw
