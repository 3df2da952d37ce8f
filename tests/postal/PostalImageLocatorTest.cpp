// The postal locators on drawn symbols: the direct scan's reference lines and postal kinds, and
// the line locator's group growth with the line flags it must give back.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "Korvath.h"
#include "PostalTestSupport.h"
#include "locate/BarLineGroups.h"
#include "modules/QTXModuleLoader.h"
#include "postal/PostCodeDirectScanLocator.h"
#include "postal/PostalBarStatistics.h"
#include "postal/PostalCodeLineLocator.h"
#include "region/QtxImgROI.h"

namespace postaltest {
namespace {

QtxImgROI MakeRegion(const VLRef<VLMatrix>& image, const VLRef<CImageParameters>& params) {
    QtxImgROI region("r", VLRect{0, 0, image->Cols(), image->Rows()}, params);
    region.m_runTimeParameter = new CRunTimeParameter();
    region.m_binaryImage = image;
    region.m_width = image->Cols();
    region.m_height = image->Rows();
    region.m_formatIds2 = params->GetBarcodeFormatIds_2();
    return region;
}

TEST(PostalDirectScan, KindAndReferenceLinesFollowTheBarZones) {
    struct Case {
        const char* file;
        int row;  // a row through every bar
        int kind;
        size_t points;
        const char* text;
    } cases[] = {
        {"crop-00-usps_imail-up2.png", 20, 2, 6, "0123456709498765432101234567891"},
        {"crop-07-auspost-up2.png", 20, 2, 6, nullptr},
        {"crop-15-postnet-up2.png", 28, 0, 4, "123455"},
        {"crop-17-postnet-up2.png", 28, 0, 4, "123456789014"},
    };
    VLRef<CImageParameters> params = Params(kAllPostal, {{0x800000, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VLRef<VLMatrix> image = LoadBinary(c.file);
        QtxImgROI region = MakeRegion(image, params);
        QTXPostCodeDirectScanLocator locator(&region);
        // The scan starts on the first bar of the row, as the row walk hands it over.
        const int y = c.row;
        int x = 0;
        while (x < image->Cols() && image->Ptr<uint8_t>(y)[x] != 0) ++x;
        ASSERT_TRUE(locator.ScanRow(y, x, std::min(image->Cols() - 1, x + 40)));
        const QTX_CodeArea& area = *locator.m_currentArea;
        EXPECT_EQ(c.kind, area.postalKind);
        EXPECT_EQ(512, area.formatContainer.locatedFormatGroup);
        ASSERT_EQ(c.points, area.postalReferencePoints.size());
        EXPECT_EQ(0, area.angle);
        if (c.text) {
            VLRef<zxing::Result> r =
                DecodePostalCodeFromReferenceLines(image.Get(), &region, params.Get(), locator.m_currentArea.Get());
            ASSERT_TRUE(r);
            EXPECT_EQ(c.text, r->GetText());
        }
    }
}

TEST(PostalDirectScan, ShortRowsAndBarFieldsWithoutZonesAreRejected) {
    VLRef<CImageParameters> params = Params();
    // Three bars: six runs. Then 40 bars of one height: no zone beyond either edge.
    for (int bars : {3, 40}) {
        const double white = 255;
        VLRef<VLMatrix> image(new VLMatrix(40, 8 * bars + 40, CV_8UC1, &white, true));
        for (int i = 0; i < bars; ++i)
            cv::rectangle(image->Mat(), cv::Point(20 + 4 * i, 10), cv::Point(21 + 4 * i, 29), cv::Scalar(0), cv::FILLED);
        QtxImgROI region = MakeRegion(image, params);
        QTXPostCodeDirectScanLocator locator(&region);
        EXPECT_FALSE(locator.ScanRow(20, 20, 20 + 4 * bars)) << bars;
    }
}

TEST(PostalDirectScan, TheCentreLineNeedsThirtyBarsAndAtMostEighty) {
    // A two-state field: bars 2 px wide every 4 px, every other one rising above the rest.
    struct Case {
        int bars;
        bool located;
    } cases[] = {{29, false}, {30, true}, {80, true}, {81, false}};
    VLRef<CImageParameters> params = Params();
    for (const Case& c : cases) {
        const double white = 255;
        VLRef<VLMatrix> image(new VLMatrix(40, 4 * c.bars + 40, CV_8UC1, &white, true));
        for (int i = 0; i < c.bars; ++i)
            cv::rectangle(image->Mat(), cv::Point(20 + 4 * i, i % 2 ? 14 : 4), cv::Point(21 + 4 * i, 29),
                          cv::Scalar(0), cv::FILLED);
        QtxImgROI region = MakeRegion(image, params);
        QTXPostCodeDirectScanLocator locator(&region);
        const bool located = locator.ScanRow(22, 20, 60);
        EXPECT_EQ(c.located, located) << c.bars;
        if (located) {
            EXPECT_EQ(0, locator.m_currentArea->postalKind);
            EXPECT_EQ(4u, locator.m_currentArea->postalReferencePoints.size());
        }
    }
}

TEST(PostalDirectScan, EdgesMustRunWithinTenDegrees) {
    // 40 bars 2 px wide every 4 px: level bottoms, tops rising along a line of `slope` degrees.
    // The edge search follows the tops to 9 degrees off the bottoms at a slope of 12, to 10 at 13.
    struct Case {
        int slope, apart;
        bool parallel;
    } cases[] = {{0, 0, true}, {12, 9, true}, {13, 10, false}};
    VLRef<CImageParameters> params = Params();
    for (const Case& c : cases) {
        const double white = 255;
        VLRef<VLMatrix> image(new VLMatrix(160, 220, CV_8UC1, &white, true));
        const double t = std::tan(c.slope * 3.141592653 / 180.0);
        for (int i = 0; i < 40; ++i) {
            const int x = 20 + 4 * i;
            cv::rectangle(image->Mat(), cv::Point(x, static_cast<int>(std::lround(80 - t * 4 * i))), cv::Point(x + 1, 110),
                          cv::Scalar(0), cv::FILLED);
        }
        QtxImgROI region = MakeRegion(image, params);
        QTXPostCodeDirectScanLocator locator(&region);
        VL_LineSegmentEnhanced edges[2];
        EXPECT_EQ(c.parallel, locator.FindCodeEdges(edges, VL_LineSegmentEnhanced(P(16, 100), P(180, 100)), 40))
            << c.slope;
        EXPECT_EQ(c.apart, (edges[0].GetDirectionAngle() - edges[1].GetDirectionAngle() + 360) % 360) << c.slope;
    }
}

TEST(PostalLineLocator, GrowsTheGroupAndGivesTheLineFlagsBack) {
    CBarcodeReader reader;  // binds the engine's module table (line extraction)
    VLRef<CImageParameters> params = Params();
    VLRef<VLMatrix> image = LoadBinary("crop-00-usps_imail-up2.png");
    QtxImgROI region = MakeRegion(image, params);
    QTXModuleLoader::GetInstance().ExtractAndMergeLines(&region, -1);
    std::vector<VL_ContourLine>& lines = RegionLines(&region);
    ASSERT_GT(lines.size(), 100u);

    std::vector<uint8_t> flags(lines.size(), 0);
    flags[0] = 16;  // a flag of an earlier pass survives the call
    QTXPostalCodeLineLocator locator(&region, flags.data(), 0);
    std::vector<VLRef<QTX_CodeArea>> out;

    // A short seed is refused unless forced.
    int shortSeed = -1;
    for (size_t i = 0; i < lines.size() && shortSeed < 0; ++i)
        if (lines[i].GetLength() < 12.0f) shortSeed = static_cast<int>(i);
    if (shortSeed >= 0) {
        std::vector<BarLineRecord> none;
        EXPECT_FALSE(locator.LocatePostalCode(out, none, &shortSeed, 0, false));
        EXPECT_TRUE(none.empty());
    }

    PostalBarLineStatistics stats;
    stats.Init(&region);
    std::vector<PostalBarLineRecord> records;
    ASSERT_TRUE(stats.NextBarGroup(records));
    MarkSeparatedLinePairs(&region, records);
    ASSERT_TRUE(VerifyPostalBarLines(&region, records));
    int seed = records.front().index;
    ASSERT_TRUE(locator.LocatePostalCode(out, records, &seed, 0, true));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(512, out[0]->formatContainer.locatedFormatGroup & 512);
    EXPECT_EQ(8, out[0]->localisationMode);
    EXPECT_EQ(3, out[0]->postalKind);
    // Every bar edge of the symbol joined the group: 65 bars, two edges each.
    EXPECT_GE(records.size(), 120u);
    // The flags come back as they were, or with the area's mark 32.
    for (size_t i = 0; i < flags.size(); ++i) {
        const uint8_t before = i == 0 ? 16 : 0;
        EXPECT_TRUE(flags[i] == before || flags[i] == (before | 32)) << i << " " << int(flags[i]);
    }
    VLRef<zxing::Result> r = DecodePostalCodeArea(&region, out[0].Get(), params.Get(), image.Get(), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ("0123456709498765432101234567891", r->GetText());
}

}  // namespace
}  // namespace postaltest
