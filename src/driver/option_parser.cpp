// The command line. One pass per argument compares it with the option names in
// a fixed order; a value option takes the next argument and moves on to it, so
// the tests after it in the same pass look at that value (/O /V sets /V too).
// An argument that is neither an option's name nor a value taken is ignored,
// and its index noted for the message that says so.
#include "driver/driver.h"

#include <climits>
#include <cstring>
#include <vector>

#include "driver/message_list.h"
#include "platform/platform.h"

namespace kelvorpw {

namespace {

enum class ValueOption { output, input, wave, pcmPort, start, end, previewDir };

struct ValueOptionName {
    const char* name;
    ValueOption option;
    const char* usage;
};

// In the order in which an argument is compared with them.
constexpr ValueOptionName kValueOptions[] = {
    {"/O", ValueOption::output, msg::usageOutput},
    {"/I", ValueOption::input, msg::usageInput},
    {"/W", ValueOption::wave, msg::usageWave},
    {"/PCMPORT", ValueOption::pcmPort, msg::usagePcmPort},
    {"/START", ValueOption::start, msg::usageStart},
    {"/END", ValueOption::end, msg::usageEnd},
    {"/DeclaseTest", ValueOption::previewDir, msg::usagePreview},
};

void store(ValueOption option, const char* value, ConversionOptions& o) {
    switch (option) {
    case ValueOption::output: o.stream.outputPath = value; break;
    case ValueOption::input: o.frames.imageDir = value; o.wave.waveDir = value; break;
    case ValueOption::wave: o.wave.waveName = value; break;
    case ValueOption::pcmPort: o.stream.pcmPort = static_cast<std::uint8_t>(parseDecimal(value)); break;
    case ValueOption::start: o.stream.startFrame = parseDecimal(value); break;
    case ValueOption::end: o.stream.endFrame = parseDecimal(value); break;
    case ValueOption::previewDir: o.frames.previewDir = value; o.previewMode = true; break;
    }
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t parseDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Magnitude, held just past the 32-bit range once it gets there.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

int parseOptions(int argc, const char* const* argv, ConversionOptions& options, std::vector<int>& ignored) {
    ignored.clear();
    // Whether each argument was an option's name or the value after one.
    std::vector<bool> used(static_cast<std::size_t>(argc > 0 ? argc : 0), false);
    auto matches = [&](int i, const char* name) {
        if (std::strcmp(argv[i], name) != 0) return false;
        used[static_cast<std::size_t>(i)] = true;
        return true;
    };
    auto reportUpTo = [&](int end) {
        for (int i = 1; i < end; ++i)
            if (!used[static_cast<std::size_t>(i)]) ignored.push_back(i);
    };
    for (int i = 1; i < argc; ++i) {
        if (matches(i, "/OPLL")) options.wave.opllMode = true;
        for (const ValueOptionName& v : kValueOptions) {
            if (!matches(i, v.name)) continue;
            if (i == argc - 1) {
                reportUpTo(i);
                consolePrint("%s", v.usage);
                return -1;
            }
            store(v.option, argv[i + 1], options);
            ++i;  // the tests that follow look at the value just taken
            used[static_cast<std::size_t>(i)] = true;
        }
        if (matches(i, "/N")) options.stream.nMode = true;
        if (matches(i, "/V")) options.verbose = true;
    }
    reportUpTo(argc);
    return 0;
}

int parseOptions(int argc, const char* const* argv, ConversionOptions& options) {
    std::vector<int> ignored;
    return parseOptions(argc, argv, options, ignored);
}

NearOption nearOption(const std::string& argument) {
    std::string name = argument;
    bool dashes = false;
    if (name.rfind("--", 0) == 0) {
        name = "/" + name.substr(2);
        dashes = true;
    } else if (name.rfind("-", 0) == 0) {
        name = "/" + name.substr(1);
        dashes = true;
    }
    auto upper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    const char* const names[] = {"/OPLL", "/O", "/I", "/W", "/PCMPORT", "/START", "/END", "/DeclaseTest", "/N", "/V"};
    for (const char* option : names) {
        if (upper(name) != upper(option)) continue;
        const bool sameCase = name == option;
        if (dashes && sameCase) return {option, NearOption::Difference::slash};
        if (!dashes && upper(option) == option) return {option, NearOption::Difference::upperCase};
        return {option, NearOption::Difference::spelling};
    }
    return {};
}

}  // namespace kelvorpw
