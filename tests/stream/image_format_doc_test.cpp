// docs/image-format.md against the code: every row of its tables (the clock,
// templates, trailers, sector figures, the player's routines, the machine at
// the start, the end patch, the verdict's sample bounds) read from the document and compared with the template table,
// the stream's trailers and src/target, so that a figure changed on one side
// only fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "stream/stream.h"
#include "stream/time_base.h"
#include "target/target.h"

namespace kelvorpw::test {
namespace {

using Row = std::vector<std::string>;

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Every table row whose first cell is a name in backticks, by that name; the
// cells after it in order.
std::map<std::string, Row> docRows() {
    std::ifstream in(KELVORPW_DOCS_DIR "/image-format.md");
    EXPECT_TRUE(in) << "cannot read docs/image-format.md";
    std::map<std::string, Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| `", 0) != 0) continue;
        Row cells;
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) cells.push_back(trim(cell));
        if (!cells.empty() && cells.back().empty()) cells.pop_back();
        const std::string name = cells.front().substr(1, cells.front().size() - 2);
        EXPECT_EQ(rows.count(name), 0u) << "two rows named " << name;
        cells.erase(cells.begin());
        rows[name] = cells;
    }
    return rows;
}

// The document's bytes ("3E nn D3 pp") as the code holds them: nn is the
// patched byte, 00 in the table until it is patched; pp the sound port.
std::vector<int> docBytes(const std::string& text) {
    std::vector<int> bytes;
    std::stringstream ss(text);
    std::string token;
    while (ss >> token) {
        if (token == "nn") bytes.push_back(0x00);
        else if (token == "pp") bytes.push_back(defaults::kPcmPort);
        else {
            EXPECT_EQ(token.size(), 2u) << "not a byte: " << token;
            bytes.push_back(std::stoi(token, nullptr, 16));
        }
    }
    return bytes;
}

std::vector<int> codeBytes(const std::uint8_t* bytes, int length) { return {bytes, bytes + length}; }

const Row& row(const std::map<std::string, Row>& rows, const std::string& name) {
    static const Row none;
    const auto it = rows.find(name);
    if (it == rows.end()) {
        ADD_FAILURE() << "docs/image-format.md has no row " << name;
        return none;
    }
    return it->second;
}

std::string cell(const Row& r, std::size_t i) { return i < r.size() ? r[i] : std::string(); }
int number(const std::string& s) { return s.empty() ? -1 : std::stoi(s); }
int hexAddress(const std::string& s) { return s.empty() ? -1 : std::stoi(s, nullptr, 16); }  // "9400h"

TEST(ImageFormatDoc, TemplateTableIsTheCodes) {
    const auto rows = docRows();
    const Templates& t = templateTable();
    const std::pair<const char*, const InstructionTemplate*> all[] = {
        {"tplSample", &t.tplSample},     {"tplVdpCtrl", &t.tplVdpCtrl},   {"tplRegIndirect", &t.tplRegIndirect},
        {"tplLoadE", &t.tplLoadE},       {"tplOutCE", &t.tplOutCE},       {"tplOutE98", &t.tplOutE98},
        {"tplOutiData", &t.tplOutiData}, {"tplOutdData", &t.tplOutdData}, {"tplLdC9A", &t.tplLdC9A},
        {"tplLdC98", &t.tplLdC98},       {"tplNop", &t.tplNop},           {"tplDelay17", &t.tplDelay17},
        {"tplDelay40", &t.tplDelay40},   {"tplDelay189", &t.tplDelay189}, {"tplJumpFrameEnd", &t.tplJumpFrameEnd},
    };
    static_assert(sizeof(Templates) == sizeof all / sizeof all[0] * sizeof(InstructionTemplate),
                  "a template added to the table belongs in this list and in the document");
    int docTemplates = 0;
    for (const auto& [name, r] : rows) docTemplates += name.rfind("tpl", 0) == 0;
    EXPECT_EQ(docTemplates, 15) << "the document's template rows are the table's templates";
    for (const auto& [name, tpl] : all) {
        SCOPED_TRACE(name);
        const Row& r = row(rows, name);
        EXPECT_EQ(docBytes(cell(r, 0)), codeBytes(tpl->bytes, tpl->length));
        EXPECT_EQ(number(cell(r, 2)), tpl->cost);
        EXPECT_EQ(cell(r, 3), tpl->vdpWrite ? "yes" : "no");
    }
}

TEST(ImageFormatDoc, SectorsTrailersAndEndAreTheCodes) {
    const auto rows = docRows();
    AudioState audio;
    const StreamState stream(audio);
    using namespace target;
    EXPECT_EQ(number(cell(row(rows, "sector"), 0)), kSectorBytes);
    EXPECT_EQ(number(cell(row(rows, "payload"), 0)), kSectorPayload);
    EXPECT_EQ(number(cell(row(rows, "trailer sample window"), 0)), kTrailerSampleWindow.value());

    const Row& plain = row(rows, "trailerPlain");
    EXPECT_EQ(docBytes(cell(plain, 0)), codeBytes(stream.packer.trailerPlain, 4));
    EXPECT_EQ(number(cell(plain, 2)), kCostTrailerPlain);
    EXPECT_EQ(hexAddress(cell(plain, 3)), kSectorChange);
    const Row& withSample = row(rows, "trailerWithSample");
    EXPECT_EQ(docBytes(cell(withSample, 0)), codeBytes(stream.packer.trailerWithSample, 4));
    EXPECT_EQ(number(cell(withSample, 2)), kCostTrailerWithSample);
    EXPECT_EQ(hexAddress(cell(withSample, 3)), kSectorChangeWithSample);

    // The end patch: the JP of the last frame end, aimed at 9003h.
    const std::vector<int> end = {templateTable().tplJumpFrameEnd.bytes[0], kPlaybackEnd & 0xFF, kPlaybackEnd >> 8};
    EXPECT_EQ(docBytes(cell(row(rows, "endPatch"), 0)), end);
}

TEST(ImageFormatDoc, RoutinesAndStartAreTheContracts) {
    const auto rows = docRows();
    using namespace target;
    struct Routine {
        std::uint16_t address;
        int cost;
        int withEntry;
    };
    const Routine routines[] = {
        {kSectorChange, kSectorChangeCost, kCostTrailerPlain},
        {kSectorChangeWithSample, kSectorChangeWithSampleCost, kCostTrailerWithSample},
        {kDelayRoutine, kDelayRoutineCost, kCostDelay189},
        {kFrameEnd, kFrameEndCost, kCostJumpFrameEnd},
        {kPlaybackEnd, 0, 0},
    };
    for (const Routine& want : routines) {
        char name[8];
        std::snprintf(name, sizeof name, "%04Xh", want.address);
        SCOPED_TRACE(name);
        const Row& r = row(rows, name);
        EXPECT_EQ(number(cell(r, 1)), want.cost);
        EXPECT_EQ(number(cell(r, 2)), want.withEntry);
    }
    EXPECT_EQ(hexAddress(cell(row(rows, "C"), 0)), kInitialC);
    EXPECT_EQ(hexAddress(cell(row(rows, "R#2"), 0)), kR2ShowPage0);
    EXPECT_EQ(hexAddress(cell(row(rows, "page bit"), 0)), kR2PageBit);
    EXPECT_EQ(number(cell(row(rows, "page 1"), 0)), static_cast<int>(kPage1Base));
}

// Three decimals, as the document and kelvorpw-play's verdict write a bound.
std::string bound(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", t);
    return text;
}

TEST(ImageFormatDoc, ClockAndTheVerdictsBoundsAreTheCodes) {
    const auto rows = docRows();
    using namespace target;
    EXPECT_EQ(cell(row(rows, "CPU"), 0), std::to_string(static_cast<std::int64_t>(kCpuHz)));
    const std::string period = cell(row(rows, "sample period"), 0);
    EXPECT_EQ(period.empty() ? 0.0 : std::stod(period), kSamplePeriod.value());
    EXPECT_EQ(number(cell(row(rows, "sample lead"), 0)), kSampleLead.count());
    EXPECT_EQ(number(cell(row(rows, "video field"), 0)), kVideoFieldTStates.count());
    EXPECT_EQ(number(cell(row(rows, "flip due"), 0)), kFlipDueTStates.count());
    EXPECT_EQ(number(cell(row(rows, "slot"), 0)), kSlotTStates.count());
    // The latest: one period; the earliest: the trailer swap, the trailer's
    // whole cost after a point one sample lead before the earlier sample.
    EXPECT_EQ(cell(row(rows, "latest sample"), 0), bound(kSamplePeriod.value()));
    const double earliest =
        static_cast<double>(kCostTrailerWithSample - kSampleLead.count()) - kSamplePeriod.value();
    EXPECT_EQ(cell(row(rows, "earliest sample"), 0), bound(earliest));
}

}  // namespace
}  // namespace kelvorpw::test
