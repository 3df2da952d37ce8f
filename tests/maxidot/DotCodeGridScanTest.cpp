#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "maxidot/DotCodeSampler.h"
#include "tests/maxidot/DotCodeRender.h"
#include "tests/maxidot/MaxiDotFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef std::vector<std::map<int, int>> Clusters;

// Positions of a regular dot grid as the row sweep collects them: column c of line l sits at
// 100 + c x spacing when c + l is even.
std::vector<std::vector<int>> Checkerboard(int columns, int lines, int spacing) {
    std::vector<std::vector<int>> out(static_cast<size_t>(lines));
    for (int l = 0; l < lines; ++l)
        for (int c = l % 2; c < columns; c += 2) out[static_cast<size_t>(l)].push_back(100 + c * spacing);
    return out;
}

}  // namespace

TEST(DotCodeGridScan, ClustersFollowTheDotsAndFillGaps) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> lines;
        std::vector<std::vector<int>> want;  // per cluster: line, position pairs; empty: dropped
    };
    const Case cases[] = {
        // Neighbours 3.1 spacings apart ending on lines of odd sum: two empty columns between.
        {"gap of two", {{1000, 1410}, {1100}}, {{0, 1000}, {1, 1100}, {0, -1}, {0, -1}, {0, 1410}}},
        // 4.5 spacings would need four: the clustering is dropped.
        {"gap of four", {{1000, 1550}, {1100}}, {}},
        // One missing column between neighbours ending on lines of even sum.
        {"gap of one", {{1000, 1200}, {1100, 1300}, {1000, 1200}},
         {{0, 1000, 2, 1000}, {1, 1100}, {0, 1200, 2, 1200}, {1, 1300}}},
        // A dot with no neighbour on the line before cannot be placed.
        {"no neighbour", {{}, {1000}}, {}},
    };
    for (const Case& t : cases) {
        const Clusters got = ClusterDotPositions(t.lines, 100);
        ASSERT_EQ(t.want.size(), got.size()) << t.name;
        for (size_t i = 0; i < got.size(); ++i) {
            std::vector<int> flat;
            for (const auto& e : got[i]) {
                flat.push_back(e.first);
                flat.push_back(e.second);
            }
            EXPECT_EQ(t.want[i], flat) << t.name << " cluster " << i;
        }
    }
}

TEST(DotCodeGridScan, ClusteringStopsBeyond3424Cells) {
    // 56 columns on 61 lines (3416 cells) are clustered; 57 (3477) are not.
    EXPECT_EQ(56u, ClusterDotPositions(Checkerboard(56, 61, 100), 100).size());
    EXPECT_TRUE(ClusterDotPositions(Checkerboard(57, 61, 100), 100).empty());
    const Clusters small = ClusterDotPositions(Checkerboard(7, 5, 100), 100);
    ASSERT_EQ(7u, small.size());
    for (size_t c = 0; c < small.size(); ++c)
        for (const auto& e : small[c]) EXPECT_EQ(0, (static_cast<int>(c) + e.first) % 2) << c;
}

TEST(DotCodeGridScan, AlignedLineCollectsDotsOfDotSizeOnly) {
    const int m = 8;
    VLRef<VLMatrix> dots(new VLMatrix());
    dots->Mat() = cv::Mat(5 * m, 24 * m, CV_8UC1, cv::Scalar(255));
    VLRef<VLMatrix> dashes = VLMatrix::Clone(*dots);
    for (int k = 0; k < 6; ++k) {
        cv::circle(dots->Mat(), cv::Point(2 * m + 3 * m * k, 2 * m), 3, cv::Scalar(0), cv::FILLED);
        // Dark runs of two modules: a row, but no dot positions.
        cv::rectangle(dashes->Mat(), cv::Rect(m + 3 * m * k, 2 * m - 3, 2 * m, 7), cv::Scalar(0), cv::FILLED);
    }
    struct Case {
        const char* name;
        VLRef<VLMatrix> image;
        size_t positions;
    };
    for (const Case& t : {Case{"dots", dots, 6u}, Case{"dashes", dashes, 0u}}) {
        DotCodeSmapler sampler(t.image, VLRef<VLMatrix>(), nullptr);
        // Two pixels below the row: snapped back onto it.
        VL_LineSegmentEnhanced line(VLPoint_<int>(m, 2 * m + 2), VLPoint_<int>(22 * m, 2 * m + 2));
        std::vector<int> positions;
        EXPECT_FALSE(sampler.AlignLineOnDotRow(line, &positions, false, m)) << t.name;
        EXPECT_NEAR(line.start.y, 2 * m, 1) << t.name;
        EXPECT_EQ(t.positions, positions.size()) << t.name;
        EXPECT_EQ(static_cast<int>(t.positions), sampler.dotCount) << t.name;
        // Far from any row: none found, the line left a + 1 pixels on.
        VL_LineSegmentEnhanced away(VLPoint_<int>(m, 4 * m), VLPoint_<int>(22 * m, 4 * m));
        EXPECT_TRUE(sampler.AlignLineOnDotRow(away, nullptr, false, m)) << t.name;
        EXPECT_EQ(4 * m + 3, away.start.y) << t.name;
    }
}

TEST(DotCodeGridScan, ScansTheGridOfARenderedSymbol) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    VLPoint_<int> c[4];
    const int m = 6;
    VLRef<VLMatrix> bin = ThresholdDots(*RenderDotGrid(*grid.bits, m, 0.8f, 3, 0, 0, c));
    // From the symbol's corners, and from an area a module larger: lines above the first row
    // of dots are no border.
    for (int grow : {0, m}) {
        const VLPoint_<int> q[4] = {VLPoint_<int>(c[0].x - grow, c[0].y - grow), VLPoint_<int>(c[1].x + grow, c[1].y - grow),
                                    VLPoint_<int>(c[2].x + grow, c[2].y + grow), VLPoint_<int>(c[3].x - grow, c[3].y + grow)};
        DotCodeSmapler scan(bin, VLRef<VLMatrix>(), nullptr);
        VLPoint_<int> out[4];
        out[0].x = -1;
        int counts[2] = {0, 0};
        scan.ScanDotGrid(q, out, 0, counts, m);
        EXPECT_EQ(25, counts[0]) << grow;
        EXPECT_EQ(22, counts[1]) << grow;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c[i].x, out[i].x, 2) << grow << " corner " << i;
            EXPECT_NEAR(c[i].y, out[i].y, 2) << grow << " corner " << i;
        }
    }
    DotCodeSmapler sampler(bin, VLRef<VLMatrix>(), nullptr);
    VLPoint_<int> out[4];
    int counts[2] = {0, 0};
    sampler.ScanDotGrid(c, out, 0, counts, m);
    ASSERT_TRUE(sampler.fallbackBits);
    ASSERT_EQ(grid.bits->GetWidth(), sampler.fallbackBits->GetWidth());
    ASSERT_EQ(grid.bits->GetHeight(), sampler.fallbackBits->GetHeight());
    for (size_t y = 0; y < grid.bits->GetHeight(); ++y)
        for (size_t x = 0; x < grid.bits->GetWidth(); ++x)
            EXPECT_EQ(grid.bits->Get(x, y), sampler.fallbackBits->Get(x, y)) << x << "," << y;
}

TEST(DotCodeGridScan, ScanEndsWithoutCorners) {
    const int m = 8;
    VLPoint_<int> c[4];
    // A single row of dots on a wide area: one row found, column count -1.
    VLRef<zxing::BitMatrix> row(new zxing::BitMatrix(21, 1));
    for (int x = 0; x < 21; x += 2) row->Set(x, 0);
    VLRef<VLMatrix> single = ThresholdDots(*RenderDotGrid(*row, m, 0.8f, 3, 0, 0, c));
    const int y = c[0].y + m / 2;
    const VLPoint_<int> wide[4] = {VLPoint_<int>(2 * m, y - m / 2), VLPoint_<int>(25 * m, y - m / 2),
                                   VLPoint_<int>(25 * m, y + m / 2), VLPoint_<int>(2 * m, y + m / 2)};
    DotCodeSmapler oneRow(single, VLRef<VLMatrix>(), nullptr);
    VLPoint_<int> out[4];
    out[0].x = -1;
    int counts[2] = {0, 0};
    oneRow.ScanDotGrid(wide, out, 0, counts, m);
    EXPECT_EQ(-1, counts[0]);
    EXPECT_EQ(-1, out[0].x);

    // The first row snaps back onto dots whose centres lie above the quadrilateral's first
    // corner: the scan stops at once. Rows 0, 2 and 4 carry dots, rows 1 and 3 none.
    VLRef<zxing::BitMatrix> sparse(new zxing::BitMatrix(11, 5));
    for (int r = 0; r < 5; r += 2)
        for (int x = 0; x < 11; x += 2) sparse->Set(x, r);
    VLRef<VLMatrix> bin = ThresholdDots(*RenderDotGrid(*sparse, m, 1.0f, 3, 0, 0, c));
    const int rowY = c[0].y + m / 2;
    for (int dy : {1, -2}) {
        const VLPoint_<int> q[4] = {VLPoint_<int>(c[0].x, rowY + dy), VLPoint_<int>(c[1].x, rowY + dy), c[2], c[3]};
        DotCodeSmapler sampler(bin, VLRef<VLMatrix>(), nullptr);
        out[0].x = -1;
        counts[0] = counts[1] = 0;
        sampler.ScanDotGrid(q, out, 0, counts, m);
        if (dy > 0) {
            EXPECT_EQ(-1, out[0].x);
            EXPECT_EQ(0, counts[1]);
            EXPECT_FALSE(sampler.fallbackBits);
        } else {
            EXPECT_EQ(5, counts[1]);  // from above the row the same symbol scans in full
        }
    }
}
