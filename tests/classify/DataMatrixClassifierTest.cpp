/*
 * Checks how the borders of an area decide whether it can be a DataMatrix symbol. The lower-level
 * tests feed hand-made run lists to the static run functions and read the depth steps, while the
 * others draw images and classify areas on them. A solid left and bottom side with clock tracks
 * opposite keeps DataMatrix and yields the module size and confidence; a blank area loses it. The
 * drawn symbol goes through BarcodeFormatClassifier, the other image tests use
 * DataMatrixClassifier directly. Results are read back from the area, which the classifiers change
 * in place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "classify/BarcodeFormatClassifier.h"
#include "classify/DataMatrixClassifier.h"
#include "tests/classify/ClassifyTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::MakeArea;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

// Lays the lengths end to end: {5, 3} gives samples 0 to 4 and 5 to 7. Colours alternate from
// black whatever a test later passes as the start colour, which ClassifyRunPattern receives as a
// separate argument.
std::vector<ProbeLineRun> Runs(const std::vector<int>& lengths) {
    std::vector<ProbeLineRun> out;
    int at = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        ProbeLineRun r{};
        r.runIndex = static_cast<int>(i);
        r.length = lengths[i];
        r.startSample = at;
        r.lastSample = at + lengths[i] - 1;
        r.colour = i % 2 == 0 ? 0 : 255;
        at += lengths[i];
        out.push_back(r);
    }
    return out;
}

// A DataMatrix-like symbol: solid left column and bottom row, clock tracks on the top
// row and the right column, seeded noise inside. Returns the corners clockwise from the
// top-left.
std::vector<VLPoint_<int>> DrawDataMatrixLike(VLMatrix& m, int x0, int y0, int modules, int module) {
    // The raw generator output is fixed by the standard and no distribution is used, so the same
    // symbol is drawn on every platform.
    std::mt19937 rng(7);
    const auto fill = [&](int col, int row) {
        cv::rectangle(m.Mat(), cv::Rect(x0 + col * module, y0 + row * module, module, module), cv::Scalar(0),
                      cv::FILLED);
    };
    // The right track is counted from the bottom up, so both tracks start dark at the solid legs.
    // With 15 modules both end dark in the top right corner; with 16 that corner stays light.
    for (int k = 0; k < modules; ++k) {
        fill(0, k);                                    // left leg
        fill(k, modules - 1);                          // bottom leg
        if (k % 2 == 0) fill(k, 0);                    // top clock track
        if (k % 2 == 0) fill(modules - 1, modules - 1 - k);  // right clock track
    }
    // Noise stays off the outermost modules, so the border patterns remain exact.
    for (int r = 1; r < modules - 1; ++r)
        for (int c = 1; c < modules - 1; ++c)
            if (rng() % 2) fill(c, r);
    // The corners name the last dark pixel, not the one after it: 15 modules of 6 pixels from 40
    // give 40 + 89 = 129.
    const int e = modules * module - 1;
    return {{x0, y0}, {x0 + e, y0}, {x0 + e, y0 + e}, {x0, y0 + e}};
}

VLRef<CImageParameters> EccParameters(bool deformation) {
    VLRef<CImageParameters> p(new CImageParameters());
    CFormatParameters f;
    f.SetBarcodeFormatIds(0x8000000);
    // The option travels in the format parameter list, and the test of the drawn symbol expects to
    // find it as ecc000To140Enabled on the area.
    f.SetEnableDataMatrixECC000_140(true);
    p->SetFormatParametersList(std::vector<CFormatParameters>{f});
    (void)deformation;
    return p;
}

}  // namespace

TEST(DataMatrixClassifier, DepthStepsFollowTheModuleSize) {
    VLRef<VLMatrix> img = WhiteImage(100, 100);
    TestRegion tr(img);
    struct Case {
        float module;
        std::vector<int> steps;
    };
    // Without a usable module size (0 or -1) the steps spread out to 20; with one they are 0 to 6,
    // the same for 4 and 12.4.
    for (const Case& c : {Case{0.0f, {0, 1, 3, 5, 7, 10, 20}}, Case{-1.0f, {0, 1, 3, 5, 7, 10, 20}},
                          Case{4.0f, {0, 1, 2, 3, 4, 5, 6}}, Case{12.4f, {0, 1, 2, 3, 4, 5, 6}}}) {
        QTX_CodeArea a = MakeArea(*img, {{10, 10}, {90, 10}, {90, 90}, {10, 90}}, 4);
        a.moduleSize = c.module;
        // Passes no parameters, and the steps are read without calling ComputeFeatures, so they
        // must not depend on either.
        DataMatrixClassifier k(tr.region.Get(), &a, nullptr);
        EXPECT_EQ(c.steps, std::vector<int>(k.GetDepthSteps(), k.GetDepthSteps() + 7)) << c.module;
    }
}

TEST(DataMatrixClassifier, RunPatternTypes) {
    struct Case {
        const char* name;
        std::vector<int> lengths;
        bool startsBlack;
        int span;
        int type;
        int coverage;
        int score;  // 999: unchanged
    };
    std::vector<int> clock(20, 5), fine;
    for (int i = 0; i < 102; ++i) fine.push_back(i % 5 == 0 ? 2 : 1);  // about 1.4 pixels a run
    // Adds up to 123 samples: 21 runs of 2 and 81 of 1. Of these 62 are black, which gives the
    // expected coverage of 50 %.
    int fineSpan = 0;
    for (int v : fine) fineSpan += v;
    // Coverage is the black share in percent. Seven runs of 5 starting black hold 20 of 35, or 57;
    // the clock track loses its white end and holds 50 of 95, or 53; a 9-sample margin left out
    // makes 91 of 91, or 100.
    const std::vector<Case> cases = {
        {"85 % black after a white run", {15, 85}, false, 100, SolidEdge, 85, 40},
        {"9 % white margin left out", {9, 91}, false, 100, SolidEdge, 100, 100},
        {"seven runs", {5, 5, 5, 5, 5, 5, 5}, true, 35, Undecided, 57, 999},
        {"161 runs", std::vector<int>(161, 2), true, 322, Undecided, 50, 999},
        {"regular clock track", clock, true, 100, ClockTrack, 53, 100},  // short white end left out
        {"102 fine runs", fine, true, fineSpan, Undecided, 50, 999},
    };
    for (const Case& c : cases) {
        // The start value 999 reveals a write: cases that expect 999 require the function to leave
        // the score alone when it stays undecided.
        float module = -7.0f;
        int coverage = 0, score = 999;
        EXPECT_EQ(c.type, DataMatrixClassifier::ClassifyRunPattern(Runs(c.lengths), c.startsBlack, c.span, module,
                                                                    coverage, score))
            << c.name;
        EXPECT_NEAR(c.coverage, coverage, 1) << c.name;
        EXPECT_EQ(c.score, score) << c.name;
    }
    float module = 0.0f;
    int coverage = 0, score = 0;
    // With no runs, or with a span of 0, there is no length to take a share of, so both must come
    // back undecided.
    EXPECT_EQ(Undecided, DataMatrixClassifier::ClassifyRunPattern({}, true, 0, module, coverage, score));
    EXPECT_EQ(Undecided, DataMatrixClassifier::ClassifyRunPattern(Runs({3, 4}), true, 0, module, coverage, score));
}

TEST(DataMatrixClassifier, ShortRunsMergeIntoNeighbours) {
    std::vector<ProbeLineRun> runs = Runs({6, 1, 6, 2, 6, 6, 1});
    // The white gaps of 1 and 2 are below 3 and close one after the other: 6 + 1 + 6 = 13, then 13
    // + 2 + 6 = 21. The white run of 6 is long enough to stay, and the total length of 28 is
    // preserved.
    DataMatrixClassifier::RemoveShortRuns(runs, 3, 255);
    ASSERT_EQ(3u, runs.size());  // two gaps closed in a row; the short last run stays
    EXPECT_EQ(21, runs[0].length);
    EXPECT_EQ(6, runs[1].length);
    EXPECT_EQ(1, runs[2].length);
}

// The L on the left and bottom with clock tracks on top and right keeps DataMatrix,
// removes the families a solid L rules out, and a 15-module square is an ECC 000-140
// size while a 16-module one is not.
TEST(DataMatrixClassifier, DrawnSymbolKeepsDataMatrixAndSizesEcc000To140) {
    struct Case {
        int modules;
        int localisationMode;
        bool sizeFlag;
    };
    // The third case repeats the 15-module symbol under another localisation mode and must give
    // the same results.
    for (const Case& c : {Case{15, -1, true}, Case{16, -1, false}, Case{15, 8, true}}) {
        VLRef<VLMatrix> img = WhiteImage(200, 200);
        const std::vector<VLPoint_<int>> corners = DrawDataMatrixLike(*img, 40, 40, c.modules, 6);
        TestRegion tr(img);
        VLRef<CImageParameters> params = EccParameters(false);
        // Four family bits go in and only DataMatrix may come out.
        QTX_CodeArea a = MakeArea(*img, corners, 0x11C);
        a.localisationMode = c.localisationMode;
        BarcodeFormatClassifier classifier(tr.region.Get(), &a, params.Get());
        BarcodeFormatContainer requested;
        requested.locatedFormatGroup = 0x4;
        classifier.Classify(requested);
        EXPECT_EQ(LFG_DATAMATRIX, a.formatContainer.locatedFormatGroup) << c.modules;
        // Sides follow the clockwise corners from the top left: 0 is the top, 1 the right, 2 the
        // bottom and 3 the left, so the solid L lies on 2 and 3.
        EXPECT_EQ(SolidEdge, a.sideBorders[2].type) << c.modules;
        EXPECT_EQ(SolidEdge, a.sideBorders[3].type) << c.modules;
        EXPECT_EQ(ClockTrack, a.sideBorders[0].type) << c.modules;
        EXPECT_EQ(ClockTrack, a.sideBorders[1].type) << c.modules;
        EXPECT_TRUE(a.formatFeatureFound) << c.modules;
        // Allows a tenth of the drawn 6 pixels, as the size is measured from runs rather than
        // given.
        EXPECT_NEAR(6.0f, a.moduleSize, 0.6f) << c.modules;
        EXPECT_GT(a.formatContainer.formatConfidence[2], 50) << c.modules;
        EXPECT_TRUE(a.ecc000To140Enabled) << c.modules;
        EXPECT_EQ(c.sizeFlag, a.ecc000To140Size) << c.modules;
        EXPECT_FALSE(a.sideBordersKnown);
    }
}

TEST(DataMatrixClassifier, BlankAreaLosesDataMatrix) {
    VLRef<VLMatrix> img = WhiteImage(200, 200);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{40, 40}, {130, 40}, {130, 130}, {40, 130}}, 0x10C);
    // Set beforehand so that the check below proves the classifier clears it.
    a.sideBordersKnown = true;
    DataMatrixClassifier k(tr.region.Get(), &a, tr.params.Get());
    k.ComputeFeatures();
    // Checked before ApplyVerdict: ComputeFeatures alone already removes the DataMatrix bit from
    // the area.
    EXPECT_FALSE(a.formatContainer.locatedFormatGroup & LFG_DATAMATRIX);
    EXPECT_TRUE(k.ApplyVerdict(a));  // QR and Micro QR are still possible
    EXPECT_FALSE(a.sideBordersKnown);
    EXPECT_FALSE(a.formatFeatureFound);
}

// With a deformation mode on, the clock-track walk along a side a few pixels long
// (its first step would be 0 pixels) still ends.
TEST(DataMatrixClassifier, ClockTrackWalkEndsOnTinySides) {
    VLRef<VLMatrix> img = WhiteImage(60, 60);
    cv::rectangle(img->Mat(), cv::Rect(20, 20, 3, 1), cv::Scalar(0), cv::FILLED);
    cv::rectangle(img->Mat(), cv::Rect(30, 30, 25, 25), cv::Scalar(0), cv::FILLED);
    TestRegion tr(img);
    VLRef<CImageParameters> params(new CImageParameters());
    // A single entry is enough to switch on a deformation mode and with it the walk under test.
    std::vector<DeformationResistingModeEntry> modes(1);
    modes[0].Mode = 2;
    params->SetDeformationResistingModes(modes);
    // Squares 3 pixels wide: on a one-pixel-high sliver, across the bottom right corner of the
    // image, inside the dark block, and astride the block's left edge at x = 30.
    for (const std::vector<VLPoint_<int>>& c : {std::vector<VLPoint_<int>>{{20, 20}, {23, 20}, {23, 23}, {20, 23}},
                                               std::vector<VLPoint_<int>>{{58, 58}, {61, 58}, {61, 61}, {58, 61}},
                                               std::vector<VLPoint_<int>>{{40, 40}, {43, 40}, {43, 43}, {40, 43}},
                                               std::vector<VLPoint_<int>>{{28, 40}, {31, 40}, {31, 43}, {28, 43}}}) {
        QTX_CodeArea a = MakeArea(*img, c, 0x4);
        const auto start = std::chrono::steady_clock::now();
        DataMatrixClassifier k(tr.region.Get(), &a, params.Get());
        k.ComputeFeatures();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // DataMatrix was the only family put in, so rejecting it leaves the group empty.
        EXPECT_EQ(0, a.formatContainer.locatedFormatGroup);
    }
}
