#include "maxidot/DotCodeDeblur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decode/DecodeSeams.h"
#include "decode/MaxiCodeDotCodeReaders.h"
#include "tests/maxidot/DotCodeRender.h"
#include "tests/maxidot/MaxiDotFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A record that has run nothing: an empty grey image ends the path at once.
struct Idle {
    VLPoint_<int> quad[4] = {VLPoint_<int>(0, 0), VLPoint_<int>(0, 0), VLPoint_<int>(0, 0), VLPoint_<int>(0, 0)};
    DeblurDotCode record;
    Idle() : record(VLRef<VLMatrix>(), quad, nullptr, nullptr, nullptr, 10.0f) {}
};

VLRef<VLMatrix> Filled(int w, int h, uint8_t value) {
    VLRef<VLMatrix> m(new VLMatrix());
    m->Mat() = cv::Mat(h, w, CV_8UC1, cv::Scalar(value));
    return m;
}

// Always-light lattice of R rows and C points in two rows: spacing p, rows at 100 + p t, row t
// starting at 100 + p (t mod 2). Lines of both families through every point, and an inner box
// just around them.
void SetLattice(DeblurDotCode& d, int R, int C, int p, std::vector<int32_t>& A, std::vector<int32_t>& B) {
    d.slopeA = -1.0f;
    d.slopeB = 1.0f;
    d.innerTop = 95;
    d.innerBottom = 100 + p * (R - 1) + 5;
    d.innerLeft = 95;
    d.innerRight = 100 + p * (C - 1) + 5;
    A.clear();
    B.clear();
    for (int a = 200; a <= 200 + 2 * p * (R + C); a += 2 * p) A.push_back(a);
    for (int b = 2 * p * (R + C); b >= -2 * p * (R + C); b -= 2 * p) B.push_back(b);
}

}  // namespace

TEST(DotCodeDeblur, EqualSpacingFromTheSidePitches) {
    struct Case {
        float pitch[4];  // top, right, bottom, left
        bool alongX;
        float factor, module;
    };
    const Case cases[] = {
        {{12, 9, 12, 9}, false, 12.0f / 9.0f, 12},  // small dots: the finer axis stretched
        {{24, 18, 24, 18}, true, 18.0f / 24.0f, 18},  // large dots: the coarser axis shrunk
        {{12, 0, 0, 0}, false, 1.0f, 12},             // one side measured: no scaling
        {{0, 0, 0, 0}, false, 1.0f, 7},               // nothing measured: the module size stays
        {{10, 9, 14, 0}, false, 12.0f / 9.0f, 12},    // both sides averaged, else the one measured
        {{20, 2, 20, 2}, false, 4.0f, 20},            // a stretch of 10 capped at 4
    };
    for (const Case& t : cases) {
        bool alongX = !t.alongX;
        float factor = 0;
        EXPECT_FLOAT_EQ(t.module, PlanEqualSpacing(t.pitch, 7.0f, alongX, factor)) << t.pitch[0] << " " << t.pitch[1];
        EXPECT_EQ(t.alongX, alongX) << t.pitch[0] << " " << t.pitch[1];
        EXPECT_FLOAT_EQ(t.factor, factor) << t.pitch[0] << " " << t.pitch[1];
    }
    // 80 sampling confidence, 30 codewords, 3 corrected: share 72, confidence 42 + 29.
    EXPECT_EQ(71, zxing::BlendConfidence(70, static_cast<float>(CorrectionShare(30, 3, 80)), 0.6f, 0, 70));
}

TEST(DotCodeDeblur, DecodesThroughTheRectifiedSampler) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    VLPoint_<int> c[4];
    VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, 6, 0.7f, 3, 0, 1.2f, c);
    DeblurDotCode d(grey, c, nullptr, nullptr, nullptr, 6);
    ASSERT_TRUE(d.result);
    EXPECT_EQ(grid.text, d.result->GetText());
    EXPECT_EQ(2, d.result->GetBarcodeFormat2());
    // Width and height are the quadrilateral's spans; the points are its corners.
    EXPECT_EQ(c[1].x - c[0].x, d.result->GetBarcodeWidth());
    EXPECT_EQ(c[2].y - c[1].y, d.result->GetBarcodeHeight());
    ASSERT_EQ(4u, d.result->GetResultPoints().size());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i].x, d.result->GetResultPoints()[i]->GetX()) << i;
    EXPECT_EQ(0, d.result->GetAngle());

    // A decode already stopped detects no grid and makes no result.
    VLContourImgBase stopped;
    stopped.m_terminateSignalSet = true;
    stopped.SetTerminateThreshold(1);
    stopped.SetTerminateSignal(2);
    DeblurDotCode none(grey, c, nullptr, nullptr, &stopped, 6);
    EXPECT_FALSE(none.result);
    EXPECT_FALSE(none.rectified);
}

TEST(DotCodeDeblur, RectifiedSizeFollowsTheMeasuredPitches) {
    // Dots 11 x 8 pixels on columns 12 and rows 9 pixels apart: the side pitches are 12 across
    // and 9 down, so the image is stretched along y by 12 / 9 and the module becomes 12.
    VLRef<VLMatrix> image = Filled(21 * 12 + 40, 20 * 9 + 40, 255);
    for (int y = 0; y < 20; ++y)
        for (int x = y % 2; x < 21; x += 2)
            cv::rectangle(image->Mat(), cv::Rect(20 + 12 * x, 20 + 9 * y, 11, 8), cv::Scalar(0), cv::FILLED);
    const VLPoint_<int> q[4] = {VLPoint_<int>(20, 20), VLPoint_<int>(20 + 21 * 12, 20),
                                VLPoint_<int>(20 + 21 * 12, 20 + 20 * 9), VLPoint_<int>(20, 20 + 20 * 9)};
    DeblurDotCode d(image, q, nullptr, nullptr, nullptr, 10);
    ASSERT_TRUE(d.rectified);
    EXPECT_NEAR(12.0f, d.moduleSize, 0.5f);
    EXPECT_EQ(image->Cols(), d.rectified->Cols());
    EXPECT_NEAR(image->Rows() * 12.0f / 9.0f, d.rectified->Rows(), image->Rows() * 0.06f);
}

TEST(DotCodeDeblur, LatticeSizesMustFormADotCode) {
    struct Case {
        int R, C;
        bool ok;
        int code;
    };
    const Case cases[] = {{5, 6, true, 1}, {6, 5, true, 2}, {4, 5, false, 0}, {5, 7, false, 0}};
    for (const Case& t : cases) {
        Idle idle;
        std::vector<int32_t> A, B;
        SetLattice(idle.record, t.R, t.C, 10, A, B);
        ASSERT_EQ(t.ok, idle.record.BuildLatticePoints(A, B)) << t.R << "x" << t.C;
        if (!t.ok) continue;
        EXPECT_EQ(t.R, idle.record.latticeRows);
        EXPECT_EQ(t.C, idle.record.latticeColumns);
        EXPECT_EQ(t.code, idle.record.latticeCode);
        EXPECT_EQ(VLPoint_<int>(100, 100), idle.record.latticePoints.front());
        ASSERT_EQ(static_cast<size_t>(t.R) + 1, idle.record.rowTable.size());
        // Each row starts at the left: x 100 or 110 by the row's parity.
        for (int k = 0; k < t.R; ++k)
            EXPECT_EQ(100 + 10 * (k % 2), idle.record.latticePoints[idle.record.rowTable[static_cast<size_t>(k)]].x)
                << t.R << "x" << t.C << " row " << k;
    }
}

TEST(DotCodeDeblur, LatticeReadOutHasAnOddWidth) {
    struct Case {
        int R, C;
        size_t width, height;
    };
    // R odd: R wide and C high; R even: C wide and R high.
    for (const Case& t : {Case{5, 6, 5, 6}, Case{6, 5, 5, 6}, Case{7, 10, 7, 10}}) {
        Idle idle;
        std::vector<int32_t> A, B;
        SetLattice(idle.record, t.R, t.C, 10, A, B);
        ASSERT_TRUE(idle.record.BuildLatticePoints(A, B)) << t.R << "x" << t.C;
        // A dot at every position between lattice points: each one read is a dot.
        VLRef<VLMatrix> dots = Filled(300, 300, 255);
        for (int r = 0; r < t.R; ++r)
            for (int i = -1; i <= t.C; ++i)
                if ((i + r) % 2 != 0)
                    cv::circle(dots->Mat(), cv::Point(100 + 10 * i, 100 + 10 * r), 3, cv::Scalar(0), cv::FILLED);
        idle.record.rectified = dots;
        idle.record.moduleSize = 10;
        idle.record.BuildLatticeMatrix(idle.record.latticePoints);
        ASSERT_TRUE(idle.record.bits) << t.R << "x" << t.C;
        EXPECT_EQ(t.width, idle.record.bits->GetWidth()) << t.R << "x" << t.C;
        EXPECT_EQ(t.height, idle.record.bits->GetHeight()) << t.R << "x" << t.C;
        int read = 0;
        for (size_t y = 0; y < t.height; ++y)
            for (size_t x = 0; x < t.width; ++x) read += idle.record.bits->Get(x, y) ? 1 : 0;
        EXPECT_EQ(t.R * t.C / 2, read) << t.R << "x" << t.C;
    }
}

TEST(DotCodeDeblur, VotedModulesAlternateWithTheLattice) {
    Idle idle;
    std::vector<int32_t> A, B;
    SetLattice(idle.record, 6, 5, 10, A, B);
    ASSERT_TRUE(idle.record.BuildLatticePoints(A, B));
    int rows = 0, columns = 0;
    std::vector<VLPoint_<int>> at;
    ASSERT_TRUE(idle.record.VotePositions(rows, columns, at));
    EXPECT_EQ(6, rows);
    EXPECT_EQ(5, columns);
    // Row 0 starts on a lattice point; the dot-capable module between two points sits midway.
    EXPECT_EQ(VLPoint_<int>(100, 100), at[0]);
    EXPECT_EQ(VLPoint_<int>(110, 100), at[1]);
    EXPECT_EQ(VLPoint_<int>(120, 100), at[2]);
    // Row 1 starts on a dot-capable module: x of the neighbouring row's first point.
    EXPECT_EQ(VLPoint_<int>(100, 110), at[5]);
    EXPECT_EQ(VLPoint_<int>(110, 110), at[6]);

    // An even number of lattice columns votes R wide and C high.
    Idle even;
    SetLattice(even.record, 5, 6, 10, A, B);
    ASSERT_TRUE(even.record.BuildLatticePoints(A, B));
    ASSERT_TRUE(even.record.VotePositions(rows, columns, at));
    EXPECT_EQ(6, rows);
    EXPECT_EQ(5, columns);
    EXPECT_EQ(VLPoint_<int>(100, 100), at[0]);
    EXPECT_EQ(VLPoint_<int>(100, 110), at[1]);

    // A window outside the inner box ends the voting.
    even.record.rectified = Filled(300, 300, 128);
    even.record.innerLeft = 250;
    EXPECT_FALSE(even.record.VoteModuleColours());
}

TEST(DotCodeDeblur, VotedColoursCompareEachModuleWithItsNeighbourhood) {
    // 3 x 5 means between 50 and 200; the modules 0, 2, 4, ... are known light gaps. (2, 1) at
    // 170 lies within a tenth of the range of its neighbourhood's 172 and, not below every
    // neighbour, stays light; the others follow their neighbourhood's mean.
    const std::vector<uint8_t> means = {200, 60, 200, 190, 200,   //
                                        80, 200, 180, 200, 70,    //
                                        200, 170, 200, 50, 200};  //
    std::vector<uint8_t> dark;
    ASSERT_TRUE(ResolveVotedDotModules(nullptr, means, 3, 5, 0, 50, 200, dark));
    EXPECT_EQ(std::vector<uint8_t>({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}), dark);
    // With the other parity preset, the dark means at odd indices are gaps and stay light.
    ASSERT_TRUE(ResolveVotedDotModules(nullptr, means, 3, 5, 1, 50, 200, dark));
    EXPECT_EQ(std::vector<uint8_t>(15, 0), dark);
    EXPECT_FALSE(ResolveVotedDotModules(nullptr, means, 3, 4, 0, 50, 200, dark));

    // Through the lattice: dark squares at some dot-capable modules come back as exactly those
    // bits, columns wide and rows high; the light ones, level with their light neighbourhood,
    // stay light.
    Idle idle;
    std::vector<int32_t> A, B;
    SetLattice(idle.record, 6, 5, 10, A, B);
    ASSERT_TRUE(idle.record.BuildLatticePoints(A, B));
    idle.record.rectified = Filled(300, 300, 220);
    const int dots[][2] = {{1, 0}, {0, 1}, {4, 3}, {3, 4}, {2, 5}};  // (column, row), column + row odd
    for (const auto& d : dots)
        cv::rectangle(idle.record.rectified->Mat(), cv::Point(97 + 10 * d[0], 97 + 10 * d[1]),
                      cv::Point(103 + 10 * d[0], 103 + 10 * d[1]), cv::Scalar(40), cv::FILLED);
    ASSERT_TRUE(idle.record.VoteModuleColours());
    ASSERT_TRUE(idle.record.bits);
    ASSERT_EQ(5u, idle.record.bits->GetWidth());
    ASSERT_EQ(6u, idle.record.bits->GetHeight());
    int set = 0;
    for (size_t y = 0; y < 6; ++y)
        for (size_t x = 0; x < 5; ++x) set += idle.record.bits->Get(x, y) ? 1 : 0;
    EXPECT_EQ(5, set);
    for (const auto& d : dots) EXPECT_TRUE(idle.record.bits->Get(d[0], d[1])) << d[0] << "," << d[1];
}

TEST(DotCodeDeblur, ParallelRefinementClimbsToTheBrightestDiagonal) {
    struct Case {
        const char* name;
        int band;      // intercept of a bright band; 0: none
        bool rising;   // brightness rising with x + y over the whole image
        int32_t want;  // intercept afterwards
    };
    const Case cases[] = {
        {"band three steps below", 294, false, 294},
        {"band beyond the range", 280, false, 300},
        {"rising to the end of the range", 0, true, 300},
        {"flat", 0, false, 300},
    };
    for (const Case& t : cases) {
        Idle idle;
        DeblurDotCode& d = idle.record;
        VLRef<VLMatrix> image = Filled(300, 300, 100);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                uint8_t& v = image->Mat().at<uint8_t>(y, x);
                if (t.rising) v = static_cast<uint8_t>(std::min(255, (x + y) / 3));
                if (t.band && std::abs(x + y - t.band) <= 1) v = 220;
            }
        d.rectified = image;
        d.innerTop = 100;
        d.innerBottom = 200;
        d.innerLeft = 100;
        d.innerRight = 200;
        float slope = -1.0f;
        int32_t intercept = 300;
        d.RefineDiagonalLine(slope, intercept, 4, false, 10);
        EXPECT_EQ(t.want, intercept) << t.name;
        EXPECT_FLOAT_EQ(-1.0f, slope) << t.name;
    }
}

TEST(DotCodeDeblur, DiagonalWalksAdvanceByAboutOneSpacing) {
    Idle idle;
    DeblurDotCode& d = idle.record;
    d.rectified = Filled(300, 300, 128);
    const VLPoint_<int> corners[4] = {VLPoint_<int>(50, 50), VLPoint_<int>(250, 50), VLPoint_<int>(250, 250),
                                      VLPoint_<int>(50, 250)};
    ASSERT_TRUE(d.FitDiagonalLines(corners, 10));
    // Nothing to refine on a flat image: the lines are 20 apart from the centre lines through
    // (150, 150), A ascending from its corner, B descending.
    ASSERT_FALSE(d.aLines.empty());
    ASSERT_FALSE(d.bLines.empty());
    EXPECT_EQ(120, d.aLines.front());
    EXPECT_EQ(480, d.aLines.back());
    EXPECT_EQ(180, d.bLines.front());
    EXPECT_EQ(-180, d.bLines.back());
    for (size_t i = 1; i < d.aLines.size(); ++i) EXPECT_EQ(20, d.aLines[i] - d.aLines[i - 1]);
    // A module under half a pixel cannot be walked.
    EXPECT_FALSE(d.FitDiagonalLines(corners, 0.4f));
}

// The lattice of a sharp render read out from perfect corners decodes.
TEST(DotCodeDeblur, LatticeReadsARenderedSymbol) {
    for (const char* name : {"dot-text", "dot-binary"}) {
        for (float m : {6.0f, 10.0f}) {
            const MaxiDotGrid grid = LoadMaxiDotGrid(name);
            VLPoint_<int> c[4];
            Idle idle;
            DeblurDotCode& d = idle.record;
            d.rectified = RenderDotGrid(*grid.bits, m, 0.8f, 3, 0, 0, c);
            for (int i = 0; i < 4; ++i) d.gridCorners[i] = d.quad[i] = c[i];
            d.moduleSize = m;
            ASSERT_TRUE(d.FitDiagonalLines(d.gridCorners, m)) << name;
            ASSERT_TRUE(d.BuildLatticePoints(d.aLines, d.bLines)) << name << " " << m;
            d.BuildLatticeMatrix(d.latticePoints);
            ASSERT_TRUE(d.SampleAndDecode()) << name << " " << m << " " << d.latticeRows << "x" << d.latticeColumns;
            EXPECT_EQ(grid.text, d.result->GetText());
            // The voted colours read the same symbol.
            d.result.Reset();
            d.bits.Reset();
            ASSERT_TRUE(d.VoteModuleColours()) << name << " " << m;
            ASSERT_TRUE(d.SampleAndDecode()) << name << " " << m << " voted";
            EXPECT_EQ(grid.text, d.result->GetText());
        }
    }
}

// The decode stage's DotCode deblur takes the area's search box (top, bottom, left, right).
TEST(DotCodeDeblur, DecodeStageEntryReadsTheBox) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-binary");
    VLPoint_<int> c[4];
    VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, 6, 0.7f, 3, 0, 1.0f, c);
    const int box[4] = {c[0].y, c[2].y, c[0].x, c[2].x};
    TaskFormatMasks masks = AllFormatsMasks();
    VLRef<zxing::Result> r = DeblurDecodeDotCodeArea(grey, box, nullptr, masks, nullptr, 6);
    ASSERT_TRUE(r);
    EXPECT_EQ(grid.text, std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()), r->GetRawBytes()->Length()));
    EXPECT_EQ(c[2].x - c[0].x, r->GetBarcodeWidth());
    // Nothing to read in a blank box.
    VLRef<VLMatrix> blank = Filled(grey->Cols(), grey->Rows(), 255);
    EXPECT_FALSE(DeblurDecodeDotCodeArea(blank, box, nullptr, masks, nullptr, 6));
}

// Under a blur of 0.6 module the always-light diagonals still give the image its period: the
// strongest one is the dot spacing, its light position an always-light module centre, and the
// lattice fitted over the area decodes. An area that misses the symbol's edge by more than a
// module is refused on the area's own image, where the read would be reported where the area
// lies; where the lattice may reach past the area it reads, at the symbol's corners.
TEST(DotCodeDeblur, PeriodicLatticeReadsAHeavilyBlurredSymbol) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    for (float m : {6.0f, 9.0f}) {
        SCOPED_TRACE(m);
        VLPoint_<int> c[4];
        const VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, m, 0.6f, 3, 0, 0.6f * m, c);
        const VLRect whole{0, 0, grey->Cols(), grey->Rows()};
        const std::vector<DiagonalPeriod> fits = FitDiagonalPeriods(*grey, whole, 0.3f * m, 2.5f * m, 6);
        ASSERT_FALSE(fits.empty());
        EXPECT_NEAR(m, fits[0].pitch, 0.015f * m);
        // Module (col, row) of the light position; dots lie where col + row is even.
        const float col = (fits[0].lightX - c[0].x) / m - 0.5f, row = (fits[0].lightY - c[0].y) / m - 0.5f;
        EXPECT_NEAR(std::round(col), col, 0.2f);
        EXPECT_NEAR(std::round(row), row, 0.2f);
        EXPECT_EQ(1, static_cast<int>(std::lround(col) + std::lround(row)) & 1);

        Idle idle;
        DeblurDotCode& d = idle.record;
        d.moduleSize = m;
        for (int i = 0; i < 4; ++i) d.quad[i] = c[i];
        ASSERT_TRUE(d.DecodePeriodicLattice(grey, whole));
        EXPECT_EQ(grid.text, d.result->GetText());
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c[i].x, d.gridCorners[i].x, 0.5f * m) << i;
            EXPECT_NEAR(c[i].y, d.gridCorners[i].y, 0.5f * m) << i;
        }

        Idle cut;
        cut.record.moduleSize = m;
        for (int i = 0; i < 4; ++i) cut.record.quad[i] = c[i];
        cut.record.quad[0].y = cut.record.quad[1].y = c[0].y + static_cast<int>(2 * m);
        EXPECT_FALSE(cut.record.DecodePeriodicLattice(grey, whole));
        EXPECT_FALSE(cut.record.result);
        cut.record.beyondArea = true;
        ASSERT_TRUE(cut.record.DecodePeriodicLattice(grey, whole));
        EXPECT_EQ(grid.text, cut.record.result->GetText());
        EXPECT_NEAR(c[0].y, cut.record.gridCorners[0].y, 0.5f * m);
        EXPECT_NEAR(c[1].y, cut.record.gridCorners[1].y, 0.5f * m);
    }
}

// The located area's warp resamples a blurred lattice and shears it when the area is off: the
// lattice is fitted on the image the area was warped from, around the area and wider when the
// area holds only a part of the symbol, and the corners come back in the warped image. A warp
// that cannot be inverted reads nothing.
TEST(DotCodeDeblur, PeriodicLatticeOnTheImageTheAreaWasWarpedFrom) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    const float m = 9.0f;
    VLPoint_<int> c[4];
    const VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, m, 0.6f, 3, 0, 0.6f * m, c);
    VLMatrix warp;
    warp.Mat() = (cv::Mat_<double>(3, 3) << 1.5, 0.2, 10.0 - 1.5 * c[0].x - 0.2 * c[0].y, 0.0, 1.2,
                  10.0 - 1.2 * c[0].y, 0.0, 0.0, 1.0);
    auto forward = [&](const VLPoint_<int>& p) {
        std::vector<cv::Point2f> from{cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y))}, to;
        cv::perspectiveTransform(from, to, warp.Mat());
        return to[0];
    };
    // Only the symbol's left half was located.
    const int middle = (c[0].x + c[1].x) / 2;
    const VLPoint_<int> part[4] = {c[0], VLPoint_<int>(middle, c[1].y), VLPoint_<int>(middle, c[2].y), c[3]};
    Idle idle;
    DeblurDotCode& d = idle.record;
    d.moduleSize = 1.35f * m;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f q = forward(part[i]);
        d.quad[i] = VLPoint_<int>(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)));
    }
    ASSERT_TRUE(d.DecodePeriodicLatticeOnSource(grey, warp));
    EXPECT_EQ(grid.text, d.result->GetText());
    EXPECT_TRUE(d.result->ownCorners);
    EXPECT_FALSE(d.beyondArea);
    const zxing::ResultPointList& points = d.result->GetResultPoints();
    ASSERT_EQ(4u, points.size());
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f q = forward(c[i]);
        EXPECT_NEAR(q.x, points[static_cast<size_t>(i)]->GetX(), 1.5f * m) << i;
        EXPECT_NEAR(q.y, points[static_cast<size_t>(i)]->GetY(), 1.5f * m) << i;
    }

    Idle flat;
    flat.record.moduleSize = m;
    for (int i = 0; i < 4; ++i) flat.record.quad[i] = c[i];
    VLMatrix singular;
    singular.Mat() = cv::Mat::zeros(3, 3, CV_64F);
    EXPECT_FALSE(flat.record.DecodePeriodicLatticeOnSource(grey, singular));
    EXPECT_FALSE(flat.record.result);
}
