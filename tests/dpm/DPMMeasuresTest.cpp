// Working records and grey measurements of the dot-marked DataMatrix stages.
#include <gtest/gtest.h>

#include <vector>

#include "dpm/DPMMeasures.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

// Checks the working records and the grey-level measurements on inputs small enough to work out by
// hand. Most cases pass literal values straight to one measuring function; those that need pixels
// wrap a synthetic image, these corners and a pair of pitches in a unit, and the axis profile adds
// a decoder and a rectified area on top. Image y grows downward, so the square runs top left, top
// right, bottom right, bottom left, with sides of 60 pixels.
const VLPoint_<int> kSquare[4] = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};

}  // namespace

TEST(DPMRecords, SidePitchesFollowTheAreaDirection) {
    struct Case {
        int p0, p1, areaAngle;
        int expected[4];
    } cases[] = {
        {4, 12, 0, {4, 4, 4, 4}},       // ratio 3: the smaller pitch everywhere
        {10, 12, 0, {12, 12, 10, 10}},  // side 0 runs along the area's direction
        {10, 12, 1, {12, 12, 10, 10}},  // within 2 degrees still counts as along
        {10, 12, 90, {10, 10, 12, 12}},
        {0, 12, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p0 << "/" << c.p1 << " at " << c.areaAngle);
        DPMCodeAreaUnit unit = MakeUnit(Filled(100, 100, 200), kSquare, c.p0, c.p1, 3);
        // The angle has to be set before SetSidePitches, whose result depends on it. For pitches
        // 10 and 12 an angle of 0 gives 12 to entries 0 and 1, and an angle of 90 swaps the pairs.
        unit.codeArea->areaAngle() = c.areaAngle;
        unit.SetSidePitches();
        EXPECT_EQ(std::vector<int>(c.expected, c.expected + 4), std::vector<int>(unit.sidePitch, unit.sidePitch + 4));
    }
}

TEST(DPMRecords, ScaleImagesCarriesGeometryAlong) {
    DPMCodeAreaUnit unit = MakeUnit(Filled(100, 60, 200), kSquare, 7, 9, 5, {{30, 41}, {11, 10}});
    // Points move by the origin and are then scaled: (30, 41) becomes ((30 - 10) * 2, (41 - 10) *
    // 2) = (40, 62). Pitches and dot sizes are lengths, so they are only scaled, and the image is
    // resized whole, not cropped at the origin.
    unit.ScaleImages(VLPoint_<int>(10, 10), 2.0f);
    EXPECT_EQ(200, unit.grayImage->Cols());
    EXPECT_EQ(120, unit.grayImage->Rows());
    EXPECT_EQ(200, unit.binaryImage->Cols());
    EXPECT_EQ(14, unit.codeArea->modulePitch(0));
    EXPECT_EQ(18, unit.codeArea->modulePitch(1));
    EXPECT_EQ(10, unit.codeArea->dotSize(0));
    EXPECT_EQ(VLPoint_<int>(20, 20), unit.codeArea->dpmCorners[0]);
    EXPECT_EQ(VLPoint_<int>(140, 140), unit.codeArea->dpmCorners[2]);
    EXPECT_EQ(VLPoint_<int>(40, 62), unit.codeArea->markPoints()[0]);
    EXPECT_EQ(VLPoint_<int>(2, 0), unit.codeArea->markPoints()[1]);

    // One image serving as both is resized once.
    VLRef<VLMatrix> shared = Filled(50, 40, 200);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(50, 40));
    DPMCodeAreaUnit same(shared, shared, nullptr, area, nullptr);
    // Halving 50 columns once gives 25; handling the grey and binary references separately would
    // halve the same matrix again.
    same.ScaleImages(VLPoint_<int>(0, 0), 0.5f);
    EXPECT_EQ(25, shared->Cols());
}

TEST(DPMRecords, CornerBoundsOfOneOrManyPoints) {
    std::vector<int> box;
    const VLPoint_<int> one[1] = {{7, 9}};
    DPMCodeAreaUnit::GetCornerBounds(one, 1, box);
    // The order is smallest x, largest x, smallest y, largest y. Reusing the vector below also
    // shows that old bounds are replaced, not appended to.
    EXPECT_EQ((std::vector<int>{7, 7, 9, 9}), box);
    DPMCodeAreaUnit::GetCornerBounds(kSquare, 4, box);
    EXPECT_EQ((std::vector<int>{20, 80, 20, 80}), box);
}

TEST(DPMMeasures, MeanOfLeadingFractionTruncatesItsRunningSum) {
    // The sum loses its fraction after each addition: 3.7 becomes 3, then 6.7 becomes 6, and 6 / 2
    // is 3.
    EXPECT_FLOAT_EQ(3.0f, MeanOfLeadingFraction(std::vector<float>{3.7f, 3.7f}, 1.0f));
    EXPECT_FLOAT_EQ(0.0f, MeanOfLeadingFraction(std::vector<int>{5, 6}, 0.4f));  // takes no value
    EXPECT_FLOAT_EQ(-1.0f, MeanOfLeadingFraction(std::vector<double>{}, 1.0f));
    // Half of four values is two, so only 5 and 6 count and the large tail has no influence.
    EXPECT_FLOAT_EQ(5.5f, MeanOfLeadingFraction(std::vector<int>{5, 6, 100, 100}, 0.5f));
}

TEST(DPMMeasures, IndexOfMaximumComparesExactValues) {
    EXPECT_EQ(0, IndexOfMaximum({5.5, 5.2}));
    // Cut to whole numbers these would all be 5 and the first would win. The expected 1 also shows
    // that a tie keeps the earlier index.
    EXPECT_EQ(1, IndexOfMaximum({5.2, 5.5, 5.5}));
    EXPECT_EQ(-1, IndexOfMaximum({}));
}

TEST(DPMMeasures, QuantisedNormalPointsInside) {
    // With half set, opposite directions share one normal: 225 gives the step of 45, and 180 that
    // of 0. Without it, 330 takes the step of 0 although 315 is nearer.
    struct Case {
        int angle;
        bool half;
        int sx, sy;
    } cases[] = {{0, false, 0, 1},    {45, false, -1, 1}, {90, false, -1, 0}, {135, false, -1, -1},
                 {180, false, 0, -1}, {225, false, 1, -1}, {270, false, 1, 0}, {315, false, 1, 1},
                 {330, false, 0, 1},  {225, true, -1, 1}, {180, true, 0, 1}};
    for (const Case& c : cases) {
        // The start value 9 is no possible step, so an output left unwritten would fail.
        int sx = 9, sy = 9;
        QuantisedNormal(c.angle, c.half, sx, sy);
        EXPECT_EQ(c.sx, sx) << c.angle;
        EXPECT_EQ(c.sy, sy) << c.angle;
    }
}

TEST(DPMMeasures, ProfileExtremaTable) {
    struct Case {
        std::vector<double> profile;
        int separation;
        float rise;
        std::vector<int> peaks, valleys;
    } cases[] = {
        {{200, 100, 200, 100, 200}, 1, 50, {2}, {1, 3}},
        {{200, 90, 90, 90, 200}, 1, 50, {}, {3}},      // a plateau ends at its last sample
        {{100, 120, 100, 100}, 2, 5, {}, {}},          // close and weak
        {{100, 140, 100, 100}, 2, 5, {1}, {}},         // close but strong
        {{100, 140, 100}, 1, 50, {}, {}},
        {{100, 140, 100, 180, 100}, 1, 30, {1, 3}, {2}},
    };
    for (const Case& c : cases) {
        std::vector<int> peaks, valleys;
        // The rise is the least swing that counts: a bump of 40 passes at 30 but not at 50. With
        // separation 2 a bump of 20 is dropped although it exceeds the rise of 5, while one of 40
        // at the same index stays.
        FindProfileExtrema(c.profile, peaks, valleys, c.separation, 0, c.rise, -1.0f);
        EXPECT_EQ(c.peaks, peaks);
        EXPECT_EQ(c.valleys, valleys);
    }
}

TEST(DPMMeasures, SidesAspectRatioLimitIsSix) {
    struct Case {
        int a, b;
        bool ok;
    } cases[] = {{10, 61, false}, {10, 60, true}, {60, 10, true}, {0, 10, false}};
    for (const Case& c : cases) {
        std::vector<DPMEdgeLine> sides;
        const VLPoint_<int> q[4] = {{0, 0}, {c.a, 0}, {c.a, c.b}, {0, c.b}};
        // The mask wraps the last side back to corner 0, so the sides alternate between lengths a
        // and b.
        for (int i = 0; i < 4; ++i) sides.emplace_back(VL_LineSegmentEnhanced(q[i], q[(i + 1) & 3]));
        // The limit itself is allowed: 60 / 10 = 6 passes and 61 / 10 = 6.1 fails, whichever side
        // is longer. A side of no length is refused.
        EXPECT_EQ(c.ok, SidesAspectRatioOk(sides)) << c.a << "x" << c.b;
    }
}

TEST(DPMMeasures, MeanOfExtremesNeedsThreeValues) {
    float lo = -7, hi = -7;
    std::vector<float> two = {1, 2};
    MeanOfExtremes(two, 0.2f, lo, hi);
    // Too few values leave the outputs as the caller set them, so callers must initialise both.
    EXPECT_FLOAT_EQ(-7, lo);
    std::vector<int> ten = {9, 1, 8, 2, 7, 3, 6, 4, 5, 10};
    // A fraction of 0.2 takes two of ten values at each end, by size and not by position: (1 + 2)
    // / 2 and (9 + 10) / 2.
    MeanOfExtremes(ten, 0.2f, lo, hi);
    EXPECT_FLOAT_EQ(1.5f, lo);
    EXPECT_FLOAT_EQ(9.5f, hi);
}

TEST(DPMMeasures, ScanLinesOfFewSamplesRunWithoutTheRiseTest) {
    cv::Mat m(5, 5, CV_8UC1, cv::Scalar(100));
    m.at<uint8_t>(2, 1) = 160;
    VLRef<VLMatrix> img = Grey(m);
    float dev = -1, contrast = -1, mean = -1;
    MeasureScanLine(*img, 2, 0, 2, 1, dev, contrast, mean);  // three samples: 100 160 100
    EXPECT_NEAR(120.0f, mean, 1e-4);
    EXPECT_FLOAT_EQ(160.0f, contrast);  // one peak; no valley counts 0
    // Unlike MeanOfExtremes, an empty range still writes its result: the mean goes from 120 to 0.
    MeasureScanLine(*img, 2, -5, -1, 1, dev, contrast, mean);  // nothing inside
    EXPECT_FLOAT_EQ(0.0f, mean);
    float range = -1, spread = -1;
    MeasureLineContrast({100, 160, 100}, contrast, range, dev, spread);
    EXPECT_FLOAT_EQ(0.0f, spread);
}

TEST(DPMMeasures, SideLevelsReadBothSidesOfALine) {
    // Light above y = 30, dark from there on: the inner side of a line running right is below it.
    cv::Mat m(60, 60, CV_8UC1, cv::Scalar(200));
    m.rowRange(30, 60).setTo(50);
    DPMCodeAreaUnit unit = MakeUnit(Grey(m), kSquare, 8, 8, 4);
    // Row 29 is the last light row, so samples above the line read 200 and those below it read 50.
    const VL_LineSegmentEnhanced right(VLPoint_<int>(10, 29), VLPoint_<int>(50, 29));
    std::vector<VLPoint_<int>> points;
    LinePixels(right, points);
    float outer[2], inner[2];
    std::vector<float> outerProfile, innerProfile;
    SampleSideProfiles(unit, right, points, 3, 0.5f, 1.0f, outer, inner, outerProfile, innerProfile);
    EXPECT_FLOAT_EQ(200.0f, outer[0]);
    EXPECT_FLOAT_EQ(50.0f, inner[1]);
    EXPECT_EQ((std::vector<float>{200, 200, 200}), outerProfile);
    EXPECT_FLOAT_EQ(150.0f, MeasureCrossContrast(unit, right, 3, true, 1.0f));

    // A line of angle 45 samples inward at (-1, 1).
    const VL_LineSegmentEnhanced diagonal(VLPoint_<int>(20, 20), VLPoint_<int>(40, 40));
    int sx = 0, sy = 0;
    QuantisedNormal(diagonal.GetDirectionAngle(), false, sx, sy);
    EXPECT_EQ(-1, sx);
    EXPECT_EQ(1, sy);

    // No pixels: profiles and levels of -1.
    SampleSideProfiles(unit, right, {}, 2, 0.5f, 1.0f, outer, inner, outerProfile, innerProfile);
    // The profiles take the requested depth, here 2, even without pixels, and the three samples of
    // the earlier call are gone.
    EXPECT_EQ((std::vector<float>{-1, -1}), outerProfile);
    EXPECT_FLOAT_EQ(-1.0f, inner[0]);
}

TEST(DPMMeasures, AxisProfileFollowsTheSideDirection) {
    cv::Mat m(60, 60, CV_8UC1, cv::Scalar(0));
    // Each column holds its own x as grey, so an average tells directly which columns were read.
    for (int x = 0; x < 60; ++x) m.col(x).setTo(x);
    DPMCodeAreaUnit unit = MakeUnit(Grey(m), kSquare, 8, 8, 4);
    DPMDataMatrixDecoder decoder(&unit);
    DPMRectifiedArea area;
    const VLPoint_<int> q[4] = {{10, 20}, {10, 40}, {30, 40}, {30, 20}};
    area.quad.SetCorners(q);
    area.cornerBounds = {10, 10, 20, 40};
    BuildAxisProfile(decoder, area, 0, true);  // side 0 is steep: a row profile over columns 10..11
    // Rows 20 to 40 inclusive make 21 entries, each the mean of columns 10 and 11. The steep side
    // fills profile 1, the flat side below fills profile 0.
    ASSERT_EQ(21u, decoder.grayProfiles[1].size());
    EXPECT_DOUBLE_EQ(10.5, decoder.grayProfiles[1][0]);
    BuildAxisProfile(decoder, area, 1, true);
    EXPECT_EQ((std::vector<double>{10, 11}), decoder.grayProfiles[0]);
}

TEST(DPMMeasures, PeriodicSelectionKeepsWholePitches) {
    std::vector<int> out;
    SelectPeriodicPositions({50, 55, 61, 70, 90}, 0, out, 10.0f);
    // 55 lies half a pitch from 50 and is dropped. 61 is one pixel off a whole pitch and still
    // fits, and the gap of two pitches before 90 is accepted.
    EXPECT_EQ((std::vector<int>{50, 61, 70, 90}), out);
    std::vector<int> untouched = {1};
    SelectPeriodicPositions({}, 0, untouched, 10.0f);
    EXPECT_EQ((std::vector<int>{1}), untouched);
}

TEST(DPMMeasures, SmoothingAveragesInsideTheProfile) {
    std::vector<double> p = {0, 30, 0, 30};
    SmoothProfile(p, 2);
    // Each value averages itself and its neighbours, at the ends only those that exist: (0 + 30) /
    // 2 = 15, then (0 + 30 + 0) / 3 = 10. The means use the original values, not ones already
    // smoothed.
    EXPECT_EQ((std::vector<double>{15, 10, 20, 15}), p);
}
