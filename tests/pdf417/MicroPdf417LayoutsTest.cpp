// Micro PDF417 layouts and row address patterns: the slot lookup, the RAP sets, the RAP runs of a
// column and the layout a scanned symbol's RAP columns choose.
#include <gtest/gtest.h>

#include "pdf417/MicroPdf417Layouts.h"

using namespace zxing::pdf417;
using velorin::VLRef;

TEST(MicroPdf417Layouts, SlotLookupGivesPackedStarts) {
    struct Case {
        int gridColumns, rows;
        bool composite;
        int packed;
    };
    const Case cases[] = {
        {5, 4, false, 47 * 65536 + 19 * 256 + 43},
        {1, 28, false, 25 * 65536 + 33},
        {1, 12, false, 25 * 65536 + 33},  // no 1-column layout has 12 rows: the last one
        {2, 6, true, 1 * 65536 + 51},
        {4, 44, false, 1 * 65536 + 25 * 256 + 49},
        {2, 26, false, 27 * 65536 + 35},
        // No list: never a table index outside it.
        {1, 11, true, 0},
        {6, 11, true, 0},
        {0, 11, false, 0},
        {-3, 11, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.packed, LookupMicroPdf417Layout(c.gridColumns, c.rows, c.composite))
            << c.gridColumns << " " << c.rows << " " << c.composite;
}

TEST(MicroPdf417Layouts, EcCountsByIndex) {
    MicroPdf417DecodeParameters plain(nullptr, false), composite(nullptr, true);
    composite.compositeLayout = true;
    EXPECT_EQ(6, GetMicroPdf417LayoutEcCount(plain, 0, 1));
    EXPECT_EQ(8, GetMicroPdf417LayoutEcCount(plain, 6, 1));
    EXPECT_EQ(8, GetMicroPdf417LayoutEcCount(plain, 1, 4));
    EXPECT_EQ(7, GetMicroPdf417LayoutEcCount(composite, 0, 2));
    EXPECT_EQ(7, GetMicroPdf417LayoutEcCount(composite, 7, 2));
    EXPECT_EQ(0, GetMicroPdf417LayoutEcCount(plain, 7, 1));
    EXPECT_EQ(0, GetMicroPdf417LayoutEcCount(plain, -1, 1));
    EXPECT_EQ(0, GetMicroPdf417LayoutEcCount(composite, 1, 1));
}

TEST(MicroPdf417Layouts, RapSetsReadBackFromTheirWidths) {
    auto widths = [](int pattern, int module) {
        std::vector<int32_t> w;
        int bit = 1, run = 0;
        for (int k = 9; k >= 0; --k) {
            const int b = (pattern >> k) & 1;
            if (b != bit && run > 0) {
                w.push_back(run * module);
                run = 0;
            }
            bit = b;
            ++run;
        }
        w.push_back(run * module);
        return w;
    };
    EXPECT_EQ((std::vector<int32_t>{2, 2, 1, 3, 1, 1}), widths(SideRapPattern(1), 1));
    EXPECT_EQ((std::vector<int32_t>{2, 1, 2, 3, 1, 1}), widths(SideRapPattern(52), 1));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 2, 2, 3, 1}), widths(CentreRapPattern(1), 1));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 2, 1, 4, 1}), widths(CentreRapPattern(52), 1));
    EXPECT_EQ(0, SideRapPattern(0));
    EXPECT_EQ(0, CentreRapPattern(53));
    for (int n = 1; n <= 52; ++n) {
        EXPECT_EQ(std::make_pair(n, SideRapPattern(n)), LookupRapNumber(widths(SideRapPattern(n), 3))) << n;
        EXPECT_EQ(std::make_pair(n, CentreRapPattern(n)), LookupRapNumber(widths(CentreRapPattern(n), 4))) << n;
    }
    // Not a RAP.
    EXPECT_EQ(-1, LookupRapNumber({1, 1, 1, 1, 1, 5}).first);
    EXPECT_EQ(-1, LookupRapNumber({0, 0, 0, 0, 0, 0}).first);
    EXPECT_EQ(-1, LookupRapNumber({1, 1}).first);
}

namespace {

const double kWhite = 255;

// A RAP column over a box from x = 0 to maxX holding the given RAP numbers, one per image row.
VLRef<DetectionResultRowIndicatorColumn> Column(int maxX, const std::vector<int>& numbers, bool isLeft) {
    VLRef<velorin::VLMatrix> image(new velorin::VLMatrix(60, maxX + 1, CV_8UC1, &kWhite, true));
    auto p = [](int x, int y) { return VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x, y)); };
    VLRef<BoundingBox> box(new BoundingBox(image, p(0, 0), p(0, 59), p(maxX, 0), p(maxX, 59)));
    VLRef<DetectionResultRowIndicatorColumn> column(new DetectionResultRowIndicatorColumn(box, isLeft));
    for (size_t i = 0; i < numbers.size(); ++i)
        column->SetCodeword(static_cast<int>(i),
                            VLRef<Codeword>(new Codeword(0, 30, ((numbers[i] - 1) % 3) * 3, numbers[i],
                                                         static_cast<int>(i), 0, 1, SideRapPattern(numbers[i]))));
    return column;
}

std::vector<int> Numbers(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back((from + i - 1) % 52 + 1);
    return v;
}

}  // namespace

TEST(MicroPdf417Layouts, RapRunsWrapFrom52To1) {
    struct Case {
        std::vector<int> numbers;
        int rows, start;
    };
    std::vector<int> twoRuns = Numbers(5, 4);
    for (int n : Numbers(20, 4)) twoRuns.push_back(n);
    const Case cases[] = {
        {Numbers(33, 28), 28, 33},  // 33..52, 1..8
        {Numbers(1, 52), 52, 1},
        {twoRuns, 4, 5},         // a tie: the earliest
        {{7, 7, 8, 8, 30}, 2, 7},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        const RapRun run = FindRapRun(Column(200, c.numbers, false).Get());
        EXPECT_EQ(c.rows, run.rows);
        EXPECT_EQ(c.start, run.start);
    }
    EXPECT_EQ(-1, FindRapRun(nullptr).rows);
    EXPECT_EQ(-1, FindRapRun(nullptr).start);
}

TEST(MicroPdf417Layouts, ScannedColumnsChooseTheLayout) {
    // Codewords 51 px wide: a RAP is 30; the data width is maxX - 61.
    struct Case {
        const char* name;
        int maxX;
        std::vector<int> left, right;
        bool composite;
        int expectedColumns;
        int gridColumns, rows, ec;
        bool compositeLayout, leftKept;
    };
    const Case cases[] = {
        {"1 column, both runs 28", 112, Numbers(25, 28), Numbers(33, 28), false, 2, 1, 28, 8, false, true},
        {"2 columns, 16 and 18 rows estimated", 163, Numbers(36, 16), Numbers(36, 18), false, 2, 2, 17, 10, false, true},
        {"2 columns, 17 rows, starts off by one", 163, Numbers(37, 17), Numbers(37, 17), false, 2, 2, 17, 10, false, true},
        {"4 columns, 4 rows", 61 + 4 * 51 + 30, Numbers(47, 4), Numbers(43, 4), false, 2, 5, 4, 8, false, true},
        {"composite, 3 expected, fewer measured", 163, Numbers(15, 7), Numbers(27, 7), true, 3, 4, 7, 7, true, false},
        {"composite, 2 columns, exact", 163, Numbers(1, 6), Numbers(51, 6), true, 2, 2, 6, 4, true, true},
        {"composite, 4 columns, plain rows", 61 + 5 * 51, Numbers(47, 4), Numbers(43, 4), true, 4, 5, 4, 8, false, true},
        // Rows missed in both columns: a count that only a composite layout has, at a start that
        // is not that layout's, keeps the plain layout; at that layout's start it takes it.
        {"composite, 4 columns, 6 rows, top left RAP missed", 61 + 5 * 51, Numbers(2, 5), {1, 3, 4}, true, 4, 5, 6, 12,
         false, true},
        {"composite, 4 columns, 5 composite rows, right short", 61 + 5 * 51, Numbers(46, 5), Numbers(6, 3), true, 4, 5,
         5, 6, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPdf417DecodeParameters parameters(nullptr, c.composite);
        parameters.expectedColumns = c.expectedColumns;
        VLRef<DetectionResultRowIndicatorColumn> left = Column(c.maxX, c.left, true);
        const VLRef<DetectionResultRowIndicatorColumn> right = Column(c.maxX, c.right, false);
        const VLRef<BarcodeMetadata> metadata = SelectMicroPdf417Layout(parameters, left, right, 51, 51);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(c.gridColumns, metadata->GetColumnCount());
        EXPECT_EQ(c.rows, metadata->GetRowCount());
        EXPECT_EQ(c.ec, metadata->GetErrorCorrectionLevel());
        EXPECT_EQ(c.compositeLayout, parameters.compositeLayout);
        EXPECT_EQ(c.leftKept, static_cast<bool>(left));
        EXPECT_EQ(LookupMicroPdf417Layout(c.gridColumns, c.rows, c.compositeLayout), parameters.rapStarts);
    }
}

TEST(MicroPdf417Layouts, NoLayoutForATooNarrowSymbolOrNoRap) {
    MicroPdf417DecodeParameters parameters(nullptr, false);
    VLRef<DetectionResultRowIndicatorColumn> left = Column(60, Numbers(1, 11), true);
    EXPECT_FALSE(SelectMicroPdf417Layout(parameters, left, Column(60, Numbers(9, 11), false), 51, 51));
    VLRef<DetectionResultRowIndicatorColumn> emptyLeft = Column(112, {}, true);
    EXPECT_FALSE(SelectMicroPdf417Layout(parameters, emptyLeft, Column(112, {}, false), 51, 51));
    VLRef<DetectionResultRowIndicatorColumn> none;
    EXPECT_FALSE(SelectMicroPdf417Layout(parameters, none, VLRef<DetectionResultRowIndicatorColumn>(), 51, 51));
    EXPECT_FALSE(SelectMicroPdf417Layout(parameters, left, Column(112, Numbers(9, 11), false), 0, 0));
}

TEST(MicroPdf417Layouts, LayoutNumbersTheRapRows) {
    MicroPdf417DecodeParameters parameters(nullptr, false);
    const MicroPdf417Layout layout{11, 7, 1, 0, 9};
    VLRef<DetectionResultRowIndicatorColumn> left = Column(112, {1, 5, 11}, true);
    VLRef<DetectionResultRowIndicatorColumn> right = Column(112, {3, 9, 19}, false);
    ApplyMicroPdf417Layout(parameters, layout, left.Get(), right.Get());
    EXPECT_EQ(1 * 65536 + 9, parameters.rapStarts);
    const int leftRows[] = {0, 4, 10}, rightRows[] = {46, 0, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(leftRows[i], left->GetCodeword(i)->GetRowNumber());
        EXPECT_EQ(rightRows[i], right->GetCodeword(i)->GetRowNumber());
        EXPECT_EQ(((rightRows[i] + 1 - 1) % 3) * 3, right->GetCodeword(i)->GetBucket());
    }
}
