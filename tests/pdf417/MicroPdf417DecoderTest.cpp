// The Micro PDF417 codeword assembly over candidate grids built from zint's symbols: which grid
// columns become codewords, the erasure limit, the ambiguity search, and the refusals.
#include <gtest/gtest.h>

#include "MicroPdf417Fixture.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/MicroPdf417Layouts.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/PDF417ResultMetadata.h"

using namespace zxing::pdf417;
using velorin::VLArray;
using velorin::VLRef;
using micropdf417test::CandidateGrid;

namespace {

// The list is read once and kept for the whole run, so the returned reference stays valid for a
// CandidateGrid, which stores it without copying. An unknown name gives an empty fixture with 0
// rows and 0 columns instead of failing here.
const micropdf417test::LayoutFixture& Fixture(const char* name) {
    static const std::vector<micropdf417test::LayoutFixture> all = micropdf417test::ReadLayouts();
    for (const auto& f : all)
        if (f.name == name) return f;
    static const micropdf417test::LayoutFixture none;
    return none;
}

}  // namespace

// A grid row is the data columns, one column for the centre RAP when there are three or more of
// them, and two outer columns: 4 data columns give 4 + 1 + 2 = 7 grid columns but only 4 codewords
// per row.
TEST(MicroPdf417Assembly, DataColumnsBecomeCodewordsAndTheCentreRapDoesNot) {
    struct Case {
        const char* name;
        int gridWidth, codewordsPerRow, centre;
    };
    const Case cases[] = {{"c1-r11", 3, 1, -1}, {"c2-r8", 4, 2, -1}, {"c3-r6", 6, 3, 2}, {"c4-r4", 7, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CandidateGrid grid(Fixture(c.name));
        // Checked first because the cell checks below index up to gridWidth - 1; an empty fixture
        // also stops here, with a width of 2.
        ASSERT_EQ(c.gridWidth, grid.width);
        CodewordList codewords;
        VLRef<zxing::DecoderResult> result = grid.Assemble(codewords);
        ASSERT_TRUE(result);
        EXPECT_EQ(grid.fixture.text, result->GetText());
        ASSERT_EQ(static_cast<size_t>(grid.fixture.rows * c.codewordsPerRow), codewords.size());
        // Both lists run row by row, left to right, with the centre column skipped, so position k
        // means the same cell in each. The size check above keeps k inside the list.
        for (size_t k = 0; k < codewords.size(); ++k) EXPECT_EQ(grid.values[k], codewords[k].value);
        EXPECT_EQ(grid.fixture.rows, grid.candidateRows->Length());
        for (int r = 0; r < grid.fixture.rows; ++r) {
            const zxing::PDF417CandidateCell* row = (*grid.candidateRows)[static_cast<size_t>(r)];
            // CandidateGrid casts no votes in the first and last columns, so their candidate cells
            // must come out empty.
            EXPECT_TRUE(row[0].empty());
            EXPECT_TRUE(row[c.gridWidth - 1].empty());
            // With one or two data columns there is no centre RAP, marked by -1. Otherwise the one
            // candidate must be the pattern for RAP 1, which the fixture votes into each row.
            if (c.centre > 0) {
                ASSERT_EQ(1u, row[c.centre].size());
                EXPECT_EQ(CentreRapPattern(1), row[c.centre][0].symbol);
            }
        }
    }
}

TEST(MicroPdf417Assembly, ErasedCells) {
    // 11 rows x 1 column, 7 check codewords: four erased cells are restored, five are not.
    for (int erased : {4, 5}) {
        CandidateGrid grid(Fixture("c1-r11"));
        ASSERT_EQ(7, grid.ec);
        // A fresh BarcodeValue holds no votes, which makes the cell an erasure. Column 1 is the
        // only data column, so rows 3 to 6, or 3 to 7, are lost.
        for (int r = 0; r < erased; ++r) grid.Cell(r + 3, 1) = BarcodeValue();
        CodewordList codewords;
        VLRef<zxing::DecoderResult> result = grid.Assemble(codewords);
        if (erased == 4) {
            ASSERT_TRUE(result);
            EXPECT_EQ(grid.fixture.text, result->GetText());
            // Restored erasures count as corrected errors, although no codeword was misread.
            EXPECT_EQ(4, result->GetErrorsCorrected());
        } else {
            EXPECT_FALSE(result);
        }
    }
}

TEST(MicroPdf417Assembly, MoreThanEcMinusTwoErasuresAreRefusedBeforeCorrection) {
    // The listed cells hold their right values: correction alone would accept the list.
    CandidateGrid grid(Fixture("c1-r11"));
    CodewordList codewords;
    ASSERT_TRUE(grid.Assemble(codewords));
    // Six lies between the two limits for 7 check codewords: correction admits up to 7/2 + 3 = 6
    // erasures, the resolving step only 7 - 2 = 5.
    const std::vector<int32_t> six = {0, 1, 2, 3, 4, 5};
    CodewordList copy = codewords;
    EXPECT_TRUE(CorrectAndDecodeMicroPdf417(copy, 7, six, false));
    // Taken afresh so that both calls start from the same right codewords, whatever the first one
    // did to its list.
    copy = codewords;
    EXPECT_FALSE(ResolveMicroPdf417AmbiguousCodewords(7, 0, copy, six, {}, {}, nullptr, nullptr, nullptr, false));
}

TEST(MicroPdf417Assembly, AmbiguousCellsResolveWhatCorrectionAloneCannot) {
    // Three cells whose best-voted value is wrong: past what 7 check codewords correct without
    // erasures; their runner-up values are the right ones.
    CandidateGrid grid(Fixture("c1-r11"));
    for (int r : {2, 5, 8}) {
        BarcodeValue& cell = grid.Cell(r, 1);
        // The modulo keeps the wrong value within the codewords 0 to 928 (928 becomes 0), and it
        // can never equal the right one.
        const int wrong = (grid.values[static_cast<size_t>(r)] + 1) % 929;
        // Runner-up votes count only above half the best.
        const int right = grid.values[static_cast<size_t>(r)];
        // The fixture has already voted once for the right value, so this makes two votes against
        // three. Two is above half of three; the single original vote would not have been.
        cell.SetValue(right, LookupSymbolForCodeword(right, 0), 0, 0);
        for (int v = 0; v < 3; ++v) cell.SetValue(wrong, LookupSymbolForCodeword(wrong, 0), 0, 0);
    }
    CodewordList codewords;
    VLRef<zxing::DecoderResult> result = grid.Assemble(codewords);
    ASSERT_TRUE(result);
    EXPECT_EQ(grid.fixture.text, result->GetText());
}

TEST(MicroPdf417Assembly, Refusals) {
    CodewordList empty;
    EXPECT_FALSE(CorrectAndDecodeMicroPdf417(empty, 4, {}, false));
    // More codewords than any Micro PDF417 symbol holds.
    CodewordList tooMany(177, CodewordEntry{900, 0});
    EXPECT_FALSE(ResolveMicroPdf417AmbiguousCodewords(10, 0, tooMany, {}, {}, {}, nullptr, nullptr, nullptr, false));
    // Twenty zeros already form a valid Reed-Solomon word, so the two refusals below come from the
    // limits on the counts and not from failed correction.
    CodewordList list(20, CodewordEntry{0, 0});
    int32_t corrected = -1;
    EXPECT_FALSE(CorrectMicroPdf417Errors(list, 513, {}, corrected));
    EXPECT_FALSE(CorrectMicroPdf417Errors(list, 8, {0, 1, 2, 3, 4, 5, 6, 7}, corrected));  // 8 > 8/2 + 3
    // A grid too small for a symbol.
    VLRef<VLArray<zxing::PDF417CandidateCell*>> rows;
    VLRef<VLArray<zxing::PDF417CandidateCell>> table;
    // Three rows of width 2 leave no column between the two outer ones, so there is no codeword to
    // read.
    EXPECT_FALSE(AssembleMicroPdf417Codewords(rows, table, list, 3, 2, 4, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              false));
}

TEST(MicroPdf417Assembly, CancelledOrStoppedGivesNothing) {
    CandidateGrid grid(Fixture("c2-r8"));
    velorin::qtx::ReaderFormatMasks cancel;
    cancel.bDone = 1;
    CImageParameters params;
    std::vector<BarcodeValue*> rows;
    // The row pointers are built by hand because CandidateGrid::Assemble passes null for both the
    // cancel record and the image parameters. They point into grid.cells, which must not be
    // resized while they are in use.
    for (int r = 0; r < grid.fixture.rows; ++r) rows.push_back(&grid.cells[static_cast<size_t>(r * grid.width)]);
    CodewordList codewords;
    EXPECT_FALSE(AssembleMicroPdf417Codewords(grid.candidateRows, grid.candidateTable, codewords, grid.fixture.rows,
                                              grid.width, grid.ec, &cancel, nullptr, rows.data(), &params, nullptr,
                                              false));
    // The cancel record counts only with image parameters present.
    EXPECT_TRUE(AssembleMicroPdf417Codewords(grid.candidateRows, grid.candidateTable, codewords, grid.fixture.rows,
                                             grid.width, grid.ec, &cancel, nullptr, rows.data(), nullptr, nullptr,
                                             false));
}
