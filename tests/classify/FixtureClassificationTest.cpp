/*
 * Runs BarcodeFormatClassifier on stored binary symbol images with known corners and checks which
 * family bits survive. LoadManifest supplies the file name, expected family and corners, and
 * LoadBinary turns the name into an image. Every fixture gets its own area, because Classify
 * writes its result into the area's format group, which the checks then read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classify/BarcodeFormatClassifier.h"
#include "tests/classify/ClassifyTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::MakeArea;
using velorin::test::TestRegion;

namespace {

struct Fixture {
    std::string file;
    int32_t family = 0;
    std::vector<VLPoint_<int>> corners;
};

// A record is a name, a family number and four x y pairs. Reading stops at the first incomplete
// record and keeps those before it, and a file that cannot be opened gives an empty list, so
// errors show up only in the caller's count of 12.
std::vector<Fixture> LoadManifest() {
    std::vector<Fixture> out;
    FILE* f = std::fopen(KORVATH_TEST_DATA "/classify/manifest.txt", "r");
    if (!f) return out;
    char name[128];
    int family = 0;
    while (std::fscanf(f, "%127s %d", name, &family) == 2) {
        Fixture fx;
        fx.file = name;
        fx.family = family;
        float x, y;
        // Testing k before fscanf means no fifth pair is tried, which leaves the next record's
        // name unread.
        for (int k = 0; k < 4 && std::fscanf(f, "%f %f", &x, &y) == 2; ++k)
            fx.corners.emplace_back(RoundHalfAway(x), RoundHalfAway(y));
        if (fx.corners.size() != 4) break;
        out.push_back(fx);
    }
    std::fclose(f);
    return out;
}

// A null reference stands for a load error as well as an empty image.
VLRef<VLMatrix> LoadBinary(const std::string& file) {
    const std::string path = std::string(KORVATH_TEST_DATA) + "/classify/" + file;
    int error = 0;
    VLRef<VLMatrix> m(VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    if (error != 0 || !m || m->IsEmpty()) return VLRef<VLMatrix>();
    return m;
}

}  // namespace

// Rendered QR, DataMatrix, Code 128 and EAN-13 symbols, rotated and pulled out of square,
// keep their own family and lose the other two when their true quadrilateral is handed in.
TEST(FixtureClassification, WarpedSymbolsKeepTheirFamily) {
    const std::vector<Fixture> fixtures = LoadManifest();
    ASSERT_EQ(12u, fixtures.size());
    const int32_t families[3] = {LFG_ONED, LFG_DATAMATRIX, LFG_QR};
    for (const Fixture& fx : fixtures) {
        VLRef<VLMatrix> img = LoadBinary(fx.file);
        ASSERT_TRUE(img) << fx.file;
        TestRegion tr(img);
        QTX_CodeArea a = MakeArea(*img, fx.corners, 0x10F);
        BarcodeFormatClassifier classifier(tr.region.Get(), &a, tr.params.Get());
        BarcodeFormatContainer requested;
        requested.locatedFormatGroup = 0x3F;
        classifier.Classify(requested);
        for (int32_t f : families) {
            EXPECT_EQ(f == fx.family, (a.formatContainer.locatedFormatGroup & f) != 0)
                << fx.file << " family " << f << " group " << a.formatContainer.locatedFormatGroup;
        }
    }
}
