#include <gtest/gtest.h>

#include "classify/BarcodeFormatClassifier.h"
#include "classify/OneDBarcodeClassifier.h"
#include "tests/classify/ClassifyTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::DrawBars;
using velorin::test::MakeArea;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

struct PairCase {
    int scores[4];
    bool trusted;
    bool isOned;
    int evidenceMode;
    float confidence;
};

void Fill(ElementWidthHistogram& h, std::initializer_list<std::pair<int, int>> widthCounts) {
    for (auto wc : widthCounts) {
        for (int i = 0; i < wc.second; ++i) h.Add(wc.first);
        h.elementCount += wc.second;
    }
}

}  // namespace

TEST(OneDClassifier, PairScoresDecideLinearity) {
    const std::vector<PairCase> cases = {
        // Three scores above 79: linear; the mean 72 > 45 withdraws the trust.
        {{85, 82, 81, 40}, true, true, 0, 72.0f},
        {{60, 55, 50, 50}, false, true, 1, 53.75f},
        {{90, 90, 90, 90}, false, true, 0, 90.0f},
        {{60, 50, 50, 49}, false, false, 2, 52.25f},
        // One score above 79: a sum of 320 is strong agreement (mode 0), 319 only the weaker rule.
        {{79, 79, 79, 83}, false, true, 0, 80.0f},
        {{79, 79, 79, 82}, false, true, 1, 79.75f},
    };
    for (const PairCase& c : cases) {
        OneDFeatureRecord r;
        r.linearBitTrusted = c.trusted;
        int best = 0, index = 0;
        OneDBarcodeClassifier::JudgePairScores(r, c.scores, nullptr, best, index);
        EXPECT_EQ(c.isOned, r.isOned) << c.scores[0];
        EXPECT_EQ(c.evidenceMode, r.evidenceMode) << c.scores[0];
        EXPECT_FLOAT_EQ(c.confidence, r.confidence);
    }
    // Low first scores keep the trust and the second scoring decides.
    OneDFeatureRecord r;
    r.linearBitTrusted = true;
    const int first[4] = {40, 40, 40, 40}, second[4] = {80, 80, 80, 20};
    int best = 0, index = 0;
    OneDBarcodeClassifier::JudgePairScores(r, first, second, best, index);
    EXPECT_TRUE(r.isOned);
    EXPECT_EQ(1, r.evidenceMode);
    EXPECT_FLOAT_EQ(40.0f, r.confidence);
    EXPECT_EQ(40, best);
    EXPECT_EQ(0, index);
}

// Widths concentrated around one size are not a linear code; the threshold grows as the
// element count moves away from 100 (n = 40 gives 1.6, n = 100 gives 1.2).
TEST(OneDClassifier, JudgeElementWidthsThreshold) {
    ElementWidthHistogram black, white;
    Fill(black, {{2, 15}, {6, 5}});
    Fill(white, {{2, 14}, {8, 6}});  // shares 0.75 + 0.7 = 1.45
    struct Case {
        int n;
        int expected;
    };
    for (const Case& c : {Case{40, 0}, Case{100, 1}, Case{19, 0}}) {
        OneDFeatureRecord r;
        r.evidenceMode = 0;
        r.isOned = true;
        EXPECT_EQ(c.expected, OneDBarcodeClassifier::JudgeElementWidths(black, white, c.n, &r)) << c.n;
        EXPECT_EQ(c.expected == 1 ? 2 : 0, r.evidenceMode) << c.n;
    }
    // Without a record the caller's threshold is doubled: 0.7 -> 1.4 <= 1.45.
    EXPECT_EQ(1, OneDBarcodeClassifier::JudgeElementWidths(black, white, 40, nullptr, nullptr, false, 0.0f, 0.7f));
    EXPECT_EQ(0, OneDBarcodeClassifier::JudgeElementWidths(black, white, 40, nullptr, nullptr, false, 0.0f, 0.75f));
    // Empty histograms never divide by zero.
    ElementWidthHistogram none;
    EXPECT_EQ(0, OneDBarcodeClassifier::JudgeElementWidths(none, none, 50, nullptr, nullptr, false, 0.0f, 0.5f));
}

TEST(OneDClassifier, NarrowWidthNeedsThirtyRuns) {
    VLRef<VLMatrix> img = WhiteImage(20, 200);
    DrawBars(*img, 10, 0, 20, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    BinaryProbeLineParams p;
    p.image = img.Get();
    p.start = VLPoint_<int>(0, 10);
    p.end = VLPoint_<int>(199, 10);
    std::vector<VL_BinaryImageProbeLine> lines(2, VL_BinaryImageProbeLine(p, 0));
    EXPECT_FLOAT_EQ(-1.0f, OneDBarcodeClassifier::EstimateNarrowWidth(lines));  // 26 runs
    lines.push_back(lines[0]);
    EXPECT_FLOAT_EQ(2.0f, OneDBarcodeClassifier::EstimateNarrowWidth(lines));
}

struct AreaCase {
    const char* name;
    int orientation;  // bar orientation handed in; 0 unknown
    bool barsVertical;
    bool expectOned;
    int expectOrientation;
};

// Whole areas: vertical bars probed along edge 0, horizontal bars found by the turned
// probe, and a blank area losing the linear bit.
TEST(OneDClassifier, ClassifiesDrawnAreas) {
    const std::vector<AreaCase> cases = {
        {"vertical bars", 0, true, true, 1},
        {"horizontal bars, orientation unknown", 0, false, true, 2},
        {"blank", 1, true, false, 1},
    };
    std::vector<int> widths;
    for (int i = 0; i < 31; ++i) widths.push_back(1 + (i * 5 + i / 3) % 4);
    for (const AreaCase& c : cases) {
        VLRef<VLMatrix> img = WhiteImage(300, 300);
        if (c.expectOned) {
            DrawBars(*img, 40, 60, 240, 3, widths);
            if (!c.barsVertical) cv::rotate(img->Mat(), img->Mat(), cv::ROTATE_90_CLOCKWISE);
        }
        TestRegion tr(img);
        QTX_CodeArea a = MakeArea(*img, {{30, 60}, {270, 60}, {270, 240}, {30, 240}}, 0x23);
        if (!c.barsVertical) a = MakeArea(*img, {{60, 30}, {240, 30}, {240, 270}, {60, 270}}, 0x23);
        a.barOrientation = c.orientation;
        OneDBarcodeClassifier k(tr.region.Get(), &a, tr.params.Get());
        k.ComputeFeatures();
        const bool oned = k.ApplyVerdict(a);
        EXPECT_EQ(c.expectOned, oned) << c.name;
        EXPECT_EQ(c.expectOned, (a.formatContainer.locatedFormatGroup & LFG_ONED) != 0) << c.name;
        EXPECT_EQ(c.expectOrientation, a.barOrientation) << c.name;
        if (c.expectOned) {
            EXPECT_GT(a.formatContainer.formatConfidence[0], 60) << c.name;
            EXPECT_NEAR(3.0f, a.moduleSize, 1.01f) << c.name;
            // Bars run along y: the angle across them is horizontal (0 or 180).
            if (c.barsVertical) EXPECT_EQ(0, a.angle % 180) << c.name;
            else EXPECT_EQ(90, a.angle % 180) << c.name;
        }
    }
}

// Bars of one width everywhere (a grating) are not a linear code: the area keeps only
// the marker of an unconfirmed linear structure.
TEST(OneDClassifier, UniformGratingIsMarkedUnconfirmed) {
    VLRef<VLMatrix> img = WhiteImage(200, 300);
    DrawBars(*img, 30, 40, 160, 3, std::vector<int>(70, 1));
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{20, 40}, {260, 40}, {260, 160}, {20, 160}}, 0x1);
    a.barOrientation = 1;
    OneDBarcodeClassifier k(tr.region.Get(), &a, tr.params.Get());
    k.ComputeFeatures();
    EXPECT_FALSE(k.ApplyVerdict(a));
    EXPECT_EQ(LFG_LINEAR_UNCONFIRMED, a.formatContainer.locatedFormatGroup);
}
