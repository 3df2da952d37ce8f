#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imaging/Binarization.h"
#include "modules/QTXModuleLoader.h"
#include "region/StatisticMarksDriver.h"
#include "tests/region/RegionTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

typedef VLPoint_<int> P;

TEST(StatisticMarksDriverTest, CornerZeroIsTheOneNearestTheOrigin) {
    const P refined[4] = {P(60, 10), P(90, 40), P(50, 80), P(5, 30)};
    P out[4];
    OrderMarkCorners(refined, 1.0f, out);
    EXPECT_EQ(out[0], P(5, 30));
    EXPECT_EQ(out[1], P(60, 10));
    EXPECT_EQ(out[2], P(90, 40));
    EXPECT_EQ(out[3], P(50, 80));
    // From an enlarged image: halved, halves rounded away from zero.
    OrderMarkCorners(refined, 0.5f, out);
    EXPECT_EQ(out[0], P(3, 15));
    EXPECT_EQ(out[1], P(30, 5));
    EXPECT_EQ(out[3], P(25, 40));
    // The same corners the other way round still come out clockwise on screen.
    const P anticlockwise[4] = {P(50, 80), P(90, 40), P(60, 10), P(5, 30)};
    OrderMarkCorners(anticlockwise, 1.0f, out);
    EXPECT_EQ(out[0], P(5, 30));
    EXPECT_EQ(out[1], P(60, 10));
    EXPECT_EQ(out[2], P(90, 40));
    EXPECT_EQ(out[3], P(50, 80));
    // Equal sums: the first of them.
    const P square[4] = {P(10, 0), P(0, 10), P(5, 5), P(20, 20)};
    OrderMarkCorners(square, 1.0f, out);
    EXPECT_EQ(out[0], P(10, 0));
}

TEST(StatisticMarksDriverTest, AngleOfTheLongerSideAtCornerZero) {
    const struct {
        P c1, c3;
        int angle;
    } cases[] = {
        {P(20, 0), P(0, 10), 0},     // side 1 longer: its direction
        {P(14, 14), P(-3, 3), 45},
        {P(0, -10), P(20, 0), -89},  // side 3 longer: its direction - 90 = -90, moved up by one
        {P(10, 0), P(0, 20), 0},     // side 3 at 90 degrees
        {P(0, 10), P(-20, 0), 90},
    };
    for (const auto& c : cases) {
        const P corners[4] = {P(0, 0), c.c1, P(c.c1.x + c.c3.x, c.c1.y + c.c3.y), c.c3};
        EXPECT_EQ(MarkAreaAngle(corners), c.angle) << c.c1.x << "," << c.c1.y;
    }
}

TEST(StatisticMarksDriverTest, ResultsOfAnEnlargedSearchComeBackToTheRegion) {
    auto unit = [](int format2, float x, float y) {
        VLRef<zxing::Result> r = MakeResult(format2 ? 0 : 0x8000000, "x", 80, format2);
        r->moduleSize = 8;
        r->GetResultPoints().push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x, y)));
        return DecodedUnit(MakeArea(0, 0, 10, 10, 4), r);
    };
    std::vector<VLRef<QTXCodeAreaUnit>> units = {unit(0, 200, 100), unit(0, 200, 100), unit(BF2_DOTCODE, 200, 100)};
    BringUnitsToRegionScale(units, 1, 2.0f);
    auto point = [&](size_t i) { return GetUnitResult(*units[i])->GetResultPoints()[0]; };
    EXPECT_EQ(point(0)->GetX(), 200);  // before the driver's start
    EXPECT_EQ(point(1)->GetX(), 100);
    EXPECT_EQ(point(1)->GetY(), 50);
    EXPECT_EQ(GetUnitResult(*units[1])->GetModuleSize(), 4);
    EXPECT_EQ(point(2)->GetX(), 200);  // DotCode results come from the decode hand-off in place
    EXPECT_EQ(GetUnitResult(*units[2])->GetModuleSize(), 8);
}

TEST(StatisticMarksDriverTest, SmallRegionsAreSearchedEnlarged) {
    const struct {
        int width, height;
        bool enlarged;
    } cases[] = {{200, 400, true}, {400, 200, true}, {256, 256, false}};
    for (const auto& c : cases) {
        VLRef<CImageParameters> params = Template();
        params->SetBarcodeFormatIds_2(0);
        params->SetDPMCodeReadingModes({});
        QtxImgROI region = MakeRegion(params, c.width, c.height);
        const double grey = 200;
        region.m_binarizationSource = new VLMatrix(c.height, c.width, 0, &grey, true);
        region.m_binarizedImage = new VLMatrix(c.height, c.width, 0, &grey, true);
        // Held, so that a new image cannot be allocated at the freed one's address.
        const VLRef<VLMatrix> before = region.m_binarizedImage;
        region.ReadBarcodeByStatisticMarks(ImagePreprocessingModeEntry(), BinarizationModeEntry());
        ASSERT_TRUE(region.m_binarizedImage);
        EXPECT_EQ(region.m_binarizedImage.Get() != before.Get(), c.enlarged) << c.width << "x" << c.height;
        EXPECT_EQ(region.m_binarizedImage->Cols(), c.enlarged ? 2 * c.width : c.width);
        EXPECT_EQ(region.m_binarizedImage->Rows(), c.enlarged ? 2 * c.height : c.height);
        EXPECT_TRUE(region.m_codeAreaUnits.empty());
    }
}

// A region over a DotCode fixture that asks for DotCode alone, binarized as the mode loop would;
// the module table bound as every reader binds it. No binary image when the file is missing.
QtxImgROI DotCodeRegion(const std::string& file) {
    int error = 0;
    VLRef<VLMatrix> grey = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/marks/") + file).c_str(), &error, 0);
    VLRef<CImageParameters> params = Template();
    params->SetBarcodeFormatIds_2(BF2_DOTCODE);
    params->SetDPMCodeReadingModes({});
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_binarizationSource = grey;
    if (error == 0) BinarizeImageByMode(BinarizationModeEntry(), grey, region.m_binarizedImage, 1, 100000, nullptr);
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    return region;
}

// A rotated DotCode whose block gives several candidates of one id: once one decodes, its
// siblings are not tried; the decoded unit carries the placed area.
TEST(StatisticMarksDriverTest, DotCodeCandidatesAreDecodedOncePerBlock) {
    QtxImgROI region = DotCodeRegion("dotcode-m5-rot.png");
    ASSERT_TRUE(region.m_binarizedImage);
    std::vector<int> ids;
    FakeDecoder decoder([&ids](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
        ids.push_back(unit.area->id);
        EXPECT_EQ(unit.area->formatContainer.locatedFormatGroup, 2048);
        VLRef<zxing::Result> r = MakeResult(0, "dots", 80, BF2_DOTCODE);
        unit.result = r.Get();
        results.push_back(r);
    });
    region.ReadBarcodeByStatisticMarks(ImagePreprocessingModeEntry(), BinarizationModeEntry());
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    ASSERT_EQ(region.m_codeAreaUnits.size(), ids.size());
    const QTX_CodeArea& area = *region.m_codeAreaUnits[0]->area;
    EXPECT_EQ(area.formatContainer.formatConfidence[10], area.latticeScore & 0xFF);
    EXPECT_FLOAT_EQ(area.moduleSize, (area.pitch1 + area.pitch2) * 0.5f);
    // The true outline turns by 17 degrees (counter-clockwise on screen); which side the angle
    // follows depends on the corner order, so compare modulo a quarter turn.
    EXPECT_NEAR(((area.angle % 90) + 90) % 90, 73, 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_LE(area.corners[0].x + area.corners[0].y, area.corners[i].x + area.corners[i].y);
}

}  // namespace

// Stands for another thread asking the decode to stop.
struct StopRequest : VLContourImgBase {
    StopRequest() {
        m_terminateSignalSet.store(true);
        SetTerminateThreshold(0);
        SetTerminateSignal(1);
    }
};

// A stop that comes while a candidate decodes keeps what that candidate decoded.
TEST(StatisticMarksDriverTest, ADecodedUnitIsKeptWhenTheSearchStops) {
    QtxImgROI region = DotCodeRegion("dotcode-two.png");
    ASSERT_TRUE(region.m_binarizedImage);
    const StopRequest stop;
    int calls = 0;
    FakeDecoder decoder([&](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
        ++calls;
        VLRef<zxing::Result> r = MakeResult(0, "dots", 80, BF2_DOTCODE);
        unit.result = r.Get();
        results.push_back(r);
        region.ShareBudgetOf(stop);
    });
    region.ReadBarcodeByStatisticMarks(ImagePreprocessingModeEntry(), BinarizationModeEntry());
    EXPECT_EQ(calls, 1);  // two symbols, but the stop ends the search after the first
    EXPECT_EQ(region.m_codeAreaUnits.size(), 1u);
}
