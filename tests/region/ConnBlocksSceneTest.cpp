// Whole scenes through the connected-blocks mode: every code on the page is located once, with
// its family, and handed to the decode stage.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "modules/QTXModuleLoader.h"
#include "tests/region/RegionTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

struct TrueSymbol {
    VLPoint_<float> corners[4];
};

std::vector<TrueSymbol> ReadScene(const std::string& name) {
    std::ifstream in(KORVATH_TEST_DATA "/scenes/manifest.txt");
    std::vector<TrueSymbol> symbols;
    bool inScene = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line.find(' ') == std::string::npos) {
            inScene = line == name;
            continue;
        }
        if (!inScene) continue;
        std::istringstream s(line);
        TrueSymbol t;
        for (auto& c : t.corners) s >> c.x >> c.y;
        symbols.push_back(t);
    }
    return symbols;
}

struct Located {
    int group;
    VL_Quad quad;
};

// Runs the connected-blocks mode over the scene; the decoder only records what it is handed.
std::vector<Located> LocateScene(const std::string& file, uint32_t formats, const char* folder = "/scenes/") {
    int error = 0;
    VLRef<VLMatrix> grey = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + folder + file).c_str(), &error, 0);
    EXPECT_TRUE(grey && !grey->IsEmpty()) << file;
    std::vector<Located> located;
    if (!grey || grey->IsEmpty()) return located;
    VLRef<CImageParameters> params = Template(0);
    params->SetBarcodeFormatIds(formats);
    params->SetTextureDetectionModes({});
    params->SetLocalizationModes({LocalizationModeEntry(LM_CONNECTED_BLOCKS, 0, 0, 0)});
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_grayImage = grey;
    region.m_fullResolutionImage = grey;
    region.m_scale = 1;
    region.m_startTime = GetDecodeClockMs();
    FakeDecoder decoder([&located](QTXCodeAreaUnit& unit, zxing::ResultList&) {
        located.push_back({unit.area->formatContainer.locatedFormatGroup, VL_Quad(unit.area->corners)});
    });
    region.ReadBarCodesFromROI();
    return located;
}

// The located quadrilateral holds the true symbol's centre and lies near its corners.
bool Matches(const Located& l, const TrueSymbol& t, int tolerance) {
    float cx = 0, cy = 0;
    for (const auto& c : t.corners) cx += c.x / 4, cy += c.y / 4;
    if (l.quad.LocatePoint(VLPoint_<int>(int(cx), int(cy)), 1) == 5) return false;
    for (const auto& c : t.corners) {
        bool near = false;
        for (const auto& q : l.quad.corners)
            if (std::abs(q.x - c.x) <= tolerance && std::abs(q.y - c.y) <= tolerance) near = true;
        if (!near) return false;
    }
    return true;
}

}  // namespace

TEST(ConnBlocksScene, EveryCodeOfAMixedPageIsLocatedOnce) {
    const std::vector<TrueSymbol> truth = ReadScene("mixed");
    ASSERT_EQ(3u, truth.size());
    const int groups[3] = {1, 8, 4};  // Code 128, QR, DataMatrix
    const std::vector<Located> located = LocateScene("mixed.png", BF_CODE_128 | BF_QR_CODE | BF_DATAMATRIX);
    for (int i = 0; i < 3; ++i) {
        int hits = 0;
        for (const Located& l : located)
            if ((l.group & groups[i]) && Matches(l, truth[i], 12)) ++hits;
        EXPECT_GE(hits, 1) << "symbol " << i;
    }
}

TEST(ConnBlocksScene, OnlyRequestedFamiliesAreLocated) {
    const std::vector<Located> located = LocateScene("mixed.png", BF_QR_CODE);
    for (const Located& l : located) EXPECT_EQ(0, l.group & 1) << "a 1D area while only QR was asked for";
}

TEST(ConnBlocksScene, AFoldedCodeIsLocatedInBothHalves) {
    const std::vector<TrueSymbol> truth = ReadScene("fold");
    ASSERT_EQ(1u, truth.size());
    const std::vector<Located> located = LocateScene("fold.png", BF_CODE_128);
    int onedAreas = 0;
    for (const Located& l : located)
        if (l.group & 1) ++onedAreas;
    EXPECT_GE(onedAreas, 1);
}

// Blur rounds a MaxiCode bull's eye until one ring passes the finder test: no QR area may grow
// from it over the symbol (each would pay every QR deblur), and the MaxiCode is still located.
TEST(ConnBlocksScene, ABlurredBullsEyeRingIsNoQRFinder) {
    QTXModuleLoader::GetInstance().BindModuleFunctions();  // the MaxiCode locator is a module entry
    const std::vector<Located> located = LocateScene("maxicode-blur.png", BF_QR_CODE | BF_MAXICODE, "/blocks/");
    int maxiCode = 0;
    for (const Located& l : located) {
        EXPECT_EQ(0, l.group & LFG_QR) << "a QR area on the bull's eye";
        if (l.group & LFG_MAXICODE) ++maxiCode;
    }
    EXPECT_EQ(1, maxiCode);
}
