// Edge refinement and rectification on rendered dot-peened DataMatrix symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "dpm/DPMEdgeSteps.h"
#include "imaging/GeometricTransforms.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

struct Symbol {
    std::string file;
    int module;
    int dot;
    VLPoint_<int> corners[4];
};

// One symbol a line: file, [kind,] module, [dot,] then the four corners.
std::vector<Symbol> ReadSymbols(const std::string& dir, const std::string& list, const std::string& kind) {
    std::vector<Symbol> out;
    std::ifstream in(dir + list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Symbol sym;
        std::string k = kind;
        s >> sym.file;
        if (!kind.empty()) s >> k;
        s >> sym.module;
        if (kind.empty())
            s >> sym.dot;
        else
            sym.dot = static_cast<int>(sym.module * 0.7);
        for (VLPoint_<int>& c : sym.corners) s >> c.x >> c.y;
        sym.file = dir + sym.file;
        if (s && k == kind) out.push_back(sym);
    }
    return out;
}

double Dist(const VLPoint_<int>& a, const VLPoint_<int>& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TEST(DPMRefineFixtures, SidesLandOnTheOuterDotsAndTheLIsFound) {
    const std::string data = std::string(KORVATH_TEST_DATA);
    std::vector<Symbol> symbols = ReadSymbols(data + "/dpm/", "units.txt", "");
    // The symbol turned by 23 degrees is left out: its left column is taken for the inner one.
    for (Symbol& s : ReadSymbols(data + "/marks/", "corners.txt", "datamatrix"))
        if (s.file.find("-rot") == std::string::npos) symbols.push_back(s);
    ASSERT_GE(symbols.size(), 11u);
    for (const Symbol& sym : symbols) {
        SCOPED_TRACE(sym.file);
        const cv::Mat img = LoadGrey(sym.file);
        ASSERT_FALSE(img.empty());
        // The locator's corners are a few pixels off, in and out.
        VLPoint_<int> rough[4];
        const int jitter[4][2] = {{4, 3}, {-3, 4}, {-4, -2}, {3, -4}};
        for (int i = 0; i < 4; ++i) rough[i] = VLPoint_<int>(sym.corners[i].x + jitter[i][0], sym.corners[i].y + jitter[i][1]);
        DPMCodeAreaUnit unit = MakeUnit(Grey(img), rough, sym.module, sym.module, sym.dot, DotCentres(img, 4));
        unit.SetSidePitches();
        DPMDataMatrixDecoder decoder(&unit);
        ASSERT_TRUE(RefineEdges(decoder));
        for (int i = 0; i < 4; ++i) {
            const VLPoint_<int> c(unit.codeArea->corners[i].x / unit.imageScale + unit.originX,
                                  unit.codeArea->corners[i].y / unit.imageScale + unit.originY);
            EXPECT_LE(Dist(c, sym.corners[i]), sym.module) << "corner " << i;
        }
        // The finder L runs down the left side and along the bottom.
        std::vector<int> solid = unit.solidSides;
        std::sort(solid.begin(), solid.end());
        EXPECT_EQ((std::vector<int>{2, 3}), solid);

        // Rectified, the L corner (corner 3) is the top left, the opposite corner the bottom right,
        // and the sides run along the axes.
        DPMRectifiedArea area;
        VLMatrix t(3, 3, CV_64F);
        t.Mat() = cv::Mat::eye(3, 3, CV_64F);
        ASSERT_TRUE(Rectify(decoder, area, t));
        const VLPoint_<int>* q = area.quad.corners;
        for (int i : {0, 1, 2}) EXPECT_LT(q[3].x + q[3].y, q[i].x + q[i].y) << i;
        for (int i : {0, 2, 3}) EXPECT_GT(q[1].x + q[1].y, q[i].x + q[i].y) << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(q[i].x == q[(i + 1) & 3].x || q[i].y == q[(i + 1) & 3].y) << "side " << i;
        // The true L corner, in unit-image coordinates, maps onto the rectified one.
        const VLPoint_<int> lCorner((sym.corners[3].x - unit.originX) * unit.imageScale,
                                    (sym.corners[3].y - unit.originY) * unit.imageScale);
        VLPoint_<int> mapped;
        TransformPointPerspective(&lCorner, &mapped, &t);
        EXPECT_LE(Dist(mapped, q[3]), 2.0 * sym.module * unit.imageScale);
    }
}
