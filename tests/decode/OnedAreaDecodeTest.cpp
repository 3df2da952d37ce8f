// Located linear areas decoded through the whole stage: pre-checks, decode unit, standard image,
// candidates, the 1D entries of the module table, result corners mapped back to the image.
#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace stagetest;

namespace {

const int kOffsetX = 60, kOffsetY = 50;

struct Decoded {
    VLRef<zxing::Result> result;
    VLRef<QTX_CodeArea> area;
};

// Puts the fixture on a white page at an offset and decodes its located area.
Decoded DecodeFixture(const onedtest::AreaFixture& fx, uint32_t formats) {
    Decoded out;
    velorin::qtx::QTXModuleLoader::GetInstance().BindModuleFunctions();  // as every reader does
    VLRef<VLMatrix> grey = onedtest::LoadGrey(fx.name);
    if (!grey) return out;
    VLRef<VLMatrix> page = GreyImage(grey->Cols() + 2 * kOffsetX, grey->Rows() + 2 * kOffsetY);
    grey->Mat().copyTo(page->Mat()(cv::Rect(kOffsetX, kOffsetY, grey->Cols(), grey->Rows())));
    VLRef<CImageParameters> params = Template(formats);
    RegionFixture f(params, page->Cols(), page->Rows());
    f.SetImage(page);
    out.area = MakeArea(0, 0, 1, 1, 1, page->Cols(), page->Rows());
    VLPoint_<int> corners[4];
    for (int k = 0; k < 4; ++k) corners[k] = VLPoint_<int>(fx.corners[k][0] + kOffsetX, fx.corners[k][1] + kOffsetY);
    out.area->SetCorners(corners);
    out.area->moduleSize = fx.moduleSize;
    out.area->linearConfidence = 85;  // as the 1D contour locator leaves it
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(out.area, 0));
    CodeAreaDecoder decoder(&f.region, false, params.Get(), "CB", "r");
    zxing::ResultList results, undecoded;
    decoder.TryDecodeLocations(results, undecoded, unit, 1, 0, f.region.m_runTimeParameter, nullptr);
    if (!results.empty()) out.result = results.front();
    EXPECT_EQ(out.result.Get(), static_cast<zxing::Result*>(unit->result.Get()));
    return out;
}

}  // namespace

TEST(OnedAreaDecode, Code128AndEan13ThroughTheStage) {
    const std::vector<onedtest::AreaFixture> fixtures = onedtest::LoadAreaFixtures();
    ASSERT_FALSE(fixtures.empty());
    int tried = 0;
    for (const onedtest::AreaFixture& fx : fixtures) {
        if (fx.name != "code128_m20" && fx.name != "code128_m30" && fx.name != "ean13_m20" && fx.name != "ean13_m30" &&
            fx.name != "code128_rot10")
            continue;
        ++tried;
        const Decoded d = DecodeFixture(fx, 0x2 | 0x20);
        ASSERT_TRUE(d.result) << fx.name;
        EXPECT_EQ(fx.expected, d.result->GetText()) << fx.name;
        EXPECT_EQ(fx.format, d.result->GetBarcodeFormat()) << fx.name;
        EXPECT_EQ("r", d.result->regionName);
        // Corners come back in page coordinates: inside the located area, and for the upright
        // symbols on the bars that end them, ten modules (the quiet zone) in from its ends.
        const zxing::ResultPointList& pts = d.result->GetResultPoints();
        ASSERT_EQ(4u, pts.size()) << fx.name;
        std::vector<cv::Point2f> quad;
        for (const VLPoint_<int>& c : d.area->corners) quad.push_back(cv::Point2f(c.x, c.y));
        float minX = 1e9f, maxX = -1e9f;
        for (const VLRef<zxing::ResultPoint>& p : pts) {
            EXPECT_GE(cv::pointPolygonTest(quad, cv::Point2f(p->GetX(), p->GetY()), true), -3.0) << fx.name;
            minX = std::min(minX, p->GetX());
            maxX = std::max(maxX, p->GetX());
        }
        if (fx.name.find("rot") != std::string::npos) continue;
        const float quiet = 10 * fx.moduleSize;
        EXPECT_NEAR(d.area->corners[0].x + quiet, minX, 2 * fx.moduleSize + 2) << fx.name;
        EXPECT_NEAR(d.area->corners[1].x - quiet, maxX, 2 * fx.moduleSize + 2) << fx.name;
    }
    EXPECT_EQ(5, tried);
}

TEST(OnedAreaDecode, UnreadAreaLeavesALocalisedOnlyResult) {
    // A blank area of a requested format decodes to nothing and is reported as located only.
    VLRef<CImageParameters> params = Template(0x2);
    RegionFixture f(params, 600, 300);
    VLRef<QTX_CodeArea> area = MakeArea(100, 100, 300, 60, 1, 600, 300);
    area->linearConfidence = 85;
    area->formatContainer.formatConfidence[0] = 70;
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, 0));
    CodeAreaDecoder decoder(&f.region, false, params.Get(), "CB", "r");
    zxing::ResultList results, undecoded;
    decoder.TryDecodeLocations(results, undecoded, unit, 1, 0, f.region.m_runTimeParameter, nullptr);
    EXPECT_TRUE(results.empty());
    ASSERT_EQ(1u, undecoded.size());
    EXPECT_TRUE(undecoded[0]->IsLocalizedOnly());
    EXPECT_EQ(70, undecoded[0]->GetConfidence());
}
