// Conversion driver: the command line, the working buffers and the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "frames/frames.h"
#include "stream/stream.h"

namespace kelvorpw {

struct ConversionOptions {
    // As the sound, the frame source and the stream take them; what the
    // command line does not give keeps their defaults.
    WaveSettings wave;           // /I, /W, /OPLL
    FrameSourceSettings frames;  // /I, the /DeclaseTest folder
    StreamSettings stream;       // /O, /PCMPORT, /START, /END, /N
    bool previewMode = false;
    bool verbose = false;
};

// Parses argv[1..argc-1] into `options`. Returns 0, or -1 after printing the
// usage text of a value option given as the last argument. `ignored` gets the
// index of every argument that was neither an option's name nor the value
// after one, in order (before a usage text: those before the option).
int parseOptions(int argc, const char* const* argv, ConversionOptions& options, std::vector<int>& ignored);
int parseOptions(int argc, const char* const* argv, ConversionOptions& options);

// The option that an ignored argument spells another way: in another case,
// with - or -- for / (name null when it spells none).
struct NearOption {
    enum class Difference { none, upperCase, slash, spelling };
    const char* name = nullptr;
    Difference difference = Difference::none;
};
NearOption nearOption(const std::string& argument);

// One line on the error output for each ignored argument (from parseOptions).
void printIgnoredArguments(const char* const* argv, const std::vector<int>& ignored);

// Wide decimal conversion of an option value: leading white space and a sign,
// digits up to the first other character, saturating at the 32-bit range.
std::int32_t parseDecimal(const std::string& text);

// With --help, -h or --version as the only argument: prints the usage or the
// version and returns true.
bool printInfoIfAsked(int argc, const char* const* argv);

// True when the output file already exists as the wave file or as a picture
// the run may read (from the range's first picture on), also through a link.
bool outputIsAnInput(const ConversionOptions& options);

// The whole run; the result is the process exit status.
int runDriver(int argc, const char* const* argv);

}  // namespace kelvorpw
