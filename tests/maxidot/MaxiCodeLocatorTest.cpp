/*
 * Tests the search for the MaxiCode bull's eye in binary images, both rendered symbols and drawn
 * rings. Classify installs an image, runs the contour classifier and returns the candidates, which
 * carry the ring count in sideIndex and the radius in moduleSize. The locator tests pass such
 * candidates on to LocateMaxiCodeZones, which scores those with few rings, measures those with
 * many and turns the accepted ones into code areas. Other tests call the scoring, run scan,
 * pruning and ring check directly to pin down their limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "blocks/ContourClassifier.h"
#include "matrix/DecoderResult.h"
#include "matrix/Result.h"
#include "maxidot/MaxiCodeLocator.h"
#include "tests/blocks/BlocksTestSupport.h"

using namespace blockstest;
using velorin::CodeConnBlock;
template <typename T>
using VLPoint_ = ::VLPoint_<T>;
using velorin::qtx::QTXContourClassifier;

namespace {

VLRef<VLMatrix> Rendered(const std::string& name) { return Fixture(name, "maxidot"); }

// Concentric dark rings around (cx, cy): radii r0, r0 + pitch, ... , each ring pitch / 2 wide.
VLRef<VLMatrix> Rings(int count, int r0, int pitch, int size) {
    // Rings are painted from the outermost inwards, as a dark disc with a lighter, smaller one on
    // top; the other order would cover the inner rings. Rings(3, 40, 12, 200) gives dark bands
    // between radii 58 and 64, 46 and 52, and 34 and 40.
    VLRef<VLMatrix> m = Light(size, size);
    for (int k = count - 1; k >= 0; --k) {
        cv::circle(m->Mat(), cv::Point(size / 2, size / 2), r0 + k * pitch, cv::Scalar(0), cv::FILLED);
        cv::circle(m->Mat(), cv::Point(size / 2, size / 2), r0 + k * pitch - pitch / 2, cv::Scalar(255), cv::FILLED);
    }
    return m;
}

// Dark annuli round a dot at the centre of a 200 x 200 region, its contours measured: the index
// of the outermost contour, -1 when none.
int InstallRingsRoundADot(VLContourImg& region, int annuli) {
    // One annulus spans radii 48 to 60, and a second adds 72 to 84. The dot of radius 12 sits in
    // the innermost hole without touching a ring.
    VLRef<VLMatrix> image = Rings(annuli, 60, 24, 200);
    cv::circle(image->Mat(), cv::Point(100, 100), 12, cv::Scalar(0), cv::FILLED);
    Install(region, image, 0x20000000);
    const auto& contours = region.GetContourSet(true);
    const auto& hierarchy = region.GetHierarchy();
    int outer = -1;
    for (size_t i = 0; i < contours.size(); ++i) {
        // The tests that use this call the ring check directly, so the contour records it reads
        // have to be measured here first.
        region.ComputeContourInfo(static_cast<int>(i));
        // The outermost contour has no parent but has a child; the dot has a parent, so it cannot
        // be picked.
        if (hierarchy[i][velorin::kHierarchyParent] < 0 && hierarchy[i][velorin::kHierarchyFirstChild] >= 0)
            outer = static_cast<int>(i);
    }
    return outer;
}

// The image is passed in by the caller because the tests go on to read its size or hand it to the
// locator afterwards.
std::vector<CodeConnBlock> Classify(const VLRef<VLMatrix>& binary, VLContourImg& image) {
    Install(image, binary, 0x20000000);
    QTXContourClassifier classifier(&image);
    classifier.ClassifyContours();
    return image.m_maxiCodeBlocks;
}

}  // namespace

TEST(MaxiCodeContourClassifier, FindsTheBullsEyeOfARenderedSymbol) {
    for (const char* name : {"maxi-image-5px.png", "maxi-image-5px-37deg.png"}) {
        VLContourImg image;
        const std::vector<CodeConnBlock> found = Classify(Rendered(name), image);
        ASSERT_EQ(1u, found.size()) << name;
        // The bull's eye is expected at the middle of the rendered image, also when the symbol is
        // turned by 37 degrees.
        const int cx = image.m_width / 2, cy = image.m_height / 2;
        EXPECT_NEAR(cx, found[0].centre.x, 4) << name;
        EXPECT_NEAR(cy, found[0].centre.y, 4) << name;
        EXPECT_GE(found[0].sideIndex, 3) << name;       // ring count
        EXPECT_GT(found[0].moduleSize, 15.0f) << name;  // radius
    }
}

TEST(MaxiCodeContourClassifier, CountsNestedRingsAndRejectsSquares) {
    struct Case {
        const char* what;
        VLRef<VLMatrix> image;
        size_t found;
    };
    // Dark, light and dark squares nest like rings do, so the rejection has to come from their
    // shape and not from their nesting.
    VLRef<VLMatrix> square = Light(200, 200);
    cv::rectangle(square->Mat(), cv::Rect(40, 40, 120, 120), cv::Scalar(0), cv::FILLED);
    cv::rectangle(square->Mat(), cv::Rect(60, 60, 80, 80), cv::Scalar(255), cv::FILLED);
    cv::rectangle(square->Mat(), cv::Rect(80, 80, 40, 40), cv::Scalar(0), cv::FILLED);
    // A pitch of 80 gives the single ring a light disc of radius 40 - 40 = 0, so it has no hole to
    // nest in.
    const Case cases[] = {
        {"three rings", Rings(3, 40, 12, 200), 1},
        {"one solid disc", Rings(1, 40, 80, 200), 0},
        {"nested squares", square, 0},
    };
    for (const Case& c : cases) {
        VLContourImg image;
        EXPECT_EQ(c.found, Classify(c.image, image).size()) << c.what;
    }
}

TEST(MaxiCodeContourClassifier, PruneKeepsTheLargerOfTwoNestedCandidates) {
    velorin::qtx::QTXMaxicodeContourClassifier classifier(nullptr);
    // Sets the two opposite corners, the centre and the side; the last pixel is included, so a
    // side of 20 from 10 ends at 29.
    auto block = [](int x, int y, int side) {
        CodeConnBlock b;
        b.corners[0] = VLPoint_<int>(x, y);
        b.corners[2] = VLPoint_<int>(x + side - 1, y + side - 1);
        b.centre = VLPoint_<int>(x + side / 2, y + side / 2);
        b.length = side;
        return b;
    };
    // The block from 10 to 29 lies inside the one from 0 to 59, and the third is far from both.
    // The smaller of the nested pair comes first, so simply keeping the first one seen would fail.
    std::vector<CodeConnBlock> list = {block(10, 10, 20), block(0, 0, 60), block(200, 200, 30)};
    classifier.PruneMaxiCodeCandidates({}, list);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(60, list[0].length);
    EXPECT_EQ(30, list[1].length);
}

TEST(MaxiCodeLocator, ScoresWeakCandidatesAndMeasuresStrongOnes) {
    const VLRef<VLMatrix> binary = Rendered("maxi-image-5px.png");
    ASSERT_TRUE(binary);
    VLContourImg image;
    std::vector<CodeConnBlock> found = Classify(binary, image);
    ASSERT_EQ(1u, found.size());
    const CodeConnBlock bullsEye = found[0];

    float radius = 0;
    // Score and radius are computed from the image and the centre alone, so the radius is an
    // independent check on the classifier's, here within 30 percent.
    const int score = velorin::qtx::ScoreMaxiCodeBullsEye(*binary, bullsEye.centre, &radius);
    EXPECT_GT(score, 60);
    EXPECT_NEAR(bullsEye.moduleSize, radius, bullsEye.moduleSize * 0.3f);
    // A blank spot scores nothing and measures no radius.
    EXPECT_EQ(0, velorin::qtx::ScoreMaxiCodeBullsEye(*binary, VLPoint_<int>(3, 3), &radius));
    EXPECT_EQ(0.0f, radius);

    int w = 0, h = 0;
    // In a candidate moduleSize is the bull's eye radius. The measured width must lie between two
    // and four radii, and width and height may differ by 2 pixels at most.
    velorin::qtx::MeasureMaxiCodeBullsEye(*binary, bullsEye.centre, bullsEye.moduleSize / 6, &w, &h);
    // Three dark rings each way: the whole bull's eye, round.
    EXPECT_GE(w, 2 * bullsEye.moduleSize);
    EXPECT_LE(w, 4 * bullsEye.moduleSize);
    EXPECT_NEAR(w, h, 2);
}

TEST(MaxiCodeLocator, ModulesTouchingTheOuterRingDoNotWidenTheRadius) {
    // Three rings, outer edge at radius 64; modules above and below touch the outer ring, so the
    // column walk runs 8 px further each way while staying symmetric. With the middle ring
    // thinned on the right the row is the less symmetric axis, and still gives the radius.
    struct Case { bool thinned; int least, most; };
    for (const Case& c : {Case{false, 91, 100}, Case{true, 61, 100}}) {
        // Dark bands lie between radii 54 and 64, 34 and 44, and 14 and 24.
        VLRef<VLMatrix> binary = Rings(3, 24, 20, 200);
        // The upper module covers rows 28 to 36 and the ring begins at row 36, so the two join
        // into one dark run; the lower one mirrors it from row 164.
        cv::rectangle(binary->Mat(), cv::Rect(96, 100 - 72, 9, 9), cv::Scalar(0), cv::FILLED);
        cv::rectangle(binary->Mat(), cv::Rect(96, 100 + 64, 9, 9), cv::Scalar(0), cv::FILLED);
        // The middle ring covers columns 134 to 144 on the right. Clearing 134 to 139 about halves
        // it there and leaves the left side whole, so the row loses symmetry.
        if (c.thinned) cv::rectangle(binary->Mat(), cv::Rect(134, 96, 6, 9), cv::Scalar(255), cv::FILLED);
        float radius = 0;
        const int score = velorin::qtx::ScoreMaxiCodeBullsEye(*binary, VLPoint_<int>(100, 100), &radius);
        EXPECT_GE(score, c.least) << c.thinned;
        EXPECT_LE(score, c.most) << c.thinned;
        // The ring spans columns 36 to 164, which is 129 pixels, and half of that is 64.5. Taking
        // the column, with its extra 8 pixels each way, would give about 72.5.
        EXPECT_NEAR(64.5f, radius, 1.0f) << c.thinned;
    }
}

TEST(MaxiCodeLocator, RunScanSkipsOnePixelSpecks) {
    VLRef<VLMatrix> m = Light(9, 40);
    cv::rectangle(m->Mat(), cv::Rect(10, 0, 10, 9), cv::Scalar(0), cv::FILLED);
    m->Mat().at<uint8_t>(4, 14) = 255;  // a speck inside the dark run, dark above and below
    std::vector<int> runs;
    const int walked = velorin::qtx::ScanMaxiCodeRuns(*m, VLPoint_<int>(0, 4), false, 1, 3, 0, runs);
    EXPECT_EQ(40, walked);
    // Light runs are positive and dark ones negative. If the speck counted, the dark run would
    // split into -4, 1 and -5; the lengths still add up to the 40 pixels walked.
    EXPECT_EQ((std::vector<int>{10, -10, 20}), runs);
}

TEST(MaxiCodeLocator, AreasCarryTheBullsEyeAndSkipDecodedSymbols) {
    const VLRef<VLMatrix> binary = Rendered("maxi-image-5px.png");
    ASSERT_TRUE(binary);
    VLRef<CImageParameters> params(new CImageParameters());
    velorin::qtx::QtxImgROI region("r", velorin::VLRect{0, 0, binary->Cols(), binary->Rows()}, params);
    Classify(binary, region);
    ASSERT_EQ(1u, region.m_maxiCodeBlocks.size());
    // Copied out because the loop below overwrites sideIndex in the region's own candidate.
    const CodeConnBlock candidate = region.m_maxiCodeBlocks[0];

    struct Case { const char* what; int rings; };
    // The same candidate is run twice with a forced ring count, so that both ways through the
    // locator are tried on one image.
    for (const Case& c : {Case{"weak, scored", 3}, Case{"strong, measured", 6}}) {
        region.m_maxiCodeBlocks[0].sideIndex = c.rings;
        velorin::qtx::CodeAreaRefList out;
        velorin::qtx::LocateMaxiCodeZones(&out, &region, &region.m_codeAreaUnits);
        ASSERT_EQ(1u, out.size()) << c.what;
        const velorin::qtx::QTX_CodeArea& area = *out[0];
        EXPECT_EQ(64, area.formatContainer.locatedFormatGroup);
        EXPECT_EQ(candidate.centre.x, area.bullsEyeCentre[0]);
        // The outer radius is taken as 5.5 modules.
        EXPECT_FLOAT_EQ(area.bullsEyeRadius / 5.5f, area.moduleSize);
        // A scored area gets its corners from the radius, a square of side 2 * radius, and its
        // width stays -1. A measured one keeps the candidate's corners and has full confidence.
        if (c.rings < 5) {
            EXPECT_GT(area.confidence, 60);
            EXPECT_EQ(-1, area.bullsEyeWidth);
            EXPECT_NEAR(area.corners[2].x - area.corners[0].x, 2 * area.bullsEyeRadius, 1.5f);
        } else {
            EXPECT_EQ(100, area.confidence);
            EXPECT_GT(area.bullsEyeWidth, 0);
            EXPECT_EQ(candidate.corners[0], area.corners[0]);
        }
    }
    // A decoded symbol covering the centre takes the candidate.
    const VLPoint_<int> corners[4] = {{0, 0}, {binary->Cols() - 1, 0}, {binary->Cols() - 1, binary->Rows() - 1},
                                      {0, binary->Rows() - 1}};
    // The unit covers the whole image and carries a result, which marks it as decoded. The
    // candidate itself is unchanged since the loop, where it gave an area, so an empty list is due
    // to this unit.
    VLRef<velorin::qtx::QTX_CodeArea> decodedArea(new velorin::qtx::QTX_CodeArea(binary->Cols(), binary->Rows()));
    decodedArea->SetCorners(corners);
    VLRef<velorin::qtx::QTXCodeAreaUnit> unit(new velorin::qtx::QTXCodeAreaUnit(decodedArea, 0));
    zxing::ResultPointList points;
    for (const auto& p : corners) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p.x, p.y)));
    unit->result = new zxing::Result("x", zxing::NewByteArrayOf(1, "x"), zxing::ByteArrayRef(), points, 0x4000000, 1);
    region.m_codeAreaUnits.push_back(unit);
    velorin::qtx::CodeAreaRefList out;
    velorin::qtx::LocateMaxiCodeZones(&out, &region, &region.m_codeAreaUnits);
    EXPECT_TRUE(out.empty());
}

TEST(MaxiCodeContourClassifier, TwoRingsCountUnlessOneIsAQRFinder) {
    // One dark annulus round a dot: two nested rings (the annulus and its hole, the dot has no
    // child). Two annuli round the dot: four.
    struct Case { int annuli; bool qrFlag; int rings; bool bullsEye; };
    // Two rings are enough unless a nested contour carries flag 0x8; with four rings the flag no
    // longer matters.
    const Case cases[] = {{1, false, 2, true}, {1, true, 2, false}, {2, true, 4, true}};
    for (const Case& c : cases) {
        VLContourImg region;
        const int outer = InstallRingsRoundADot(region, c.annuli);
        ASSERT_GE(outer, 0);
        const auto& contours = region.GetContourSet(true);
        auto& records = region.GetContourInfos();
        const auto& hierarchy = region.GetHierarchy();
        // The flag goes on the first child of the outermost contour, the hole of the outer
        // annulus, and has to be set before the ring check reads the records.
        if (c.qrFlag) records[static_cast<size_t>(hierarchy[outer][velorin::kHierarchyFirstChild])].typeFlags |= 0x8;
        velorin::qtx::QTXMaxicodeContourClassifier classifier(&region);
        VLPoint_<int> centre(0, 0);
        int best = 0, outermost = -1, rings = 0;
        const float radius =
            classifier.IsMaxiCodeRing(records, outer, contours, hierarchy, &centre, &best, &outermost, &rings);
        EXPECT_EQ(c.bullsEye, radius > 0) << c.annuli << " " << c.qrFlag;
        if (c.bullsEye) {
            EXPECT_EQ(c.rings, rings);
            EXPECT_EQ(outer, outermost);
            EXPECT_NEAR(100, centre.x, 2);
        }
        // The outer contour is marked with 0x200 whether or not the check accepted it.
        EXPECT_NE(0u, records[static_cast<size_t>(outer)].typeFlags & 0x200);
    }
}

// A ring's quadrilateral may be up to twice as long as it is wide: sides 60 and 30 pass, 61 and 30
// do not (the ring round a dot is otherwise a bull's eye).
TEST(MaxiCodeContourClassifier, SidesUpToTwiceAsLongAsWidePass) {
    struct Case { float longSide, shortSide; bool bullsEye; };
    for (const Case& c : {Case{60, 30, true}, Case{61, 30, false}}) {
        VLContourImg region;
        const int outer = InstallRingsRoundADot(region, 1);
        ASSERT_GE(outer, 0);
        const auto& contours = region.GetContourSet(true);
        auto& records = region.GetContourInfos();
        const auto& hierarchy = region.GetHierarchy();
        // The measured side lengths are overwritten, so the ratio is exact while the contours stay
        // those of a true ring: 60 / 30 = 2 passes and 61 / 30 is just above.
        float* sides = records[static_cast<size_t>(outer)].sideLengths;
        sides[0] = sides[2] = c.longSide;
        sides[1] = sides[3] = c.shortSide;
        velorin::qtx::QTXMaxicodeContourClassifier classifier(&region);
        VLPoint_<int> centre(0, 0);
        int best = 0, outermost = -1, rings = 0;
        EXPECT_EQ(c.bullsEye,
                  classifier.IsMaxiCodeRing(records, outer, contours, hierarchy, &centre, &best, &outermost, &rings) > 0)
            << c.longSide;
    }
}

// A ring candidate becomes an area only when its symmetry score exceeds 60. Rings whose centre
// slides off the candidate's point score lower the further it slides; the test takes the
// slides that score exactly 60 and 61.
TEST(MaxiCodeLocator, WeakCandidatesNeedAScoreAbove60) {
    VLRef<CImageParameters> params(new CImageParameters());
    // seen[0] stands for score 60 and seen[1] for 61; the search ends after the slide at which
    // both have turned up.
    int seen[2] = {0, 0};
    for (int slide = 0; slide < 40 && !(seen[0] && seen[1]); ++slide) {
        for (int stretch = 0; stretch < 12; ++stretch) {
            VLRef<VLMatrix> binary = Light(240, 240);
            // Outer rings slide right and inner ones down. At slide 10 the outermost centre is
            // (125, 120), the middle one (122, 121) and the innermost (120, 122). The stretch
            // widens the rings to give finer steps in the score. Even at slide 39 and stretch 11
            // the figure ends at column 139 + 89 = 228, inside the image.
            for (int k = 2; k >= 0; --k) {
                const cv::Size outer(30 + 24 * k + stretch, 30 + 24 * k), inner(18 + 24 * k + stretch, 18 + 24 * k);
                const cv::Point centre(120 + slide * k / 4, 120 + slide * (2 - k) / 8);
                cv::ellipse(binary->Mat(), centre, outer, 0, 0, 360, cv::Scalar(0), cv::FILLED);
                cv::ellipse(binary->Mat(), centre, inner, 0, 0, 360, cv::Scalar(255), cv::FILLED);
            }
            float radius = 0;
            const int score = velorin::qtx::ScoreMaxiCodeBullsEye(*binary, VLPoint_<int>(120, 120), &radius);
            // The tests on score come first, so score - 60 is 0 or 1 by the time it is used as an
            // index.
            if ((score != 60 && score != 61) || radius <= 0 || seen[score - 60]) continue;
            seen[score - 60] = 1;
            velorin::qtx::QtxImgROI region("r", velorin::VLRect{0, 0, 240, 240}, params);
            Install(region, binary, 0x20000000);
            CodeConnBlock candidate;
            candidate.centre = VLPoint_<int>(120, 120);
            candidate.sideIndex = 3;  // rings: scored, not measured
            region.m_maxiCodeBlocks.push_back(candidate);
            velorin::qtx::CodeAreaRefList out;
            velorin::qtx::LocateMaxiCodeZones(&out, &region, &region.m_codeAreaUnits);
            EXPECT_EQ(score == 61 ? 1u : 0u, out.size()) << "score " << score;
        }
    }
    // Without this the test would pass even if no ring set had reached the two scores at the
    // limit.
    EXPECT_TRUE(seen[0] && seen[1]) << "no ring set scoring exactly 60 and 61";
}
