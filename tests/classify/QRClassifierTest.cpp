#include <gtest/gtest.h>

#include <numeric>

#include "classify/BarcodeFormatClassifier.h"
#include "classify/QRCodeClassifier.h"
#include "tests/classify/ClassifyTestSupport.h"
#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::DrawFinderPattern;
using velorin::test::MakeArea;
using velorin::test::RunsLine;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

// Draws a QR-like symbol: three finders, timing rows between them, size in modules.
void DrawQrLike(VLMatrix& m, int left, int top, int modules, int module) {
    const int half = 7 * module / 2;
    DrawFinderPattern(m, left + half, top + half, module);
    DrawFinderPattern(m, left + modules * module - half, top + half, module);
    DrawFinderPattern(m, left + half, top + modules * module - half, module);
    for (int k = 8; k < modules - 8; k += 2) {
        cv::rectangle(m.Mat(), cv::Rect(left + k * module, top + 6 * module, module, module), cv::Scalar(0), cv::FILLED);
        cv::rectangle(m.Mat(), cv::Rect(left + 6 * module, top + k * module, module, module), cv::Scalar(0), cv::FILLED);
    }
}

CodeAreaSideRecord Evidence(float cx, float cy, int score, int module) {
    CodeAreaSideRecord e;
    e.moduleSize = static_cast<float>(module);
    e.centreX = cx;
    e.centreY = cy;
    const int h = 7 * module / 2;
    const int x = static_cast<int>(cx), y = static_cast<int>(cy);
    e.corners[0] = {x - h, y - h};
    e.corners[1] = {x + h, y - h};
    e.corners[2] = {x + h, y + h};
    e.corners[3] = {x - h, y + h};
    e.anchorIndex = 2;
    e.score = score;
    return e;
}

// An area 260 pixels wide whose evidence holds finders at corners 0, 1 and 3.
QTX_CodeArea ThreeFinderArea(const VLMatrix& img, int32_t group) {
    QTX_CodeArea a = MakeArea(img, {{20, 20}, {280, 20}, {280, 280}, {20, 280}}, group);
    a.cornerEvidence[0] = Evidence(40, 40, 80, 6);
    a.cornerEvidence[1] = Evidence(260, 40, 90, 6);
    a.cornerEvidence[3] = Evidence(40, 260, 70, 6);
    return a;
}

}  // namespace

TEST(QRClassifier, FinderHitsOnOneLine) {
    struct Case {
        std::vector<int> runs;
        int kind;
        int score;
    };
    const std::vector<Case> cases = {
        {{3, 3, 9, 3, 3}, 0, 100},
        {{1, 7, 12, 5, 3}, 1, 80},  // outer runs only fit in pairs
        {{3, 3, 2, 3, 3}, 2, 30},   // centre no longer than the first run: windows only
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> img = WhiteImage(3, 60);
        VL_BinaryImageProbeLine line = RunsLine(*img, c.runs);
        std::vector<FinderHit> hits;
        ASSERT_TRUE(QRCodeClassifier::FindFinderHitsOnLine(line, 0, true, 0, hits)) << c.runs[0];
        EXPECT_EQ(c.kind, hits[0].kind) << c.runs[0];
        EXPECT_EQ(c.score, hits[0].score) << c.runs[0];
        EXPECT_EQ(std::accumulate(c.runs.begin(), c.runs.end(), 0), hits[0].width);
    }
    VLRef<VLMatrix> img = WhiteImage(3, 60);
    std::vector<FinderHit> hits;
    EXPECT_FALSE(QRCodeClassifier::FindFinderHitsOnLine(RunsLine(*img, {3, 3, 3}), 0, true, 0, hits));
}

TEST(QRClassifier, NoFinderRemovesQrAndMicroQr) {
    VLRef<VLMatrix> img = WhiteImage(200, 200);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{20, 20}, {180, 20}, {180, 180}, {20, 180}}, 0x10C);
    QRCodeClassifier k(tr.region.Get(), &a, tr.params.Get());
    k.ComputeFeatures();
    EXPECT_FALSE(k.ApplyVerdict(a));
    EXPECT_EQ(0x4, a.formatContainer.locatedFormatGroup);
}

// Evidence handed in by the locator decides the layout; the free corner faces the
// middle finder of the three, so Micro QR goes.
TEST(QRClassifier, LayoutFromCornerEvidence) {
    VLRef<VLMatrix> img = WhiteImage(300, 300);
    TestRegion tr(img);
    QTX_CodeArea a = ThreeFinderArea(*img, 0x108);
    QRCodeClassifier k(tr.region.Get(), &a, tr.params.Get());
    k.ComputeFeatures();
    EXPECT_EQ(3, k.GetFinderCount());
    EXPECT_EQ(0, k.GetLayoutKind());
    EXPECT_EQ(240, k.GetLayoutScore());
    EXPECT_EQ(2, k.GetMissingCorner());
    EXPECT_TRUE(k.ApplyVerdict(a));
    EXPECT_EQ(0x8, a.formatContainer.locatedFormatGroup);
    EXPECT_TRUE(a.formatFeatureFound);
    EXPECT_EQ(90, a.formatContainer.formatConfidence[3]);
    EXPECT_FLOAT_EQ(6.0f, a.moduleSize);
    EXPECT_EQ(-1, a.cornerEvidence[2].score);
}

// Evidence numbered from another corner is turned onto the nearest corners; a score of
// 0 counts as 100.
TEST(QRClassifier, EvidenceIsTurnedOntoNearestCorner) {
    VLRef<VLMatrix> img = WhiteImage(300, 300);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{20, 20}, {280, 20}, {280, 280}, {20, 280}}, 0x8);
    a.cornerEvidence[1] = Evidence(40, 40, 0, 6);     // belongs to corner 0
    a.cornerEvidence[2] = Evidence(260, 40, 60, 6);   // corner 1
    a.cornerEvidence[0] = Evidence(40, 260, 70, 6);   // corner 3
    QRCodeClassifier k(tr.region.Get(), &a, tr.params.Get());
    EXPECT_EQ(0, k.GetCorner(0).state);
    EXPECT_EQ(100, k.GetCorner(0).evidence.score);
    EXPECT_EQ(60, k.GetCorner(1).evidence.score);
    EXPECT_EQ(70, k.GetCorner(3).evidence.score);
    EXPECT_EQ(2, k.GetCorner(2).state);
}

// Four finders: the layout takes the best triple and the verdict never indexes an unset corner.
TEST(QRClassifier, FourFindersAndShapeMismatch) {
    VLRef<VLMatrix> img = WhiteImage(300, 300);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{20, 20}, {280, 20}, {280, 280}, {20, 280}}, 0x108);
    a.cornerEvidence[0] = Evidence(40, 40, 60, 6);
    a.cornerEvidence[1] = Evidence(260, 40, 90, 6);
    a.cornerEvidence[2] = Evidence(260, 260, 90, 6);
    a.cornerEvidence[3] = Evidence(40, 260, 90, 6);
    QRCodeClassifier four(tr.region.Get(), &a, tr.params.Get());
    four.ComputeFeatures();
    EXPECT_EQ(0, four.GetLayoutKind());
    EXPECT_EQ(0, four.GetMissingCorner());  // triple 1, 2, 3
    QTX_CodeArea out = a;
    EXPECT_TRUE(four.ApplyVerdict(out));

    // A finder square five times wider than tall disagrees with the others: layout 6,
    // Micro QR stays and no corner is named free.
    QTX_CodeArea b = ThreeFinderArea(*img, 0x108);
    b.cornerEvidence[1].corners[1].x += 80;
    b.cornerEvidence[1].corners[2].x += 80;
    QRCodeClassifier odd(tr.region.Get(), &b, tr.params.Get());
    odd.ComputeFeatures();
    EXPECT_EQ(6, odd.GetLayoutKind());
    EXPECT_TRUE(odd.ApplyVerdict(b));
    EXPECT_TRUE(b.formatContainer.locatedFormatGroup & LFG_MICRO_QR);
    EXPECT_FALSE(b.formatFeatureFound);
}

// Without evidence the corners are searched: a drawn symbol yields its three finders
// and the timing rows between them.
TEST(QRClassifier, SearchesFindersInDrawnSymbol) {
    VLRef<VLMatrix> img = WhiteImage(260, 260);
    DrawQrLike(*img, 30, 30, 25, 8);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{30, 30}, {230, 30}, {230, 230}, {30, 230}}, 0x10C);
    QRCodeClassifier k(tr.region.Get(), &a, tr.params.Get());
    k.ComputeFeatures();
    EXPECT_EQ(3, k.GetFinderCount());
    for (int c : {0, 1, 3}) {
        EXPECT_EQ(1, k.GetCorner(c).state) << c;
        EXPECT_NEAR(8.0f, k.GetCorner(c).evidence.moduleSize, 1.0f) << c;
    }
    EXPECT_NEAR(58.0f, k.GetCorner(0).evidence.centreX, 3.0f);
    EXPECT_NEAR(58.0f, k.GetCorner(0).evidence.centreY, 3.0f);
    EXPECT_EQ(2, k.GetCorner(2).state);
    EXPECT_EQ(0, k.GetLayoutKind());
    EXPECT_EQ(2, k.GetMissingCorner());
    EXPECT_TRUE(k.ApplyVerdict(a));
    EXPECT_EQ(LFG_QR, a.formatContainer.locatedFormatGroup & 0x10C);  // DataMatrix and Micro QR gone
    EXPECT_TRUE(a.formatFeatureFound);
}
