// Complements of damaged QR and DataMatrix areas on their standard images.
#include <gtest/gtest.h>

#include <algorithm>

#include "DecodeTestSupport.h"
#include "decode/DataMatrixAreaComplement.h"
#include "decode/QRAreaComplement.h"

using namespace decodetest;

namespace {

// A good finder record: a 7-module square of module m centred on (cx, cy).
void SetFinder(CodeAreaSideRecord& r, int cx, int cy, float m, int score = 80, int quality = 100) {
    // Truncated to whole pixels: a 4-pixel module gives h = 14, so a centre of (20, 20) yields
    // corners (6, 6) to (34, 34), clockwise from the top left.
    const int h = static_cast<int>(3.5f * m);
    r.corners[0] = P(cx - h, cy - h);
    r.corners[1] = P(cx + h, cy - h);
    r.corners[2] = P(cx + h, cy + h);
    r.corners[3] = P(cx - h, cy + h);
    r.centreX = static_cast<float>(cx);
    r.centreY = static_cast<float>(cy);
    r.moduleSize = m;
    r.score = score;
    r.patternConfidence = static_cast<uint8_t>(quality);
}

// The support of a segment goes into the record's score field.
void SetSegment(CodeAreaLineRecord& r, P a, P b, int support) {
    r.start = a;
    r.end = b;
    r.score = support;
}

VLRef<QTX_CodeArea> QRArea() { return MakeBox(8, 0, 0, 100, 100, 4.0f); }

// The error code is not passed on, so a test that depends on the picture has to check the returned
// matrix itself.
VLRef<VLMatrix> LoadGrey(const char* name) {
    int error = 0;
    return VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/complement/") + name).c_str(), &error, 0);
}

// Colours alternate between firstColour and 255 minus it, so {6, 4, 4} from 0 gives 0, 255, 0.
// Only length and colour are filled in; the other fields stay zero.
std::vector<ProbeLineRun> Runs(const std::vector<int>& lengths, int firstColour) {
    std::vector<ProbeLineRun> runs;
    int colour = firstColour;
    for (int len : lengths) {
        ProbeLineRun r{};
        r.length = len;
        r.colour = colour;
        runs.push_back(r);
        colour = 255 - colour;
    }
    return runs;
}

}  // namespace

// The three cases sit on both sides of the two limits: score 40 is rejected and reset to -1 while
// 41 is kept, and quality 39 counts as weak while 40 counts as good.
TEST(QRAreaComplement, ScoresAndQualitiesClassifyThePatterns) {
    struct Case {
        int score, quality;
        bool binarised;  // a weak pattern needs the binary image
        int scoreAfter;
    } cases[] = {{40, 100, false, -1}, {41, 39, true, 41}, {41, 40, false, 41}};
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = QRArea();
        // Slots run clockwise round the symbol: 0 top left, 1 top right, 2 bottom right, 3 bottom
        // left.
        SetFinder(area->cornerEvidence[0], 20, 20, 4.0f);
        SetFinder(area->cornerEvidence[1], 80, 20, 4.0f);
        SetFinder(area->cornerEvidence[3], 20, 80, 4.0f);
        // Only slot 2 varies. The other three keep score 80 and quality 100, so Run() succeeds in
        // each case, even when this pattern is rejected.
        SetFinder(area->cornerEvidence[2], 80, 80, 4.0f, c.score, c.quality);
        QRAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr);
        EXPECT_TRUE(complement.Run()) << c.score << "/" << c.quality;
        EXPECT_EQ(c.binarised, !complement.binImage.IsEmpty()) << c.score << "/" << c.quality;
        EXPECT_EQ(c.scoreAfter, area->cornerEvidence[2].score) << c.score << "/" << c.quality;
    }
}

// Slot 0 has enough score but a quality below 40, and slot 1 has full quality but a score below
// 41. A weak pattern is kept with its score, yet without a good one beside it the binary image is
// not even built.
TEST(QRAreaComplement, NoGoodPatternChangesNothingButRejectedScores) {
    VLRef<QTX_CodeArea> area = QRArea();
    SetFinder(area->cornerEvidence[0], 20, 20, 4.0f, 60, 20);
    SetFinder(area->cornerEvidence[1], 80, 20, 4.0f, 30, 100);
    QRAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr);
    EXPECT_FALSE(complement.Run());
    EXPECT_EQ(60, area->cornerEvidence[0].score);
    EXPECT_EQ(-1, area->cornerEvidence[1].score);
    EXPECT_TRUE(complement.binImage.IsEmpty());
}

// The anchor is the finder corner that faces the symbol's middle, moved in by 2 pixels, half a
// module here. Slot 0 at the top left takes its bottom right corner, 38 - 2 = 36 on both axes;
// slot 2 takes the opposite one, 10 + 2 = 12.
TEST(QRAreaComplement, AnchorsFaceTheSymbolsInside) {
    CodeAreaSideRecord r;
    SetFinder(r, 24, 24, 4.0f);  // corners (10, 10) .. (38, 38)
    const P expected[4] = {P(36, 36), P(12, 36), P(12, 12), P(36, 12)};
    for (int slot = 0; slot < 4; ++slot) {
        P a;
        ASSERT_TRUE(QRAreaComplement::GetAnchor(slot, r, a));
        EXPECT_EQ(expected[slot].x, a.x) << slot;
        EXPECT_EQ(expected[slot].y, a.y) << slot;
    }
    // Corners recorded from another start give the same anchors.
    std::rotate(r.corners, r.corners + 2, r.corners + 4);
    P a;
    ASSERT_TRUE(QRAreaComplement::GetAnchor(0, r, a));
    EXPECT_EQ(36, a.x);
    // A slot outside 0 to 3 is refused.
    EXPECT_FALSE(QRAreaComplement::GetAnchor(4, r, a));
}

TEST(QRAreaComplement, ModuleSizeFromTimingRuns) {
    struct Case {
        std::vector<int> lengths;
        float before, after;
    } cases[] = {
        {{10, 6, 6, 6, 6, 6, 6, 10}, 5.0f, 6.0f},   // four modules counted once the sum passes 3.5
        {{10, 4, 4, 4, 4, 4, 4, 10}, 5.0f, 4.0f},
        {{10, 6, 6, 10}, 5.0f, 5.0f},               // fewer than five runs
        {{10, 20, 20, 20, 20, 10}, 5.0f, 5.0f},     // no inner run near the module size
    };
    for (const Case& c : cases) {
        // The size is both input and output, so each case works on a copy. Runs that do not
        // qualify must leave it at the old estimate, and the outer runs of 10 must not pull the
        // result away from the inner ones.
        float b = c.before;
        QRAreaComplement::RefineModuleSize(Runs(c.lengths, 0), b);
        EXPECT_FLOAT_EQ(c.after, b) << c.lengths.size();
    }
}

// The missing corner is where a segment from one pattern crosses a segment from the other: y = 20
// from slot 0 and x = 80 from slot 2 cross at (80, 20), which is slot 1. The other pair crosses at
// (20, 80), slot 3, with the same support, so this also fixes which corner wins a tie.
TEST(QRAreaComplement, TwoDiagonalPatternsMeetAtTheCornerTheirSegmentsChoose) {
    VLRef<QTX_CodeArea> area = QRArea();
    SetFinder(area->cornerEvidence[0], 20, 20, 4.0f);
    SetFinder(area->cornerEvidence[2], 80, 80, 4.0f);
    // A slot's records start at twice its number: the first points to the next slot clockwise, the
    // second to the previous one.
    CodeAreaLineRecord* t = area->timingRecords;
    SetSegment(t[0], P(20, 20), P(80, 20), 5);  // slot 0 towards slot 1
    SetSegment(t[1], P(20, 20), P(20, 80), 5);  // slot 0 towards slot 3
    SetSegment(t[4], P(80, 80), P(20, 80), 5);  // slot 2 towards slot 3
    SetSegment(t[5], P(80, 80), P(80, 20), 5);  // slot 2 towards slot 1
    QRAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr);
    EXPECT_TRUE(complement.Run());
    const CodeAreaSideRecord& made = area->cornerEvidence[1];
    EXPECT_FLOAT_EQ(80.0f, made.centreX);
    EXPECT_FLOAT_EQ(20.0f, made.centreY);
    EXPECT_EQ(100, made.score);
    // A completed pattern has full score but zero confidence, which tells it apart from one that
    // was found in the image.
    EXPECT_EQ(0, made.patternConfidence);
    EXPECT_FLOAT_EQ(4.0f, made.moduleSize);
    // The patterns used for the completion are raised from 80 to 100 as well.
    EXPECT_EQ(100, area->cornerEvidence[0].score);
    EXPECT_EQ(100, area->cornerEvidence[2].score);
    // Only one of the two open corners is filled in.
    EXPECT_EQ(-1, area->cornerEvidence[3].score);
}

TEST(QRAreaComplement, OnePatternWithTwoSupportedSegmentsCompletesItsNeighbours) {
    VLRef<QTX_CodeArea> area = QRArea();
    SetFinder(area->cornerEvidence[0], 20, 20, 4.0f);
    // Both segments start at slot 0's anchor: centre 20 + 14 to the finder's corner, less 2, is
    // 32.
    SetSegment(area->timingRecords[0], P(32, 32), P(70, 32), 3);
    SetSegment(area->timingRecords[1], P(32, 32), P(32, 70), 3);
    QRAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr);
    EXPECT_TRUE(complement.Run());
    // The neighbours take their module size from the one pattern found. The expected centre is 20
    // + 72 = 92, with three modules of tolerance, and the corner opposite the found pattern stays
    // unset.
    for (int slot : {1, 3}) {
        const CodeAreaSideRecord& r = area->cornerEvidence[slot];
        EXPECT_EQ(100, r.score) << slot;
        EXPECT_EQ(0, r.patternConfidence) << slot;
        EXPECT_FLOAT_EQ(4.0f, r.moduleSize) << slot;
    }
    // Slot 1 lies along the first segment, slot 3 along the second, D = 100 - 28 from slot 0.
    EXPECT_NEAR(92.0f, area->cornerEvidence[1].centreX, 12.0f);
    EXPECT_NEAR(92.0f, area->cornerEvidence[3].centreY, 12.0f);
    EXPECT_EQ(-1, area->cornerEvidence[2].score);
}

// The distance is the sum of the row and column differences: 14 x 30 is 2 + 4 = 6 away from 12 x
// 26, and 35 x 37 is 1 + 1 = 2 away from 36 x 36, a size split into several data regions.
TEST(DataMatrixAreaComplement, CountsSnapToTheNearestSymbolSize) {
    struct Case {
        int rows, cols, missingAxis;
        int expectRows, expectCols;
        bool regions;
    } cases[] = {
        {14, 30, -1, 12, 26, false},  // rectangular only: 12 x 26 at 6 beats 16 x 36 at 8
        {18, 20, -1, 20, 20, false},  // 18 x 18 and 20 x 20 tie; the later wins
        {22, 27, 1, 22, 22, false},   // one side across the columns missing: the rows decide
        {35, 37, -1, 36, 36, true},
    };
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = MakeBox(4, 0, 0, 100, 100, 4.0f);
        DataMatrixAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr, 4.0f);
        complement.moduleCounts[0] = c.rows;
        complement.moduleCounts[1] = c.cols;
        // With a side already listed as missing, the call does not go looking for sides that
        // disagree; the last part of the test covers that.
        complement.missing = {1};
        // The axis matters for 22 x 27: counting both axes, 22, 24 and 26 square would all be 5
        // away, and the later would win. Leaving out the columns makes 22 an exact match.
        complement.SelectSymbolSize(c.missingAxis);
        EXPECT_EQ(c.expectRows, complement.moduleCounts[0]) << c.rows << "x" << c.cols;
        EXPECT_EQ(c.expectCols, complement.moduleCounts[1]) << c.rows << "x" << c.cols;
        EXPECT_EQ(c.regions, complement.hasRegions) << c.rows << "x" << c.cols;
    }
    // With no side missing yet, the sides whose count disagrees with the size become missing.
    VLRef<QTX_CodeArea> area = MakeBox(4, 0, 0, 100, 100, 4.0f);
    DataMatrixAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr, 4.0f);
    complement.moduleCounts[0] = 14;
    complement.moduleCounts[1] = 26;
    // 14 x 26 goes to 12 x 26. The rows are off by two and the columns agree, so side 0 alone
    // becomes missing and gets type 5.
    complement.SelectSymbolSize(-1);
    EXPECT_EQ(std::vector<int>{0}, complement.missing);
    EXPECT_EQ(5, complement.sideTypes[0]);
}

TEST(DataMatrixAreaComplement, TimingRunsAndTheirPitch) {
    VLRef<QTX_CodeArea> area = MakeBox(4, 0, 0, 100, 100, 4.0f);
    DataMatrixAreaComplement complement(Grey(100, 100, 255), area.Get(), nullptr, 4.0f);
    struct Case {
        std::vector<int> lengths;
        bool regular;
    } cases[] = {
        {{6, 4, 4, 4, 4, 4, 4, 4, 6}, true},
        {{4, 4, 4, 4, 9, 4, 4, 4, 4, 4}, true},   // two faults in ten runs are allowed
        {{4, 4, 4, 4, 9, 4, 9, 4, 4, 4}, false},  // three are not
    };
    for (const Case& c : cases) EXPECT_EQ(c.regular, complement.IsRegularTiming(Runs(c.lengths, 0)));
    // Three inner dark runs against four light ones: the shortest light run is left out.
    EXPECT_FLOAT_EQ(4.0f, complement.EstimateModulePitch(Runs({6, 4, 4, 4, 4, 4, 4, 4, 6}, 0), 4.0f));
    // Here the inner runs are two light and two dark, so none is left out. The end runs of 9 do
    // not count, and the mean of 5 replaces the estimate of 4 passed in.
    EXPECT_FLOAT_EQ(5.0f, complement.EstimateModulePitch(Runs({9, 5, 5, 5, 5, 9}, 0), 4.0f));
}

TEST(DataMatrixAreaComplement, AnErasedClockTrackIsRebuiltFromTheSolidSide) {
    // 16 x 16 modules of 4 pixels at (24, 24); the right clock track is erased and the area
    // was located short of it.
    VLRef<VLMatrix> image = LoadGrey("datamatrix_clock_erased.png");
    ASSERT_FALSE(image->IsEmpty());
    // The symbol's last pixel is 24 + 16 * 4 - 1 = 87, so the right side at 80 is 7 pixels short,
    // nearly two modules.
    const P corners[4] = {P(24, 24), P(80, 24), P(80, 87), P(24, 87)};
    VLRef<QTX_CodeArea> area = MakeArea(4, corners, 4.0f);
    const int types[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) area->sideBorders[i].type = types[i];
    DataMatrixAreaComplement complement(image, area.Get(), nullptr, 4.0f);
    ASSERT_TRUE(complement.Run());
    EXPECT_EQ(16, area->moduleCounts[0]);
    EXPECT_EQ(16, area->moduleCounts[1]);
    // Only the right side moves, so corners 1 and 2 go out to 87, within a pixel, while corner 0
    // must stay exactly where it was.
    EXPECT_NEAR(87, area->corners[1].x, 1);
    EXPECT_NEAR(87, area->corners[2].x, 1);
    EXPECT_EQ(24, area->corners[0].x);
    // The rebuilt side is marked as not found, and its type changes from 1 to 5.
    EXPECT_FALSE(area->edgeFoundFlags[1]);
    EXPECT_TRUE(area->edgeFoundFlags[0]);
    EXPECT_EQ(5, area->sideBorders[1].type);
}

// The image is the same, but the area already reaches 87 on the right and side 1 starts with type
// 0.
TEST(DataMatrixAreaComplement, AConsistentAreaIsLeftAsItIs) {
    VLRef<VLMatrix> image = LoadGrey("datamatrix_clock_erased.png");
    const P corners[4] = {P(24, 24), P(87, 24), P(87, 87), P(24, 87)};
    VLRef<QTX_CodeArea> area = MakeArea(4, corners, 4.0f);
    const int types[4] = {1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) area->sideBorders[i].type = types[i];
    DataMatrixAreaComplement complement(image, area.Get(), nullptr, 4.0f);
    EXPECT_TRUE(complement.Run());
    EXPECT_EQ(87, area->corners[1].x);
    // Success does not mean that counts were written: with nothing to rebuild, the area's module
    // counts stay at zero.
    EXPECT_EQ(0, area->moduleCounts[0]);
    for (bool f : area->edgeFoundFlags) EXPECT_TRUE(f);
}

// The cases are a zero module size, no image, corners at x = 120 beyond a 100-pixel image, and a
// side one pixel long with modules of 4.
TEST(DataMatrixAreaComplement, UnusableInputFailsAndLeavesTheArea) {
    const P corners[4] = {P(24, 24), P(87, 24), P(87, 87), P(24, 87)};
    const P outside[4] = {P(24, 24), P(120, 24), P(120, 87), P(24, 87)};
    const P tiny[4] = {P(24, 24), P(25, 24), P(25, 87), P(24, 87)};
    struct Case {
        const P* corners;
        float moduleSize;
        bool image;
    } cases[] = {{corners, 0.0f, true}, {corners, 4.0f, false}, {outside, 4.0f, true}, {tiny, 4.0f, true}};
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = MakeArea(4, c.corners, 4.0f);
        // Side 1 already has the type a missing side ends up with, yet a failed run must leave
        // both its corner and its found flag alone.
        area->sideBorders[1].type = 5;
        DataMatrixAreaComplement complement(c.image ? Grey(100, 100, 255) : VLRef<VLMatrix>(), area.Get(), nullptr,
                                            c.moduleSize);
        EXPECT_FALSE(complement.Run());
        EXPECT_EQ(c.corners[1].x, area->corners[1].x);
        EXPECT_TRUE(area->edgeFoundFlags[1]);
    }
}
