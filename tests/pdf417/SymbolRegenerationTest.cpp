// Regenerated module matrices of PDF417 and Micro PDF417 symbols: guard patterns, row
// indicators, RAPs, measured patterns, and zint's symbols rebuilt bit for bit.
#include <gtest/gtest.h>

#include "Pdf417GridFixture.h"
#include "pdf417/MicroPdf417Layouts.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/SymbolRegeneration.h"

using namespace zxing::pdf417;
using velorin::VLRef;

namespace {

// The pattern of `modules` modules of a row from module x, the first module highest.
int Bits(const zxing::BitMatrix& m, size_t y, size_t x, int modules) {
    // The row comes before the module here, the reverse of BitMatrix::Get. Patterns of up to 18
    // modules are read, which an int holds easily.
    int p = 0;
    for (int i = 0; i < modules; ++i) p = (p << 1) | (m.Get(x + static_cast<size_t>(i), y) ? 1 : 0);
    return p;
}

}  // namespace

TEST(Pdf417Regeneration, GuardsAndRowIndicatorsOfTwoColumnsThreeRows) {
    CodewordList cells;
    // The cells run row by row, two to a row. A pattern of 0 means none was measured, so the
    // symbols must come from the cluster table.
    for (int v = 0; v < 6; ++v) cells.push_back({v + 10, 0});
    VLRef<zxing::BitMatrix> m = RegeneratePdf417Matrix(nullptr, nullptr, cells, 2, 3, 1);
    ASSERT_TRUE(m);
    // Start pattern 17, left indicator 17, two data columns 34, right indicator 17 and stop
    // pattern 18 make 103 modules; each symbol row is one matrix row high.
    EXPECT_EQ(103u, m->GetWidth());
    EXPECT_EQ(3u, m->GetHeight());
    // The three indicator values are (3 - 1) / 3 = 0 for the rows, 1 * 3 + (3 - 1) % 3 = 5 for the
    // level and 2 - 1 = 1 for the columns. The right side carries them in a different order from
    // the left.
    const int left[3] = {0, 5, 1}, right[3] = {1, 0, 5};
    for (size_t r = 0; r < 3; ++r) {
        const int cluster = static_cast<int>(r) * 3;
        EXPECT_EQ(0x1FEA8, Bits(*m, r, 0, 17));
        EXPECT_EQ(LookupSymbolForCodeword(left[r], cluster), Bits(*m, r, 17, 17));
        EXPECT_EQ(LookupSymbolForCodeword(cells[2 * r].value, cluster), Bits(*m, r, 34, 17));
        EXPECT_EQ(LookupSymbolForCodeword(cells[2 * r + 1].value, cluster), Bits(*m, r, 51, 17));
        EXPECT_EQ(LookupSymbolForCodeword(right[r], cluster), Bits(*m, r, 68, 17));
        EXPECT_EQ(0x3FA29, Bits(*m, r, 85, 18));
    }
}

TEST(Pdf417Regeneration, MeasuredPatternsAreDrawnAsGiven) {
    // A cell's own pattern wins; a cell without one takes its candidate's pattern of the same
    // value; a value outside the table draws as spaces.
    const int measured = LookupSymbolForCodeword(7, 3);
    // The measured pattern belongs to value 7 in cluster 3, whereas this cell has value 5 in a
    // cluster 0 row, so a table lookup could not produce it by chance. Codeword values end at 928,
    // which puts 929 outside the table.
    CodewordList cells = {{5, measured}, {6, 0}, {929, 0}};
    // Candidate cells include both indicator columns, so data cell k is found at index k + 1 and
    // three data columns need five entries.
    zxing::PDF417CandidateCell row[5];
    // A cluster 6 pattern in a cluster 0 row shows that the candidate was used and not the table.
    row[2] = {{6, 4, LookupSymbolForCodeword(6, 6)}};
    const zxing::PDF417CandidateCell* rows[1] = {row};
    VLRef<zxing::BitMatrix> m = RegeneratePdf417Matrix(nullptr, rows, cells, 3, 1, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(measured, Bits(*m, 0, 34, 17));
    EXPECT_EQ(LookupSymbolForCodeword(6, 6), Bits(*m, 0, 51, 17));
    EXPECT_EQ(0, Bits(*m, 0, 68, 17));
}

TEST(Pdf417Regeneration, ZintSymbolsRebuiltFromTheirCodewords) {
    for (const pdf417test::GridFixture& f : pdf417test::ReadGridManifest()) {
        SCOPED_TRACE(f.name);
        const std::vector<std::vector<int>> modules = pdf417test::ReadGridModules(f.name);
        // The fixed 69 modules are the start pattern, two indicators and the stop pattern: 17 + 17
        // + 17 + 18.
        const int width = 17 * f.columns + 69;
        CodewordList cells;
        for (const auto& row : modules)
            for (int k = 0; k < f.columns; ++k) {
                int p = 0;
                // Data begins at module 34, after the start pattern and the left indicator.
                for (int i = 0; i < 17; ++i) p = (p << 1) | row[static_cast<size_t>(34 + 17 * k + i)];
                // Only the value is kept. The clusters, indicators and guards have to be worked
                // out again from the column count, row count and level.
                cells.push_back({LookupCodewordBySymbol(p).first, 0});
            }
        const int rows = static_cast<int>(modules.size());
        VLRef<zxing::BitMatrix> m = RegeneratePdf417Matrix(nullptr, nullptr, cells, f.columns, rows, f.ecLevel);
        ASSERT_TRUE(m);
        // The width is asserted first because the loops below index both grids up to it.
        ASSERT_EQ(static_cast<size_t>(width), m->GetWidth());
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(modules[static_cast<size_t>(y)][static_cast<size_t>(x)], m->Get(x, y) ? 1 : 0)
                    << "row " << y << " module " << x;
    }
}

TEST(MicroPdf417Regeneration, WidthsCentreRapAndWrappingRaps) {
    struct Case {
        int gridColumns;
        size_t width;
        int centreAt;  // -1: none
    };
    // One column takes 10 + 17 + 10 + 1 = 38 modules. Four grid columns hold three data columns
    // and a centre RAP, 10 + 51 + 10 + 10 + 1 = 82, with the centre after the first data column at
    // 10 + 17 = 27.
    const Case cases[] = {{1, 38, -1}, {2, 55, -1}, {4, 82, 27}, {5, 99, 44}};
    for (const Case& c : cases) {
        // Above two columns the grid count includes the centre RAP, which holds no codeword.
        const int dataColumns = c.gridColumns > 2 ? c.gridColumns - 1 : c.gridColumns;
        const int rows = 3;
        CodewordList codewords(static_cast<size_t>(rows * dataColumns), CodewordEntry{900, 0});
        const int L = 1, C = 10, R = 51;
        // The last argument packs the RAP numbers of the first row: left times 65536, centre times
        // 256, plus right.
        VLRef<zxing::BitMatrix> m =
            RegenerateMicroPdf417Matrix(nullptr, nullptr, codewords, c.gridColumns, rows, L * 65536 + C * 256 + R);
        ASSERT_TRUE(m);
        EXPECT_EQ(c.width, m->GetWidth());
        for (size_t r = 0; r < 3; ++r) {
            EXPECT_EQ(SideRapPattern(L + static_cast<int>(r)), Bits(*m, r, 0, 10));
            // The right RAP numbers run 51, 52, 1.
            EXPECT_EQ(SideRapPattern(r < 2 ? R + static_cast<int>(r) : 1), Bits(*m, r, c.width - 11, 10));
            EXPECT_TRUE(m->Get(c.width - 1, r));  // termination bar
            if (c.centreAt > 0) EXPECT_EQ(CentreRapPattern(C + static_cast<int>(r)), Bits(*m, r, c.centreAt, 10));
            // Row 0 of L = 1 is cluster 0, then 3 and 6.
            EXPECT_EQ(LookupSymbolForCodeword(900, static_cast<int>(r) * 3), Bits(*m, r, 10, 17));
        }
    }
}

TEST(MicroPdf417Regeneration, CandidatePatternsAndRefusedStarts) {
    // With a left RAP start of 1 the row is in cluster 0, so this cluster 6 pattern can only come
    // from the candidate.
    const int other = LookupSymbolForCodeword(7, 6);
    CodewordList codewords = {{7, 0}, {8, 0}};
    zxing::PDF417CandidateCell row[4];
    // Candidates are matched by value: the first one has value 3 and is passed over for the one
    // with value 7.
    row[1] = {{3, 5, LookupSymbolForCodeword(3, 0)}, {7, 2, other}};
    row[2] = {{8, 2, 0}};  // no pattern: the cluster table's
    const zxing::PDF417CandidateCell* rows[1] = {row};
    // The centre start is 0 here, which is accepted because a two-column grid has no centre RAP.
    VLRef<zxing::BitMatrix> m = RegenerateMicroPdf417Matrix(nullptr, rows, codewords, 2, 1, 65536 + 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(other, Bits(*m, 0, 10, 17));
    EXPECT_EQ(LookupSymbolForCodeword(8, 0), Bits(*m, 0, 27, 17));
    // A start value of 0 (no layout chosen) or past 52, or a grid no symbol has: nothing.
    EXPECT_FALSE(RegenerateMicroPdf417Matrix(nullptr, nullptr, codewords, 2, 1, 0));
    EXPECT_FALSE(RegenerateMicroPdf417Matrix(nullptr, nullptr, codewords, 2, 1, 53 * 65536 + 1));
    EXPECT_FALSE(RegenerateMicroPdf417Matrix(nullptr, nullptr, codewords, 5, 1, 65536 + 1));  // centre 0
    // All three starts are in range here, so it is the grid of three columns that is refused.
    EXPECT_FALSE(RegenerateMicroPdf417Matrix(nullptr, nullptr, codewords, 3, 1, 65536 + 256 + 1));
}
