// kelvorpw-play's outputs as the tests read them: --report-kv reports and
// --sample-log files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kelvorpw::test {

// The value of `key=` in a --report-kv report, or "" when it is missing.
inline std::string reportValue(const std::string& report, const std::string& key) {
    std::string needle = key + "=";
    std::size_t at = 0;
    while ((at = report.find(needle, at)) != std::string::npos) {
        if (at == 0 || report[at - 1] == '\n') {
            std::size_t end = report.find('\n', at);
            return report.substr(at + needle.size(), end - at - needle.size());
        }
        at += needle.size();
    }
    return "";
}

// One line of a --sample-log file.
struct SampleLine {
    std::int64_t index, value, time, decided;
    char kind;
    std::size_t offset;
};

inline std::vector<SampleLine> readSampleLog(const std::string& path) {
    std::istringstream in(readText(path));
    std::vector<SampleLine> lines;
    SampleLine l;
    while (in >> l.index >> l.value >> l.time >> l.decided >> l.kind >> l.offset) lines.push_back(l);
    return lines;
}

}  // namespace kelvorpw::test
