// kelvorpw-play's texts for what went wrong: every message a run or the card
// options give, made from the PlayFailure the simulator hands on. kelvorpw-play's
// main prints them on standard error as they come.
#include "playback/play_messages.h"

#include <cinttypes>
#include <cstdio>

#include "platform/text_format.h"
#include "playback/player_routines.h"
#include "playback/stream_templates.h"
#include "target/target.h"

namespace kelvorpw {

namespace {

// Words for a read that came back short, used for both the image and the ROM. With no short read
// recorded it falls back on the failure's own reason; that pointer belongs to f, so the result
// must be used while f is alive and unchanged.
const char* shortReadText(const PlayFailure& f) {
    switch (f.shortRead) {
    case PlayShortRead::none: return f.reason.c_str();
    case PlayShortRead::endedEarly: return "it ended before its length";
    case PlayShortRead::outsideWindow: return "a read outside the part held";
    }
    // Reached by a value that has no case above. The switches here have no default, so a compiler
    // that warns about unhandled enumerators can point out a newly added one; until it gets a
    // case, its text is empty.
    return "";
}

// Advice added to the end of the otherPort message. Each text brings its own leading ": ", so a
// failure without a hint adds nothing and leaves no stray punctuation.
std::string soundHint(const PlayFailure& f) {
    // In LD A,n ; OUT (n),A the bytes are 3E nn D3 pp, so the port is the fourth one.
    const int port = f.bytes[3];
    switch (f.hint) {
    case PlaySoundHint::none: return "";
    case PlaySoundHint::psg: return ": the image is made for the PSG: play it with --sound psg";
    case PlaySoundHint::pcmWithoutPsg:
        return formatText(": the image is made for the PCM at %02Xh: play it without --sound psg", port);
    case PlaySoundHint::otherPortWithoutPsg:
        // The port appears twice because the reader sees it in hex while --pcmport is shown its
        // value in decimal: 91h gives "--pcmport 145".
        return formatText(": the image is made for port %02Xh: play it with --pcmport %d, without --sound psg", port,
                          port);
    case PlaySoundHint::otherPort:
        return formatText(": the image is made for port %02Xh: play it with --pcmport %d", port, port);
    }
    return "";
}

// What is wrong with the stream, after its place.
std::string streamText(const PlayFailure& f) {
    // What these three hold depends on the fault: b has the instruction's or trailer's bytes, v
    // may be an address, a count, a register value or the PC, and r is the address of a player
    // routine. Code that reports a fault must fill in the ones its case prints.
    const std::uint8_t* b = f.bytes;
    // Held as long long whatever the field's own type, so that it fits the %lld and %llX formats
    // below; the casts of f.bound serve the same purpose.
    const long long v = f.value;
    const unsigned r = f.routine;
    switch (f.stream) {
    case PlayStreamFault::none: return "";
    case PlayStreamFault::trailerCut:
        return formatText("the stream ends inside the sector trailer (%lld of 4 bytes)", v);
    // The two accepted endings are NOP with JP 9400h, and JP 9500h with one more byte behind it.
    // Z80 addresses are stored low byte first, hence 00 94 and 00 95.
    case PlayStreamFault::noTrailer:
        return formatText("no sector trailer at the sector's end: %02X %02X %02X %02X is neither 00 C3 00 94 nor C3 "
                          "00 95 nn",
                          b[0], b[1], b[2], b[3]);
    case PlayStreamFault::cutInside: return "the stream ends inside an instruction";
    // b[1] is the value loaded into A and b[3] the port it goes to. The bytes 3E 07 D3 91 give "LD
    // A,07h ; OUT (91h),A", followed by the hint, if there is one.
    case PlayStreamFault::otherPort:
        return formatText("LD A,%02Xh ; OUT (%02Xh),A: outside the instruction forms (port %02Xh)", b[1], b[3], b[3]) +
               soundHint(f);
    case PlayStreamFault::loadANotOut: return "LD A,n not followed by OUT (n),A: outside the instruction forms";
    // ED 45 is RETN and ED 4D is RETI. Any second byte other than 45h is named RETI, so this fault
    // must be set for these two alone.
    case PlayStreamFault::returnFromInterrupt:
        return formatText("%s: a jump elsewhere than the playback routines", b[1] == 0x45 ? "RETN" : "RETI");
    case PlayStreamFault::otherPrefixedEd: return formatText("ED %02X: outside the instruction forms", b[1]);
    case PlayStreamFault::loadAENotOut: return "LD A,E not followed by OUT (98h),A: outside the instruction forms";
    case PlayStreamFault::otherLoadC: return formatText("LD C,%02Xh: outside the instruction forms", b[1]);
    case PlayStreamFault::jumpIx: return "JP (IX): a jump elsewhere than the playback routines";
    case PlayStreamFault::otherPrefixedDd: return formatText("DD %02X: outside the instruction forms", b[1]);
    case PlayStreamFault::singleExSpHl: return "a single EX (SP),HL: outside the instruction forms";
    // The trailer starts at byte 508. The sector change form has a NOP first, which puts its JP at
    // byte 509; the other form starts with the JP itself, at 508.
    case PlayStreamFault::trailerMisplaced:
        return formatText("sector trailer JP %04llXh not at the sector's end (its byte %d)", v,
                          v == target::kSectorChange ? 509 : 508);
    // CDh is the unconditional CALL; any other first byte is worded as JP, both as the mnemonic
    // and as the noun.
    case PlayStreamFault::elsewhere:
        return formatText("%s %04llXh: a %s elsewhere than the playback routines", b[0] == 0xCD ? "CALL" : "JP", v,
                          b[0] == 0xCD ? "call" : "jump");
    case PlayStreamFault::conditionalElsewhere: {
        // The mask C7h drops the three condition bits, leaving C2h for JP cc,nn and C4h for CALL
        // cc,nn. CAh (JP Z) becomes C2h and is a jump; CCh (CALL Z) becomes C4h and is a call.
        const bool jump = (b[0] & 0xC7) == 0xC2;
        return formatText("conditional %s %04llXh: a %s elsewhere than the playback routines", jump ? "JP" : "CALL",
                          v, jump ? "jump" : "call");
    }
    case PlayStreamFault::controlElsewhere:
        return formatText("%s: a jump elsewhere than the playback routines", templateControlName(b[0]));
    case PlayStreamFault::otherOpcode: return formatText("opcode %02X: outside the instruction forms", b[0]);
    // v is the instruction's length. One of 3 bytes at byte 506 would take up 506 to 508 and so
    // run into the trailer's first byte.
    case PlayStreamFault::crossesTrailer:
        return formatText("instruction of %lld bytes crosses byte 508, where the sector trailer belongs", v);
    case PlayStreamFault::outCeWithC: return formatText("OUT (C),E writes VRAM with C = %02llXh, not 98h", v);
    case PlayStreamFault::outiWithC:
        return formatText("OUTI with C = %02llXh, neither 98h (VRAM) nor 9Ah (palette)", v);
    case PlayStreamFault::outdWithC: return formatText("OUTD writes the palette with C = %02llXh, not 9Ah", v);
    case PlayStreamFault::paletteCount: return formatText("the palette rewrite ends after %lld of its 32 bytes", v);
    case PlayStreamFault::psgSampleHigh:
        return formatText("sample %02llXh for the PSG is above 0Fh (bit 4 would set its envelope mode)", v);
    case PlayStreamFault::empty: return "the image is empty";
    case PlayStreamFault::noEnd: return "the stream ends without JP 9003h";
    // Here v is what the core actually read and bound the length of the form it was executing.
    case PlayStreamFault::coreRead:
        return formatText("the core read %lld stream bytes for a form of %lld", v, static_cast<long long>(f.bound));
    case PlayStreamFault::strayRead: return formatText("the core read %04llXh, outside the card window and RAM", v);
    case PlayStreamFault::leftStream: return formatText("execution left the stream (PC %04llXh)", v);
    case PlayStreamFault::bytesAfterEnd: return formatText("bytes follow JP 9003h: %lld", v);
    case PlayStreamFault::callPushed: return formatText("CALL 9580h pushed %04llXh, not the address after it", v);
    case PlayStreamFault::routinePastEnd: return formatText("the %04Xh routine read past the image's end", r);
    // The "10 s" is plain text while the T-states come from kPlayerRoutineLimit, so a change of
    // the limit must change both. v is the PC at which the routine was given up.
    case PlayStreamFault::routineNoHandBack:
        return formatText("the player's %04Xh routine did not hand back to the stream within %" PRId64
                          " T-states (10 s); PC %04llXh",
                          r, kPlayerRoutineLimit, v);
    case PlayStreamFault::routineStrayRead:
        return formatText("the player's %04Xh routine read %04llXh, outside the card window and RAM", r, v);
    case PlayStreamFault::routineCommand:
        return formatText("the player's %04Xh routine sent the card a command and went back to the stream", r);
    case PlayStreamFault::routineCardAt:
        return formatText("the player's %04Xh routine handed back to the stream with the card at %s", r,
                          f.place.c_str());
    case PlayStreamFault::routineReadCard: return formatText("the player's %04Xh routine read the card", r);
    // bound is the stream's own count, to be compared with the v T-states the routine took. The
    // extra words tell the reader that card filler does not explain the difference.
    case PlayStreamFault::routineTook:
        return formatText("the player's %04Xh routine took %lld T-states%s, where the stream counts %lld", r, v,
                          f.noFiller ? " with no filler" : "", static_cast<long long>(f.bound));
    }
    return "";
}

// Where the player stopped and what the card did there: the filler it was
// set to send (the bound of the player's wait is the player's own; the
// message says what outlasted it), or the data error token.
std::string stopText(const PlayFailure& f) {
    // The clauses gathered in stop each begin with a comma and follow "the player stopped" or the
    // end of the last message. If both flags are false the line ends ", without stopping the card
    // with CMD12, without muting the sound"; if both are true nothing is added.
    const PlayCardStop& c = f.card;
    std::string stop;
    if (!c.stopSent) stop += ", without stopping the card with CMD12";
    if (!c.muted) stop += ", without muting the sound";
    // Tested first, so an error token is reported as the cause even when a filler count is set as
    // well.
    if (c.errorToken)
        return formatText("kelvorpw-play: the card sent the data error token %02Xh before block %" PRId64
                          ": the player stopped%s\n",
                          c.token, c.block, stop.c_str());
    // A count of zero means filler did not cause the stop, and the last message below is used
    // instead.
    if (c.fillerBlock > 0)
        return formatText("kelvorpw-play: the card sent no start token before block %" PRId64 " within %" PRIu32
                          " filler bytes: the player stopped%s\n",
                          c.block, c.fillerBlock, stop.c_str());
    // Neither an error token nor filler accounts for the stop, so this message names the routine
    // the player was in. The cast gives %X the unsigned int it expects.
    return formatText("kelvorpw-play: the player stopped in its %04Xh routine before block %" PRId64
                      ", whose start token the card sent without filler%s\n",
                      static_cast<unsigned>(f.routine), c.block, stop.c_str());
}

// Each text completes "is not a kelvorpw player cartridge: ...", so it has no capital and no full
// stop.
const char* romText(PlayRomFault fault) {
    switch (fault) {
    case PlayRomFault::none: return "";
    case PlayRomFault::wrongSize: return "it is not 16384 bytes long";
    case PlayRomFault::noSectorMark: return "no KELVORPW SECTOR: mark at 10h";
    case PlayRomFault::noImageMark: return "no KELVORPW RAMIMG: mark at 25h (a cartridge older than --player?)";
    case PlayRomFault::imageOutsideRom: return "its RAM image lies outside the ROM";
    case PlayRomFault::imageMissesRoutines: return "its RAM image does not cover 9003h to 9600h in RAM";
    case PlayRomFault::streamOutsideWindow: return "the stream's PC and HL must lie in the card window 4000h-4FFFh";
    case PlayRomFault::stackOutsideRam: return "the stream's stack must lie in RAM (8000h-FFFFh)";
    }
    return "";
}

// These stand between the output's path and the reason in brackets, as in "out.mp4: cannot write
// its header (...)"; "it" and "its" refer to that path.
const char* movieStepText(PlayMovieStep step) {
    switch (step) {
    case PlayMovieStep::setUpFile: return "cannot set up the file";
    case PlayMovieStep::allocatePacket: return "cannot allocate a packet";
    case PlayMovieStep::allocateEncoder: return "cannot allocate an encoder";
    case PlayMovieStep::openVideoEncoder: return "cannot open the H.264 encoder";
    case PlayMovieStep::setUpVideoStream: return "cannot set up the video stream";
    case PlayMovieStep::allocatePicture: return "cannot allocate a picture";
    case PlayMovieStep::openSoundEncoder: return "cannot open the AAC encoder";
    case PlayMovieStep::setUpSoundStream: return "cannot set up the sound stream";
    case PlayMovieStep::setUpResampler: return "cannot set up the resampler";
    case PlayMovieStep::allocateSoundFrame: return "cannot allocate a sound frame";
    case PlayMovieStep::create: return "cannot create it";
    case PlayMovieStep::writeHeader: return "cannot write its header";
    case PlayMovieStep::encode: return "cannot encode";
    case PlayMovieStep::resample: return "cannot resample the sound";
    case PlayMovieStep::write: return "cannot write";
    case PlayMovieStep::writeEnd: return "cannot write its end";
    }
    return "";
}

// Most of these state the accepted form, not the mistake, because the message has already quoted
// the bad value. With the name --card-gap and the value 9-3, gapOrder gives "bad --card-gap 9-3:
// MIN-MAX with MIN at most MAX".
const char* cardOptionText(PlayCardOptionFault fault) {
    switch (fault) {
    // 4294967295 is the largest uint32_t, the type of gapMin, gapMax and the filler counts; the
    // seed's limit below is the largest uint64_t. If a field in PlayCardOptions changes type, its
    // text must follow.
    case PlayCardOptionFault::gapForm: return "N or MIN-MAX filler bytes, 0 to 4294967295";
    case PlayCardOptionFault::gapOrder: return "MIN-MAX with MIN at most MAX";
    case PlayCardOptionFault::seedForm: return "a number, 0 to 18446744073709551615";
    case PlayCardOptionFault::fillerForm: return "BLOCK:N[,BLOCK:N...], BLOCK from 1, N from 0 to 4294967295";
    case PlayCardOptionFault::errorForm: return "BLOCK[:TOKEN][,BLOCK[:TOKEN]...], BLOCK from 1";
    case PlayCardOptionFault::blockZero:
        return "block 0's start token is read by the cartridge's start path: blocks count from 1";
    case PlayCardOptionFault::tokenRange: return "a data error token is 0000xxxxb, 01h to 0Fh";
    case PlayCardOptionFault::notCardOption: return "no option of --player";
    }
    return "";
}

}  // namespace

// The fault picks the message, and the finer enums (stream, rom, movieStep, cardOption, shortRead)
// are read only under the faults they belong to, so the rest can stay unset. A new message needs
// the program's name in front and a line end behind, since neither is added later.
std::string playFailureText(const PlayFailure& f) {
    const char* path = f.path.c_str();
    const char* reason = f.reason.c_str();
    switch (f.fault) {
    case PlayFault::none: return "";
    case PlayFault::imageNotRegular:
        return formatText("kelvorpw-play: %s is not a regular file: no image to play\n", path);
    case PlayFault::imageCannotOpen:
    case PlayFault::romCannotOpen: return formatText("kelvorpw-play: cannot open %s (%s)\n", path, reason);
    // Read failures go through shortReadText, because a file that merely ends early has its own
    // wording; other read errors still show the reason.
    case PlayFault::imageCannotRead:
    case PlayFault::romCannotRead: return formatText("kelvorpw-play: cannot read %s (%s)\n", path, shortReadText(f));
    case PlayFault::imageEmpty: return formatText("kelvorpw-play: %s is empty: no stream to play\n", path);
    case PlayFault::notAnImage:
        // A null kind means the file was not recognized as anything in particular. It must be
        // tested before the message below, as %s cannot take a null pointer.
        if (f.kind == nullptr)
            return formatText("kelvorpw-play: %s: not a kelvorpw image: its first sector holds none of the stream's "
                              "instruction forms\n",
                              path);
        return formatText("kelvorpw-play: %s: not a kelvorpw image: it is %s%s\n", path, f.kind,
                          f.media ? " (convert it with kelvorpw-video)" : "");
    case PlayFault::coreNotCreated: return "kelvorpw-play: the Z80 core could not be created\n";
    // The offset is given whole and also split into sector and byte, both counted from 0. With
    // sectors of 512 bytes, offset 1532 is sector 2, byte 508.
    case PlayFault::stream:
        return formatText("kelvorpw-play: %s: offset %zu (sector %zu, byte %zu): %s\n", path, f.offset,
                          f.offset / target::kSectorBytes, f.offset % target::kSectorBytes, streamText(f).c_str());
    case PlayFault::playerStopped: return stopText(f);
    case PlayFault::romNotRegular:
        return formatText("kelvorpw-play: %s is not a regular file: no player cartridge\n", path);
    case PlayFault::notPlayer:
        return formatText("kelvorpw-play: %s is not a kelvorpw player cartridge: %s\n", path, romText(f.rom));
    case PlayFault::outputCannotCreate: return formatText("kelvorpw-play: cannot create %s (%s)\n", path, reason);
    case PlayFault::outputCannotWrite: return formatText("kelvorpw-play: cannot write %s (%s)\n", path, reason);
    case PlayFault::outputCannotPlace: return formatText("kelvorpw-play: cannot put %s in place (%s)\n", path, reason);
    case PlayFault::outputUnchanged: return formatText("kelvorpw-play: %s is unchanged\n", path);
    case PlayFault::outputNotCreated:
    case PlayFault::picturesNotCreated: return formatText("kelvorpw-play: %s was not created\n", path);
    case PlayFault::picturesCannotCreate:
        return formatText("kelvorpw-play: cannot create the folder %s (%s)\n", path, reason);
    // This is the one message that replaces an empty reason, so the brackets are not left blank.
    case PlayFault::pictureCannotWrite:
        return formatText("kelvorpw-play: cannot write %s (%s); no more pictures are written\n", path,
                          f.reason.empty() ? "write failed" : reason);
    case PlayFault::picturesCannotPlace:
        return formatText("kelvorpw-play: cannot put the pictures in %s (%s)\n", path, reason);
    case PlayFault::picturesUnchanged: return formatText("kelvorpw-play: the pictures in %s are unchanged\n", path);
    case PlayFault::movie:
        return formatText("kelvorpw-play: %s: %s (%s)\n", path, movieStepText(f.movieStep), reason);
    // name goes straight to %s, here and for badCardOption, so whoever reports either fault must
    // set it.
    case PlayFault::movieNoEncoder:
        return formatText("kelvorpw-play: %s: the FFmpeg libraries have no %s encoder\n", path, f.name);
    case PlayFault::movieNotBuilt:
        return formatText("kelvorpw-play: %s: this kelvorpw-play is built without the FFmpeg libraries and writes "
                          "only YUV4MPEG2 videos (.y4m)\n",
                          path);
    case PlayFault::badCardOption:
        return formatText("kelvorpw-play: bad %s %s: %s\n", f.name, f.optionValue.c_str(),
                          cardOptionText(f.cardOption));
    // The option names are written out here, so a card option added to PlayCardOptions needs
    // adding to this text too.
    case PlayFault::cardOptionsWithoutPlayer:
        return "kelvorpw-play: --card-gap, --card-seed, --card-filler and --card-error need --player\n";
    }
    return "";
}

}  // namespace kelvorpw
