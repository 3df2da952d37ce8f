// Rendered PDF417 symbols become typed barcode zones of the PDF417 format, through the default
// localisation modes and through the direct scan alone; the zone covers the whole symbol and
// points in its reading direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Korvath.h"
#include "tests/support/Pdf417AreaFixtures.h"
#include "tests/support/TypedZones.h"

using velorin::qtx::CBarcodeReader;

namespace {

using typedzones::Zone;

// The typed zones of the PDF417 format that one decode of the file kept.
std::vector<Zone> Pdf417Zones(const std::string& file, const std::string& modes) {
    CBarcodeReader reader;
    char error[256] = "";
    const std::string tpl =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"pdf417\",\"BarcodeFormatIds\":[\"BF_PDF417\"],"
        "\"Timeout\":2147483647," + modes +
        "\"IntermediateResultTypes\":[\"IRT_TYPED_BARCODE_ZONE\"],"
        "\"IntermediateResultSavingMode\":{\"Mode\":\"IRSM_MEMORY\"}}}";
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
        << error;
    reader.DecodeFile(pdf417areas::Path(file).c_str(), "");
    std::vector<Zone> zones;
    for (const Zone& z : typedzones::KeptZones(reader))
        if (z.format & BF_PDF417) zones.push_back(z);
    return zones;
}

double QuadArea(const VLPoint_<int>* c) {
    double twice = 0;
    for (int k = 0; k < 4; ++k)
        twice += static_cast<double>(c[k].x) * c[(k + 1) & 3].y - static_cast<double>(c[(k + 1) & 3].x) * c[k].y;
    return twice / 2;
}

struct ModeCase {
    const char* name;
    const char* modes;  // the LocalizationModes key with its comma, or nothing for the defaults
};

}  // namespace

TEST(PDF417Locating, RenderedSymbolsBecomeWholePdf417Zones) {
    const std::vector<pdf417areas::Fixture> fixtures = pdf417areas::Load();
    ASSERT_EQ(5u, fixtures.size());
    const ModeCase modes[] = {
        {"default modes", ""},
        {"scan directly", "\"LocalizationModes\":[{\"Mode\":\"LM_SCAN_DIRECTLY\"}],"},
    };
    // Reading directions of the fixtures: the turned symbol reads from right to left.
    const int angles[5] = {0, 10, 90, 180, 0};
    for (const ModeCase& m : modes)
        for (size_t i = 0; i < fixtures.size(); ++i) {
            const pdf417areas::Fixture& fx = fixtures[i];
            const std::vector<Zone> zones = Pdf417Zones(fx.file, m.modes);
            const double symbolArea = std::fabs(QuadArea(fx.corners.data()));
            int covering = 0;
            for (const Zone& z : zones) {
                if (m.modes[0] != '\0') {
                    EXPECT_EQ(LM_SCAN_DIRECTLY, z.localizationMode) << m.name << " " << fx.file;
                }
                // The whole symbol, and not much of the quiet zone around it.
                const int turn = ((z.angle - angles[i]) % 360 + 360) % 360;
                if (pdf417areas::Encloses(z.corners, fx.corners, 2.0f) &&
                    std::fabs(QuadArea(z.corners)) <= 1.25 * symbolArea && std::min(turn, 360 - turn) <= 2)
                    ++covering;
            }
            EXPECT_GE(covering, 1) << m.name << " " << fx.file << ": " << zones.size() << " zones";
        }
}
