// Codes made of separate dots, found by mark statistics alone, come back as typed barcode zones
// when the search stops after localisation: each zone lies within one module of the symbol's
// true outline, whatever the rotation, blur, nearby text or touching dots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"
#include "tests/support/TypedZones.h"

using velorin::qtx::CBarcodeReader;

namespace {

struct Symbol {
    std::string file;
    std::string kind;
    int module;
    VLPoint_<int> corners[4];
};

std::vector<Symbol> ReadSymbols() {
    std::vector<Symbol> out;
    std::ifstream in(KORVATH_TEST_DATA "/marks/corners.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Symbol sym;
        s >> sym.file >> sym.kind >> sym.module;
        for (VLPoint_<int>& c : sym.corners) s >> c.x >> c.y;
        if (s) out.push_back(sym);
    }
    return out;
}

using typedzones::Zone;

std::vector<Zone> MarkZones(const std::string& file, bool dotCode) {
    CBarcodeReader reader;
    char error[256] = "";
    const std::string formats = dotCode ? "\"BarcodeFormatIds\":[],\"BarcodeFormatIds_2\":[\"BF2_DOTCODE\"],"
                                        : "\"BarcodeFormatIds\":[\"BF_DATAMATRIX\"],"
                                          "\"DPMCodeReadingModes\":[{\"Mode\":\"DPMCRM_GENERAL\"}],";
    const std::string tpl =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"marks\"," + formats +
        "\"Timeout\":2147483647,\"LocalizationModes\":[{\"Mode\":\"LM_STATISTICS_MARKS\"}],"
        "\"TerminatePhase\":\"TP_BARCODE_LOCALIZED\",\"IntermediateResultTypes\":[\"IRT_TYPED_BARCODE_ZONE\"],"
        "\"IntermediateResultSavingMode\":{\"Mode\":\"IRSM_MEMORY\"}}}";
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
        << error;
    reader.DecodeFile((std::string(KORVATH_TEST_DATA "/marks/") + file).c_str(), "");
    return typedzones::KeptZones(reader);
}

// Every true corner has a zone corner at most the tolerance away (the zone's corner order may
// start anywhere on the outline). Measured as a distance, not per axis: a DotCode area whose outer
// dot column and row fall in cells the dense block did not take sits one module inside on two
// sides, a corner one module off in x and in y, until the grey edge refinement moves it out.
bool Matches(const Zone& zone, const Symbol& sym, int tolerance) {
    for (const VLPoint_<int>& t : sym.corners) {
        bool near = false;
        for (const VLPoint_<int>& c : zone.corners) {
            const long dx = c.x - t.x, dy = c.y - t.y;
            near = near || dx * dx + dy * dy <= static_cast<long>(tolerance) * tolerance;
        }
        if (!near) return false;
    }
    return true;
}

std::string Describe(const std::vector<Zone>& zones) {
    std::ostringstream s;
    for (const Zone& z : zones) {
        s << " [";
        for (const VLPoint_<int>& c : z.corners) s << " (" << c.x << ", " << c.y << ")";
        s << " ]";
    }
    return s.str();
}

TEST(StatisticMarksLocatingTest, EverySymbolComesBackAsTypedZoneWithinOneModule) {
    const std::vector<Symbol> symbols = ReadSymbols();
    ASSERT_GE(symbols.size(), 9u);
    std::string lastFile;
    std::vector<Zone> zones;
    for (const Symbol& sym : symbols) {
        SCOPED_TRACE(sym.file);
        const bool dotCode = sym.kind == "dotcode";
        if (sym.file != lastFile) zones = MarkZones(sym.file, dotCode);
        lastFile = sym.file;
        ASSERT_FALSE(zones.empty());
        bool found = false;
        for (const Zone& z : zones) {
            EXPECT_EQ(z.localizationMode, LM_STATISTICS_MARKS);
            if (dotCode) {
                EXPECT_EQ(z.format2, BF2_DOTCODE);
            }
            found = found || Matches(z, sym, sym.module);
        }
        EXPECT_TRUE(found) << "no zone within " << sym.module << " px of the symbol at (" << sym.corners[0].x
                           << ", " << sym.corners[0].y << "); zones:" << Describe(zones);
    }
}

// Without DotCode among the formats and without the general DPM mode the mode finds nothing.
TEST(StatisticMarksLocatingTest, NothingIsLocatedWhenNeitherKindIsRequested) {
    CBarcodeReader reader;
    char error[256] = "";
    const char* tpl =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"marks\",\"BarcodeFormatIds\":[\"BF_DATAMATRIX\"],"
        "\"LocalizationModes\":[{\"Mode\":\"LM_STATISTICS_MARKS\"}],"
        "\"TerminatePhase\":\"TP_BARCODE_LOCALIZED\",\"IntermediateResultTypes\":[\"IRT_TYPED_BARCODE_ZONE\"],"
        "\"IntermediateResultSavingMode\":{\"Mode\":\"IRSM_MEMORY\"}}}";
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(tpl, CM_REPLACE_EXISTING, error, sizeof(error))) << error;
    reader.DecodeFile(KORVATH_TEST_DATA "/marks/dm-dotty-m8.png", "");
    const size_t zones = typedzones::KeptZones(reader).size();
    EXPECT_EQ(zones, 0u);
}

}  // namespace
