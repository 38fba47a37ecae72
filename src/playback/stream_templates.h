// The templates (stream_templates.cpp), the simulator's own reading of what
// the stream may hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorpw {

struct PlayerState;

// One for each template of docs/image-format.md, where their bytes, costs and
// uses are given: Sample is tplSample, VdpCtrl tplVdpCtrl and so on ("The
// templates"), the two trailers are trailerPlain and trailerWithSample ("The
// sector and its trailer"), and JumpEnd is the end patch, JP 9003h ("The end").
enum class PlayTemplate : std::uint8_t {
    Sample,
    VdpCtrl,
    RegIndirect,
    LoadE,
    OutCE,
    OutE98,
    OutiData,
    OutdData,
    LdC9A,
    LdC98,
    Nop,
    Delay17,
    Delay40,
    Delay189,
    JumpFrameEnd,
    JumpEnd,
    TrailerPlain,      // at sector bytes 508..511
    TrailerWithSample  // at sector bytes 508..511
};
struct PlayTemplateDecoded {
    PlayTemplate tpl;
    int length;        // bytes of the template in the stream
    int instructions;  // Z80 instructions the core executes for it
};
// Decodes the template at `offset`; false after the fault that says why it is none.
bool templateDecode(const PlayerState& s, std::size_t offset, PlayTemplateDecoded& d);
// Register checks made before the template runs; false after the fault.
bool templateCheckBefore(PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d);
// The instruction that opcode `op` is when it is a jump or return without an
// operand to read (JR, DJNZ, RET, RST, ...); nullptr for any other.
const char* templateControlName(int op);

}  // namespace kelvorpw
