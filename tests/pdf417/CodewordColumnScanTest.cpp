// Reading single codewords along image rows: module sampling in both directions, the run-length
// fallback and its edges, the start-column adjustment and search, and the width measures.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Pdf417TestSupport.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/Pdf417DecodeParameters.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace zxing::pdf417;
using pdf417test::Box;
using pdf417test::P;

namespace {

VLRef<VLMatrix> WhiteRow(int width) {
    const double white = 255;
    return VLRef<VLMatrix>(new VLMatrix(1, width, CV_8UC1, &white, true));
}

void Bar(VLMatrix& image, int from, int width) {
    for (int x = from; x < from + width; ++x) image.Ptr<uint8_t>(0)[x] = 0;
}

// Draws element widths (bar first) from column x at px pixels a module; returns the end column.
int Draw(VLMatrix& image, int x, const std::vector<int>& modules, int px) {
    for (size_t e = 0; e < modules.size(); ++e) {
        if (e % 2 == 0) Bar(image, x, modules[e] * px);
        x += modules[e] * px;
    }
    return x;
}

std::vector<int> ModulesOf(int value, int cluster) {
    const auto widths = SymbolToModuleWidths(LookupSymbolForCodeword(value, cluster));
    return std::vector<int>(widths.begin(), widths.end());
}

TEST(PDF417CodewordColumnScan, WidthTolerance) {
    Pdf417DecodeParameters p(nullptr);
    struct Case {
        int min, max, tol;
    } cases[] = {{70, 80, 4}, {75, 75, 4}, {100, 100, 6}, {10, 10, 2}, {0, 0, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(p.WidthTolerance(c.min, c.max), c.tol) << c.min + c.max;
        int32_t tol = 0;
        EXPECT_TRUE(p.CheckCodewordSkew(c.max + c.tol, c.min, c.max, &tol));
        EXPECT_FALSE(p.CheckCodewordSkew(c.max + c.tol + 1, c.min, c.max, nullptr));
        EXPECT_EQ(tol, c.tol);
    }
}

// A codeword at 2 px a module between white on its left and a bar on its right, read from its
// left edge or from the bar after it.
TEST(PDF417CodewordColumnScan, CodewordReadInBothDirections) {
    struct Case {
        int value, cluster;
        bool leftToRight;
        float moduleWidth;  // 3 makes the sampling miss, so the element runs read it
    } cases[] = {
        {0, 0, true, 2}, {0, 3, false, 2}, {100, 6, true, 2}, {928, 0, false, 2},
        {417, 3, true, 3}, {417, 6, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value * 10 + c.cluster);
        const VLRef<VLMatrix> image = WhiteRow(80);
        const int end = Draw(*image, 10, ModulesOf(c.value, c.cluster), 2);
        ASSERT_EQ(end, 44);
        Bar(*image, 44, 4);
        Pdf417DecodeParameters p(nullptr);
        p.moduleWidth = c.moduleWidth;
        const VLRef<Codeword> cw =
            p.DetectCodeword(*image, 0, 80, c.leftToRight, c.leftToRight ? 10 : 44, 0, 34, 34, true, false, false);
        ASSERT_TRUE(IsDecoded(cw));
        EXPECT_EQ(cw->GetValue(), c.value);
        EXPECT_EQ(cw->GetBucket(), c.cluster);
        EXPECT_EQ(cw->GetSymbol(), LookupSymbolForCodeword(c.value, c.cluster));
        // Reading leftwards the edges are the column before the codeword and its last column.
        EXPECT_EQ(cw->GetStartX(), c.leftToRight ? 10 : 9);
        EXPECT_EQ(cw->GetEndX(), c.leftToRight ? 44 : 43);
        EXPECT_EQ(cw->GetWidthInRange(), 1);
        if (c.moduleWidth == 2) {
            EXPECT_EQ(cw->GetScore(), 90.0f);
        }
        EXPECT_FALSE(IsDecoded(p.DetectCodeword(*image, 0, 80, c.leftToRight, c.leftToRight ? 10 : 44, 0, 50, 60,
                                                false, false, false)));
    }
}

TEST(PDF417CodewordColumnScan, ElementRunsAtTheImageEdges) {
    const std::vector<int> modules = ModulesOf(5, 0);
    // Ending at the right edge, read rightwards: the last space runs into the edge and counts.
    VLRef<VLMatrix> image = WhiteRow(44);
    Draw(*image, 10, modules, 2);
    int32_t width = 0;
    EXPECT_EQ(Pdf417DecodeParameters::ReadElementRuns(*image, 0, 44, true, 10, 0, &width).size(), 8u);
    EXPECT_EQ(width, 34);
    EXPECT_TRUE(Pdf417DecodeParameters::ReadElementRuns(*image, 0, 44, true, 10, 1, &width).empty());
    // Starting at the left edge, read leftwards: the first bar runs into the edge and does not.
    image = WhiteRow(60);
    Draw(*image, 0, modules, 2);
    EXPECT_TRUE(Pdf417DecodeParameters::ReadElementRuns(*image, 0, 60, false, 33, 0, &width).empty());
    image = WhiteRow(60);
    Draw(*image, 1, modules, 2);
    const std::vector<int32_t> runs = Pdf417DecodeParameters::ReadElementRuns(*image, 0, 60, false, 34, 0, &width);
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[0], 2 * modules[7]);
    EXPECT_EQ(width, 34);
}

TEST(PDF417CodewordColumnScan, StartColumnMovesOntoTheEdgeWithinTheSkew) {
    // White 0..9, black 10..20, white 21..29, black 30..39.
    const VLRef<VLMatrix> image = WhiteRow(40);
    Bar(*image, 10, 11);
    Bar(*image, 30, 10);
    Pdf417DecodeParameters p(nullptr);
    struct Case {
        bool leftToRight;
        int start, adjusted;
    } cases[] = {
        {true, 15, 15},  // black reaches more than 2 pixels to the left: not this bar's edge
        {true, 11, 10}, {true, 8, 10}, {true, 7, 10}, {true, 6, 6},
        {false, 28, 29}, {false, 31, 29}, {false, 24, 24},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.AdjustCodewordStartColumn(*image, 0, 40, c.leftToRight, c.start, 0, false), c.adjusted)
            << c.leftToRight << " " << c.start;
}

TEST(PDF417CodewordColumnScan, LastDataColumnLosesTheSpaceItReadIntoTheIndicator) {
    // Codeword 0 of cluster 0 (3,1,1,1,1,1,3,6) at 2 px, its last space 26 px instead of 12.
    const VLRef<VLMatrix> image = WhiteRow(80);
    Draw(*image, 10, {3, 1, 1, 1, 1, 1, 3, 13}, 2);
    Bar(*image, 58, 4);
    Pdf417DecodeParameters p(nullptr);
    p.moduleWidth = 2;
    const VLRef<Codeword> last = p.DetectCodeword(*image, 0, 80, true, 10, 0, 34, 34, false, false, true);
    ASSERT_TRUE(IsDecoded(last));
    EXPECT_EQ(last->GetValue(), 0);
    EXPECT_EQ(last->GetBucket(), 0);
    EXPECT_EQ(last->GetEndX(), 44);
    EXPECT_FALSE(IsDecoded(p.DetectCodeword(*image, 0, 80, true, 10, 0, 34, 34, false, false, false)));
}

// Columns 0 (left indicator), 1 and 2 (data) and 3 (right indicator) over image rows 0 .. 29,
// image columns 5 .. 90.
struct Grid {
    VLRef<DetectionResult> result;
    Grid() {
        result = new DetectionResult(VLRef<BarcodeMetadata>(new BarcodeMetadata(2, 7, 2, 0)), Box(0, 29), false);
        result->SetDetectionResultColumn(0, new DetectionResultRowIndicatorColumn(Box(0, 29), true));
        for (int c : {1, 2}) result->SetDetectionResultColumn(c, new DetectionResultColumn(Box(0, 29)));
    }
    void Put(int column, int row, int startX, int endX, bool inRange) {
        result->GetDetectionResultColumn(column)->SetCodeword(
            row, new Codeword(startX, endX, 0, 7, row, -1.0f, inRange ? 1 : 0, LookupSymbolForCodeword(7, 0)));
    }
};

TEST(PDF417CodewordColumnScan, StartColumnFromNeighbouringCodewords) {
    struct Entry {
        int column, row, startX, endX;
        bool inRange;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int column, row;
        bool leftToRight;
        int start;
    } cases[] = {
        {"two neighbours: the larger", {{0, 10, 13, 30, true}, {0, 12, 17, 34, true}}, 1, 11, true, 34},
        {"in-range codewords first", {{0, 10, 13, 30, false}, {0, 14, 23, 40, true}}, 1, 11, true, 40},
        {"any codeword when none is in range", {{0, 10, 13, 30, false}}, 1, 11, true, 30},
        {"this column above", {{2, 9, 33, 50, true}}, 2, 11, true, 33},
        {"one column skipped: one codeword width further", {{0, 3, 5, 22, true}}, 2, 11, true, 39},
        {"nothing: the box's left edge", {}, 1, 11, true, 5},
        {"nothing leftwards: the box's right edge", {}, 2, 11, false, 90},
        {"leftwards from the next column's start", {{2, 11, 60, 77, true}}, 1, 11, false, 60},
    };
    for (const Case& c : cases) {
        Grid g;
        for (const Entry& e : c.entries) g.Put(e.column, e.row, e.startX, e.endX, e.inRange);
        EXPECT_EQ(Pdf417DecodeParameters::GetStartColumn(*g.result, c.column, c.row, c.leftToRight), c.start) << c.name;
    }
}

TEST(PDF417CodewordColumnScan, StartColumnMemoGivesTheStartsOfEveryRow) {
    // A column filled row by row, one memo for all its rows: near the sparse decoded codewords
    // of the column before (rows 2 and 25) and of its own rows above the median is taken, far
    // from them the first decoded codeword further away; each start as without the memo.
    for (const bool leftToRight : {true, false}) {
        Grid g;
        const int before = leftToRight ? 1 : 2, filled = leftToRight ? 2 : 1;
        g.Put(before, 2, 20, 37, true);
        g.Put(before, 25, 24, 41, false);
        g.Put(0, 14, 3, 12, true);
        Pdf417DecodeParameters::StartColumnMemo memo;
        for (int row = 0; row <= 29; ++row) {
            const int plain = Pdf417DecodeParameters::GetStartColumn(*g.result, filled, row, leftToRight);
            EXPECT_EQ(Pdf417DecodeParameters::GetStartColumn(*g.result, filled, row, leftToRight, &memo), plain)
                << leftToRight << " row " << row;
            if (row % 9 == 4) g.Put(filled, row, plain, plain + 17, true);
        }
    }
}

TEST(PDF417CodewordColumnScan, CodewordWidthEstimatesFromTheGuardPatterns) {
    // Start pattern 50 px at the top, 52 at the bottom; stop pattern 36 and 54 px (x 17 / 18).
    Pdf417Corners all = {P(0, 0), P(0, 30), P(236, 0), P(254, 30), P(50, 0), P(52, 30), P(200, 0), P(200, 30)};
    EXPECT_EQ(Pdf417DecodeParameters::EstimateMinCodewordWidth(all), 34);
    EXPECT_EQ(Pdf417DecodeParameters::EstimateMaxCodewordWidth(all), 52);
    Pdf417Corners startOnly = all;
    for (int i : {2, 3, 6, 7}) startOnly[static_cast<size_t>(i)].Reset();
    EXPECT_EQ(Pdf417DecodeParameters::EstimateMinCodewordWidth(startOnly), 50);
    EXPECT_EQ(Pdf417DecodeParameters::EstimateMaxCodewordWidth(startOnly), 52);
    const Pdf417Corners none(8);
    EXPECT_EQ(Pdf417DecodeParameters::EstimateMinCodewordWidth(none), INT_MAX);
    EXPECT_EQ(Pdf417DecodeParameters::EstimateMaxCodewordWidth(none), 0);
}

TEST(PDF417CodewordColumnScan, SpanOverlap) {
    struct Case {
        int a, b, c, d, overlap;
    } cases[] = {
        {0, 10, 11, 20, 0}, {11, 20, 0, 10, 0}, {0, 10, 3, 7, 4}, {3, 7, 0, 10, 4},
        {0, 10, 5, 15, 5},  {5, 15, 0, 10, 5},  {0, 10, 0, 10, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeSpanOverlap(c.a, c.b, c.c, c.d), c.overlap) << c.a << " " << c.c;
}

}  // namespace
