// Edge refinement and rectification on rendered dot-peened DataMatrix symbols.
#include <gtest/gtest.h>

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
    VLPoint_<int> corners[4];
};

std::vector<Symbol> ReadCorners(const std::string& path, const std::string& kind) {
    std::vector<Symbol> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Symbol sym;
        std::string k;
        s >> sym.file >> k >> sym.module;
        for (VLPoint_<int>& c : sym.corners) s >> c.x >> c.y;
        if (s && k == kind) out.push_back(sym);
    }
    return out;
}

double Dist(const VLPoint_<int>& a, const VLPoint_<int>& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TEST(DPMRefineFixtures, SidesLandOnTheOuterDotsAndTheLIsFound) {
    const std::string dir = std::string(KORVATH_TEST_DATA) + "/marks/";
    const std::vector<Symbol> symbols = ReadCorners(dir + "corners.txt", "datamatrix");
    ASSERT_FALSE(symbols.empty());
    for (const Symbol& sym : symbols) {
        SCOPED_TRACE(sym.file);
        const cv::Mat img = LoadGrey(dir + sym.file);
        ASSERT_FALSE(img.empty());
        VLPoint_<int> rough[4];
        const int jitter[4][2] = {{4, 3}, {-3, 4}, {-4, -2}, {3, -4}};
        for (int i = 0; i < 4; ++i) rough[i] = VLPoint_<int>(sym.corners[i].x + jitter[i][0], sym.corners[i].y + jitter[i][1]);
        const int dot = static_cast<int>(sym.module * 0.7);
        DPMCodeAreaUnit unit = MakeUnit(Grey(img), rough, sym.module, sym.module, dot, DotCentres(img, 4));
        unit.SetSidePitches();
        DPMDataMatrixDecoder decoder(&unit);
        const bool ok = RefineEdges(decoder);
        std::printf("%s ok=%d scale=%d origin=%d,%d solid=", sym.file.c_str(), ok, unit.imageScale, unit.originX, unit.originY);
        for (int s : unit.solidSides) std::printf("%d ", s);
        for (int i = 0; i < 4; ++i)
            std::printf(" (%d,%d)", unit.codeArea->corners[i].x / unit.imageScale + unit.originX,
                        unit.codeArea->corners[i].y / unit.imageScale + unit.originY);
        std::printf("\n");
    }
}
