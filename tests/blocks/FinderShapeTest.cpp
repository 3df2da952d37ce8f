/*
 * Tests the single-contour shape judges one at a time, without the classifier that normally runs
 * them. The 1D and Data Matrix judges get a made-up contour record from OneContour, so that one
 * measure can be moved just across its limit. The QR judge needs nested contours and works on a
 * drawn finder instead. Each judge reports by setting or clearing verdict bits in the record's
 * typeFlags. The last test checks IsCentredContour on plain point lists.
 */
#include <gtest/gtest.h>

#include "BlocksTestSupport.h"
#include "blocks/FinderShapeTests.h"
#include "blocks/TextDetection.h"

using namespace blockstest;
using velorin::ContourCorner;
using velorin::VLContourInfo;

namespace {

// A contour image holding one hand-made contour of n points (no children) whose record has
// the given corners and bounding box.
struct OneContour {
    // Puts the contour set and the record in place directly. m_contoursFound and infoComputed mark
    // both as done, so the values given here stand and are not worked out from the blank image.
    // The points are default ones, so only their number carries meaning, and a box may be larger
    // than the 64 x 64 image.
    OneContour(int n, std::initializer_list<std::pair<int, int>> corners, velorin::VLRect box, uint32_t flags) {
        Install(image, Light(64, 64));
        image.m_contourSet = new velorin::ContourptsAndHierarchySet();
        image.m_contourSet->m_contours.assign(1, velorin::ContourPoints(static_cast<size_t>(n)));
        image.m_contourSet->m_hierarchy.assign(1, velorin::ContourHierarchyRecord{-1, -1, -1, -1});
        image.m_contoursFound = true;
        VLContourInfo& r = Record();
        int k = 0;
        for (const auto& c : corners) r.corners[k++] = ContourCorner{c.first, c.second, 0};
        r.boundingRect = box;
        r.infoComputed = true;
        r.upright = true;
        r.typeFlags = flags;
    }
    VLContourInfo& Record() { return image.GetContourInfos()[0]; }
    VLContourImg image;
};

}  // namespace

TEST(FinderShapes, OneDBarScores) {
    const uint32_t both = velorin::kVerdictOneDBar | velorin::kVerdictPostalBar;
    struct Case {
        const char* what;
        int n;
        int w, h;       // quad (0,0)-(w-1,h-1)
        // The box is given apart from the quad because it affects the score: "weak bar" has the
        // same quad and c as "long bar", but its 100 x 200 box brings the score from 92 down to
        // 77.
        int boxW, boxH;  // bounding box
        // Some cases start with verdict bits already set, to show that a failed test clears them.
        // The 0x20 bit must survive in every case.
        uint32_t before, after;
    } cases[] = {
        // score 92, c 0.4: a bar
        {"long bar", 100, 20, 50, 20, 50, 0x20, 0x20 | velorin::kVerdictOneDBar},
        // score 89 but 14 points: a postal bar only
        {"short bar", 14, 3, 8, 3, 8, 0x20, 0x20 | velorin::kVerdictPostalBar},
        // score 78 with c 0.67 (short): a postal bar
        {"stubby bar", 100, 20, 30, 20, 30, 0x20, 0x20 | velorin::kVerdictPostalBar},
        // score 77 with c 0.4 (not short): neither
        {"weak bar", 100, 20, 50, 100, 200, 0x20 | both, 0x20},
        // c 1 above 0.85: fails, clearing only the bar bit
        {"square", 80, 20, 20, 20, 20, 0x20 | both, 0x20 | velorin::kVerdictPostalBar},
        // c 1/300 below 0.005
        {"hairline", 600, 300, 1, 300, 1, 0x20 | velorin::kVerdictOneDBar, 0x20},
    };
    for (const Case& c : cases) {
        OneContour one(c.n, {{0, 0}, {c.w - 1, 0}, {c.w - 1, c.h - 1}, {0, c.h - 1}},
                       velorin::VLRect{0, 0, c.boxW, c.boxH}, c.before);
        // OneContour sets only the length of the point list; the record keeps its own count.
        one.Record().pointCount = c.n;
        velorin::qtx::QTX1DContourClassifier test(&one.image);
        test.JudgeOneDContour(one.image.GetContourInfos(), 0, one.image.GetContourSet(false), one.image.GetHierarchy());
        EXPECT_EQ(c.after, one.Record().typeFlags) << c.what;
    }
}

TEST(FinderShapes, DataMatrixPointsPerSide) {
    struct Case {
        // With e = 20, 37 points give 1.85 and fail where 38 pass. A minimum side of 12 rejects
        // the sides of 10 whatever the ratio, and 29 points are also under the minimum length of
        // 30.
        int n, minSide;
        bool candidate;
    } cases[] = {{38, 0, true}, {37, 0, false}, {38, 12, false}, {29, 0, false}};
    for (const Case& c : cases) {
        // Sides of 10 (distance 9 plus 1): e = 20, so 38 points give 1.9.
        OneContour one(c.n, {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, velorin::VLRect{0, 0, 10, 10}, 0x20);
        // QTXContourClassifier's constructor would set these limits; it is not run here, so the
        // test sets them itself.
        one.image.m_minDMContourLength = 30;
        one.image.m_minDMBlockSide = c.minSide;
        velorin::qtx::QTXDMContourClassifier test(&one.image);
        test.JudgeDMContour(one.Record(), one.image.GetContourSet(false)[0]);
        EXPECT_EQ(c.candidate, (one.Record().typeFlags & velorin::kVerdictDataMatrix) != 0) << c.n << " " << c.minSide;
    }
}

TEST(FinderShapes, DataMatrixBoxAspectDownToTheThinnestRectangularExtension) {
    struct Case {
        const char* what;
        int w, h;
        bool candidate;
    } cases[] = {
        {"8 x 48", 144, 24, true},   // 0.17
        {"12 x 88", 264, 36, true},  // 0.14
        {"8 x 144", 432, 24, true},  // 0.056
        {"1 : 25", 500, 20, false},
    };
    for (const Case& c : cases) {
        // Enough points for the side test: two per pixel of the half perimeter.
        const int n = 2 * (c.w + c.h);
        // A 144 x 24 box gets 336 points over e = 168, a ratio of 2 and so above the passing 1.9,
        // which leaves the aspect to decide. The limit lies between 20 / 500 = 0.04, which fails,
        // and 24 / 432 = 0.056, which passes.
        OneContour one(n, {{0, 0}, {c.w - 1, 0}, {c.w - 1, c.h - 1}, {0, c.h - 1}}, velorin::VLRect{0, 0, c.w, c.h},
                       0x20);
        one.image.m_minDMContourLength = 30;
        velorin::qtx::QTXDMContourClassifier test(&one.image);
        test.JudgeDMContour(one.Record(), one.image.GetContourSet(false)[0]);
        EXPECT_EQ(c.candidate, (one.Record().typeFlags & velorin::kVerdictDataMatrix) != 0) << c.what;
    }
}

TEST(FinderShapes, QRFinderRings) {
    // Finder of 7 modules of 4 pixels: dark ring, light ring, dark centre of `centre` modules.
    struct Case {
        // Widths in modules of the light hole and the dark centre inside the 7-module square.
        int hole, centre;
        int score;
    } cases[] = {
        {5, 3, 100},  // the raw score is above 100
        {5, 1, 0},    // centre too small for the ring
        {3, 1, 0},    // hole too small: the ring is too thick
    };
    for (const Case& c : cases) {
        const int m = 4, origin = 20;
        VLRef<VLMatrix> binary = Light(80, 80);
        cv::rectangle(binary->Mat(), cv::Rect(origin, origin, 7 * m, 7 * m), cv::Scalar(0), cv::FILLED);
        // Both squares are centred in the finder: a hole of 5 starts at 20 + 2 * 4 / 2 = 24 and is
        // 20 pixels wide, and a centre of 3 starts at 28 and is 12 wide.
        const int holeAt = origin + (7 - c.hole) * m / 2, centreAt = origin + (7 - c.centre) * m / 2;
        cv::rectangle(binary->Mat(), cv::Rect(holeAt, holeAt, c.hole * m, c.hole * m), cv::Scalar(255), cv::FILLED);
        cv::rectangle(binary->Mat(), cv::Rect(centreAt, centreAt, c.centre * m, c.centre * m), cv::Scalar(0),
                      cv::FILLED);
        VLContourImg image;
        Install(image, binary);
        // Outer edge, hole and centre, nested in that order; the judge starts from the outermost,
        // index 0.
        ASSERT_EQ(3u, image.GetContourSet(true).size());
        image.ComputeContourInfo(0);
        velorin::qtx::QTXQRContourClassifier test(&image);
        const int score = test.JudgeQRContour(image.GetContourInfos(), 0, image.GetContourSet(false), image.GetHierarchy());
        EXPECT_EQ(c.score, score) << c.hole << " " << c.centre;
        // The verdict bit goes with a score above 80, so the rejected shapes must leave it clear.
        EXPECT_EQ(c.score > 80, (image.GetContourInfos()[0].typeFlags & velorin::kVerdictQRFinder) != 0);
    }
}

TEST(FinderShapes, CentredContours) {
    velorin::ContourPoints circle, square;
    // Cutting the coordinates to whole pixels moves points by up to a pixel, so the test has to
    // allow a little spread in the distances.
    for (int a = 0; a < 360; a += 3)
        circle.emplace_back(static_cast<int>(50 + 30 * std::cos(a * CV_PI / 180)),
                            static_cast<int>(50 + 30 * std::sin(a * CV_PI / 180)));
    // This is a single row from (20, 20) to (79, 20). Its distance from (50, 50) runs from 30 in
    // the middle to about 42 at the left end.
    for (int k = 0; k < 60; ++k) square.emplace_back(20 + k, 20);
    EXPECT_TRUE(velorin::IsCentredContour(circle, {50, 50}));
    // Seen from (60, 50) the same circle is 20 pixels away on the right and 40 on the left.
    EXPECT_FALSE(velorin::IsCentredContour(circle, {60, 50}));
    EXPECT_FALSE(velorin::IsCentredContour(square, {50, 50}));
    // An empty contour has no point off the circle and counts as centred.
    EXPECT_TRUE(velorin::IsCentredContour({}, {0, 0}));
}
