// Rendered DotCode symbols through the public reader: a template that requests DotCode gets the
// statistic-marks localisation after its default modes, and every symbol decodes to zint's input
// where it lies in the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"

using velorin::qtx::CBarcodeReader;

namespace {

struct Symbol {
    std::string text;
    int module;
    int corners[4][2];  // top-left, top-right, bottom-right, bottom-left
};

struct Fixture {
    std::string path;
    std::vector<Symbol> symbols;
};

std::string FromHex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// tests/data/maxidot/dot-images.txt and dot-located.txt: file, text in hex, module, corners;
// tests/data/marks/corners.txt: file, kind, module, corners, the texts given by the generator
// script per file.
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    auto symbolOf = [](std::istringstream& s, const std::string& text) {
        Symbol sym;
        sym.text = text;
        s >> sym.module;
        for (auto& c : sym.corners) s >> c[0] >> c[1];
        return sym;
    };
    for (const char* listing : {"/maxidot/dot-images.txt", "/maxidot/dot-located.txt"}) {
        std::ifstream dots(std::string(KORVATH_TEST_DATA) + listing);
        for (std::string line; std::getline(dots, line);) {
            std::istringstream s(line);
            std::string file, hex;
            if (!(s >> file >> hex)) continue;
            out.push_back({std::string(KORVATH_TEST_DATA "/maxidot/") + file, {symbolOf(s, FromHex(hex))}});
        }
    }
    std::ifstream marks(KORVATH_TEST_DATA "/marks/corners.txt");
    for (std::string line; std::getline(marks, line);) {
        std::istringstream s(line);
        std::string file, kind;
        if (!(s >> file >> kind) || kind != "dotcode") continue;
        // The second symbol of the pair, and the small one, carry the shorter text.
        const std::string path = std::string(KORVATH_TEST_DATA "/marks/") + file;
        const bool second = !out.empty() && out.back().path == path;
        const std::string text = second || file == "dotcode-m5-small.png" ? "DOTS 2026" : "KORVATH-123";
        if (second)
            out.back().symbols.push_back(symbolOf(s, text));
        else
            out.push_back({path, {symbolOf(s, text)}});
    }
    return out;
}

// Every corner of the result lies within the tolerance of the symbol's corner of the same place
// on the outline (the result's corner order may start anywhere on it).
bool CornersNear(const LocalizationResult& r, const Symbol& sym, int tolerance) {
    const int got[4][2] = {{r.x1, r.y1}, {r.x2, r.y2}, {r.x3, r.y3}, {r.x4, r.y4}};
    for (int shift = 0; shift < 4; ++shift) {
        for (int dir : {1, -1}) {
            bool all = true;
            for (int i = 0; i < 4 && all; ++i) {
                const int* g = got[((dir * i + shift) % 4 + 4) % 4];
                all = std::abs(g[0] - sym.corners[i][0]) <= tolerance && std::abs(g[1] - sym.corners[i][1]) <= tolerance;
            }
            if (all) return true;
        }
    }
    return false;
}

}  // namespace

TEST(DotCodeDecode, ZintSymbolsDecodeToTheirInputWhereTheyLie) {
    const std::vector<Fixture> fixtures = Fixtures();
    ASSERT_EQ(20u, fixtures.size());
    const char* tpl =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"dot\",\"BarcodeFormatIds\":[],"
        "\"BarcodeFormatIds_2\":[\"BF2_DOTCODE\"],\"Timeout\":600000}}";
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.path);
        CBarcodeReader reader;
        char error[256] = "";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(tpl, CM_REPLACE_EXISTING, error, sizeof(error))) << error;
        EXPECT_EQ(0, reader.DecodeFile(f.path.c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        std::vector<bool> found(f.symbols.size(), false);
        for (int i = 0; i < results->resultsCount; ++i) {
            const tagTextResult& r = *results->results[i];
            const int32_t format2 = r.barcodeFormat_2;
            EXPECT_EQ(BF2_DOTCODE, format2);
            const std::string text(reinterpret_cast<const char*>(r.barcodeBytes), static_cast<size_t>(r.barcodeBytesLength));
            bool known = false;
            for (size_t k = 0; k < f.symbols.size(); ++k) {
                if (text != f.symbols[k].text) continue;
                known = true;
                // The public records are packed: members are read by value.
                const LocalizationResult* where = r.localizationResult;
                ASSERT_TRUE(where != nullptr);
                const LocalizationResult& loc = *where;
                EXPECT_TRUE(CornersNear(loc, f.symbols[k], 2 * f.symbols[k].module))
                    << text << ": (" << loc.x1 << "," << loc.y1 << ") (" << loc.x2 << "," << loc.y2 << ") (" << loc.x3
                    << "," << loc.y3 << ") (" << loc.x4 << "," << loc.y4 << ")";
                const bool mirrored = r.isMirrored != 0;
                EXPECT_EQ(f.path.find("mirrored") != std::string::npos, mirrored);
                found[k] = true;
            }
            EXPECT_TRUE(known) << "wrong text " << text;
        }
        // The dense block of the 4 px symbol misses its outer row and column of dots; the edge
        // refinement of dot-marked candidates brings its area out to them.
        for (size_t k = 0; k < f.symbols.size(); ++k) EXPECT_TRUE(found[k]) << "not read: " << f.symbols[k].text;
        CBarcodeReader::FreeTextResults(&results);
    }
}

// Round dots under a blur of 0.6 module (tests/data/maxidot/dot-deep.txt): the lattice of the
// always-light positions is fitted as one period over the located area, or over the image the
// area was warped from and around it (the last two, whose areas hold a part of the symbol). Only
// the deep analysis reads them, to the exact text, near where they lie; without it nothing is read.
TEST(DotCodeDecode, HeavyBlurReadsOnlyWithTheDeepAnalysis) {
    const std::string deep =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"deep\",\"BarcodeFormatIds\":[],"
        "\"BarcodeFormatIds_2\":[\"BF2_DOTCODE\"],\"Timeout\":600000}}";
    const std::string shallow =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"shallow\",\"BarcodeFormatIds\":[],"
        "\"BarcodeFormatIds_2\":[\"BF2_DOTCODE\"],\"Timeout\":600000,\"DeblurModes\":["
        "{\"Mode\":\"DM_BASED_ON_LOC_BIN\"},{\"Mode\":\"DM_THRESHOLD_BINARIZATION\"},"
        "{\"Mode\":\"DM_DIRECT_BINARIZATION\"},{\"Mode\":\"DM_SMOOTHING\"},{\"Mode\":\"DM_GRAY_EQUALIZATION\"},"
        "{\"Mode\":\"DM_MORPHING\"}]}}";
    std::ifstream list(KORVATH_TEST_DATA "/maxidot/dot-deep.txt");
    int images = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream s(line);
        std::string file, hex;
        Symbol sym;
        if (!(s >> file >> hex >> sym.module)) continue;
        for (auto& c : sym.corners) s >> c[0] >> c[1];
        sym.text = FromHex(hex);
        const std::string path = std::string(KORVATH_TEST_DATA "/maxidot/") + file;
        SCOPED_TRACE(path);
        ++images;
        for (const std::string* tpl : {&deep, &shallow}) {
            CBarcodeReader reader;
            char error[256] = "";
            ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(tpl->c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
                << error;
            EXPECT_EQ(0, reader.DecodeFile(path.c_str(), ""));
            tagTextResultArray* results = nullptr;
            ASSERT_EQ(0, reader.GetAllTextResults(&results));
            ASSERT_TRUE(results);
            if (tpl == &deep) {
                ASSERT_EQ(1, results->resultsCount);
                const tagTextResult& r = *results->results[0];
                EXPECT_EQ(sym.text, std::string(reinterpret_cast<const char*>(r.barcodeBytes),
                                                static_cast<size_t>(r.barcodeBytesLength)));
                ASSERT_TRUE(r.localizationResult != nullptr);
                const LocalizationResult& loc = *r.localizationResult;
                EXPECT_TRUE(CornersNear(loc, sym, sym.module))
                    << "(" << loc.x1 << "," << loc.y1 << ") (" << loc.x2 << "," << loc.y2 << ") (" << loc.x3 << ","
                    << loc.y3 << ") (" << loc.x4 << "," << loc.y4 << ")";
            } else {
                EXPECT_EQ(0, results->resultsCount);
            }
            CBarcodeReader::FreeTextResults(&results);
        }
    }
    EXPECT_EQ(5, images);
}
