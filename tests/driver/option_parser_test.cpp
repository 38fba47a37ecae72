// The command line: argument lists and the settings they end with.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <vector>

#include "driver/driver.h"

namespace kelvorpw {
namespace {

// Turns the settings into one line, so that two sets are compared as text and a mismatch shows the
// fields by name. A setting left out here goes uncompared: a new option needs its field added. The
// port goes through int so that it prints as a number even if its type is a character type.
std::string describe(const ConversionOptions& o) {
    std::ostringstream s;
    s << "outputPath=" << o.stream.outputPath << " imageDir=" << o.frames.imageDir << " waveDir=" << o.wave.waveDir
      << " waveName=" << o.wave.waveName << " pcmPort=" << int(o.stream.pcmPort)
      << " startFrame=" << o.stream.startFrame << " endFrame=" << o.stream.endFrame
      << " previewMode=" << o.previewMode << " previewDir=" << o.frames.previewDir << " nMode=" << o.stream.nMode
      << " verbose=" << o.verbose << " opllMode=" << o.wave.opllMode;
    return s.str();
}

// One command line and what must come of it. expect is applied to freshly made options, so a case
// states just what differs from the defaults. That holds for failing cases too: settings made
// before the failing option stay, as in /V /O, where verbose is true although the result is -1.
struct ParseCase {
    std::vector<const char*> args;              // after the program name
    std::function<void(ConversionOptions&)> expect;  // changes from the defaults
    const char* usage = "";                     // printed usage text; result -1 when set
    // Indices count as in argv, where 0 is the program name, so the first entry of args is 1.
    std::vector<int> ignored = {};              // indices of the arguments neither option nor value
};

// The order in which the parser tests the names decides the cases where a value looks like an
// option. In /O /V, /O takes "/V" as the path and the later test for /V then sees that same
// argument and sets verbose. In /PCMPORT /W the test for /W has already passed, so "/W" is just a
// value, read as the number 0. For the port, 420 is 256 + 164 and leaves 164, and -5 leaves 251.
// 9999999999 first saturates to 7FFFFFFFh and leaves FFh; -9999999999 saturates to 80000000h and
// leaves 00h. Reordering the parser's tests changes these results.
const ParseCase kCases[] = {
    {{}, [](ConversionOptions&) {}},
    // a value is tested again in the pass that took it
    {{"/O", "/V"}, [](ConversionOptions& o) { o.stream.outputPath = "/V"; o.verbose = true; }},
    {{"/O", "/N"}, [](ConversionOptions& o) { o.stream.outputPath = "/N"; o.stream.nMode = true; }},
    {{"/O", "/I"}, [](ConversionOptions& o) { o.stream.outputPath = "/I"; }, "Usage:\n/I <input path>\n"},
    {{"/W", "/PCMPORT", "7"}, [](ConversionOptions& o) { o.wave.waveName = "/PCMPORT"; o.stream.pcmPort = 7; }},
    {{"/PCMPORT", "/W"}, [](ConversionOptions& o) { o.stream.pcmPort = 0; }},  // /W was tested before /PCMPORT
    {{"/O", "/OPLL"}, [](ConversionOptions& o) { o.stream.outputPath = "/OPLL"; }},  // /OPLL is tested first
    {{"/O", "/O", "x"}, [](ConversionOptions& o) { o.stream.outputPath = "/O"; }, "", {3}},
    // a value taken is no option, even where it names one: /START takes /O, and x is left
    {{"/START", "/O", "x"}, [](ConversionOptions& o) { o.stream.startFrame = 0; }, "", {3}},
    {{"/END", "300", "400", "/V"}, [](ConversionOptions& o) { o.stream.endFrame = 300; o.verbose = true; }, "", {3}},
    {{"x", "/N", "y", "/O"},
     [](ConversionOptions& o) { o.stream.nMode = true; },
     "Usage:\n/O <output filename>\n",
     {1, 3}},
    {{"/END", "10", "/START", "5"}, [](ConversionOptions& o) { o.stream.endFrame = 10; o.stream.startFrame = 5; }},
    {{"/START", "3", "/END", "9"}, [](ConversionOptions& o) { o.stream.startFrame = 3; o.stream.endFrame = 9; }},
    {{"/V", "/O"}, [](ConversionOptions& o) { o.verbose = true; }, "Usage:\n/O <output filename>\n"},
    // each value option
    {{"/I", "clips/a"}, [](ConversionOptions& o) { o.frames.imageDir = "clips/a"; o.wave.waveDir = "clips/a"; }},
    {{"/W", "sound.wav"}, [](ConversionOptions& o) { o.wave.waveName = "sound.wav"; }},
    {{"/DeclaseTest", "prev"}, [](ConversionOptions& o) { o.previewMode = true; o.frames.previewDir = "prev"; }},
    {{"/OPLL", "/N", "/V"}, [](ConversionOptions& o) { o.wave.opllMode = o.stream.nMode = o.verbose = true; }},
    // /PCMPORT keeps the low 8 bits of a decimal value
    {{"/PCMPORT", "164"}, [](ConversionOptions& o) { o.stream.pcmPort = 164; }},
    {{"/PCMPORT", "420"}, [](ConversionOptions& o) { o.stream.pcmPort = 164; }},
    {{"/PCMPORT", "0xA4"}, [](ConversionOptions& o) { o.stream.pcmPort = 0; }},
    {{"/PCMPORT", "  -5"}, [](ConversionOptions& o) { o.stream.pcmPort = 251; }},
    {{"/PCMPORT", "9999999999"}, [](ConversionOptions& o) { o.stream.pcmPort = 0xFF; }},
    {{"/PCMPORT", "-9999999999"}, [](ConversionOptions& o) { o.stream.pcmPort = 0x00; }},
    {{"/PCMPORT", "A4"}, [](ConversionOptions& o) { o.stream.pcmPort = 0; }},
    // names are exact and case-sensitive; anything else is ignored
    {{"/n", "/v", "/opll", "/o", "x", "-O", "/O2", "/OPLLX", "/START5"}, [](ConversionOptions&) {}, "",
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {{"--help", "/V"}, [](ConversionOptions& o) { o.verbose = true; }, "", {1}},
    // repeats overwrite
    {{"/O", "a.img", "/O", "b.img", "/START", "1", "/START", "2"},
     [](ConversionOptions& o) { o.stream.outputPath = "b.img"; o.stream.startFrame = 2; }},
    {{"/I", "one", "/I", "two"}, [](ConversionOptions& o) { o.frames.imageDir = o.wave.waveDir = "two"; }},
    {{"/DeclaseTest", "p1", "/DeclaseTest", "p2"},
     [](ConversionOptions& o) { o.previewMode = true; o.frames.previewDir = "p2"; }},
    // a value option as the last argument
    {{"/O"}, [](ConversionOptions&) {}, "Usage:\n/O <output filename>\n"},
    {{"/I"}, [](ConversionOptions&) {}, "Usage:\n/I <input path>\n"},
    {{"/W"}, [](ConversionOptions&) {}, "Usage:\n/W <wave filename>\n"},
    {{"/PCMPORT"}, [](ConversionOptions&) {}, "Usage:\n/PCMPORT <output port>\n"},
    {{"/START"}, [](ConversionOptions&) {}, "Usage:\n/START <start frame>\n"},
    {{"/END"}, [](ConversionOptions&) {}, "Usage:\n/END <end frame>\n"},
    {{"/DeclaseTest"}, [](ConversionOptions&) {}, "Usage:\n/DeclaseTest <output path>\n"},
    {{"/OPLL", "/END", "4", "/START"}, [](ConversionOptions& o) { o.wave.opllMode = true; o.stream.endFrame = 4; },
     "Usage:\n/START <start frame>\n"},
};

// The brackets show where an argument begins and ends, so "  -5" with its leading spaces can be
// told apart in a failure's trace.
std::string joined(const std::vector<const char*>& args) {
    std::string s;
    for (const char* a : args) s += std::string(s.empty() ? "" : " ") + "[" + a + "]";
    return s;
}

TEST(ParseOptions, ArgumentListsGiveTheseSettings) {
    for (const ParseCase& c : kCases) {
        // parseOptions gets the list as main would, with a program name at index 0.
        std::vector<const char*> argv = {"kelvorpw"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ConversionOptions got;
        testing::internal::CaptureStdout();
        // Starts with an entry that no case expects, so the comparison below also fails if
        // parseOptions adds to the caller's list without emptying it first.
        std::vector<int> ignored = {-1};
        int result = parseOptions(static_cast<int>(argv.size()), argv.data(), got, ignored);
        std::string printed = testing::internal::GetCapturedStdout();
        ConversionOptions want;
        // want begins with the same defaults as got, and the case's changes are then made to it.
        c.expect(want);
        SCOPED_TRACE(joined(c.args));
        // A non-empty usage text stands for failure: its first character is then not the
        // terminating zero, and -1 is expected.
        EXPECT_EQ(result, *c.usage ? -1 : 0);
        EXPECT_EQ(printed, c.usage);
        EXPECT_EQ(describe(got), describe(want));
        EXPECT_EQ(ignored, c.ignored);
    }
}

// An ignored argument that spells an option another way names it.
TEST(NearOption, OptionsSpelledAnotherWay) {
    using D = NearOption::Difference;
    // The difference tells what has to change. upperCase means that capitals alone give the name,
    // as with /end. slash means that one or two leading dashes stand where the slash belongs, as
    // in --END. spelling covers the rest: both at once, as in -i, or a name that is not all
    // capitals, since /declasetest in capitals would be /DECLASETEST and still not match. Three
    // dashes, no prefix at all or extra characters, as in /O2, give no name.
    const struct {
        const char* argument;
        const char* name;
        D difference;
    } cases[] = {
        {"/end", "/END", D::upperCase},       {"/Start", "/START", D::upperCase},  {"/opll", "/OPLL", D::upperCase},
        {"-O", "/O", D::slash},               {"--END", "/END", D::slash},         {"-DeclaseTest", "/DeclaseTest", D::slash},
        {"-i", "/I", D::spelling},            {"--pcmport", "/PCMPORT", D::spelling},
        {"/declasetest", "/DeclaseTest", D::spelling},
        {"/O2", nullptr, D::none},            {"x.img", nullptr, D::none},         {"--help", nullptr, D::none},
        {"", nullptr, D::none},               {"-", nullptr, D::none},             {"---O", nullptr, D::none},
        {"END", nullptr, D::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const NearOption near = nearOption(c.argument);
        // A null name is compared as "(none)", because a std::string cannot be made from a null
        // pointer.
        EXPECT_EQ(near.name == nullptr ? std::string("(none)") : near.name, c.name == nullptr ? "(none)" : c.name);
        EXPECT_EQ(near.difference, c.difference);
    }
}

// A text and the number it must give, used for parseDecimal on its own, without the option parser
// around it.
struct DecimalCase {
    const char* text;
    std::int32_t value;
};

// Leading white space is skipped, then one sign may follow, then digits count up to the first
// other character; without digits the result is 0. So "1 2" gives 1, and " - 5" gives 0 because a
// space follows the sign. The limits are tested at the last value that fits and one beyond it.
// 4294967460 is 2^32 + 164: a conversion that wrapped at 32 bits would give 164, where INT_MAX is
// wanted. The 26-digit number is beyond 64 bits as well, so a wider integer alone does not pass.
const DecimalCase kDecimals[] = {
    {"0", 0}, {"42", 42}, {"+12abc", 12}, {"  -5", -5}, {"\t\n\v\f\r 7", 7}, {"", 0}, {"-", 0},
    {"+", 0}, {"abc", 0}, {"0x10", 0}, {" - 5", 0}, {"--5", 0}, {"1 2", 1}, {"007", 7},
    {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"9999999999", INT_MAX},
    {"99999999999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
    {"-9999999999", INT_MIN}, {"4294967460", INT_MAX},
};

TEST(ParseDecimal, WideDecimalConversionWithSaturation) {
    for (const DecimalCase& c : kDecimals) {
        // The text is printed in brackets because some cases are empty or differ just in white
        // space.
        EXPECT_EQ(parseDecimal(c.text), c.value) << "[" << c.text << "]";
    }
}

}  // namespace
}  // namespace kelvorpw
