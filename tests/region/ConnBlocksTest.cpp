/*
 * Tests the stages around the connected-blocks mode on small drawn images whose pixels and corners
 * can be worked out by hand. They follow the flow of a zone: judging whether a rectangle looks
 * like a code, ordering and shaping the zones, finding their bounds and checking their ends. The
 * other half deals with what decoded results do to the rest: they are painted out of the binary
 * image, pieces of one 1D code are merged, and zones lying on them are dropped. Images are 8-bit
 * with 0 for dark and 255 for light, and most region tests must set m_binaryImage before the call.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "classify/CodeAreaBoundFinder.h"
#include "region/BoundInfo.h"
#include "region/CodeRangeJudgement.h"
#include "region/ConnBlocksDriver.h"
#include "region/SplitOnedMerging.h"
#include "region/ZoneBoundaryFinding.h"
#include "tests/region/RegionTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

using P = VLPoint_<int>;

// cv::Mat takes rows before columns, so the height comes first although the helper takes the width
// first.
VLRef<VLMatrix> WhiteImage(int w, int h) {
    VLRef<VLMatrix> m(new VLMatrix());
    m->Mat() = cv::Mat(h, w, CV_8UC1, cv::Scalar(255));
    return m;
}

// Upright bars of the given widths (alternating bar, space) from x0, rows y0..y1.
void DrawBars(VLMatrix& image, int x0, int y0, int y1, const std::vector<int>& widths) {
    // Even entries are bars and odd ones spaces, so a pattern begins with a bar at x0.
    // cv::rectangle includes both corner points, hence the -1 on the right side, and row y1 is
    // painted too.
    int x = x0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0) cv::rectangle(image.Mat(), cv::Point(x, y0), cv::Point(x + widths[i] - 1, y1), cv::Scalar(0), cv::FILLED);
        x += widths[i];
    }
}

// The widths repeat as 1, 4, 3, 2, so bars are 1 or 3 pixels wide and spaces 4 or 2. Four entries
// take 10 pixels: 60 entries cover 150 pixels and 40 cover 100, which the positions in the tests
// below rely on.
std::vector<int> BarPattern(int n) {
    std::vector<int> w;
    for (int i = 0; i < n; ++i) w.push_back(1 + (i * 7) % 4);
    return w;
}

// Clears the old points first, so the result ends up with exactly the corners given here.
void SetCorners(zxing::Result& r, const std::vector<P>& pts) {
    r.GetResultPoints().clear();
    for (const P& p : pts) r.GetResultPoints().push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p.x, p.y)));
}

VLRef<zxing::Result> OnedResult(const std::string& text, int angle, const std::vector<P>& corners, int confidence = 80,
                                int format = 0x2) {
    VLRef<zxing::Result> r = MakeResult(format, text, confidence);
    r->SetAngle(angle);
    r->SetModuleSize(2);
    SetCorners(*r, corners);
    return r;
}

}  // namespace

// The highest score picks the class, and the first one wins a tie. The score must be above 120, as
// 120 itself is refused. A high score is not enough for every class: 140 in class 3 beats 130 in
// class 1 and the whole set is refused. The winning class is reported even then.
TEST(CodeRangeJudgementTest, ClassScoresNeedAFamilyAbove120) {
    struct Case {
        int s[5];
        bool yes;
        int cls;
    } cases[] = {{{150, 150, 150, 100, 90}, true, 0},
                 {{120, 120, 120, 60, 60}, false, 0},
                 {{100, 130, 90, 140, 50}, false, 3},
                 {{100, 121, 90, 100, 50}, true, 1}};
    for (const Case& c : cases) {
        int cls = -1;
        EXPECT_EQ(c.yes, IsCodeClassAccepted(c.s, &cls));
        EXPECT_EQ(c.cls, cls);
    }
}

TEST(CodeRangeJudgementTest, BarsAreACodeAndBlankOrSolidAreNot) {
    VLRef<VLMatrix> image = WhiteImage(300, 120);
    DrawBars(*image, 60, 20, 99, BarPattern(60));
    VLRect out{};
    // Starts at 0 so that the 1 expected below must have been written by the call.
    int scale = 0;
    const VLRect rect{40, 10, 220, 100};
    ASSERT_TRUE(JudgeCodeRange(*image, rect, out, scale, false));
    EXPECT_EQ(1, scale);
    // The tighter rectangle stays inside the one judged and still holds the bars.
    EXPECT_GE(out.x, rect.x);
    EXPECT_LE(out.x, 60);
    // The pattern covers x = 60 to 209 and its last bar ends at 207, so the right side may be
    // trimmed a little but not far into the bars.
    EXPECT_GE(out.x + out.width, 180);
    EXPECT_LE(out.y + out.height, rect.y + rect.height);

    VLRef<VLMatrix> blank = WhiteImage(300, 120);
    EXPECT_FALSE(JudgeCodeRange(*blank, rect, out, scale, true));
    // On refusal the output goes back to the rectangle that was passed in and does not keep the
    // tighter one from the call before.
    EXPECT_EQ(rect.x, out.x);
    EXPECT_EQ(rect.width, out.width);

    // A filled block is dark enough but has no change between bar and space along its rows, so
    // darkness alone does not make a code.
    VLRef<VLMatrix> solid = WhiteImage(300, 120);
    cv::rectangle(solid->Mat(), cv::Point(60, 20), cv::Point(200, 99), cv::Scalar(0), cv::FILLED);
    EXPECT_FALSE(JudgeCodeRange(*solid, rect, out, scale, false));

    VLRef<VLMatrix> empty(new VLMatrix());
    EXPECT_FALSE(JudgeCodeRange(*empty, rect, out, scale, false));
    EXPECT_EQ(1, scale);
}

TEST(CodeRangeJudgementTest, ThreeDenseRowsAreNoBand) {
    // Rows 0..2 dense, row 3 light: no four consecutive rows above density 60.
    VLRef<VLMatrix> image = WhiteImage(200, 4 + 1);
    // Every second pixel is dark, 100 of the 200 in a row, which is the fastest change a row can
    // have. The refusal therefore comes from the number of rows and not from their density.
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 199; x += 2) image->Ptr<uint8_t>(r)[x] = 0;
    VLRect out{};
    int scale = 1;
    EXPECT_FALSE(JudgeCodeRange(*image, VLRect{0, 0, 200, 5}, out, scale, true));
}

TEST(CodeRangeJudgementTest, RectanglesReachingOutsideReadOnlyTheImage) {
    VLRef<VLMatrix> image = WhiteImage(80, 60);
    // 30 entries take 75 of the 80 columns and all 60 rows, so there are dark pixels right up to
    // the left, top and bottom borders that the rectangles cross.
    DrawBars(*image, 0, 0, 59, BarPattern(30));
    VLRect out{};
    int scale = 1;
    // Sanitizers catch any read outside; the answer itself is not the point.
    for (const VLRect& r : {VLRect{-20, -20, 200, 200}, VLRect{70, 50, 100, 100}, VLRect{-5, 0, 10, 60}})
        JudgeCodeRange(*image, r, out, scale, false);
    SUCCEED();
}

TEST(ConnBlocksTest, ShapeTestAndAreaOrder) {
    const P square[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_TRUE(IsQuadNearlySquare(square, 0.2f));
    // A difference of exactly the tolerance is already too much.
    const P longer[4] = {{0, 0}, {100, 0}, {100, 120}, {0, 120}};  // side 1 is 20 % longer
    EXPECT_FALSE(IsQuadNearlySquare(longer, 0.2f));
    EXPECT_TRUE(IsQuadNearlySquare(longer, 5.0f) == IsQuadNearlySquare(longer, 0.2f));  // outside 0..1 means 0.2
    // Corners 0 and 1 coincide, so one side has length zero.
    const P flat[4] = {{0, 0}, {0, 0}, {100, 100}, {0, 100}};
    EXPECT_FALSE(IsQuadNearlySquare(flat, 0.2f));

    const VLRef<QTX_CodeArea> small = MakeArea(0, 0, 10, 10, 1), big = MakeArea(0, 0, 30, 10, 1),
                              mid = MakeArea(0, 0, 20, 10, 1);
    std::vector<VLRef<QTX_CodeArea>> zones{small, big, mid};
    SortQuadsByArea(zones);
    // Pointers are compared, not sizes: the sort moves the handles and leaves the areas as the
    // same objects. The areas are 300, 200 and 100, largest first.
    EXPECT_EQ(big.Get(), zones[0].Get());
    EXPECT_EQ(mid.Get(), zones[1].Get());
    EXPECT_EQ(small.Get(), zones[2].Get());
    std::vector<VLRef<QTX_CodeArea>> one{small};
    SortQuadsByArea(one);
    EXPECT_EQ(small.Get(), one[0].Get());
}

// For the linear families 1 and 128 the orientation selects the pair of opposite sides to search:
// 2 gives sides 0 and 2, 1 gives sides 1 and 3. A side already marked in edgeFoundFlags is left
// out. A QR area or an orientation of 0 leaves nothing to search.
TEST(ConnBlocksTest, BoundInfoSearchesAcrossTheBars) {
    struct Case {
        int group, orientation;
        bool settled1, settled3;
        std::vector<int> search;
    } cases[] = {{1, 2, false, false, {0, 2}},  {1, 1, false, false, {1, 3}}, {1, 1, false, true, {1}},
                 {128, 1, true, false, {3}},     {8, 1, false, false, {}},     {1, 0, false, false, {}}};
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = MakeArea(0, 0, 100, 50, c.group);
        area->barOrientation = c.orientation;
        area->edgeFoundFlags[1] = c.settled1;
        area->edgeFoundFlags[3] = c.settled3;
        BoundInfo info(area.Get());
        EXPECT_EQ(c.search, info.m_searchSides) << c.group << "/" << c.orientation;
        // Both indices start at -1, since 0 is a valid side.
        EXPECT_EQ(-1, info.m_foundSide);
        EXPECT_EQ(-1, info.m_boundIndex);
    }
}

// The confidence needed depends on the format: 0x1 is painted from 50 but not at 49, 0x800 already
// at 16 and QR at 5. Format 0x40000 is not painted even at 90.
TEST(ConnBlocksTest, MaskingPaintsReliableResultsOnly) {
    struct Case {
        int format, confidence;
        bool painted;
    } cases[] = {{0x1, 12, false},     {0x1, 16, false},     {0x1, 49, false},    {0x1, 50, true},
                 {0x800, 16, true},    {0x4000000, 5, true}, {0x40000, 90, false}};
    for (const Case& c : cases) {
        QtxImgROI region = MakeRegion(Template(), 100, 100);
        region.m_binaryImage = WhiteImage(100, 100);
        // Starts all dark, so a 255 after the call can only come from the painting. Pixel (40,40)
        // is the centre of the result's quadrilateral and (80,80) lies outside it.
        region.m_binaryImage->Mat().setTo(cv::Scalar(0));
        VLRef<zxing::Result> r = MakeResult(c.format, "x", c.confidence);
        SetCorners(*r, {P(20, 20), P(60, 20), P(60, 60), P(20, 60)});
        region.m_codeAreaUnits.push_back(DecodedUnit(MakeArea(20, 20, 40, 40, 1), r));
        region.MaskDecodedAreas();
        EXPECT_EQ(c.painted ? 255 : 0, region.m_binaryImage->Ptr<uint8_t>(40)[40]) << c.format << "/" << c.confidence;
        EXPECT_EQ(0, region.m_binaryImage->Ptr<uint8_t>(80)[80]);
        EXPECT_EQ(c.painted, (region.m_codeAreaUnits[0]->flags & kUnitPainted) != 0);
        // The unmasked copy is kept from before the first painting.
        if (c.painted) {
            ASSERT_TRUE(region.m_binaryImageCopied);
            EXPECT_EQ(0, region.m_binaryImageCopy->Ptr<uint8_t>(40)[40]);
        }
    }
}

TEST(ConnBlocksTest, EarlierRegionsResultsArePaintedAtTheirOffset) {
    QtxImgROI region("r", VLRect{100, 50, 100, 100}, Template());
    region.m_runTimeParameter = new CRunTimeParameter();
    VLRef<VLMatrix> image = WhiteImage(100, 100);
    image->Mat().setTo(cv::Scalar(0));
    zxing::ResultList earlier;
    VLRef<zxing::Result> r = MakeResult(0x4000000, "qr", 90);
    SetCorners(*r, {P(120, 70), P(160, 70), P(160, 110), P(120, 110)});
    earlier.push_back(r);
    // The region has no units of its own, so whatever is painted comes from this list. Its corners
    // are in image coordinates: (120,70) to (160,110) becomes (20,20) to (60,60) after the offset
    // of (100,50) is taken off.
    region.SetImageResults(&earlier);
    region.PaintDecodedAreas(image);
    EXPECT_EQ(255, image->Ptr<uint8_t>(40)[40]);  // (140, 90) in the image
    EXPECT_EQ(0, image->Ptr<uint8_t>(80)[80]);
}

TEST(ConnBlocksTest, SplitOnedPiecesMerge) {
    // Two pieces of one code side by side: edge 2 of the left piece faces edge 0 of the right one.
    auto run = [](int angleA, int angleB, const std::string& textB, int formatB, std::vector<P> b) {
        // Both areas are the same 1 x 1 square, so the outcome follows from the corners, angle,
        // text and format of the results and not from the located areas.
        QtxImgROI region = MakeRegion(Template(), 400, 200);
        region.m_binaryImage = WhiteImage(400, 200);
        region.m_codeAreaUnits.push_back(DecodedUnit(
            MakeArea(0, 0, 1, 1, 1), OnedResult("ABC", angleA, {P(100, 100), P(100, 50), P(150, 50), P(150, 100)}, 60)));
        region.m_codeAreaUnits.push_back(DecodedUnit(MakeArea(0, 0, 1, 1, 1),
                                                     OnedResult(textB, angleB, b, 85, formatB)));
        region.MergeSplitOnedResults();
        // The list is copied out before the local region is destroyed, and its handles keep the
        // units usable for the checks.
        return region.m_codeAreaUnits;
    };
    const std::vector<P> right{P(154, 100), P(154, 50), P(204, 50), P(204, 100)};
    // The angles 359 and 2 are only 3 degrees apart across the wrap at 360, and the gap between
    // the pieces is 4 pixels, from x = 150 to 154. The merged result keeps the better confidence,
    // 85 over 60, and counts two pieces.
    CodeAreaUnitList merged = run(359, 2, "ABC", 0x2, right);
    ASSERT_EQ(1u, merged.size());
    const zxing::Result* kept = GetUnitResult(*merged[0]);
    EXPECT_EQ(85, kept->GetConfidence());
    EXPECT_EQ(2, kept->mergeCount);
    // The kept quadrilateral spans both pieces.
    float minX = 1e9f, maxX = -1e9f;
    for (const auto& p : kept->GetResultPoints()) minX = std::min(minX, p->GetX()), maxX = std::max(maxX, p->GetX());
    EXPECT_EQ(100.0f, minX);
    EXPECT_EQ(204.0f, maxX);

    EXPECT_EQ(2u, run(10, 40, "ABC", 0x2, right).size());              // angles 30 apart
    EXPECT_EQ(2u, run(0, 0, "ABD", 0x2, right).size());                // other text
    EXPECT_EQ(2u, run(0, 0, "ABC", 0x20, right).size());               // other format
    const std::vector<P> inner{P(110, 95), P(110, 55), P(140, 55), P(140, 95)};
    CodeAreaUnitList contained = run(0, 0, "ABC", 0x2, inner);
    ASSERT_EQ(1u, contained.size());  // contained: dropped, not merged...
    // ...and the piece kept takes the better confidence: a weak outer read keeps the good inner one.
    EXPECT_EQ(85, GetUnitResult(*contained[0])->GetConfidence());
    // A count of 1 tells a dropped duplicate from a real merge, which gives 2 above.
    EXPECT_EQ(1, GetUnitResult(*contained[0])->mergeCount);
    const std::vector<P> far{P(300, 100), P(300, 50), P(350, 50), P(350, 100)};
    EXPECT_EQ(2u, run(0, 0, "ABC", 0x2, far).size());                  // a blank gap between them
}

// The two results agree in text, angle and corners, which for 1D codes would leave one unit. Both
// stay because of their format.
TEST(ConnBlocksTest, QRResultsNeverMerge) {
    QtxImgROI region = MakeRegion(Template(), 400, 200);
    region.m_binaryImage = WhiteImage(400, 200);
    for (int i = 0; i < 2; ++i)
        region.m_codeAreaUnits.push_back(DecodedUnit(
            MakeArea(0, 0, 1, 1, 8),
            OnedResult("Q", 0, {P(100, 100), P(100, 50), P(150, 50), P(150, 100)}, 90, 0x4000000)));
    region.MergeSplitOnedResults();
    EXPECT_EQ(2u, region.m_codeAreaUnits.size());
}

TEST(ConnBlocksTest, EndCheckMovesASideOffAFrameLine) {
    // Bars from x = 70 in a zone (50,100)-(250,160); a thick frame line at x = 50..57 runs far
    // above and below the zone and was taken for the first bar.
    QtxImgROI region = MakeRegion(Template(), 300, 300);
    region.m_binaryImage = WhiteImage(300, 300);
    cv::rectangle(region.m_binaryImage->Mat(), cv::Point(50, 0), cv::Point(57, 299), cv::Scalar(0), cv::FILLED);
    DrawBars(*region.m_binaryImage, 70, 100, 160, BarPattern(40));
    VLRef<QTX_CodeArea> area = MakeArea(50, 100, 200, 60, 1);
    bool flags[4] = {false, false, false, false};
    ASSERT_TRUE(region.CheckOnedZoneEnds(*area, flags));
    // Side 3 joins corners 3 and 0, the left end of the zone, so both of these corners move from
    // 50 to 70. The right side stays unflagged although the bars end well before x = 250: a light
    // margin is no reason to move a side.
    EXPECT_TRUE(flags[3]);
    EXPECT_FALSE(flags[1]);
    // Moved in by a third of the summed distances to the next bar: 3 x 20 / 3.
    EXPECT_EQ(70, area->corners[0].x);
    EXPECT_EQ(70, area->corners[3].x);

    // Without the frame line nothing is flagged; without any bar neither.
    QtxImgROI clean = MakeRegion(Template(), 300, 300);
    clean.m_binaryImage = WhiteImage(300, 300);
    DrawBars(*clean.m_binaryImage, 70, 100, 160, BarPattern(40));
    // The same zone with the same 20 pixels of margin on the left; only the frame line is gone.
    VLRef<QTX_CodeArea> cleanArea = MakeArea(50, 100, 200, 60, 1);
    bool none[4] = {false, false, false, false};
    EXPECT_FALSE(clean.CheckOnedZoneEnds(*cleanArea, none));
    QtxImgROI blank = MakeRegion(Template(), 300, 300);
    blank.m_binaryImage = WhiteImage(300, 300);
    VLRef<QTX_CodeArea> blankArea = MakeArea(50, 100, 200, 60, 1);
    EXPECT_FALSE(blank.CheckOnedZoneEnds(*blankArea, none));
    EXPECT_EQ(50, blankArea->corners[0].x);
}

// The longer side must stay below 1.5 times the shorter, so 149 to 100 passes and 150 to 100 does
// not, whichever side is the long one. A rescued zone is narrowed from 8 | 256 to QR alone, and a
// refused one loses its groups altogether.
TEST(ConnBlocksTest, SquareLookingQRZonesAreRescued) {
    struct Case {
        int w, h;
        int result, group;
    } cases[] = {{100, 149, 1, 8}, {100, 150, 0, 0}, {149, 100, 1, 8}, {100, 100, 1, 8}};
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> zone = MakeArea(10, 10, c.w, c.h, 8 | 256);
        EXPECT_EQ(c.result, RescueSquareQRZone(*zone)) << c.w << "x" << c.h;
        EXPECT_EQ(c.group, zone->formatContainer.locatedFormatGroup);
        EXPECT_EQ(0, zone->angle);  // left to right
    }
    VLRef<QTX_CodeArea> turned = MakeArea(10, 10, 100, 100, 8);
    const P upright[4] = {{110, 10}, {110, 110}, {10, 110}, {10, 10}};  // corner 0 at the top right
    turned->SetCorners(upright);
    RescueSquareQRZone(*turned);
    // The angle follows the side from corner 0 to corner 1. Here it runs straight down, which is
    // 90 degrees with y pointing downwards.
    EXPECT_EQ(90, turned->angle);
}

namespace {

// The mixed scene as a binary region, with the true QR quadrilateral.
struct SceneRegion {
    SceneRegion() : region(MakeRegion(Template(), 760, 420)) {
        int error = 0;
        VLRef<VLMatrix> grey = VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/scenes/mixed.png", &error, 0);
        region.m_binaryImage = new VLMatrix();
        // Grey values up to 127 become 0 and the rest 255, the same dark and light values as in
        // the drawn images.
        cv::threshold(grey->Mat(), region.m_binaryImage->Mat(), 127, 255, cv::THRESH_BINARY);
    }
    // Each call builds a new area, so two calls give separate objects with equal corners, which is
    // how a repeat is set up below.
    VLRef<QTX_CodeArea> QRZone() const { return MakeArea(481, 51, 124, 124, 8, 760); }
    QtxImgROI region;
};

}  // namespace

TEST(ConnBlocksTest, RepeatsAndZonesInsideOtherFamiliesAreNotPartitionedAgain) {
    SceneRegion scene;
    // The finder keeps working on the region it is given, so the scene has to be declared before
    // it and outlive it.
    CodeAreaBoundFinder finder(&scene.region);
    std::vector<VLRef<QTX_CodeArea>> zones{scene.QRZone(), scene.QRZone(), MakeArea(520, 90, 40, 20, 1, 760)};
    std::vector<VLRef<QTX_CodeArea>> inside;
    CodeAreaUnitList found;
    // The call changes the zone list itself: the repeated QR zone is removed, and the 1D zone at
    // (520,90) to (560,110), which lies inside the QR bound, moves to the inside list with its
    // group unchanged. Only the QR zone remains.
    scene.region.FindBoundaryBySuspectedArea(zones, found, finder, 0, inside);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(1u, zones.size());
    EXPECT_TRUE(found[0]->area->formatContainer.locatedFormatGroup & 8);
    ASSERT_EQ(1u, inside.size());
    EXPECT_EQ(1, inside[0]->formatContainer.locatedFormatGroup);
}

// A Micro PDF417 zone lying on an accepted bound of other families is not dropped with the
// repeats: it waits for the second round with the Micro PDF417 family alone. A plain repeat
// of the bound's own family is still dropped.
TEST(ConnBlocksTest, MicroPdf417ZoneOverAnotherFamilyWaitsForTheSecondRound) {
    SceneRegion scene;
    CodeAreaBoundFinder finder(&scene.region);
    std::vector<VLRef<QTX_CodeArea>> zones{MakeArea(520, 90, 40, 20, 8 | 128, 760), scene.QRZone(),
                                           MakeArea(520, 90, 40, 20, 8, 760)};
    std::vector<VLRef<QTX_CodeArea>> inside;
    CodeAreaUnitList found;
    scene.region.FindBoundaryBySuspectedArea(zones, found, finder, 0, inside);
    ASSERT_EQ(1u, found.size());
    EXPECT_TRUE(found[0]->area->formatContainer.locatedFormatGroup & 8);
    ASSERT_EQ(1u, inside.size());
    // The mixed zone was 8 | 128, and only 128 is left for the second round because the accepted
    // bound already covers family 8. It stands first in the list and is still the one set aside.
    // The last zone has nothing but family 8 and vanishes.
    EXPECT_EQ(128, inside[0]->formatContainer.locatedFormatGroup);
}

TEST(ConnBlocksTest, ZonesOnDecodedCodesAreDropped) {
    QtxImgROI region = MakeRegion(Template(), 400, 400);
    region.m_binaryImage = WhiteImage(400, 400);
    VLRef<zxing::Result> qr = MakeResult(0x4000000, "done", 90);
    SetCorners(*qr, {P(40, 40), P(160, 40), P(160, 160), P(40, 160)});
    region.m_codeAreaUnits.push_back(DecodedUnit(MakeArea(40, 40, 120, 120, 8), qr));
    // The zone starts at 150 and the decoded code ends at 160, so an overlap of 10 pixels at one
    // corner is enough to refuse it. The zone starting at 200 is clear of the code and stays
    // valid.
    EXPECT_FALSE(region.IsCodeAreaPostionValidAccordingToSucessDecodeResult(*MakeArea(150, 150, 50, 50, 1)));
    EXPECT_TRUE(region.IsCodeAreaPostionValidAccordingToSucessDecodeResult(*MakeArea(200, 200, 50, 50, 1)));
    // A decoded Patch Code covers nothing.
    VLRef<zxing::Result> patch = MakeResult(0x40000, "patch", 90);
    SetCorners(*patch, {P(200, 200), P(300, 200), P(300, 300), P(200, 300)});
    region.m_codeAreaUnits.push_back(DecodedUnit(MakeArea(200, 200, 100, 100, 1), patch));
    EXPECT_TRUE(region.IsCodeAreaPostionValidAccordingToSucessDecodeResult(*MakeArea(220, 220, 50, 50, 1)));
}
