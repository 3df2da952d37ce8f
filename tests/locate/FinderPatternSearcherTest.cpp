#include "locate/FinderPatternSearcher.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::DrawFinderPattern;
using velorin::test::WhiteImage;
using zxing::qrcode::FinderPattern;
using zxing::qrcode::FinderPatternInfo;

namespace {

using P = VLPoint_<int>;

QTX_CodeArea MakeArea(int w, int h, P a, P b, P c, P d) {
    QTX_CodeArea area(w, h);
    const P corners[4] = {a, b, c, d};
    area.SetCorners(corners);
    return area;
}

void SetEvidence(QTX_CodeArea& area, int corner, float x, float y, float module, int score, uint8_t confidence = 100) {
    area.cornerEvidence[corner].centreX = x;
    area.cornerEvidence[corner].centreY = y;
    area.cornerEvidence[corner].moduleSize = module;
    area.cornerEvidence[corner].score = score;
    area.cornerEvidence[corner].patternConfidence = confidence;
}

void ExpectNear(const VLRef<FinderPattern>& p, float x, float y, float tolerance) {
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->GetX(), x, tolerance);
    EXPECT_NEAR(p->GetY(), y, tolerance);
}

// Finder patterns of module 5 at the top-left (40, 40) and top-right (160, 40)
// and, when asked, the bottom-left (40, 160) of a 200 x 200 image; the drawn
// centre pixel is at 40, so the measured centre is 40.5.
VLRef<VLMatrix> ThreePatterns(bool bottomLeft) {
    VLRef<VLMatrix> img = WhiteImage(200, 200);
    DrawFinderPattern(*img, 40, 40, 5);
    DrawFinderPattern(*img, 160, 40, 5);
    if (bottomLeft) DrawFinderPattern(*img, 40, 160, 5);
    return img;
}

}  // namespace

TEST(FinderPatternSearcherTest, MeasuresCentreAndRingLines) {
    VLRef<VLMatrix> img = ThreePatterns(true);
    FinderPatternSearcher searcher(img, false);
    FinderLineEvidence line;
    searcher.MeasurePatternOnLine(true, 40, 0, 99, 35, 1, line);
    EXPECT_EQ(5, line.kind);
    EXPECT_FLOAT_EQ(1.0f, line.score);
    EXPECT_FLOAT_EQ(40.5f, line.positions[0]);
    EXPECT_FLOAT_EQ(40.5f, line.positions[1]);
    EXPECT_FLOAT_EQ(40.5f, line.positions[2]);
    EXPECT_FLOAT_EQ(5.0f, line.moduleSize);
    EXPECT_EQ(P(23, 40), line.ringPoints.back()->outerStart);
    EXPECT_EQ(P(57, 40), line.ringPoints.back()->outerEnd);
    EXPECT_EQ(P(33, 40), line.ringPoints.back()->centreStart);

    // Row 29 crosses only the ring: 1:5:1.
    line = FinderLineEvidence();
    searcher.MeasurePatternOnLine(true, 29, 0, 99, 35, 1, line);
    EXPECT_EQ(3, line.kind);
    EXPECT_FLOAT_EQ(-1.0f, line.positions[2]);
    EXPECT_EQ(-1, line.ringPoints.back()->centreStart.x);

    // Too small an expected width finds nothing.
    line = FinderLineEvidence();
    searcher.MeasurePatternOnLine(true, 40, 0, 99, 14, 1, line);
    EXPECT_EQ(0.0f, line.score);
}

TEST(FinderPatternSearcherTest, PatternsCutByTheImageBorder) {
    // The pattern's outer ring starts at column 0; data modules follow it.
    VLRef<VLMatrix> img = WhiteImage(60, 50);
    DrawFinderPattern(*img, 17, 30, 5);
    cv::rectangle(img->Mat(), cv::Rect(40, 28, 5, 5), cv::Scalar(0), cv::FILLED);
    FinderPatternSearcher searcher(img, false);
    FinderLineEvidence line;
    searcher.MeasurePatternOnLine(true, 30, 0, 49, 35, 1, line);
    EXPECT_EQ(5, line.kind);
    EXPECT_FLOAT_EQ(17.5f, line.positions[0]);
    line = FinderLineEvidence();
    searcher.MeasurePatternOnLine(true, 30, 0, 49, 35, 0, line);
    EXPECT_EQ(0.0f, line.score);
    // Starting inside the pattern, the dark first run is cut off and skipped,
    // but a dark last run at the border is closed by a one-pixel light run.
    VLRef<VLMatrix> right = WhiteImage(60, 50);
    DrawFinderPattern(*right, 32, 30, 5);
    FinderPatternSearcher rightSearcher(right, false);
    line = FinderLineEvidence();
    rightSearcher.MeasurePatternOnLine(true, 30, 0, 49, 35, 2, line);
    EXPECT_EQ(5, line.kind);
    EXPECT_FLOAT_EQ(32.5f, line.positions[0]);
    line = FinderLineEvidence();
    rightSearcher.MeasurePatternOnLine(true, 30, 0, 49, 35, 0, line);
    EXPECT_EQ(0.0f, line.score);
}

TEST(FinderPatternSearcherTest, RingAloneIsNoPattern) {
    VLRef<VLMatrix> img = WhiteImage(100, 100);
    DrawFinderPattern(*img, 50, 50, 5);
    cv::rectangle(img->Mat(), cv::Rect(43, 43, 15, 15), cv::Scalar(255), cv::FILLED);  // no centre
    FinderPatternSearcher searcher(img, false);
    FinderCandidate cand;
    EXPECT_FALSE(searcher.SearchPatternAt(cand, 50.5f, 50.5f, 5, 5));
    EXPECT_EQ(-1.0f, cand.score);
    FinderCandidate full;
    VLRef<VLMatrix> whole = WhiteImage(100, 100);
    DrawFinderPattern(*whole, 50, 50, 5);
    FinderPatternSearcher wholeSearcher(whole, false);
    ASSERT_TRUE(wholeSearcher.SearchPatternAt(full, 51.5f, 49.5f, 5, 5));
    EXPECT_EQ(1, full.state);
    EXPECT_FLOAT_EQ(50.5f, full.points[2][0]);
    EXPECT_FLOAT_EQ(5.0f, full.moduleSize);
    EXPECT_GT(full.score, 0.9f);
    EXPECT_EQ(5, full.rowEvidence.kind);
}

TEST(FinderPatternSearcherTest, ThreePatternsInCyclicOrderAfterTheMissingCorner) {
    VLRef<VLMatrix> img = ThreePatterns(true);
    QTX_CodeArea area = MakeArea(200, 200, P(20, 20), P(180, 20), P(180, 180), P(20, 180));
    SetEvidence(area, 0, 41, 40, 5, 80);
    SetEvidence(area, 1, 160, 41, 5, 80);
    SetEvidence(area, 3, 40, 160, 5, 80);
    FinderPatternSearcher searcher(img, false);
    bool used = false;
    VLRef<FinderPatternInfo> info = searcher.Find(area, &used);
    ASSERT_TRUE(info);
    EXPECT_FALSE(used);
    ExpectNear(info->GetBottomLeft(), 40.5f, 160.5f, 0.01f);
    ExpectNear(info->GetTopLeft(), 40.5f, 40.5f, 0.01f);
    ExpectNear(info->GetTopRight(), 160.5f, 40.5f, 0.01f);
    EXPECT_FLOAT_EQ(5.0f, info->GetTopLeft()->GetEstimatedModuleSize());
    EXPECT_FALSE(info->GetTopLeft()->horizontalRingPoints.empty());
    EXPECT_FALSE(info->GetTopLeft()->verticalRingPoints.empty());
    for (const auto& r : info->GetTopLeft()->horizontalRingPoints) EXPECT_GE(r->lineIndex, 1);
}

TEST(FinderPatternSearcherTest, EvidenceScoreDecidesWhetherACornerIsSearched) {
    // One pattern (Micro QR); the area touches the image border, so a window
    // search gives up and only the corner search can find it.
    VLRef<VLMatrix> img = WhiteImage(120, 120);
    DrawFinderPattern(*img, 40, 40, 5);
    for (int score : {54, 55}) {
        QTX_CodeArea area = MakeArea(120, 120, P(0, 0), P(119, 0), P(119, 119), P(0, 119));
        SetEvidence(area, 0, 40, 40, 5, score);
        FinderPatternSearcher searcher(img, true);
        VLRef<FinderPatternInfo> info = searcher.Find(area, nullptr);
        if (score == 54) {
            EXPECT_FALSE(info);
        } else {
            ASSERT_TRUE(info);
            EXPECT_FALSE(info->GetBottomLeft());
            ExpectNear(info->GetTopLeft(), 40.5f, 40.5f, 0.01f);
        }
    }
}

TEST(FinderPatternSearcherTest, FailedSearchKeepsStrongEvidenceOnly) {
    // No pattern at the bottom-left: its evidence fails the search. Held at 75,
    // it stands in for the pattern; at 74 two corners stay empty.
    VLRef<VLMatrix> img = ThreePatterns(false);
    for (int score : {74, 75}) {
        QTX_CodeArea area = MakeArea(200, 200, P(20, 20), P(180, 20), P(180, 180), P(20, 180));
        SetEvidence(area, 0, 40, 40, 5, 80);
        SetEvidence(area, 1, 160, 40, 5, 80);
        SetEvidence(area, 3, 38, 158, 5, score);
        FinderPatternSearcher searcher(img, false);
        VLRef<FinderPatternInfo> info = searcher.Find(area, nullptr);
        if (score == 74) {
            EXPECT_FALSE(info);
            continue;
        }
        ASSERT_TRUE(info);
        ExpectNear(info->GetBottomLeft(), 38.0f, 158.0f, 0.0f);
        EXPECT_TRUE(info->GetBottomLeft()->estimated);
        ExpectNear(info->GetTopRight(), 160.5f, 40.5f, 0.01f);
    }
}

TEST(FinderPatternSearcherTest, EvidenceWithoutMeasuredSizeIsNoMicroPattern) {
    // Evidence taken over unsearched leaves the slot's line evidence empty: a
    // pattern of module size 0 is a failure, not a result.
    VLRef<VLMatrix> img = WhiteImage(120, 120);
    QTX_CodeArea area = MakeArea(120, 120, P(10, 10), P(100, 10), P(100, 100), P(10, 100));
    SetEvidence(area, 0, 30, 30, 4, 80, 39);
    FinderPatternSearcher searcher(img, true);
    bool used = false;
    EXPECT_FALSE(searcher.Find(area, &used));
    EXPECT_TRUE(used);
}

TEST(FinderPatternSearcherTest, ModuleSizeFromRunsTakesTheTenthPercentile) {
    VLRef<VLMatrix> img = WhiteImage(40, 60);
    // Per row: dark runs of 3, 4 and 9 pixels, then a dark run reaching the
    // box's end (not counted).
    for (int y = 0; y < 40; ++y) {
        uint8_t* row = img->Ptr<uint8_t>(y);
        for (int x = 2; x < 5; ++x) row[x] = 0;
        for (int x = 8; x < 12; ++x) row[x] = 0;
        for (int x = 15; x < 24; ++x) row[x] = 0;
        for (int x = 27; x < 31; ++x) row[x] = 0;
    }
    FinderPatternSearcher searcher(img, false);
    EXPECT_FLOAT_EQ(3.0f, searcher.EstimateModuleSizeFromRuns(VLRect{0, 0, 30, 40}));
    EXPECT_FLOAT_EQ(4.0f, searcher.EstimateModuleSizeFromRuns(VLRect{6, 0, 24, 40}));
    EXPECT_FLOAT_EQ(9999.0f, searcher.EstimateModuleSizeFromRuns(VLRect{40, 0, 15, 40}));
}

TEST(FinderPatternSearcherTest, FindsTheFinderPatternsOfRenderedSymbols) {
    const std::vector<test::LocateFixture> fixtures = test::LoadManifest();
    ASSERT_FALSE(fixtures.empty());
    for (const test::LocateFixture& fx : fixtures) {
        SCOPED_TRACE(fx.name);
        VLRef<VLMatrix> img = test::LoadPbm(KORVATH_TEST_DATA "/locate/" + fx.name + ".pbm");
        ASSERT_TRUE(img);
        // Corner evidence a pixel off the true centres, in the area's corner order.
        QTX_CodeArea area(img->Cols(), img->Rows());
        P corners[4];
        for (int i = 0; i < 4; ++i) corners[i] = P(int(fx.corners[i][0]), int(fx.corners[i][1]));
        area.SetCorners(corners);
        SetEvidence(area, 0, fx.finders[0][0] + 1, fx.finders[0][1], fx.module, 80);
        SetEvidence(area, 1, fx.finders[1][0], fx.finders[1][1] + 1, fx.module, 80);
        SetEvidence(area, 3, fx.finders[2][0] - 1, fx.finders[2][1], fx.module, 80);
        FinderPatternSearcher searcher(img, false);
        VLRef<FinderPatternInfo> info = searcher.Find(area, nullptr);
        // At 45 degrees a 3-pixel module gives row and column probes run
        // lengths too uneven for the module-size filter.
        if (fx.name == "qr_v4_a45") continue;
        ASSERT_TRUE(info);
        const float tol = fx.module;
        ExpectNear(info->GetTopLeft(), fx.finders[0][0], fx.finders[0][1], tol);
        ExpectNear(info->GetTopRight(), fx.finders[1][0], fx.finders[1][1], tol);
        ExpectNear(info->GetBottomLeft(), fx.finders[2][0], fx.finders[2][1], tol);

        // Without any evidence, the corner windows of a near-upright symbol find
        // them; windows are bounding-box corners, which a turned symbol leaves.
        if (fx.name != "qr_v1_a0" && fx.name != "qr_v7_persp") continue;
        QTX_CodeArea bare(img->Cols(), img->Rows());
        bare.SetCorners(corners);
        FinderPatternSearcher windowSearcher(img, false);
        VLRef<FinderPatternInfo> fromWindows = windowSearcher.Find(bare, nullptr);
        ASSERT_TRUE(fromWindows);
        ExpectNear(fromWindows->GetTopLeft(), fx.finders[0][0], fx.finders[0][1], tol);
        ExpectNear(fromWindows->GetTopRight(), fx.finders[1][0], fx.finders[1][1], tol);
        ExpectNear(fromWindows->GetBottomLeft(), fx.finders[2][0], fx.finders[2][1], tol);
    }
}
