/*
 * Tests the search for the Aztec bull's eye, from single scan lines up to whole pages. A line
 * yields hits where its runs have fitting proportions, hits of different lines join into groups
 * with running means, and a group's scores give its confidence. The verdict is written back into
 * the code area, which keeps or loses its Aztec flag, so ComputeFeatures has to run before
 * ApplyVerdict. Two page tests go through BarcodeFormatClassifier instead and read the same area,
 * and the last one rebuilds the groups by a plain search for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "classify/AztecCodeClassifier.h"
#include "classify/BarcodeFormatClassifier.h"
#include "tests/classify/ClassifyTestSupport.h"
#include "tests/matrix/QRFixture.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::MakeArea;
using velorin::test::RunsLine;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

// A zint symbol drawn at module pixels a module from (left, top) on a white page.
QRFixture DrawSymbol(VLMatrix& m, const char* name, int left, int top, int module) {
    // A failed load is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the test then goes on with whatever the fixture holds.
    QRFixture f;
    EXPECT_TRUE(LoadQRFixture(name, f, std::string(KORVATH_TEST_DATA) + "/aztec"));
    // The row count also serves as the width, so the fixture must be square. Callers rely on the
    // same rule when they compute the side in pixels from the returned rows.
    for (size_t y = 0; y < f.rows.size(); ++y)
        for (size_t x = 0; x < f.rows.size(); ++x)
            if (f.rows[y][x])
                cv::rectangle(m.Mat(), cv::Rect(left + static_cast<int>(x) * module, top + static_cast<int>(y) * module,
                                                module, module),
                              cv::Scalar(0), cv::FILLED);
    return f;
}

// Corners run from the top left to the top right, bottom right and bottom left, the same order as
// the corner lists written out in the tests below.
std::vector<VLPoint_<int>> Square(int left, int top, int size) {
    return {{left, top}, {left + size, top}, {left + size, top + size}, {left, top + size}};
}

}  // namespace

// In the case notes m is the mean of the four outer runs. For the third case (1 + 9 + 4 + 2) / 4 =
// 4, which with tolerance 3 gives 1..7 for a single run and 8 - 3 to 8 + 3 for a pair of
// neighbours. A pair can thus save a hit whose single runs are out of range, at a lower score.
TEST(AztecClassifier, BullseyeHitsOnOneLine) {
    struct Case {
        std::vector<int> runs;
        int score;  // -1: no hit
    } cases[] = {
        {{3, 3, 9, 3, 3}, 100},      // m 3, tolerance 3: range 1..6
        {{16, 24, 60, 20, 20}, 50},  // m 20, tolerance 4: range 16..24
        {{1, 9, 12, 4, 2}, 53},      // 9 outside 1..7; the pairs 10 and 6 lie in 5..11
        {{3, 3, 3, 3, 3}, -1},       // the middle run is not longer than the first
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> img = WhiteImage(3, 200);
        std::vector<BullseyeHit> hits;
        const bool found = AztecCodeClassifier::FindBullseyeHitsOnLine(RunsLine(*img, c.runs), 4, true, 1234, false, hits);
        // A score of -1 in the table means that no hit is expected, so the fields below are
        // compared only for the other cases.
        ASSERT_EQ(found, c.score >= 0) << c.score;
        if (!found) continue;
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].score, c.score);
        EXPECT_EQ(hits[0].kind, 1);
        EXPECT_EQ(hits[0].moduleCount, 7);
        EXPECT_EQ(hits[0].lineIndex, 4);
        EXPECT_EQ(hits[0].linePos, 1234);
        int width = 0;
        for (int r : c.runs) width += r;
        EXPECT_EQ(hits[0].width, width);
        // The pattern counts as 1 + 1 + 3 + 1 + 1 = 7 modules. Widths of 21, 140 and 28 therefore
        // give modules of 3, 20 and 4.
        EXPECT_FLOAT_EQ(hits[0].module, width / 7.0f);
    }
}

TEST(AztecClassifier, GroupScoreAndConfidence) {
    std::vector<BullseyeHit> hits(4);
    const int scores[4] = {100, 90, 80, 70};
    const int linePos[4] = {5000, 4800, 5200, 0};
    for (int i = 0; i < 4; ++i) {
        hits[static_cast<size_t>(i)].score = scores[i];
        hits[static_cast<size_t>(i)].linePos = linePos[i];
        hits[static_cast<size_t>(i)].centrePos = 4000 + 100 * i;
        hits[static_cast<size_t>(i)].module = 4.0f + static_cast<float>(i);
        // Hits 0 to 2 run along and hit 3 runs across. Its line position 0 is the lowest of all,
        // so it would show up in firstLinePos if cross hits were mixed in.
        hits[static_cast<size_t>(i)].along = i < 3;
    }
    // The group starts with the values of hit 0 filled in by hand, since the running means go on
    // from the values already in the group.
    BullseyeHitGroup g;
    g.alongHits = {0};
    g.firstLinePos = 5000;
    g.centrePos = 4000;
    g.module = 4.0f;
    g.score = 100;
    for (int i = 1; i < 4; ++i) AztecCodeClassifier::AddBullseyeHitToGroup(g, hits, i);
    // The cross hit counts here: 100 + 90 + 80 + 70 = 340, and 340 over four hits gives the
    // confidence of 85 checked below.
    EXPECT_EQ(g.score, 340);
    EXPECT_EQ(g.alongHits, (std::vector<int32_t>{1, 0, 2}));  // sorted by line position
    EXPECT_EQ(g.firstLinePos, 4800);
    EXPECT_EQ(g.crossHits, std::vector<int32_t>{3});
    // The mean of 4000, 4100 and 4200 is 4100; with the cross hit it would be 4150. The module
    // likewise is the mean of 4, 5 and 6, not 5.5.
    EXPECT_EQ(g.centrePos, 4100);  // running mean of the along hits only
    EXPECT_FLOAT_EQ(g.module, 5.0f);
    EXPECT_EQ(AztecCodeClassifier::GroupConfidence(g), 85);
}

TEST(AztecClassifier, KnownBullseyeIsNotSearched) {
    VLRef<VLMatrix> img = WhiteImage(100, 100);
    TestRegion region(img);
    QTX_CodeArea area = MakeArea(*img, Square(10, 10, 60), LFG_AZTEC | LFG_QR | LFG_MICRO_QR);
    // A kind and module size already in the area stand for a bull's eye found earlier, and must be
    // set before ComputeFeatures. The page is blank, so the confidence of 100 cannot come from a
    // search.
    area.aztecKind = 1;
    area.aztecModuleSize = 6.5f;
    AztecCodeClassifier c(region.region.Get(), &area);
    c.ComputeFeatures();
    EXPECT_EQ(c.GetConfidence(), 100);
    EXPECT_TRUE(c.GetHits().empty());
    EXPECT_TRUE(c.ApplyVerdict(area));
    // A confirmed Aztec code rules out QR but leaves Micro QR in the group.
    EXPECT_EQ(area.formatContainer.locatedFormatGroup, LFG_AZTEC | LFG_MICRO_QR);
    EXPECT_EQ(area.formatContainer.formatConfidence[4], 100);
    EXPECT_FLOAT_EQ(area.moduleSize, 6.5f);
    EXPECT_EQ(area.aztecKind, 1);
}

TEST(AztecClassifier, NoBullseyeRemovesAztec) {
    VLRef<VLMatrix> img = WhiteImage(100, 100);
    TestRegion region(img);
    // A thin area lays no lines; a blank one finds nothing.
    for (const auto& corners : {std::vector<VLPoint_<int>>{{10, 10}, {80, 10}, {80, 14}, {10, 14}}, Square(10, 10, 60)}) {
        // By the line count used in the last test, a side of 4 pixels gives 4 / 6 = 0, then (0 +
        // 2) / 3 = 0 and 2 * 0 - 1 = -1, so there is no line to scan. In both cases only the Aztec
        // flag may go, and Data Matrix must stay.
        QTX_CodeArea area = MakeArea(*img, corners, LFG_AZTEC | LFG_DATAMATRIX);
        AztecCodeClassifier c(region.region.Get(), &area);
        c.ComputeFeatures();
        EXPECT_FALSE(c.ApplyVerdict(area));
        EXPECT_EQ(area.formatContainer.locatedFormatGroup, LFG_DATAMATRIX);
    }
}

TEST(AztecClassifier, FindsDrawnBullseyes) {
    struct Case {
        const char* name;
        int module;
        int kind;
        int modulesInSquare;  // the bull's eye spans 9 or 13 modules; its size divides by 7 or 11
    } cases[] = {{"compact2", 10, 1, 7}, {"full4", 6, 0, 11}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VLRef<VLMatrix> img = WhiteImage(400, 400);
        const QRFixture f = DrawSymbol(*img, k.name, 40, 40, k.module);
        const int side = static_cast<int>(f.rows.size()) * k.module;
        TestRegion region(img);
        QTX_CodeArea area = MakeArea(*img, Square(40, 40, side), LFG_AZTEC | LFG_QR);
        BarcodeFormatContainer requested;
        requested.locatedFormatGroup = LFG_AZTEC | LFG_QR;
        BarcodeFormatClassifier classifier(region.region.Get(), &area, region.params.Get());
        classifier.Classify(requested);
        // Only the Aztec bit is tested, so other formats left in the group do not matter here.
        EXPECT_TRUE(area.formatContainer.locatedFormatGroup & LFG_AZTEC);
        EXPECT_EQ(area.aztecKind, k.kind);
        EXPECT_GT(area.formatContainer.formatConfidence[4], 50);
        // The bull's eye sits in the middle of an Aztec symbol, so its centre is the centre of the
        // drawn square. One module of error is allowed each way.
        const float centre = 40.0f + side / 2.0f;
        EXPECT_NEAR(static_cast<float>(area.aztecCentreX), centre, k.module);
        EXPECT_NEAR(static_cast<float>(area.aztecCentreY), centre, k.module);
        const int bullseye = k.kind == 0 ? 13 : 9;
        // The reported size is larger than the drawn module: 9 * 10 / 7 = 12.9 for the compact
        // symbol and 13 * 6 / 11 = 7.1 for the full one.
        EXPECT_NEAR(area.aztecModuleSize, static_cast<float>(bullseye * k.module) / k.modulesInSquare, 0.5f);
        EXPECT_FLOAT_EQ(area.moduleSize, area.aztecModuleSize);
    }
}

TEST(AztecClassifier, FindsABullseyeAmongNoise) {
    // Random pixels around the symbol give each scan line hundreds of run patterns of the
    // bull's eye's proportions: thousands of groups, among which the real one must be found.
    VLRef<VLMatrix> img = WhiteImage(400, 400);
    const int module = 10;
    const QRFixture f = DrawSymbol(*img, "compact2", 140, 140, module);
    const int side = static_cast<int>(f.rows.size()) * module;
    // A fixed seed gives the same noise on each run.
    cv::RNG rng(5);
    // A white frame two modules wide, 20 pixels here, keeps the noise from running into the outer
    // modules of the symbol.
    const int quietFrom = 140 - 2 * module, quietTo = 140 + side + 2 * module;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool quiet = y >= quietFrom && y < quietTo && x >= quietFrom && x < quietTo;
            // The upper bound of uniform is exclusive, so this draws 0 or 1. Pixels inside the
            // frame are skipped, or the noise would overwrite the symbol drawn before.
            if (!quiet) img->Mat().at<uchar>(y, x) = rng.uniform(0, 2) ? 255 : 0;
        }
    TestRegion region(img);
    // The area covers the whole page, so its corners give no hint of where the symbol lies.
    QTX_CodeArea area = MakeArea(*img, Square(0, 0, 400), LFG_AZTEC | LFG_QR);
    BarcodeFormatContainer requested;
    requested.locatedFormatGroup = LFG_AZTEC | LFG_QR;
    BarcodeFormatClassifier classifier(region.region.Get(), &area, region.params.Get());
    classifier.Classify(requested);
    EXPECT_TRUE(area.formatContainer.locatedFormatGroup & LFG_AZTEC);
    EXPECT_EQ(area.aztecKind, 1);
    const float centre = 140.0f + side / 2.0f;
    EXPECT_NEAR(static_cast<float>(area.aztecCentreX), centre, module);
    EXPECT_NEAR(static_cast<float>(area.aztecCentreY), centre, module);
}

TEST(AztecClassifier, NoiseHitsJoinTheFirstGroupTheyFit) {
    // Thousands of hits on a page of noise: each joins the earliest made group it fits, the
    // rule applied here hit by hit against every group. Hits the confirmation added later are
    // left out of the comparison.
    // Blurred grey noise thresholded: blobs of a few pixels, as a binarized page of noise has
    // (single-pixel noise mostly bridges into long runs).
    VLRef<VLMatrix> img = WhiteImage(400, 3000);
    // Mat takes rows before columns, so this matches the page 400 wide and 3000 high.
    cv::Mat grey(3000, 400, CV_8UC1);
    cv::RNG(7).fill(grey, cv::RNG::UNIFORM, 0, 256);
    // With an empty kernel size OpenCV derives the kernel from the sigma of 1.0.
    cv::GaussianBlur(grey, grey, cv::Size(0, 0), 1.0);
    cv::threshold(grey, img->Mat(), 127, 255, cv::THRESH_BINARY);
    TestRegion region(img);
    const std::vector<VLPoint_<int>> corners = {{3, 10}, {390, 2}, {396, 2980}, {12, 2992}};
    QTX_CodeArea area = MakeArea(*img, corners, LFG_AZTEC | LFG_QR);
    AztecCodeClassifier c(region.region.Get(), &area);
    c.ComputeFeatures();
    const std::vector<BullseyeHit>& hits = c.GetHits();

    const int along = std::max(area.edges[0].GetPixelSpan(), area.edges[2].GetPixelSpan());
    const int across = std::max(area.edges[1].GetPixelSpan(), area.edges[3].GetPixelSpan());
    // This has to agree with the number of lines the classifier lays, or the split below goes
    // wrong. For an across of 2982: 2982 / 6 = 497, (497 + 2) / 3 = 166, and 2 * 166 - 1 = 331
    // lines.
    const int searchLines = 2 * ((across / 6 + 2) / 3) - 1;
    // Counts the leading hits whose line index belongs to the search. This relies on the
    // confirmation hits being stored after them with higher line indices.
    size_t searchHits = 0;
    while (searchHits < hits.size() && hits[searchHits].lineIndex < searchLines) ++searchHits;
    // With only a few hits the comparison of groups would prove little.
    ASSERT_GT(searchHits, 1000u);

    // Positions are in ten-thousandths of a side, so distances in modules are converted first:
    // with m 3 and across 2982, four modules make 4 * 3 * 10000 / 2982, about 40. The reach is
    // measured from both the first and the last member, which limits how far a group can spread,
    // and a second hit from the last member's line is refused.
    const auto fits = [&](const BullseyeHitGroup& g, const BullseyeHit& h) {
        const float m = g.module;
        const BullseyeHit& first = hits[static_cast<size_t>(g.alongHits.front())];
        const BullseyeHit& last = hits[static_cast<size_t>(g.alongHits.back())];
        const float reach = 4.0f * m * 10000.0f / static_cast<float>(across);
        return h.lineIndex != last.lineIndex &&
               std::fabs(static_cast<float>(h.width) - static_cast<float>(h.moduleCount) * m) <= 2.0f * m &&
               std::fabs(static_cast<float>(h.centrePos - g.centrePos)) <=
                   2.0f * m * 10000.0f / static_cast<float>(along) &&
               std::fabs(static_cast<float>(h.linePos - first.linePos)) <= reach &&
               std::fabs(static_cast<float>(h.linePos - last.linePos)) <= reach;
    };
    std::vector<BullseyeHitGroup> expected;
    for (size_t i = 0; i < searchHits; ++i) {
        const BullseyeHit& h = hits[i];
        // The groups stand in the order they were made, so find_if returns the earliest that fits.
        // Hits must be taken in their stored order too, because each one that joins shifts the
        // means the next is measured against.
        auto g = std::find_if(expected.begin(), expected.end(), [&](const BullseyeHitGroup& e) { return fits(e, h); });
        if (g != expected.end()) {
            AztecCodeClassifier::AddBullseyeHitToGroup(*g, hits, static_cast<int>(i));
            continue;
        }
        // Score and first line position are left unset, as neither the fit nor the final
        // comparison reads them.
        BullseyeHitGroup n;
        n.alongHits = {static_cast<int32_t>(i)};
        n.centrePos = h.centrePos;
        n.module = h.module;
        expected.push_back(n);
    }
    std::vector<std::vector<int32_t>> want, got;
    for (const BullseyeHitGroup& g : expected) want.push_back(g.alongHits);
    for (const BullseyeHitGroup& g : c.GetGroups()) {
        std::vector<int32_t> found;
        // Confirmation hits are dropped by index, while the order of the remaining members is
        // kept.
        for (int32_t i : g.alongHits)
            if (static_cast<size_t>(i) < searchHits) found.push_back(i);
        got.push_back(found);
    }
    // The classifier may hold its groups in another order, so both lists are sorted and only the
    // membership counts.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    // Were each hit alone in its group, the two numbers would be equal and the joining rule would
    // not have been exercised.
    EXPECT_LT(want.size(), searchHits);  // some hits did join a group
    EXPECT_EQ(got, want);
}
