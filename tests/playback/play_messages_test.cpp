// kelvorpw-play's texts for the failures a run hands on that the runs of the
// other tests do not reach (a card that stops the player, an output that
// cannot take its place, the movie's encoders, the cartridge's own routines),
// each written out by hand; and a run that prints nothing itself, handing its
// failures and its progress to the sinks it is given.
#include <vector>

#include "play_test_support.h"
#include "playback/play_run.h"

namespace kelvorpw::test {
namespace {

// text is the complete output for the failure, with the program's name in front and the newline at
// the end; it is empty for a PlayFailure that holds no fault.
struct MessageCase {
    PlayFailure failure;
    const char* text;
};

// Base of the builders below: it sets the fault, path and reason and leaves the other fields at
// their defaults, so each builder adds only what its own message needs.
PlayFailure failure(PlayFault fault, const char* path, const char* reason = "") {
    PlayFailure f;
    f.fault = fault;
    f.path = path;
    f.reason = reason;
    return f;
}

// The path is fixed to a.img, which is why the row for a cartridge that ended early also names
// a.img and not p.rom.
PlayFailure shortRead(PlayFault fault, PlayShortRead how) {
    PlayFailure f = failure(fault, "a.img");
    f.shortRead = how;
    return f;
}

// media decides whether the advice to convert the file with kelvorpw-video follows the kind: the
// Ogg row has it, the PNG row does not.
PlayFailure foreign(const char* kind, bool media) {
    PlayFailure f = failure(PlayFault::notAnImage, "a.img");
    f.kind = kind;
    f.media = media;
    return f;
}

// Covers three wordings. With errorToken set, the text names the token and the block. Without it,
// the 9400h row reports that no start token came within its 2000 filler bytes, and the 9500h row,
// with filler 0, that the token came without filler. A false stopSent or muted adds its own
// "without" clause, and the first row shows both.
PlayFailure stopped(std::uint16_t routine, bool errorToken, std::uint8_t token, std::int64_t block,
                    std::uint32_t filler, bool stopSent, bool muted) {
    PlayFailure f = failure(PlayFault::playerStopped, "a.img");
    f.routine = routine;
    // The braces fill the members by position, so this order has to follow their declaration.
    // Several of them convert into one another without a compile error, so a swap would show only
    // as a wrong text.
    f.card = {errorToken, token, block, filler, stopSent, muted};
    return f;
}

PlayFailure notPlayer(PlayRomFault why) {
    PlayFailure f = failure(PlayFault::notPlayer, "p.rom");
    f.rom = why;
    return f;
}

// The step selects the words after the file name and the reason goes into the brackets; the path
// is the same for every step.
PlayFailure movie(PlayMovieStep step, const char* reason) {
    PlayFailure f = failure(PlayFault::movie, "out.mp4", reason);
    f.movieStep = step;
    return f;
}

PlayFailure noEncoder(const char* name) {
    PlayFailure f = failure(PlayFault::movieNoEncoder, "out.mkv");
    f.name = name;
    return f;
}

// value and bound mean different things from fault to fault: 160 T-states taken against 151
// counted, the PC 9612h where a routine was left, or the sample 1Fh. The offset is printed a
// second time as sector and byte, so 1020 reads as sector 1, byte 508 (512 + 508).
PlayFailure inStream(std::size_t offset, PlayStreamFault fault, std::uint16_t routine, std::int64_t value,
                     std::int64_t bound = 0, bool noFiller = false) {
    PlayFailure f = failure(PlayFault::stream, "a.img");
    f.offset = offset;
    f.stream = fault;
    f.routine = routine;
    f.value = value;
    f.bound = bound;
    f.noFiller = noFiller;
    return f;
}

// Only the two operands are set: bytes[1] is the n of LD A,n and bytes[3] the port of OUT (n),A,
// which gives "LD A,80h ; OUT (A5h),A". The hint chooses the advice at the end, where one wording
// gives the port in decimal, A5h = 165.
PlayFailure otherPort(PlaySoundHint hint) {
    PlayFailure f = inStream(0, PlayStreamFault::otherPort, 0, 0);
    f.bytes[1] = 0x80;
    f.bytes[3] = 0xA5;
    f.hint = hint;
    return f;
}

// Offset 512 is the first byte of sector 1. The place is handed over as finished words and appears
// unchanged at the end of the message.
PlayFailure cardAt(const char* place) {
    PlayFailure f = inStream(512, PlayStreamFault::routineCardAt, 0x9500, 0);
    f.place = place;
    return f;
}

TEST(PlayMessages, EachFailureInItsWords) {
    const MessageCase cases[] = {
        {PlayFailure{}, ""},
        {failure(PlayFault::imageNotRegular, "a.img"), "kelvorpw-play: a.img is not a regular file: no image to play\n"},
        {failure(PlayFault::imageCannotOpen, "a.img", "Permission denied"),
         "kelvorpw-play: cannot open a.img (Permission denied)\n"},
        {shortRead(PlayFault::imageCannotRead, PlayShortRead::endedEarly),
         "kelvorpw-play: cannot read a.img (it ended before its length)\n"},
        {shortRead(PlayFault::imageCannotRead, PlayShortRead::outsideWindow),
         "kelvorpw-play: cannot read a.img (a read outside the part held)\n"},
        {foreign("a PNG picture", false), "kelvorpw-play: a.img: not a kelvorpw image: it is a PNG picture\n"},
        {foreign("an Ogg file", true),
         "kelvorpw-play: a.img: not a kelvorpw image: it is an Ogg file (convert it with kelvorpw-video)\n"},
        {failure(PlayFault::coreNotCreated, ""), "kelvorpw-play: the Z80 core could not be created\n"},
        {stopped(0x9400, true, 0x08, 3, 0, false, false),
         "kelvorpw-play: the card sent the data error token 08h before block 3: the player stopped, without "
         "stopping the card with CMD12, without muting the sound\n"},
        {stopped(0x9400, false, 0xFE, 5, 2000, true, true),
         "kelvorpw-play: the card sent no start token before block 5 within 2000 filler bytes: the player stopped\n"},
        {stopped(0x9500, false, 0xFE, 2, 0, true, false),
         "kelvorpw-play: the player stopped in its 9500h routine before block 2, whose start token the card sent "
         "without filler, without muting the sound\n"},
        {failure(PlayFault::romNotRegular, "p.rom"), "kelvorpw-play: p.rom is not a regular file: no player cartridge\n"},
        {shortRead(PlayFault::romCannotRead, PlayShortRead::endedEarly),
         "kelvorpw-play: cannot read a.img (it ended before its length)\n"},
        {notPlayer(PlayRomFault::noImageMark),
         "kelvorpw-play: p.rom is not a kelvorpw player cartridge: no KELVORPW RAMIMG: mark at 25h (a cartridge "
         "older than --player?)\n"},
        {notPlayer(PlayRomFault::stackOutsideRam),
         "kelvorpw-play: p.rom is not a kelvorpw player cartridge: the stream's stack must lie in RAM "
         "(8000h-FFFFh)\n"},
        {failure(PlayFault::outputCannotCreate, "play.wav", "Is a directory"),
         "kelvorpw-play: cannot create play.wav (Is a directory)\n"},
        {failure(PlayFault::outputCannotPlace, "play.wav", "Read-only file system"),
         "kelvorpw-play: cannot put play.wav in place (Read-only file system)\n"},
        {failure(PlayFault::outputUnchanged, "play.wav"), "kelvorpw-play: play.wav is unchanged\n"},
        {failure(PlayFault::outputNotCreated, "play.wav"), "kelvorpw-play: play.wav was not created\n"},
        {failure(PlayFault::picturesCannotCreate, "pics", "Permission denied"),
         "kelvorpw-play: cannot create the folder pics (Permission denied)\n"},
        {failure(PlayFault::pictureCannotWrite, "pics/pic_00002.png"),
         "kelvorpw-play: cannot write pics/pic_00002.png (write failed); no more pictures are written\n"},
        {failure(PlayFault::picturesCannotPlace, "pics", "No space left on device"),
         "kelvorpw-play: cannot put the pictures in pics (No space left on device)\n"},
        {failure(PlayFault::picturesUnchanged, "pics"), "kelvorpw-play: the pictures in pics are unchanged\n"},
        {failure(PlayFault::picturesNotCreated, "pics"), "kelvorpw-play: pics was not created\n"},
        {movie(PlayMovieStep::writeEnd, "No space left on device"),
         "kelvorpw-play: out.mp4: cannot write its end (No space left on device)\n"},
        {movie(PlayMovieStep::openVideoEncoder, "Invalid argument"),
         "kelvorpw-play: out.mp4: cannot open the H.264 encoder (Invalid argument)\n"},
        {noEncoder("libx264"), "kelvorpw-play: out.mkv: the FFmpeg libraries have no libx264 encoder\n"},
        {failure(PlayFault::movieNotBuilt, "out.mp4"),
         "kelvorpw-play: out.mp4: this kelvorpw-play is built without the FFmpeg libraries and writes only "
         "YUV4MPEG2 videos (.y4m)\n"},
        {inStream(1020, PlayStreamFault::routineTook, 0x9400, 160, 151, true),
         "kelvorpw-play: a.img: offset 1020 (sector 1, byte 508): the player's 9400h routine took 160 T-states "
         "with no filler, where the stream counts 151\n"},
        {inStream(7, PlayStreamFault::routineNoHandBack, 0x9600, 0x9612),
         "kelvorpw-play: a.img: offset 7 (sector 0, byte 7): the player's 9600h routine did not hand back to the "
         "stream within 35795450 T-states (10 s); PC 9612h\n"},
        {inStream(508, PlayStreamFault::routinePastEnd, 0x9500, 0),
         "kelvorpw-play: a.img: offset 508 (sector 0, byte 508): the 9500h routine read past the image's end\n"},
        {cardAt("the first CRC byte of block 1"),
         "kelvorpw-play: a.img: offset 512 (sector 1, byte 0): the player's 9500h routine handed back to the "
         "stream with the card at the first CRC byte of block 1\n"},
        {inStream(4, PlayStreamFault::psgSampleHigh, 0, 0x1F),
         "kelvorpw-play: a.img: offset 4 (sector 0, byte 4): sample 1Fh for the PSG is above 0Fh (bit 4 would set "
         "its envelope mode)\n"},
        {otherPort(PlaySoundHint::otherPortWithoutPsg),
         "kelvorpw-play: a.img: offset 0 (sector 0, byte 0): LD A,80h ; OUT (A5h),A: outside the instruction forms "
         "(port A5h): the image is made for port A5h: play it with --pcmport 165, without --sound psg\n"},
        {otherPort(PlaySoundHint::pcmWithoutPsg),
         "kelvorpw-play: a.img: offset 0 (sector 0, byte 0): LD A,80h ; OUT (A5h),A: outside the instruction forms "
         "(port A5h): the image is made for the PCM at A5h: play it without --sound psg\n"},
    };
    // The check is not fatal, so one run reports every text that differs. The rows need no names,
    // since a mismatch prints both texts.
    for (const MessageCase& c : cases) EXPECT_EQ(playFailureText(c.failure), c.text);
}

// What a run hands its sinks.
struct Sinks {
    // Holds copies, so the failures can still be examined after the run has returned.
    std::vector<PlayFailure> failures;
    // In the test below it ends as 0, 4, 5: nothing played yet, then the 4-byte sample, then the
    // 1-byte NOP.
    std::vector<std::size_t> done;  // the bytes played at each progress update
    int clears = 0;
};

// The sinks are plain function pointers with an untyped context, so these collectors can capture
// nothing. The context must be the address of a Sinks, because the cast is unchecked.
void collectFailure(void* context, const PlayFailure& f) { static_cast<Sinks*>(context)->failures.push_back(f); }
// Only the byte position is kept; the other two values stay unnamed because the test does not look
// at them.
void collectProgress(void* context, std::size_t done, std::size_t, std::int64_t) {
    static_cast<Sinks*>(context)->done.push_back(done);
}
void collectClear(void* context) { ++static_cast<Sinks*>(context)->clears; }

using PlaySinkTest = PlayTest;

TEST_F(PlaySinkTest, ARunPrintsNothingAndHandsOnItsFailures) {
    // A sample, a NOP, then 01h at offset 5: no template.
    writeFile(dir + "/bad.img", std::vector<std::uint8_t>{0x3E, 0x80, 0xD3, 0xA4, 0x00, 0x01, 0x00});
    // The player state is static and is given this local's address below, so the object must live
    // until playImage has returned.
    Sinks sinks;
    // No reset is needed here, as the fixture's SetUp has just done one.
    PlayerState& s = testPlayer();
    s.options.imagePath = dir + "/bad.img";
    s.options.waitGiven = true;
    s.options.failures = {collectFailure, &sinks};
    // One context serves both functions, so updates and clears are counted in the same object as
    // the failures.
    s.options.progressSink = {collectProgress, collectClear, &sinks};
    // Starts at a value other than the expected one, so the check for failed below can pass only
    // if playImage really returned it.
    PlayOutcome outcome = PlayOutcome::kept;
    // playImage runs once inside two nested captures. The inner one must come back empty at once,
    // and the outer one is checked on the next line, so text printed past the sinks makes the test
    // fail.
    const std::string errors = errorsOf([&] { EXPECT_EQ(consoleOf([&] { outcome = playImage(s); }), ""); });
    EXPECT_EQ(errors, "");
    EXPECT_EQ(outcome, PlayOutcome::failed);
    // Fatal because the next line takes element 0. The count also shows that a single fault is
    // handed on once, not repeated as the run unwinds.
    ASSERT_EQ(sinks.failures.size(), 1u);
    const PlayFailure& f = sinks.failures[0];
    EXPECT_EQ(f.fault, PlayFault::stream);
    EXPECT_EQ(f.stream, PlayStreamFault::otherOpcode);
    EXPECT_EQ(f.offset, 5u);
    // bytes[0] is the opcode at the fault's offset, not the first byte of the image, which is 3Eh.
    EXPECT_EQ(f.bytes[0], 0x01);
    EXPECT_EQ(f.path, dir + "/bad.img");
    // One update before each of the three templates tried (the sample, the
    // NOP, the fault), then one clear.
    EXPECT_EQ(sinks.done, (std::vector<std::size_t>{0, 4, 5}));
    // The progress is cleared on the failing path too, and only once.
    EXPECT_EQ(sinks.clears, 1);
}

}  // namespace
}  // namespace kelvorpw::test
