// Dot-peened DataMatrix symbols read from image files through the public reader: the statistic-
// marks localisation finds them, slot 58 decodes them, and each result carries the generator's
// text, the DPM flag and its corners in image coordinates, within a module of the true outline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"

using velorin::qtx::CBarcodeReader;

namespace {

struct Symbol {
    std::string file;
    int module;
    VLPoint_<int> corners[4];
    std::string text;
};

// Lines "file kind module x1 y1 .. x4 y4" (marks) or "file pitch dot x1 y1 .. x4 y4 [text]" (dpm);
// only the DataMatrix lines of the marks list.
std::vector<Symbol> ReadSymbols(const std::string& list, bool hasKind) {
    std::vector<Symbol> out;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Symbol sym;
        std::string kind = "datamatrix";
        int dot = 0;
        s >> sym.file;
        if (hasKind) s >> kind >> sym.module;
        else s >> sym.module >> dot;
        for (VLPoint_<int>& c : sym.corners) s >> c.x >> c.y;
        if (!s) continue;
        std::getline(s >> std::ws, sym.text);  // a list may end each line with the symbol's text
        if (kind == "datamatrix") out.push_back(sym);
    }
    return out;
}

// The generators' texts: make-marks-fixtures.py and make-dpm-fixtures.py.
std::string TextOf(const std::string& file) {
    if (file.find("m9-touching") != std::string::npos || file.find("m6-small") != std::string::npos) return "PART 7";
    if (file.find("dm-dotty") == 0) return "KORVATH DPM 42";
    if (file.find("noise") != std::string::npos || file.find("jitter") != std::string::npos ||
        file.find("tilted") != std::string::npos)
        return "LOT 4711 SN 815";
    return "DPM 2026";
}

// Results, not speed, are under test: ten minutes, so that a loaded machine never cuts a slow
// sanitizer-build decode short.
const char* kTemplate =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"dpm\",\"Timeout\":600000,\"BarcodeFormatIds\":[\"BF_DATAMATRIX\"],"
    "\"DPMCodeReadingModes\":[{\"Mode\":\"DPMCRM_GENERAL\"}],"
    "\"LocalizationModes\":[{\"Mode\":\"LM_STATISTICS_MARKS\"}]}}";

// Every true corner has a result corner within the tolerance in x and in y.
bool Near(const LocalizationResult& l, const Symbol& sym, int tolerance) {
    const VLPoint_<int> got[4] = {{l.x1, l.y1}, {l.x2, l.y2}, {l.x3, l.y3}, {l.x4, l.y4}};
    for (const VLPoint_<int>& t : sym.corners) {
        bool near = false;
        for (const VLPoint_<int>& c : got) near = near || (std::abs(c.x - t.x) <= tolerance && std::abs(c.y - t.y) <= tolerance);
        if (!near) return false;
    }
    return true;
}

void ExpectReads(const std::string& folder, const std::vector<Symbol>& symbols) {
    for (const Symbol& sym : symbols) {
        SCOPED_TRACE(sym.file);
        CBarcodeReader reader;
        char error[256] = "";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(kTemplate, CM_REPLACE_EXISTING, error, sizeof(error))) << error;
        ASSERT_EQ(0, reader.DecodeFile((folder + sym.file).c_str(), ""));
        TextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_NE(nullptr, results);
        bool found = false;
        for (int k = 0; k < results->resultsCount; ++k) {
            const TextResult& r = *results->results[k];
            EXPECT_EQ(sym.text.empty() ? TextOf(sym.file) : sym.text, r.barcodeText);  // no wrong text, ever
            EXPECT_EQ(BF_DATAMATRIX, r.barcodeFormat);
            EXPECT_EQ(1, r.isDPM);
            found = found || Near(*r.localizationResult, sym, sym.module);
        }
        EXPECT_TRUE(found) << results->resultsCount << " result(s), none on the symbol";
        CBarcodeReader::FreeTextResults(&results);
    }
}

}  // namespace

TEST(DPMEndToEnd, DotRendersOfTheMarksFixtures) {
    const std::vector<Symbol> symbols = ReadSymbols(KORVATH_TEST_DATA "/marks/corners.txt", true);
    ASSERT_GE(symbols.size(), 5u);
    ExpectReads(KORVATH_TEST_DATA "/marks/", symbols);
}

TEST(DPMEndToEnd, DotPeenedRenders) {
    const std::vector<Symbol> symbols = ReadSymbols(KORVATH_TEST_DATA "/dpm/units.txt", false);
    ASSERT_GE(symbols.size(), 7u);
    ExpectReads(KORVATH_TEST_DATA "/dpm/", symbols);
}

TEST(DPMEndToEnd, SmallestLargestAndRectangularSizes) {
    // 10 x 10 and 48 x 48 squares, 12 x 26 and 16 x 48 rectangles, each with its text in the list.
    const std::vector<Symbol> symbols = ReadSymbols(KORVATH_TEST_DATA "/dpm/sizes.txt", false);
    ASSERT_EQ(symbols.size(), 4u);
    ExpectReads(KORVATH_TEST_DATA "/dpm/", symbols);
}
