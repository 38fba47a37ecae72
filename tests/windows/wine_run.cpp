#include "windows/wine_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kelvorpw::test {

namespace {

void setUpWine() {
    if (std::getenv("WINEPREFIX") == nullptr) setenv("WINEPREFIX", KELVORPW_WINEPREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    // No window, no desktop integration, no Mono or Gecko installer prompts.
    setenv("DISPLAY", "", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // The prefix is made (or brought up to date) first, so that wine's own
    // lines about it never mix with a program's messages.
    static const bool booted = runProgram(KELVORPW_WINE, {"wineboot", "-i"}).status == 0;
    (void)booted;
}

// wine now and then fails to start a program (once in several hundred runs
// on a busy machine: a failure status, nothing on standard output); such a
// run is tried once more. A program that fails for its own reasons fails the
// same way again.
template <class Run>
RunResult underWine(Run run) {
    setUpWine();
    RunResult r = run();
    if (r.status != 0 && r.out.empty()) {
        std::fprintf(stderr, "wine run failed (status %d, standard error: %s); trying once more\n", r.status,
                     r.err.c_str());
        r = run();
    }
    return r;
}

}  // namespace

RunResult runWindows(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    return underWine([&] { return runProgram(KELVORPW_WINE, all, cwd); });
}

RunResult runWindowsLine(const std::string& exe, const std::string& args, const std::string& cwd) {
    return underWine([&] { return runBinary(KELVORPW_WINE, "\"" + exe + "\" " + args, cwd); });
}

std::string withWindowsSeparators(std::string text) {
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

std::string programErrors(const std::string& err) {
    std::string kept;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(at, 6, "wine: ") != 0) kept += err.substr(at, end - at);
        at = end;
    }
    return kept;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kelvorpw::test
