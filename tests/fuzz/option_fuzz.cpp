// The converter's command line on any arguments, in the steps the run takes:
// --help, -h or --version alone, then the parse, then the refusal of a VDP
// port for the samples. The input is the argument list after the program
// name, one argument per NUL-separated piece. The settings, the results and
// the printed text are compared with a model written from the option table,
// whose numbers come from the C library's strtoll; parseDecimal is also
// compared with strtoll on every argument and on the whole input.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_support.h"
#include "kelvorpw_version.h"
#include "target/target.h"

namespace {

using namespace kelvorpw;

constexpr std::size_t kMaxArguments = 64;

// Decimal conversion as the runtime library does it: white space, a sign,
// digits; held at the ends of the 32-bit range.
std::int32_t referenceDecimal(const std::string& text) {
    const char* c = text.c_str();  // stops at an embedded NUL, as the digits do
    errno = 0;
    long long v = std::strtoll(c, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

struct Model {
    ConversionOptions options;
    int result = 0;
    std::string printed;
    std::vector<int> ignored;  // argument numbers (1 is the first), neither option nor value
};

// Each argument in turn is compared with /OPLL, the value options in table
// order, then /N and /V; a value option takes the next argument, and the
// comparisons after it look at that value. A value option with no argument
// after it prints its usage text and ends the parse. An argument that no
// comparison matched and no option took is ignored.
Model model(const std::vector<std::string>& args) {
    Model m;
    ConversionOptions& o = m.options;
    const std::size_t n = args.size();
    std::vector<bool> named(n, false), taken(n, false);
    auto takes = [&](std::size_t& i, const char* name, const char* usage) -> const std::string* {
        if (args[i] != name) return nullptr;
        named[i] = true;
        if (i + 1 == n) {
            m.result = -1;
            m.printed = usage;
            return nullptr;
        }
        taken[++i] = true;
        return &args[i];
    };
    auto is = [&](std::size_t i, const char* name) {
        if (args[i] == name) named[i] = true;
        return args[i] == name;
    };
    std::size_t i = 0;
    for (; i < n && m.result == 0; ++i) {
        if (is(i, "/OPLL")) o.wave.opllMode = true;
        if (const std::string* v = takes(i, "/O", "Usage:\n/O <output filename>\n")) o.stream.outputPath = *v;
        if (m.result != 0) break;
        if (const std::string* v = takes(i, "/I", "Usage:\n/I <input path>\n")) o.frames.imageDir = o.wave.waveDir = *v;
        if (m.result != 0) break;
        if (const std::string* v = takes(i, "/W", "Usage:\n/W <wave filename>\n")) o.wave.waveName = *v;
        if (m.result != 0) break;
        if (const std::string* v = takes(i, "/PCMPORT", "Usage:\n/PCMPORT <output port>\n"))
            o.stream.pcmPort = static_cast<std::uint8_t>(static_cast<std::uint32_t>(referenceDecimal(*v)) & 0xFF);
        if (m.result != 0) break;
        if (const std::string* v = takes(i, "/START", "Usage:\n/START <start frame>\n"))
            o.stream.startFrame = referenceDecimal(*v);
        if (m.result != 0) break;
        if (const std::string* v = takes(i, "/END", "Usage:\n/END <end frame>\n"))
            o.stream.endFrame = referenceDecimal(*v);
        if (m.result != 0) break;
        if (const std::string* v = takes(i, "/DeclaseTest", "Usage:\n/DeclaseTest <output path>\n")) {
            o.frames.previewDir = *v;
            o.previewMode = true;
        }
        if (m.result != 0) break;
        if (is(i, "/N")) o.stream.nMode = true;
        if (is(i, "/V")) o.verbose = true;
    }
    // After a usage text, the arguments before the option.
    const std::size_t decided = m.result == 0 ? n : i;
    for (std::size_t k = 0; k < decided; ++k)
        if (!named[k] && !taken[k]) m.ignored.push_back(static_cast<int>(k + 1));
    return m;
}

#define SAME_STRING(field) \
    FUZZ_CHECK(got.field == want.field, #field " \"%s\", expected \"%s\"", got.field.c_str(), want.field.c_str())
#define SAME_NUMBER(field) \
    FUZZ_CHECK(got.field == want.field, #field " %lld, expected %lld", static_cast<long long>(got.field), \
               static_cast<long long>(want.field))

void compare(const ConversionOptions& got, const ConversionOptions& want) {
    SAME_STRING(stream.outputPath);
    SAME_STRING(frames.imageDir);
    SAME_STRING(wave.waveDir);
    SAME_STRING(wave.waveName);
    SAME_NUMBER(stream.pcmPort);
    SAME_NUMBER(stream.startFrame);
    SAME_NUMBER(stream.endFrame);
    SAME_NUMBER(previewMode);
    SAME_STRING(frames.previewDir);
    SAME_NUMBER(stream.nMode);
    SAME_NUMBER(verbose);
    SAME_NUMBER(wave.opllMode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::takeConsole();
    const std::string whole(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(parseDecimal(whole) == referenceDecimal(whole), "parseDecimal of the whole input: %d, expected %d",
               parseDecimal(whole), referenceDecimal(whole));

    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size && args.size() < kMaxArguments; ++i) {
        if (i == size || data[i] == 0) {
            args.emplace_back(whole, start, i - start);
            start = i + 1;
        }
    }
    for (const std::string& a : args) {
        FUZZ_CHECK(parseDecimal(a) == referenceDecimal(a), "parseDecimal(\"%s\") %d, expected %d", a.c_str(),
                   parseDecimal(a), referenceDecimal(a));
    }

    std::vector<const char*> argv = {"kelvorpw"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size() + 1);

    // Only a lone --help, -h or --version prints the usage or the version.
    const bool help = args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
    const bool version = args.size() == 1 && args[0] == "--version";
    const bool info = printInfoIfAsked(argc, argv.data());
    const std::string infoText = fuzz::takeConsole();
    FUZZ_CHECK(info == (help || version), "printInfoIfAsked %d for \"%s\"", info, args[0].c_str());
    const std::string versionLine = "kelvorpw " KELVORPW_VERSION "\n";
    if (version) FUZZ_CHECK(infoText == versionLine, "--version printed \"%s\"", infoText.c_str());
    if (help)
        FUZZ_CHECK(infoText.rfind(versionLine + "\nUsage:\nkelvorpw [options]\n", 0) == 0,
                   "--help printed \"%.60s\"", infoText.c_str());
    if (!info) FUZZ_CHECK(infoText.empty(), "printed \"%s\" for no --help or --version", infoText.c_str());
    if (info) return 0;

    ConversionOptions got;
    std::vector<int> ignored;
    const int result = parseOptions(argc, argv.data(), got, ignored);
    const std::string printed = fuzz::takeConsole();
    const Model want = model(args);
    FUZZ_CHECK(result == want.result, "result %d, expected %d", result, want.result);
    FUZZ_CHECK(printed == want.printed, "printed \"%s\", expected \"%s\"", printed.c_str(), want.printed.c_str());
    compare(got, want.options);
    FUZZ_CHECK(ignored == want.ignored, "%zu ignored arguments, expected %zu", ignored.size(), want.ignored.size());
    // Ports 98h-9Bh would turn the samples into VDP writes: refused.
    const bool vdp = want.options.stream.pcmPort >= 0x98 && want.options.stream.pcmPort <= 0x9B;
    FUZZ_CHECK(target::isVdpPort(got.stream.pcmPort) == vdp, "isVdpPort(%02Xh) %d", got.stream.pcmPort,
               target::isVdpPort(got.stream.pcmPort));
    return 0;
}
