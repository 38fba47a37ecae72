// kelvorpw-video's command line, its range bounds and the range end it
// hands to the converter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "video/batch_run.h"
#include "video/filter_chains.h"
#include "video/machine_presets.h"
#include "video/video_options.h"
#include "video/video_times.h"

extern "C" {
#include <libavutil/display.h>
}

namespace kelvorpw::test {
namespace {

struct Parsed {
    ParseResult result;
    VideoOptions options;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kelvorpw-video");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p{};
    ::testing::internal::CaptureStderr();
    std::string message;
    p.result = parseVideoOptions(static_cast<int>(argv.size()), argv.data(), p.options, message);
    p.err = ::testing::internal::GetCapturedStderr() + message;
    return p;
}

// ffmpeg's time duration syntax (man ffmpeg-utils) and a picture number with
// p; a time gives the first picture at or after it, 30 a second.
TEST(VideoOptions, RangeBoundsAsFfmpegTakesThemOrPictures) {
    struct Case {
        const char* text;
        std::int64_t picture;
        bool bare;  // a picture number before, seconds now
    } cases[] = {
        {"0", 0, false},          {"90", 2700, true},        {"2.5", 75, false},       {"2.5s", 75, false},
        {"2s", 60, false},        {".5s", 15, false},        {"500ms", 15, false},     {"200000us", 6, false},
        {"1.01s", 31, false},     // 30.3 pictures: the first at or after 1.01 s is 31
        {"0.0333", 1, false},     {"1:30", 2700, false},     {"00:19:00", 34200, false},
        {"00:00:02.5", 75, false}, {"1:02:03.5", 111705, false}, {"75p", 75, false}, {"0p", 0, false},
        {"00:00:09.966", 299, false},  // the time the summary gives for picture 299, given back
    };
    for (const Case& c : cases) {
        Parsed p = parse({"in.mp4", "--start", c.text});
        ASSERT_EQ(p.result, ParseResult::run) << c.text << ": " << p.err;
        EXPECT_TRUE(p.options.start.given);
        EXPECT_EQ(p.options.start.picture, c.picture) << c.text;
        EXPECT_EQ(p.options.start.value.bareNumber, c.bare) << c.text;
    }
    // --duration counts from the start: 2.5 s to 3.5 s, and picture 10 on for 30 pictures.
    Parsed d = parse({"in.mp4", "--start", "2.5", "-t", "1"});
    ASSERT_EQ(d.result, ParseResult::run) << d.err;
    EXPECT_EQ(d.options.end.picture, 105);
    d = parse({"in.mp4", "--start", "10p", "--duration", "30p"});
    EXPECT_EQ(d.options.end.picture, 40);
    d = parse({"in.mp4", "--start", "0.01", "--duration", "0.02"});  // 0.3 to 0.9 pictures: picture 1 to the end at 1
    EXPECT_EQ(d.result, ParseResult::usageError);
    d = parse({"in.mp4", "--duration", "1:00"});
    EXPECT_EQ(d.options.end.picture, 1800);
}

// Times as ffmpeg prints them, cut to the millisecond, so that the time of a
// picture given back as --start is that picture.
TEST(VideoTimes, TextsAndTheirPictures) {
    EXPECT_EQ(pictureTimeText(0), "00:00:00.000");
    EXPECT_EQ(pictureTimeText(2), "00:00:00.066");
    EXPECT_EQ(pictureTimeText(34200), "00:19:00.000");
    EXPECT_EQ(pictureTimeText(30 * 3600 * 25 + 1), "25:00:00.033");
    EXPECT_EQ(timeText(2.0029), "00:00:02.002");
    EXPECT_EQ(megabytesText(2373253), "2.37 MB");
    for (std::int64_t picture : {1, 2, 29, 299, 781, 34199, 107999}) {
        TimeValue t;
        ASSERT_EQ(parseTimeValue(pictureTimeText(picture), t), "");
        EXPECT_EQ(t.picture, picture);
    }
}

// An old command line whose bare numbers were picture numbers: the summary
// says that they were read as seconds, and how to write the pictures.
TEST(VideoTimes, BareNumbersAreNamedInTheNote) {
    EXPECT_EQ(rangeReadingNote(parse({"in.mp4", "--start", "90", "--end", "120"}).options),
              "times: --start 90, --end 120 read as seconds, as ffmpeg reads them; picture numbers are --start 90p "
              "--end 120p\n");
    EXPECT_EQ(rangeReadingNote(parse({"in.mp4", "--preview", "4"}).options),
              "times: --preview 4 read as seconds, as ffmpeg reads them; picture numbers are --preview 4p\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"in.mp4"}, {"in.mp4", "--start", "0", "--end", "2.5"}, {"in.mp4", "--start", "1s", "-t", "30"},
             {"in.mp4", "--end", "1:30"}, {"in.mp4", "--start", "3p"}}) {
        EXPECT_EQ(rangeReadingNote(parse(args).options), "") << args.back();
    }
    VideoOptions late = parse({"in.mp4", "--start", "90"}).options;
    EXPECT_EQ(emptyRangeText(late, 300),
              "the range from --start 90 (00:01:30.000) is past the end of the video (00:00:10.000 long, 0p to 299p); "
              "--start 00:00:09.966 converts its last picture, --start 90p from picture 90");
    EXPECT_EQ(emptyRangeText(parse({"in.mp4", "--preview", "2s"}).options, 15),
              "--preview 2s is past the end of the video (00:00:00.500 long, 0p to 14p); --preview 00:00:00.466 shows "
              "its last picture");
}

TEST(VideoOptions, BadCommandLinesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                    // no input
        {"in.mp4", "--start", "1.5p"},         // a picture is whole
        {"in.mp4", "--start", "-1"},           {"in.mp4", "--start", "19m"},
        {"in.mp4", "--end", "s"},              {"in.mp4", "--start", "10", "--end", "10"},
        {"in.mp4", "--start", "1:60"},         {"in.mp4", "--start", " 1"},
        {"in.mp4", "--end", "1e3"},            {"in.mp4", "--end", "0"},
        {"in.mp4", "-t", "0"},                 {"in.mp4", "-t", "1", "--end", "2"},
        {"in.mp4", "--preview", "1", "-t", "1"},
        {"in.mp4", "--pcmport", "256"},        {"in.mp4", "--pcmport", "0x9A"},  // a VDP port
        {"in.mp4", "--pcmport", "152"},        {"in.mp4", "--pcmport", "-1"},
        {"in.mp4", "--pcmport", "0x"},         {"in.mp4", "--frobnicate"},
        {"in.mp4", "-o"},
        {"in.mp4", "-o", "x.img", "--pictures", "dir"},
        {"--"},
    };
    for (const auto& args : cases) {
        Parsed p = parse(args);
        std::string line;
        for (const std::string& a : args) line += a + " ";
        EXPECT_EQ(p.result, ParseResult::usageError) << line;
        // One line that says where the usage is.
        EXPECT_EQ(p.err.rfind("kelvorpw-video: ", 0), 0u) << line;
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        EXPECT_NE(p.err.find("; see kelvorpw-video --help\n"), std::string::npos) << p.err;
    }
}

// "--" ends the options: a name after it is the input, whatever it looks like.
TEST(VideoOptions, DoubleDashEndsTheOptions) {
    const struct {
        std::vector<std::string> args;
        const char* input;
        const char* output;
    } cases[] = {
        {{"--", "-clip.mp4"}, "-clip.mp4", "-clip.img"},
        {{"-o", "x.img", "--", "--help"}, "--help", "x.img"},
        {{"--n", "--", "--"}, "--", "--.img"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result, ParseResult::run) << c.input << ": " << p.err;
        EXPECT_EQ(p.options.input, c.input);
        EXPECT_EQ(p.options.output, c.output);
    }
}

TEST(VideoOptions, SettingsAndTheDefaultOutputName) {
    Parsed p = parse({"clips/holiday.mp4", "--n", "--opll", "--pcmport", "0xA5", "--stretch", "--no-sync"});
    ASSERT_EQ(p.result, ParseResult::run);
    EXPECT_EQ(p.options.output, "holiday.img");  // in the current folder
    EXPECT_TRUE(p.options.nMode && p.options.opllMode && p.options.stretch && p.options.noSync);
    EXPECT_EQ(p.options.pcmPort, 0xA5);
    EXPECT_EQ(parse({"noext"}).options.output, "noext.img");
    EXPECT_EQ(parse({".hidden"}).options.output, ".hidden.img");
    EXPECT_EQ(parse({"a.b/c"}).options.output, "c.img");
    EXPECT_EQ(parse({"-"}).options.output, "stdin.img");  // the standard input
    EXPECT_EQ(parse({"-", "-o", "-"}).options.output, "-");
    for (const char* name : {"a.mp4", "A.MOV", "dir/b.webm", "c.ts", "d.m2ts"}) EXPECT_TRUE(hasVideoExtension(name)) << name;
    for (const char* name : {"a.img", "mp4", "x.mp4/a", "a.mp4.img", "b.png"}) EXPECT_FALSE(hasVideoExtension(name)) << name;
    EXPECT_EQ(parse({"in.mp4", "-o", "x.img"}).options.output, "x.img");
    EXPECT_EQ(parse({"in.mp4", "--pictures", "pics"}).options.output, "");
    EXPECT_EQ(parse({"in.mp4", "--pcmport", "0"}).options.pcmPort, 0);
    Parsed controls = parse({"in.mp4", "--brightness", "-0.25", "--contrast", "+2", "--gamma", ".5", "--filter", "hqdn3d"});
    ASSERT_EQ(controls.result, ParseResult::run) << controls.err;
    EXPECT_EQ(controls.options.brightness, "-0.25");
    EXPECT_EQ(controls.options.contrast, "+2");
    EXPECT_EQ(controls.options.gamma, ".5");
    EXPECT_EQ(controls.options.userChain, "hqdn3d");
    for (const char* bad : {".", "-", "+.", "1e0", "0x1", "nan", "inf", "1,5", "2"}) {
        EXPECT_EQ(parse({"in.mp4", "--brightness", bad}).result, ParseResult::usageError) << bad;
    }
    EXPECT_TRUE(parse({"in.mp4"}).options.autorotate);
    EXPECT_FALSE(parse({"in.mp4", "--no-autorotate"}).options.autorotate);
    EXPECT_EQ(parse({"in.mp4", "--help"}).result, ParseResult::help);
    EXPECT_EQ(parse({"--version"}).result, ParseResult::version);
}

// The machine sets the sound device, its port and the VDP wait; the fine
// controls set their part when no machine is given, and one that says the
// same as the machine is taken with it.
TEST(VideoOptions, MachineSetsTheSoundAndTheWait) {
    struct Case {
        std::vector<std::string> args;
        SoundDevice sound;
        std::uint8_t port;
        bool nMode;
    } cases[] = {
        {{}, SoundDevice::psg, 0xA1, true},
        {{"--machine", "msx2"}, SoundDevice::psg, 0xA1, true},
        {{"--machine", "fs-a1wsx"}, SoundDevice::psg, 0xA1, false},
        {{"--machine", "turbo-r"}, SoundDevice::pcm, 0xA4, false},
        {{"--machine", "turbo-r", "--sound", "pcm", "--wait", "--pcmport", "164"}, SoundDevice::pcm, 0xA4, false},
        {{"--machine", "msx2", "--sound", "psg", "--n"}, SoundDevice::psg, 0xA1, true},
        {{"--sound", "pcm"}, SoundDevice::pcm, 0xA4, true},
        {{"--wait"}, SoundDevice::psg, 0xA1, false},
        {{"--opll"}, SoundDevice::pcm, 0xA4, true},
        {{"--pcmport", "0x7d", "--wait"}, SoundDevice::pcm, 0x7D, false},
        {{"--machine", "turbo-r", "--machine", "msx2"}, SoundDevice::psg, 0xA1, true},  // the last one given
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"in.mp4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        Parsed p = parse(args);
        ASSERT_EQ(p.result, ParseResult::run) << line << p.err;
        EXPECT_EQ(p.options.sound, c.sound) << line;
        EXPECT_EQ(p.options.pcmPort, c.port) << line;
        EXPECT_EQ(p.options.nMode, c.nMode) << line;
    }
    for (const char* name : {"MSX2", "turbor", "", "fs-a1wx"})
        EXPECT_EQ(parse({"in.mp4", "--machine", name}).result, ParseResult::usageError) << name;
}

// Several inputs: each gets an image named for a FAT card and the player's
// menu (29 characters, ASCII, no leading dot), none the same without case.
TEST(VideoBatch, ImageNamesAreSafeAndDistinct) {
    const struct {
        const char* input;
        const char* stem;
    } cases[] = {
        {"clips/holiday.mp4", "holiday"},
        {"a:b*c?d\"e<f>g|h\\i.mkv", "a_b_c_d_e_f_g_h_i"},
        {"TV Aufnahme größe.ts", "TV Aufnahme gr__e"},  // each character beyond ASCII one _
        {".hidden.mp4", "hidden"},
        {"..mp4", "video"},
        {"name. .mp4", "name"},
        {"An extremely long name of a film from 1987.mkv", "An extremely long name of"},  // 25 + .img: 29
        {"clips/", "clips"},
    };
    for (const auto& c : cases) EXPECT_EQ(safeImageStem(c.input), c.stem) << c.input;
    EXPECT_EQ(imageNamesFor({"a/x.mp4", "b/x.mkv", "X.avi", "c/y.mp4"}),
              (std::vector<std::string>{"x.img", "x~2.img", "X~3.img", "y.img"}));
    EXPECT_EQ(imageNamesFor({"a/An extremely long name of a film.mp4", "b/An extremely long name of a film.mp4"}),
              (std::vector<std::string>{"An extremely long name of.img", "An extremely long name~2.img"}));
    // Several inputs take -o as their folder; these options take one.
    Parsed p = parse({"a.mp4", "b.mkv", "-o", "out/"});
    ASSERT_EQ(p.result, ParseResult::run) << p.err;
    EXPECT_EQ(p.options.inputs, (std::vector<std::string>{"a.mp4", "b.mkv"}));
    EXPECT_TRUE(runsAsBatch(p.options));
    EXPECT_FALSE(runsAsBatch(parse({"a.mp4"}).options));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"a.mp4", "-"}, {"a.mp4", "b.mp4", "--pictures", "p"}, {"a.mp4", "b.mp4", "--preview", "1"},
             {"a.mp4", "b.mp4", "-o", "-"}})
        EXPECT_EQ(parse(args).result, ParseResult::usageError) << args[1] << " " << args[2];
}

// The steps for angles that are no quarter turn, and for none: the quarter
// turns and mirrors are compared with ffmpeg's own in the end-to-end tests.
TEST(VideoRotation, StepsForOtherAngles) {
    // av_display_rotation_set's angle turns the picture upright clockwise.
    struct Case {
        double clockwise;
        const char* steps;
    } cases[] = {{0, ""}, {-0.4, ""}, {45, "rotate=45.000000*PI/180,"}, {-30, "rotate=330.000000*PI/180,"},
                 {90.3, "transpose=clock,"}, {359.6, ""}};
    for (const Case& c : cases) {
        std::int32_t matrix[9];
        av_display_rotation_set(matrix, c.clockwise);
        EXPECT_EQ(pictureRotationChain(matrix), c.steps) << c.clockwise;
    }
    EXPECT_EQ(pictureRotationChain(nullptr), "");
}

// The smallest /END whose frame pairs, without drops, show the last picture.
// Up to picture 781 every slot takes its own picture (pictureIndexOf(s) = s),
// so /END is the picture count; slot 781 already takes picture 782, so from
// there /END is one less.
TEST(VideoRange, EndSlotForAPictureCount) {
    struct Case {
        std::int64_t pictures;
        std::int32_t end;
    } cases[] = {
        {1, 1}, {2, 2}, {3, 3}, {60, 60}, {61, 61}, {782, 782}, {783, 783}, {784, 783}, {785, 784},
        {1800, 1798},  // slot 1796 takes picture 1798 (1796 x 1.0012809 = 1798.3)
    };
    for (const Case& c : cases) EXPECT_EQ(endSlotFor(c.pictures), c.end) << c.pictures << " pictures";
}

}  // namespace
}  // namespace kelvorpw::test
