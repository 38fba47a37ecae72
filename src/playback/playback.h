// Playback simulator: runs an image file on a cycle-counting Z80 core with the
// MSX2 playback side around it (stream FIFO, sector-change, delay and frame-end
// routines, a V9938-class VDP and the PCM port), checks that the stream keeps
// to its templates and sector layout, and records what a viewer would
// see and hear.
#pragma once

#include <z80ex/z80ex.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "target/target.h"

namespace kelvorpw {

// The simulated machine's addresses are the player's (target/memory_map.h):
// the stream runs at target::kCardWindow plus its offset in the sector, HL is
// target::kHlHome after every sector change, and the routines' block with its
// variables and stack is RAM from target::kRoutines to the end of page 2.
// Without --player there is no card model: every read outside that RAM returns
// the next stream byte (the stream FIFO).
constexpr std::uint16_t kPlayRamEnd = 0xA000;  // exclusive: the end of page 2

constexpr int kPlayWidth = 256;
constexpr int kPlayHeight = 192;
constexpr int kPlayPictureBytes = kPlayWidth * kPlayHeight;
constexpr int kPlayVramBytes = 128 * 1024;
// T-states between two samples, from the playback side's clock and sample rate.
constexpr double kPlaySamplePeriod = target::kCpuHz / target::kSampleHz;
static_assert(kPlaySamplePeriod == 227.27269841269842);

// The card model of --player: how many filler bytes (FFh) it sends before
// each block's start token, and where it sends a data error token instead.
// Blocks count from the image's first sector, 0; block 0's token is read by
// the cartridge's start path, so the options name blocks from 1 on.
struct PlayCardBlock {
    std::int64_t block;
    std::uint32_t value;  // filler bytes, or the error token
};
struct PlayCardOptions {
    bool gapGiven = false;              // --card-gap N or MIN-MAX
    std::uint32_t gapMin = 0;
    std::uint32_t gapMax = 0;
    bool seedGiven = false;             // --card-seed
    std::uint64_t seed = 1;
    std::vector<PlayCardBlock> filler;  // --card-filler BLOCK:N,...: exactly N there
    std::vector<PlayCardBlock> errors;  // --card-error BLOCK[:TOKEN],...
    bool any() const { return gapGiven || seedGiven || !filler.empty() || !errors.empty(); }
};

struct PlaybackOptions {
    std::string imagePath;
    std::string playerRomPath;  // --player: the cartridge's own routines instead of the simulator's
    PlayCardOptions card;       // --card-gap, --card-seed, --card-filler, --card-error
    std::string wavPath;        // --wav
    std::string picturesDir;    // --frames
    std::string videoPath;      // --video
    std::string sampleLogPath;  // --sample-log
    std::uint8_t pcmPort = target::kPortPcmData;
    int vdpWait = 1;            // 0 with --nowait
    bool psg = false;           // --sound psg: the samples are PSG volume codes to port A1h
    // --sound or --pcmport given; otherwise the image's first sample
    // instruction names the device. --wait or --nowait given; otherwise the
    // verdict finds the wait the image was counted for.
    bool soundGiven = false;
    bool waitGiven = false;
    bool stopAtBreak = false;   // a run that only asks whether the timing holds ends at its first break
    bool progress = false;      // a progress line on standard output (a terminal)
    bool reportKv = false;      // --report-kv: key=value lines instead of the text report
    bool events = false;        // --events: the text report lists every page flip and palette rewrite
    bool recognizeOnly = false; // --recognize: only whether the file is a kelvorpw image, nothing played
};

// The image file, consumed in order. Only a window of it is held: the bytes
// from `windowStart` on, refilled block by block as the FIFO moves on, so the
// memory taken does not grow with the image.
constexpr std::size_t kPlayReadBlock = 64 * 1024;

struct PlayStream {
    File file;                        // read as the stream goes on; closed when all bytes were given in memory
    std::size_t size = 0;             // bytes in the image
    std::vector<std::uint8_t> window; // image bytes [windowStart, windowStart + window.size())
    std::size_t windowStart = 0;
    std::size_t pos = 0;              // next byte the FIFO delivers
    bool overrun = false;             // a read found no byte there
    bool readFailed = false;          // the file gave fewer bytes than its size
};

// What the template check knows about the instruction being executed.
struct PlayCpu {
    Z80EX_CONTEXT* z80 = nullptr;
    std::vector<std::uint8_t> ram;     // 64 KiB: the routine area and the stack area
    std::int64_t tstates = 0;          // T-states before the current z80ex_step
    std::int64_t templateStart = 0;    // T-state at which the current template began
    std::int64_t lastPlainStart = -1;  // start of the last template that was neither a sample nor a trailer
    std::size_t templateOffset = 0;    // file offset of the current template
    bool ended = false;                // JP 9003h reached
};

// The last templates that were neither samples nor trailers, with the
// time at which the converter decided that no sample was due before each (the
// reference for each sample's lateness).
struct PlayPlainTemplate {
    std::size_t offset;
    std::int64_t start;
    bool nop;
};
struct PlayPlainHistory {
    PlayPlainTemplate last[4] = {};
    int count = 0;
    bool afterTrailer = false;    // no template since the last trailer yet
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
    std::int64_t portWrites = 0;       // writes to any VDP port, each of which the VDP wait makes longer
    std::int64_t shownPageWrites = 0;  // VRAM writes into the page being shown
    std::int32_t paletteBytesSinceLdC = 0;
};

// An output file written as the run goes on (through a buffer, for the wave
// file and the sample log). A regular file, or a name that names nothing yet,
// is written as a temporary file beside it, which takes its name when the
// run ends with the file whole; a device or a FIFO is written in place.
struct PlayOutput {
    File file;
    std::string path;          // as the command line gives it
    std::string writePath;     // where the bytes go: the temporary file, or `path`
    BesideFile temp;           // no folder: written in place
    bool replacing = false;    // a regular file stood at `path`
    std::vector<std::uint8_t> buffer;
    bool failed = false;
};
// Creates the output for `path`: 0, or -1 after the message.
int playOutputCreate(PlayOutput& out, const std::string& path);
// Ends the output: closed and, with `keep` and no failure, in its place;
// otherwise the temporary file goes and a message says what stands at the
// path. 0 when it was kept (or never opened), -1 when not.
int playOutputEnd(PlayOutput& out, bool keep);

// Sample deviation from k x 227.27... T-states, counted in bins [edge i, edge i+1).
constexpr double kPlayDeviationEdges[] = {-8.0, 0.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0};
constexpr int kPlayDeviationEdgeCount = sizeof kPlayDeviationEdges / sizeof kPlayDeviationEdges[0];
constexpr int kPlayDeviationBins = kPlayDeviationEdgeCount + 1;

// Every sample is counted and written out as it comes; none is kept.
struct PlaySound {
    std::int64_t count = 0;
    std::int64_t trailerSamples = 0;
    double minDev = 0.0;
    double maxDev = 0.0;
    std::int64_t bins[kPlayDeviationBins] = {};
    PlayOutput wav;  // --wav: header first, its sizes set when the run ends
    PlayOutput log;  // --sample-log
};

// The timing rules the verdict checks. A sample counts from the start of its
// LD A,n ; OUT (pp),A, a trailer's from the end of the 9500h routine.
// - No sample later than one sample period after k x 227.27... T-states.
// - None earlier than the trailer-swap bound: a sector change falls where a
//   sample is due (at most 8 T-states after the converter's decision), the
//   trailer sends it and the sample instruction, placed for that earlier
//   time, follows 182 T-states later with the next one, so it starts no
//   earlier than 182 - 8 - 227.27... = -53.27... T-states.
// - No VRAM write into the page being shown.
// - As many samples as the stream's length calls for: at least one for every
//   k with k x 227.27... at or before 8 T-states after the converter's last
//   decision (see PlayEndGroup). A sample more than that would come before
//   JP 9003h and more than 53.27 T-states before its time, which the bound
//   above already refuses.
//
// The simulator's own counts of the two instructions these rules rest on, per
// machine cycle with the M1 wait, as the core with its wait states runs them:
// the LD A,n of a Sample template and the JP 9500h of a TrailerWithSample.
constexpr int kPlayLdAnCost = 5 + 3;      // M1, operand read
constexpr int kPlayJpNnCost = 5 + 3 + 3;  // M1, operand low, operand high
// A sample goes first when it is due within its LD A,n: its OUT then starts
// at the earliest at the due time.
constexpr double kPlaySampleLead = kPlayLdAnCost;
constexpr double kPlayTrailerWithSampleCost = kPlayJpNnCost + target::kSectorChangeWithSampleCost;
static_assert(kPlaySampleLead == 8.0 && kPlayTrailerWithSampleCost == 182.0);
constexpr double kPlayLatestSample = kPlaySamplePeriod;
constexpr double kPlayEarliestSample = kPlayTrailerWithSampleCost - kPlaySampleLead - kPlaySamplePeriod;
constexpr double kPlayTimingSlack = 1e-3;  // the converter's running sum of periods drifts by less

enum class PlayRule : std::uint8_t { None, Late, Early, ShownPage, Total };

struct PlayBreak {
    PlayRule rule = PlayRule::None;
    std::int64_t time = 0;
    std::size_t offset = 0;      // file offset of the template
    std::int64_t sample = 0;     // Late, Early: sample number
    double deviation = 0.0;      // Late, Early
    std::uint32_t address = 0;   // ShownPage: VRAM address
};

// Where the converter decided, for the last time, whether a sample goes
// first: before the final JP 9003h, or before the sample instructions and
// sector trailers (with their zero filler) right in front of it, which that
// decision may have brought. NOPs right before a trailer may be its filler or
// templates of their own; the earliest reading is taken.
struct PlayEndGroup {
    bool open = false;                 // sample instructions or trailers since the last other template
    std::int64_t decided = 0;          // where the first of them (or its filler) began
    bool plainSince = false;           // another template since the last sample or trailer
    bool plainAllNops = true;          // ... and all of them NOPs
    std::size_t plainFirstOffset = 0;  // ... the first of them
};

struct PlayVerdict {
    PlayEndGroup endGroup;
    PlayBreak late;        // the first of each rule
    PlayBreak early;
    PlayBreak shownPage;
    PlayBreak total;
    std::int64_t lateSamples = 0;
    std::int64_t earlySamples = 0;
    std::int64_t expectedSamples = 0;  // what the stream's length calls for (set at the end)
};

enum class PlayEventKind : std::uint8_t { Start, Flip, Palette };

struct PlayEvent {
    std::int64_t time;
    PlayEventKind kind;
    std::uint8_t r2;
};

struct PlayMovie;  // --video OUT.mp4 or .mkv: the encoders and the muxer (movie_output.cpp)

struct PlayDisplay {
    std::vector<PlayEvent> events;
    std::uint8_t picture[kPlayPictureBytes] = {};  // grey values, rebuilt on demand
    std::int32_t picturesWritten = 0;
    // --frames: the pictures and index.txt go into a folder of their own,
    // which takes the folder's place when the run ends with them whole.
    BesideFolder pictures;
    File index;
    bool picturesFailed = false;       // a picture or the index could not be written: no more are
    PlayOutput video;                  // the y4m file, or the file the movie's muxer writes
    PlayMovie* movie = nullptr;        // instead of the y4m file, for .mp4 and .mkv
    std::int64_t videoFrames = 0;      // video frames written
    bool outputFailed = false;
};

// --player: the player cartridge's RAM image and the machine state its start
// path leaves for the stream's first byte, from the header after the mark
// "KELVORPW RAMIMG:" at ROM offset 25h.
constexpr std::size_t kPlayerRomBytes = 16384;
constexpr std::size_t kPlayerRomSectorMark = 0x10;  // "KELVORPW SECTOR:"
constexpr std::size_t kPlayerRomImageMark = 0x25;   // "KELVORPW RAMIMG:", then the six words
// With --player the cartridge runs its RAM image in pages 2 and 3, and every
// read in the card window clocks one byte from the card.
constexpr std::uint16_t kPlayerRamStart = 0x8000;
// A routine that neither hands back to the stream nor holds within this many
// T-states (10 s) is refused.
constexpr std::int64_t kPlayerRoutineLimit = 10 * static_cast<std::int64_t>(target::kCpuHz);

struct PlayerRom {
    std::vector<std::uint8_t> image;  // copied to `load` at the start
    std::uint16_t load = 0;
    std::uint16_t pc = 0;  // the stream's first byte
    std::uint16_t hl = 0;
    std::uint16_t sp = 0;
};

// What the card sends, read by read: the block's 512 bytes, its CRC-16 (high
// byte first), the filler, the start token, the next block.
enum class PlayCardPhase : std::uint8_t { Data, CrcHigh, CrcLow, Filler, Token, Answering };

struct PlayCard {
    bool on = false;                    // --player
    PlayerRom rom;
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

// What kelvorpw-play found out about the machine the image was made for:
// its sound device from the first sample instruction, its VDP wait from the
// verdict with and without the wait.
enum class PlayWaitFinding : std::uint8_t {
    Given,    // --wait or --nowait
    Only,     // the timing holds with the wait taken and breaks with the other
    Both,     // it holds with and without the wait (played with it)
    Neither,  // it breaks with both (played with the one that breaks later)
};
struct PlayDetection {
    bool soundFound = false;  // from the image's first sample instruction
    int firstSample = -1;     // its value, -1 when the image begins with none
    PlayWaitFinding wait = PlayWaitFinding::Given;
    std::int64_t breakWith = -1;     // the first break's T-state with the wait, or -1
    std::int64_t breakWithout = -1;  // without it
};

struct PlayProgress {
    double start = -1.0;       // the run's start, seconds on a steady clock; -1: not yet
    double lastShown = -1.0;   // -1: nothing shown yet
    std::uint32_t countdown = 0;  // templates until the clock is read again
};

struct PlayerState {
    PlaybackOptions options;
    PlayDetection detection;
    mutable PlayProgress progress;  // shown and cleared around the messages too
    PlayCard card;
    PlayStream stream;
    PlayCpu cpu;
    PlayPlainHistory check;
    PlayVdp vdp;
    PlaySound sound;
    PlayVerdict verdict;
    PlayDisplay display;
};

// The simulator's whole state is one PlayerState, owned by the caller (main,
// or a test) and passed to every procedure; the z80ex callbacks get it
// through the core's user data.
void resetPlayer(PlayerState& s);  // frees the Z80 core and the buffers; options back to defaults

// Image (image_stream.cpp).
// Opens the image for reading in order; -1 after a message when it cannot be
// opened or read, or is empty.
int streamOpen(PlayerState& s, const std::string& path);
void streamUse(PlayerState& s, std::vector<std::uint8_t> bytes);  // a stream given in memory
// Makes the bytes [offset, offset + 4) that the file holds readable with
// streamPeek; -1 after a message when the file cannot be read.
int streamAhead(PlayerState& s, std::size_t offset);
// The byte at `at`, or -1 past the end or outside the window.
inline int streamPeek(const PlayStream& st, std::size_t at) {
    const std::size_t i = at - st.windowStart;  // wraps to a large value below the window
    return at < st.size && i < st.window.size() ? st.window[i] : -1;
}
// The byte at pos, pos moved on; -1 when there is none.
inline int streamNext(PlayStream& st) {
    const int b = streamPeek(st, st.pos);
    if (b >= 0) ++st.pos;
    return b;
}
// PC in the stream window for the byte the FIFO delivers next.
inline std::uint16_t streamWindowPc(const PlayStream& st) {
    return static_cast<std::uint16_t>(target::kCardWindow + st.pos % target::kSectorBytes);
}
void streamClose(PlayerState& s);

// Image recognition (image_recognition.cpp): whether a file is no kelvorpw
// image at all, from its first sector (`n` of its bytes, at most 512).
struct ForeignFile {
    bool foreign = false;        // certainly no kelvorpw image
    const char* kind = nullptr;  // what its signature says it is; nullptr: no signature known,
                                 // but its first sector holds none of the
                                 // stream's templates
    bool media = false;          // a video or sound file, for kelvorpw-video
};
ForeignFile foreignFileKind(const std::uint8_t* bytes, std::size_t n, std::size_t fileSize);
// After streamOpen: 0 when the file may be an image; -1 after saying what it is instead.
int recognizeImage(PlayerState& s);

// Machine (z80_machine.cpp).
// Sets up the core and the start state over the stream opened or given before.
int machineStart(PlayerState& s);
// Runs one instruction (z80ex_step until the instruction is complete), with the
// M1 waits and the VDP waits; returns its T-states.
int machineStepInstruction(PlayerState& s);
void machineStop(PlayerState& s);

// Templates (stream_templates.cpp), the simulator's own reading of
// what the stream may hold.
enum class PlayTemplate : std::uint8_t {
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
struct PlayTemplateDecoded {
    PlayTemplate tpl;
    int length;        // bytes of the template in the stream
    int instructions;  // Z80 instructions the core executes for it
};
// Decodes the template at `offset`; -1 after printing why it is none.
int templateDecode(const PlayerState& s, std::size_t offset, PlayTemplateDecoded& d);
// Register checks made before the template runs; -1 after printing the fault.
int templateCheckBefore(PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d);

// Playback routines (playback_routines.cpp). Carries out the routine the core
// has just jumped to: 1, or 0 when PC is not at one; -1 after printing the fault.
int routineRun(PlayerState& s, std::size_t offset);

// Stream faults (stream_fault.cpp): prints why the stream at `offset` cannot
// be played, with its sector and byte; returns -1.
int streamFault(const PlayerState& s, std::size_t offset, const char* format, ...)
    KELVORPW_PRINTF_LIKE(3, 4);

// Run loop (stream_run.cpp). Runs the whole stream to JP 9003h; returns 0, or
// -1 after printing the fault with its file offset; with stopAtBreak, 1 at
// the timing's first break.
int runStream(PlayerState& s);

// VDP (vdp_model.cpp).
void vdpReset(PlayerState& s);
void vdpWrite(PlayerState& s, std::uint8_t port, std::uint8_t value, std::int64_t time);
std::uint32_t vdpShownPageBase(const PlayerState& s);
std::uint32_t vdpWriteAddress(const PlayerState& s);  // full 17-bit address of the next port 98h write
// Grey value 0..255 of palette entry e (intensity 0..7 expanded as v<<5|v<<2|v>>1).
std::uint8_t vdpGrey(const PlayerState& s, int entry);
void renderDisplay(const PlayerState& s, std::uint8_t* target);  // kPlayPictureBytes grey values

// Sound (pcm_capture.cpp).
int soundOpen(PlayerState& s);   // creates the --wav and --sample-log files when asked for
// `shift`: T-states the card has cost so far (--player); the sample is
// judged against its due time moved on by that much.
void pcmSample(PlayerState& s, std::uint8_t value, std::int64_t time, bool byTrailer, std::int64_t shift = 0);
int soundClose(PlayerState& s);  // completes the wave header and closes both; -1 when a write failed
// Puts the wave file and the sample log in place (`keep`, each when it is
// whole) or removes them; -1 when one was not kept.
int soundEnd(PlayerState& s, bool keep);

// The PSG (psg_output.cpp). With --sound psg, a sample above 15 in the template
// at `offset` is a stream fault (-1 after printing it); 0 otherwise.
int psgSampleCheck(const PlayerState& s, std::size_t offset, const PlayTemplateDecoded& d);
// A volume code's output level as an 8-bit linear sample (code 13 gives 80h).
std::uint8_t psgLinearSample(std::uint8_t code);

// Timing verdict (timing_verdict.cpp).
void verdictSample(PlayerState& s, std::int64_t k, std::int64_t time, double deviation);
void verdictShownPageWrite(PlayerState& s, std::uint32_t address, std::int64_t time);
// Templates as they go: a sample instruction, a sector trailer (with the start
// of its filler), or any other template; then the final JP 9003h.
void verdictPlainTemplate(PlayerState& s, std::size_t offset, bool nop);
void verdictSampleTemplate(PlayerState& s, std::int64_t start);
void verdictTrailer(PlayerState& s, std::size_t offset, std::int64_t fillerStart);
// With --player the times given to these are less the extra T-states the
// card has cost so far, so that they judge the stream's own timing.
void verdictEnd(PlayerState& s, std::int64_t endTemplateStart, std::size_t endTemplateOffset);
const PlayBreak* verdictFirstBreak(const PlayerState& s);  // nullptr when the timing is kept
std::string verdictText(const PlayerState& s);             // the verdict line without "verdict: "

// Pictures and video (display_output.cpp).
int displayOpen(PlayerState& s);   // opens the --frames index and the --video file when asked for
void displayEvent(PlayerState& s, PlayEventKind kind, std::int64_t time);
void videoCatchUp(PlayerState& s, std::int64_t time);  // writes the video frames due before `time`
int displayClose(PlayerState& s, std::int64_t endTime);
// Puts the pictures and the video in place (`keep`, each when it is whole) or
// removes what was written; -1 when one was not kept.
int displayEnd(PlayerState& s, bool keep);
int writeGreyPng(const std::string& path, const std::uint8_t* grey);
// Whether --video names an H.264 and AAC file (.mp4, .mkv) rather than YUV4MPEG2.
bool movieWanted(const std::string& path);

// H.264 and AAC video (movie_output.cpp; movie_output_none.cpp in a build
// without the FFmpeg libraries, which refuses it).
int movieOpen(PlayerState& s, const std::string& file);    // writes `file`; -1 after a message
int movieFrame(PlayerState& s, const std::uint8_t* grey);  // the next picture, 1/30 s after the one before
void movieSample(PlayerState& s, std::uint8_t value);      // the next 15750 Hz sample
int movieClose(PlayerState& s);                            // ends the file; -1 when anything failed
void movieFree(PlayerState& s);

// Options of --player and its card (card_options.cpp): whether `name` is one
// (each takes a value); its value parsed into `o`, 0, or -1 after a message;
// -1 after a message when card options come without --player.
bool isCardOption(const char* name);
int cardOptionParse(PlaybackOptions& o, const char* name, const char* value);
int cardOptionsCheck(const PlaybackOptions& o);

// Player cartridge (player_rom.cpp). Reads the ROM and its header into
// s.card.rom; -1 after a message when it is no player cartridge.
int playerRomLoad(PlayerState& s, const std::string& path);
// The cartridge's routines in RAM get the image's sound port for the trailers'
// samples, as its start path sets it (player_sound_port.cpp).
void playerSetSoundPort(PlayerState& s);

// Card model (card_model.cpp).
std::uint16_t cardCrc16(std::uint16_t crc, std::uint8_t byte);  // CRC-16/XMODEM, as SD data blocks carry
void cardStart(PlayerState& s);      // the card at block 0's first byte, the draws from the seed
int cardRead(PlayerState& s);        // the next byte the card clocks out; -1 past the image
void cardWrite(PlayerState& s, std::uint8_t value);  // a byte the player sends the card
// Where the card stands, in words ("filler byte 3 of 12 before block 7").
std::string cardPlace(const PlayerState& s);

// The cartridge's routines on the core (player_routines.cpp): runs the routine
// the core has just jumped to until it hands back to the stream: 1, or 0 when
// PC is not at one; -1 after printing the fault or that the player stopped.
int playerRoutineRun(PlayerState& s, std::size_t offset);
// With --player, a sample's time is its OUT's port write less this lead: the
// T-states from the start of LD A,n to the write of the OUT (n),A after it
// (the LD, then the OUT's M1 cycle, its operand and the first T-state of its
// I/O cycle, where the core writes the port), so that a sample instruction
// counts from where the simulator's own routines count it.
constexpr int kPlayOutWriteLead = kPlayLdAnCost + 5 + 3 + 1;

// Report (play_report.cpp).
void printReport(const PlayerState& s);

// The image's machine (image_machine.cpp).
// Unless --sound or --pcmport was given: the sound device and port of the
// image's first sample instruction (LD A,n ; OUT (pp),A) at offset 0.
void findSoundDevice(PlayerState& s);
// The machine preset of the played device and wait ("msx2", "fs-a1wsx",
// "turbo-r"), or "none".
const char* machineName(const PlayerState& s);
// "made for: ..." and the line that says how it was found, in plain words.
std::string madeForText(const PlayerState& s);
std::string foundText(const PlayerState& s);
// The sentence under the verdict: where the image plays and what another
// machine would make of it.
std::string adviceText(const PlayerState& s);

// The progress line on a terminal (play_progress.cpp): shown once a run has
// taken half a second, updated a few times a second, within the terminal's
// width; cleared before the report.
void progressUpdate(PlayerState& s);
void progressClear(const PlayerState& s);
std::string playProgressLine(std::size_t done, std::size_t total, double played, double elapsed, int columns);

// Whole run as the command line asks for it (main.cpp calls this): with
// neither --wait nor --nowait, played with and without the VDP wait, and the
// report is for the one whose timing holds. 0 when it holds; -1 when it
// breaks or after a message.
int playImage(PlayerState& s);
// One run with the options as they are: 0 when the timing holds, 1 when it
// breaks, 2 when it stopped at its first break (stopAtBreak), -1 after a
// message. The outputs are complete in every case; nothing is reported.
int playOnce(PlayerState& s);

}  // namespace kelvorpw
