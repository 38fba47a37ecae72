// What went wrong in a kelvorpw-play run or on its command line, for the
// program to render (play_messages.cpp turns each into kelvorpw-play's
// text). The simulator prints nothing: a run hands every failure, as it
// happens, to the PlayFailureSink its options name, and its steps say with
// their results whether they went on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvorpw {

enum class PlayFault {
    none,
    // The image.
    imageNotRegular,   // `path` is a FIFO or a device
    imageCannotOpen,   // `path`, `reason`
    imageCannotRead,   // `path`, `shortRead` (or `reason`)
    imageEmpty,        // `path`
    notAnImage,        // `path`: what it is instead, `kind` and `media`
    // The machine.
    coreNotCreated,
    stream,            // the stream at `offset` of the image `path` cannot be played: `stream`
    playerStopped,     // --player: the cartridge's routine `routine` holds for good: `card`
    // The player cartridge of --player.
    romNotRegular,     // `path`
    romCannotOpen,     // `path`, `reason`
    romCannotRead,     // `path`, `shortRead` (or `reason`)
    notPlayer,         // `path`: `rom` says why
    // The output files.
    outputCannotCreate,    // `path`, `reason`
    outputCannotWrite,     // `path`, `reason`; nothing more is written to it
    outputCannotPlace,     // `path`, `reason`: the whole file did not take its name
    outputUnchanged,       // `path`: the file that stood there is as it was
    outputNotCreated,      // `path`: nothing stands there
    picturesCannotCreate,  // the folder `path` of --frames, `reason`
    pictureCannotWrite,    // `path` (a picture or the index), `reason` (empty: no system error); no more are written
    picturesCannotPlace,   // the folder `path`, `reason`
    picturesUnchanged,     // the folder `path` is as it was
    picturesNotCreated,    // the folder `path` was not made
    movie,                 // the --video file `path`: `movieStep` failed, with FFmpeg's words in `reason`
    movieNoEncoder,        // the --video file `path`: the FFmpeg libraries have no encoder `name`
    movieNotBuilt,         // the --video file `path`: a build without the FFmpeg libraries
    // The command line.
    badCardOption,             // `name` `value`: `cardOption` says what it takes
    cardOptionsWithoutPlayer,  // --card-... without --player
};

// How a read of a file fell short where the system reports no error.
enum class PlayShortRead {
    none,           // the system's error, `reason`
    endedEarly,     // the file ended before its length
    outsideWindow,  // a read of the image outside the part held
};

// Why a stream cannot be played. The bytes, figures and routine they name
// are in PlayFailure's fields of those names.
enum class PlayStreamFault {
    none,
    // What the stream holds (stream_templates.cpp, psg_output.cpp).
    trailerCut,           // it ends inside the sector trailer: `value` of its 4 bytes there
    noTrailer,            // `bytes` at byte 508 are no sector trailer
    cutInside,            // it ends inside an instruction
    otherPort,            // LD A,`bytes[1]` ; OUT (`bytes[3]`),A to no port of the forms, `hint`
    loadANotOut,          // LD A,n without OUT (n),A
    returnFromInterrupt,  // RETN (`bytes[1]` 45h) or RETI
    otherPrefixedEd,      // ED `bytes[1]`
    loadAENotOut,         // LD A,E without OUT (98h),A
    otherLoadC,           // LD C,`bytes[1]`
    jumpIx,               // JP (IX)
    otherPrefixedDd,      // DD `bytes[1]`
    singleExSpHl,         // one EX (SP),HL
    trailerMisplaced,     // JP `value` (9400h or 9500h) not at the sector's end
    elsewhere,            // CALL or JP (`bytes[0]`) `value` elsewhere than the routines
    conditionalElsewhere, // a conditional JP or CALL (`bytes[0]`) to `value`
    controlElsewhere,     // JR, DJNZ, RET, RST ... (`bytes[0]`)
    otherOpcode,          // opcode `bytes[0]`
    crossesTrailer,       // an instruction of `value` bytes crosses byte 508
    outCeWithC,           // OUT (C),E with C = `value`
    outiWithC,            // OUTI with C = `value`
    outdWithC,            // OUTD with C = `value`
    paletteCount,         // the palette rewrite ends after `value` of its 32 bytes
    psgSampleHigh,        // sample `value` for the PSG above 0Fh
    // How it runs (stream_run.cpp, playback_routines.cpp).
    empty,                // the image is empty
    noEnd,                // it ends without JP 9003h
    coreRead,             // the core read `value` stream bytes for a form of `bound`
    strayRead,            // the core read `value`, outside the card window and RAM
    leftStream,           // execution left the stream at PC `value`
    bytesAfterEnd,        // `value` bytes follow JP 9003h
    callPushed,           // CALL 9580h pushed `value`
    // The cartridge's routines of --player (player_routines.cpp), `routine`.
    routinePastEnd,       // it read past the image's end
    routineNoHandBack,    // it did not hand back within kPlayerRoutineLimit T-states; PC `value`
    routineStrayRead,     // it read `value`, outside the card window and RAM
    routineCommand,       // it sent the card a command and went back to the stream
    routineCardAt,        // it handed back with the card at `place`
    routineReadCard,      // a routine that must not read the card read it
    routineTook,          // it took `value` T-states (`noFiller`: with no filler), where the stream counts `bound`
};

// At offset 0, a sample to a port of no form names the device the image was
// made for.
enum class PlaySoundHint {
    none,
    psg,                  // made for the PSG: play it with --sound psg
    pcmWithoutPsg,        // made for the PCM at A4h: play it without --sound psg
    otherPortWithoutPsg,  // made for port `bytes[3]`: --pcmport, without --sound psg
    otherPort,            // made for port `bytes[3]`: --pcmport
};

// Why a ROM is no player cartridge.
enum class PlayRomFault {
    none,
    wrongSize,            // not 16384 bytes
    noSectorMark,         // no "KELVORPW SECTOR:" at 10h
    noImageMark,          // no "KELVORPW RAMIMG:" at 25h
    imageOutsideRom,      // its RAM image lies outside the ROM
    imageMissesRoutines,  // its RAM image does not cover 9003h to 9600h in RAM
    streamOutsideWindow,  // the stream's PC or HL outside the card window
    stackOutsideRam,      // the stream's stack outside RAM
};

// What part of writing the H.264 and AAC file failed.
enum class PlayMovieStep {
    setUpFile,
    allocatePacket,
    allocateEncoder,
    openVideoEncoder,
    setUpVideoStream,
    allocatePicture,
    openSoundEncoder,
    setUpSoundStream,
    setUpResampler,
    allocateSoundFrame,
    create,
    writeHeader,
    encode,
    resample,
    write,
    writeEnd,
};

// What a card option takes, where its value was refused.
enum class PlayCardOptionFault {
    gapForm,       // --card-gap: N or MIN-MAX
    gapOrder,      // --card-gap: MIN at most MAX
    seedForm,      // --card-seed: a number
    fillerForm,    // --card-filler: BLOCK:N,...
    errorForm,     // --card-error: BLOCK[:TOKEN],...
    blockZero,     // block 0, whose token the cartridge's start path reads
    tokenRange,    // a data error token outside 01h-0Fh
    notCardOption, // the option is none of them (isCardOption says which are)
};

// What the card did where the player stopped.
struct PlayCardStop {
    bool errorToken = false;      // it sent the data error token `token` before `block`
    std::uint8_t token = 0;
    std::int64_t block = 0;
    std::uint32_t fillerBlock = 0;  // else: the filler it was set to send before `block`'s token
    bool stopSent = true;         // the player stopped the card's read with CMD12 on the way
    bool muted = true;            // and muted the sound
};

struct PlayFailure {
    PlayFault fault = PlayFault::none;
    std::string path;      // the file it is about
    std::string reason;    // the system's (or FFmpeg's) words for the error
    PlayShortRead shortRead = PlayShortRead::none;
    // notAnImage
    const char* kind = nullptr;  // what its signature says it is; nullptr: its first sector holds no template
    bool media = false;          // a video or sound file, for kelvorpw-video
    // stream
    PlayStreamFault stream = PlayStreamFault::none;
    std::size_t offset = 0;
    std::uint8_t bytes[4] = {};  // the bytes at `offset` the fault names
    std::int64_t value = 0;      // the figure it names: a register, a count, an address, T-states
    std::int64_t bound = 0;      // the figure that is held against it
    PlaySoundHint hint = PlaySoundHint::none;
    bool noFiller = false;       // routineTook: a sector change where the card sent no filler
    std::string place;           // routineCardAt: where the card stands, in the card model's words
    // stream, playerStopped
    std::uint16_t routine = 0;   // the player's routine
    PlayCardStop card;
    // notPlayer
    PlayRomFault rom = PlayRomFault::none;
    // movie
    PlayMovieStep movieStep = PlayMovieStep::setUpFile;
    const char* name = "";       // movieNoEncoder: the encoder; badCardOption: the option
    // badCardOption
    std::string optionValue;
    PlayCardOptionFault cardOption = PlayCardOptionFault::gapForm;

    bool failed() const { return fault != PlayFault::none; }
};

// Where a run's failures go, each as it happens: `report` gets `context`
// first. With no `report` they are dropped.
struct PlayFailureSink {
    void (*report)(void* context, const PlayFailure& failure) = nullptr;
    void* context = nullptr;

    void operator()(const PlayFailure& failure) const {
        if (report != nullptr) report(context, failure);
    }
};

}  // namespace kelvorpw
