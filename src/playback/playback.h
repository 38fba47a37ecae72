// Playback simulator: runs an image file on a cycle-counting Z80 core with the
// MSX2 playback side around it (stream FIFO, sector-change, delay and frame-end
// routines, a V9938-class VDP and the PCM port), checks that the stream keeps
// to its instruction forms and sector layout, and records what a viewer would
// see and hear.
#pragma once

#include <z80ex/z80ex.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "stream/playback_side.h"

namespace kelvorpw {

// Z80 address map of the simulated machine. Reads anywhere except the routine
// area and the stack area return the next stream byte (the stream FIFO).
constexpr std::uint16_t kPlayStreamWindow = 0x8000;  // PC = window + offset in the sector
constexpr std::uint16_t kPlayHlHome = 0x4000;        // HL after every sector change
constexpr std::uint16_t kPlayRoutineAreaStart = 0x9000;
constexpr std::uint16_t kPlayRoutineAreaEnd = 0x9800;  // exclusive
constexpr std::uint16_t kPlayStackAreaStart = 0xE000;  // up to FFFFh
constexpr std::uint16_t kPlayInitialSp = 0xF000;

constexpr int kPlayWidth = 256;
constexpr int kPlayHeight = 192;
constexpr int kPlayPictureBytes = kPlayWidth * kPlayHeight;
constexpr int kPlayVramBytes = 128 * 1024;
// T-states between two samples, from the playback side's clock and sample rate.
constexpr double kPlaySamplePeriod = playback::kCpuHz / playback::kSampleHz;
static_assert(kPlaySamplePeriod == 227.27269841269842);

struct PlaybackOptions {
    std::string imagePath;
    std::string wavPath;        // --wav
    std::string framesDir;      // --frames
    std::string videoPath;      // --video
    std::string sampleLogPath;  // --sample-log
    std::uint8_t pcmPort = playback::kDefaultPcmPort;
    int vdpWait = 1;            // 0 with --nowait
    bool reportKv = false;      // --report-kv: key=value lines instead of the text report
};

// The image file, consumed in order.
struct PlayStream {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;       // next byte the FIFO delivers
    bool overrun = false;      // a read found the FIFO empty
};

// What the template check knows about the instruction being executed.
struct PlayCpu {
    Z80EX_CONTEXT* z80 = nullptr;
    std::vector<std::uint8_t> ram;     // 64 KiB: the routine area and the stack area
    std::int64_t tstates = 0;          // T-states before the current z80ex_step
    std::int64_t templateStart = 0;    // T-state at which the current instruction form began
    std::int64_t lastPlainStart = -1;  // start of the last form that was neither a sample nor a trailer
    std::size_t templateOffset = 0;    // file offset of the current instruction form
    bool ended = false;                // JP 9003h reached
};

// The last instruction forms that were neither samples nor trailers, with the
// time at which the converter decided that no sample was due before each (the
// reference for each sample's lateness).
struct PlayPlainForm {
    std::size_t offset;
    std::int64_t start;
    bool nop;
};
struct PlayPlainHistory {
    PlayPlainForm last[4] = {};
    int count = 0;
    bool afterTrailer = false;    // no form since the last trailer yet
    std::int64_t fillerStart = 0; // where the last trailer's zero filler began
};

struct PlayVdp {
    std::vector<std::uint8_t> vram;    // kPlayVramBytes
    std::uint8_t reg[64] = {};
    std::uint32_t address = 0;         // low 14 bits of the VRAM address; R#14 holds the rest
    bool controlLatched = false;       // first byte of a port 99h pair is waiting
    std::uint8_t controlFirst = 0;
    bool paletteLatched = false;       // first byte of a palette entry is waiting
    std::uint8_t paletteFirst = 0;
    std::uint8_t palette[16][3] = {};  // red, green, blue, 3 bits each
    std::int64_t vramWrites = 0;
    std::int64_t shownPageWrites = 0;  // VRAM writes into the page being shown
    std::int32_t paletteBytesSinceLdC = 0;
};

struct PlaySample {
    std::int64_t time;        // start of LD A,n ; OUT (pp),A, or the end of the 9500h routine
    std::int64_t prevPlain;   // sample decision of the last other form before it, see PlayPlainHistory
    std::size_t offset;       // file offset of the form that carries it
    std::uint8_t value;
    std::uint8_t byTrailer;   // 1 when a sector trailer carried it
};

enum class PlayEventKind : std::uint8_t { Start, Flip, Palette };

struct PlayEvent {
    std::int64_t time;
    PlayEventKind kind;
    std::uint8_t r2;
};

struct PlayDisplay {
    std::vector<PlayEvent> events;
    std::uint8_t picture[kPlayPictureBytes] = {};  // grey values, rebuilt on demand
    std::int32_t picturesWritten = 0;
    File index;
    File video;
    std::int64_t videoFrames = 0;      // y4m frames written
    bool outputFailed = false;
};

struct PlayerState {
    PlaybackOptions options;
    PlayStream stream;
    PlayCpu cpu;
    PlayPlainHistory check;
    PlayVdp vdp;
    std::vector<PlaySample> samples;
    PlayDisplay display;
};

PlayerState& player();
void resetPlayer();  // frees the Z80 core and the buffers; options back to defaults

// Machine (z80_machine.cpp).
// Sets up the core and the start state over the given stream bytes (taken over).
int machineStart(std::vector<std::uint8_t> bytes);
// Runs one instruction (z80ex_step until the instruction is complete), with the
// M1 waits and the VDP waits; returns its T-states.
int machineStepInstruction();
void machineStop();

// Instruction forms and sector layout (stream_check.cpp). Runs the whole stream
// to JP 9003h; returns 0, or -1 after printing the fault with its file offset.
int runStream();

// VDP (vdp_model.cpp).
void vdpReset();
void vdpWrite(std::uint8_t port, std::uint8_t value, std::int64_t time);
std::uint32_t vdpShownPageBase();
std::uint32_t vdpWriteAddress();  // full 17-bit address of the next port 98h write
// Grey value 0..255 of palette entry e (intensity 0..7 expanded as v<<5|v<<2|v>>1).
std::uint8_t vdpGrey(int entry);
void renderDisplay(std::uint8_t* target);  // kPlayPictureBytes grey values

// Sound (pcm_capture.cpp).
void pcmSample(std::uint8_t value, std::int64_t time, bool byTrailer);
int writeWave(const std::string& path);
int writeSampleLog(const std::string& path);

// Pictures and video (display_output.cpp).
int displayOpen();   // opens the --frames index and the --video file when asked for
void displayEvent(PlayEventKind kind, std::int64_t time);
void videoCatchUp(std::int64_t time);  // writes the video frames due before `time`
int displayClose(std::int64_t endTime);
int writeGreyPng(const std::string& path, const std::uint8_t* grey);

// Report (play_report.cpp).
void printReport();

// Whole run as the command line asks for it (main.cpp calls this).
int playImage();

}  // namespace kelvorpw
