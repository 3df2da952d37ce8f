// The PDF417 detection records: codewords, bounding boxes and the vote table of one cell.
#include <gtest/gtest.h>

#include "imaging/VLMatrix.h"
#include "pdf417/BarcodeMetadata.h"
#include "pdf417/BarcodeValue.h"
#include "pdf417/BoundingBox.h"
#include "pdf417/Codeword.h"
#include "Pdf417TestSupport.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

using namespace pdf417test;

// Rows come first, so Image(50, 100) has last row 49 and last column 99, the limits that the box
// tests below run into.
VLRef<VLMatrix> Image(int rows, int cols) { return VLRef<VLMatrix>(new VLMatrix(rows, cols, 0)); }

TEST(PDF417BoundingBox, CornersAndLimits) {
    const VLRef<VLMatrix> image = Image(50, 100);
    struct Case {
        const char* name;
        // A default Pt() stands for an absent corner; it tests false, which the row checks below
        // use to pick the other side.
        Pt tl, bl, tr, br;
        bool valid;
        int minX, maxX, minY, maxY;
        float tlX, trX;
    } cases[] = {
        {"four corners", P(10.7f, 5.2f), P(8.9f, 30.0f), P(50.0f, 4.9f), P(52.5f, 31.6f), true, 8, 52, 4, 31, 10.7f, 50.0f},
        {"right side only", Pt(), Pt(), P(40.0f, 5.0f), P(42.0f, 30.0f), true, 0, 42, 5, 30, 0.0f, 40.0f},
        {"left side only", P(10.0f, 5.0f), P(12.0f, 30.0f), Pt(), Pt(), true, 10, 99, 5, 30, 10.0f, 99.0f},
        {"no bottom right", P(10.0f, 5.0f), P(12.0f, 30.0f), P(40.0f, 5.0f), Pt(), false, 0, 0, 0, 0, 0, 0},
        {"no top left without its bottom", P(10.0f, 5.0f), Pt(), P(40.0f, 5.0f), P(42.0f, 30.0f), false, 0, 0, 0, 0, 0, 0},
        {"no tops", Pt(), P(12.0f, 30.0f), Pt(), P(42.0f, 30.0f), false, 0, 0, 0, 0, 0, 0},
        {"no bottoms", P(10.0f, 5.0f), Pt(), P(40.0f, 5.0f), Pt(), false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingBox box(image, c.tl, c.bl, c.tr, c.br);
        ASSERT_EQ(box.IsValid(), c.valid);
        // The zeros in the invalid cases are fillers, so the limits of such a box are not
        // compared.
        if (!c.valid) continue;
        EXPECT_EQ(box.GetMinX(), c.minX);
        EXPECT_EQ(box.GetMaxX(), c.maxX);
        EXPECT_EQ(box.GetMinY(), c.minY);
        EXPECT_EQ(box.GetMaxY(), c.maxY);
        EXPECT_FLOAT_EQ(box.GetTopLeft()->GetX(), c.tlX);
        EXPECT_FLOAT_EQ(box.GetTopRight()->GetX(), c.trX);
        // Made corners take the other side's rows.
        EXPECT_FLOAT_EQ(box.GetTopLeft()->GetY(), c.tl ? c.tl->GetY() : c.tr->GetY());
        EXPECT_FLOAT_EQ(box.GetBottomRight()->GetY(), c.br ? c.br->GetY() : c.bl->GetY());
    }
    // A right side made at the border needs the image.
    EXPECT_FALSE(BoundingBox(VLRef<VLMatrix>(), P(10.0f, 5.0f), P(12.0f, 30.0f), Pt(), Pt()).IsValid());
}

// AddMissingRows lifts the top corner of the chosen side by the start count and lowers its bottom
// corner by the end count, both held within rows 0 to 49. Lifting top left from 3 by 5 would give
// -2 and becomes 0; lowering bottom right from 35 by 30 would give 65 and becomes 49. The other
// side keeps its corners, so the overall limits move only when the changed corner becomes the
// outermost one.
TEST(PDF417BoundingBox, MissingRowsStayInTheImage) {
    const VLRef<VLMatrix> image = Image(50, 100);
    const VLRef<BoundingBox> box(new BoundingBox(image, P(10.0f, 3.0f), P(12.0f, 30.0f), P(40.0f, 8.0f), P(42.0f, 35.0f)));
    struct Case {
        int start, end;
        bool left;
        int minY, maxY;
        float tlY, blY, trY, brY;
    } cases[] = {
        {5, 0, true, 0, 35, 0.0f, 30.0f, 8.0f, 35.0f},    // top left clipped at row 0
        {5, 0, false, 3, 35, 3.0f, 30.0f, 3.0f, 35.0f},   // top right raised by 5
        {0, 10, true, 3, 40, 3.0f, 40.0f, 8.0f, 35.0f},
        {0, 30, false, 3, 49, 3.0f, 30.0f, 8.0f, 49.0f},  // past the last row: the last row
        {0, 0, true, 3, 35, 3.0f, 30.0f, 8.0f, 35.0f},
    };
    for (const Case& c : cases) {
        const VLRef<BoundingBox> grown = box->AddMissingRows(c.start, c.end, c.left);
        ASSERT_TRUE(grown->IsValid());
        EXPECT_EQ(grown->GetMinY(), c.minY) << c.start << " " << c.end << " " << c.left;
        EXPECT_EQ(grown->GetMaxY(), c.maxY) << c.start << " " << c.end << " " << c.left;
        EXPECT_FLOAT_EQ(grown->GetTopLeft()->GetY(), c.tlY);
        EXPECT_FLOAT_EQ(grown->GetBottomLeft()->GetY(), c.blY);
        EXPECT_FLOAT_EQ(grown->GetTopRight()->GetY(), c.trY);
        EXPECT_FLOAT_EQ(grown->GetBottomRight()->GetY(), c.brY);
        // The source box was made without a row range, and growing it does not give it one.
        EXPECT_EQ(grown->GetFirstRow(), -1);
    }
    // The original box is untouched.
    EXPECT_FLOAT_EQ(box->GetTopLeft()->GetY(), 3.0f);
}

// Merge takes the left corners of its first box and the right corners of its second. The left box
// alone reaches column 99 through its made right side, yet the merged maxX is 62, from the real
// right corners. The row range 2 to 40 of the left box is not carried over, so GetFirstRow is -1
// again.
TEST(PDF417BoundingBox, MergeAndRowRange) {
    const VLRef<VLMatrix> image = Image(50, 100);
    const VLRef<BoundingBox> left(new BoundingBox(image, P(10.0f, 3.0f), P(12.0f, 30.0f), Pt(), Pt(), 2, 40));
    const VLRef<BoundingBox> right(new BoundingBox(image, Pt(), Pt(), P(60.0f, 4.0f), P(62.0f, 33.0f)));
    // With one box absent the result is the other one, made corners and row range included.
    EXPECT_EQ(BoundingBox::Merge(left, VLRef<BoundingBox>()), left);
    EXPECT_EQ(BoundingBox::Merge(VLRef<BoundingBox>(), right), right);
    const VLRef<BoundingBox> merged = BoundingBox::Merge(left, right);
    EXPECT_EQ(merged->GetMinX(), 10);
    EXPECT_EQ(merged->GetMaxX(), 62);
    EXPECT_EQ(merged->GetMinY(), 3);
    EXPECT_EQ(merged->GetMaxY(), 33);
    EXPECT_EQ(merged->GetFirstRow(), -1);

    // Copying with a range replaces the old 2 to 40 and keeps the corners, here also the right
    // side made at column 99.
    const BoundingBox ranged(*left, 5, 24);
    EXPECT_EQ(ranged.GetFirstRow(), 5);
    EXPECT_EQ(ranged.GetLastRow(), 24);
    EXPECT_EQ(ranged.GetMaxX(), 99);

    // The copy keeps merged unchanged. Setting a corner has to refresh the stored limits too: maxX
    // goes from 62 to 70 and maxY from 33 to 45.
    VLRef<BoundingBox> moved(new BoundingBox(*merged, -1, -1));
    moved->SetBottomRight(P(70.0f, 45.0f));
    EXPECT_EQ(moved->GetMaxX(), 70);
    EXPECT_EQ(moved->GetMaxY(), 45);
}

// An indicator's row is value div 30 times 3, plus bucket div 3: value 64 with bucket 6 gives 2 *
// 3 + 2 = 8. A row number is valid when the bucket equals (row mod 3) * 3, so row 8 needs bucket
// 6.
TEST(PDF417Codeword, RowNumbers) {
    // A new codeword is marked empty by -1 in its fields, while its width is 0 and not -1.
    const Codeword empty;
    EXPECT_EQ(empty.GetValue(), -1);
    EXPECT_EQ(empty.GetSymbol(), -1);
    EXPECT_EQ(empty.GetBucket(), -1);
    EXPECT_EQ(empty.GetRowNumber(), -1);
    EXPECT_EQ(empty.GetWidthInRange(), 0);
    EXPECT_FLOAT_EQ(empty.GetScore(), -1.0f);
    EXPECT_FALSE(empty.HasValidRowNumber());

    struct Case {
        int value, bucket, indicatorRow;
        bool valid;
    } cases[] = {
        {64, 6, 8, true},  // row group 2, third row of it
        {29, 0, 0, true},
        {30, 3, 4, true},
        {59, 0, 3, true},
    };
    for (const Case& c : cases) {
        Codeword cw(1, 18, c.bucket, c.value, 7, 90.0f, 1, 0x1D5C0);
        cw.SetRowNumberAsRowIndicatorColumn();
        EXPECT_EQ(cw.GetRowNumber(), c.indicatorRow) << c.value;
        EXPECT_EQ(cw.HasValidRowNumber(), c.valid);
    }
    // Bucket 3 belongs to rows with remainder 1 modulo 3, so row 4 fits and row 3 does not.
    Codeword cw(1, 18, 3, 7, 7, 90.0f, 1, 0x1D5C0);
    cw.SetRowNumber(3);  // row 3 uses cluster 0
    EXPECT_FALSE(cw.HasValidRowNumber());
    cw.SetRowNumber(4);
    EXPECT_TRUE(cw.HasValidRowNumber());
    // Marking as undecoded moves the pattern into the value and sets the symbol to -1. The old
    // value 7 is gone, so callers must look at the symbol before they read the value as a
    // codeword.
    cw.MarkUndecoded();
    EXPECT_EQ(cw.GetValue(), 0x1D5C0);
    EXPECT_EQ(cw.GetSymbol(), -1);

    // With separate parts the row count is their sum, 7 + 2 = 9. Made from a whole row count, both
    // parts hold the full 9, so adding them up there would give 18.
    const BarcodeMetadata split(5, 7, 2, 3);
    EXPECT_EQ(split.GetRowCount(), 9);
    const BarcodeMetadata whole(5, 9, 3);
    EXPECT_EQ(whole.GetRowCount(), 9);
    EXPECT_EQ(whole.GetRowCountUpperPart(), 9);
    EXPECT_EQ(whole.GetRowCountLowerPart(), 9);
}

// A cell holding the given (value, count, symbol) entries.
void Fill(BarcodeValue& cell, const std::vector<BarcodeCandidate>& entries) {
    // One SetValue call per vote. The position (value * 10 + i, i) shows which value and which
    // vote it came from: the first vote for 15 is at (150, 0).
    for (const BarcodeCandidate& e : entries)
        for (int i = 0; i < e.count; ++i) cell.SetValue(e.value, e.symbol, e.value * 10 + i, i);
}

std::vector<int> ValuesOf(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    std::vector<int> values;
    for (const auto& p : pairs) values.push_back(p.first);
    return values;
}

// A value is a candidate with more than half the votes of the best one: against 4 votes, 3 pass
// and 2 do not. Equal counts come out in rising value order, 7 before 15. Entries with symbol -1
// are left out before the best is found, so value 4 wins with 2 votes against 5 undecoded ones.
// Symbol 0 excludes an entry only when it is alone in the cell.
TEST(PDF417BarcodeValue, Candidates) {
    struct Case {
        const char* name;
        std::vector<BarcodeCandidate> entries;
        std::vector<int> values;
    } cases[] = {
        {"more than half of the best, most votes first", {{7, 4, 1}, {9, 3, 1}, {12, 2, 1}, {15, 4, 1}}, {7, 15, 9}},
        {"a lone entry without a pattern", {{3, 2, 0}}, {}},
        {"a lone entry with a pattern", {{3, 2, 5}}, {3}},
        {"without a pattern beside another", {{3, 2, 0}, {4, 1, 5}}, {3}},
        {"votes of undecoded codewords do not count", {{3, 5, -1}, {4, 2, 9}, {6, 1, 9}}, {4}},
        {"only undecoded votes", {{3, 5, -1}, {4, 2, -1}}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarcodeValue cell;
        Fill(cell, c.entries);
        EXPECT_EQ(ValuesOf(cell.GetValues()), c.values);
    }

    // Triples carry counts and patterns; the positions follow the same order.
    BarcodeValue cell;
    Fill(cell, {{7, 4, 70}, {9, 3, 90}, {12, 2, 120}, {15, 4, 150}});
    std::vector<BarcodeCandidate> triples;
    std::vector<PositionList> positions;
    // When the output lists are passed, the results go there and the returned list stays empty.
    EXPECT_TRUE(cell.GetValues(&triples, &positions).empty());
    ASSERT_EQ(triples.size(), 3u);
    EXPECT_EQ(triples[1].value, 15);
    EXPECT_EQ(triples[1].count, 4);
    EXPECT_EQ(triples[1].symbol, 150);
    ASSERT_EQ(positions.size(), 3u);
    // Index 1 is value 15, second in the vote order, and index 2 is value 9 with its three votes.
    EXPECT_EQ(positions[1].front(), std::make_pair(150, 0));
    EXPECT_EQ(positions[2].size(), 3u);
}

// With a best count of 1 the bound is (1 + 1) div 2 = 1, which a single vote does not exceed. With
// a best of 2 the bound is also 1, so 2 votes are enough.
TEST(PDF417BarcodeValue, StrongValues) {
    struct Case {
        std::vector<BarcodeCandidate> entries;
        std::vector<int> strong;
    } cases[] = {
        {{{3, 2, 1}, {5, 1, 1}}, {3}},
        {{{3, 1, 1}}, {}},  // a single vote is never strong
        {{{3, 4, 1}, {5, 3, 1}, {8, 2, 1}}, {3, 5}},  // above (4 + 1) div 2
        {{}, {}},
    };
    for (const Case& c : cases) {
        BarcodeValue cell;
        Fill(cell, c.entries);
        std::vector<int> strong;
        for (const auto& e : cell.GetStrongValues()) strong.push_back(e.first);
        EXPECT_EQ(strong, c.strong);
    }
}

// Symbol 0 means no pattern yet: the first nonzero one fills it, and later patterns do not replace
// it.
TEST(PDF417BarcodeValue, VotesAndMerges) {
    BarcodeValue cell;
    cell.SetValue(4, 0, 1, 1);
    cell.SetValue(4, 0x1D5C0, 2, 2);
    cell.SetValue(4, 0x1F560, 3, 3);
    EXPECT_EQ(cell.GetCount(4), 3);
    EXPECT_EQ(cell.GetVotes().at(4).symbol, 0x1D5C0);  // the first pattern stays
    EXPECT_EQ(cell.GetPositions().at(4).size(), 3u);

    // Merging into a filled table reinforces known values only and adds none.
    BarcodeValue merged;
    Fill(merged, {{10, 3, 1}});
    // Value 10 rises from 3 to 23, so a candidate with a single vote adds 20 to a known value.
    merged.MergeCandidates({{10, 1, 5}, {11, 1, 5}});
    EXPECT_EQ(merged.GetCount(10), 23);
    EXPECT_EQ(merged.GetVotes().count(11), 0u);
    // An empty table takes the candidates with their counts.
    BarcodeValue fresh;
    fresh.MergeCandidates({{10, 4, 5}, {11, 2, 6}});
    EXPECT_EQ(fresh.GetCount(10), 4);
    EXPECT_EQ(fresh.GetVotes().at(11).symbol, 6);

    // The sum 4 + 2 = 6 is also written back into the vote passed in, and its pattern 9 replaces
    // the stored 5.
    BarcodeVote vote{2, 9};
    fresh.AddValueWithCount(10, vote);
    EXPECT_EQ(vote.count, 6);
    EXPECT_EQ(fresh.GetCount(10), 6);
    EXPECT_EQ(fresh.GetVotes().at(10).symbol, 9);
}

TEST(PDF417BarcodeValue, MovingVotes) {
    // To a new value: the entry and its positions move, plus one vote.
    BarcodeValue cell;
    Fill(cell, {{5, 3, 1}, {8, 1, 1}});
    // The count becomes 3 + 1 = 4. The pattern is not taken along, so the new entry has symbol 0.
    cell.MoveVotes(5, 6);
    EXPECT_EQ(cell.GetVotes().count(5), 0u);
    EXPECT_EQ(cell.GetVotes().at(6).count, 4);
    EXPECT_EQ(cell.GetVotes().at(6).symbol, 0);
    EXPECT_EQ(cell.GetPositions().at(6).size(), 3u);
    EXPECT_EQ(cell.GetPositions().count(5), 0u);

    // To a known value: its count is replaced, the source keeps its entry and positions.
    BarcodeValue known;
    Fill(known, {{5, 3, 1}, {8, 7, 1}});
    // The 7 votes of value 8 give way to 3 + 1 = 4, while its positions grow to 7 + 3 = 10. After
    // such a move the count and the number of positions no longer agree.
    known.MoveVotes(5, 8);
    EXPECT_EQ(known.GetCount(8), 4);
    EXPECT_EQ(known.GetCount(5), 3);
    EXPECT_EQ(known.GetPositions().at(8).size(), 10u);
    EXPECT_EQ(known.GetPositions().at(5).size(), 3u);
}

// Asking about a value never voted for leaves the table as it was: a lone placeholder vote
// without a pattern (the symbol-length cell's) stays no candidate.
TEST(PDF417BarcodeValue, LookupsAddNoEntries) {
    BarcodeValue cell;
    cell.SetValue(6, 0, -1, -1);
    EXPECT_EQ(cell.GetCount(9), 0);
    EXPECT_EQ(cell.GetVotePercent(9, 4), 0);
    EXPECT_EQ(cell.GetVotePercentOfAll(9), 0);
    cell.MergeCandidates({{9, 2, 5}});
    EXPECT_EQ(cell.GetVotes().size(), 1u);
    EXPECT_EQ(cell.GetPositions().count(9), 0u);

    BarcodeValue lone;
    lone.SetValue(6, 0, -1, -1);
    // An entry for 9 added by the lookup would mean that 6 is no longer alone, and 6 would then
    // pass as a candidate despite its missing pattern.
    lone.GetVotePercent(9, -1);
    EXPECT_TRUE(lone.GetValues().empty());
}

// Percentages are cut, not rounded: 3 of 7 gives 42. A total of -1 stands for all votes in the
// cell, here 4, and a total of 0 gives 0 instead of a division by zero.
TEST(PDF417BarcodeValue, VotePercent) {
    BarcodeValue cell;
    Fill(cell, {{5, 3, 1}, {8, 1, 1}});
    struct Case {
        int value, total, percent;
    } cases[] = {{5, 4, 75}, {5, 7, 42}, {5, -1, 75}, {8, -1, 25}, {9, -1, 0}, {5, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(cell.GetVotePercent(c.value, c.total), c.percent) << c.value << " " << c.total;
    BarcodeValue empty;
    EXPECT_EQ(empty.GetVotePercentOfAll(3), 0);
}

// The size is columns times rows less 2^(level + 1) error correction codewords. The top value
// stays when its share is above 60 percent; otherwise its votes move to the size by MoveVotes,
// whose extra vote turns 60 into 61. Nothing moves when the top value already is the size, or when
// the size is outside 1 to 928: 1 x 3 at level 2 gives 3 - 8 = -5, and 30 x 90 at level 0 gives
// 2698. An empty cell has nothing to fall back on, so such a size is refused there.
TEST(PDF417BarcodeValue, SymbolLengthCell) {
    struct Case {
        const char* name;
        std::vector<BarcodeCandidate> votes;
        int columns, rows, level;
        bool accepted;
        std::vector<std::pair<int, int>> after;  // (value, count) of the cell afterwards
    } cases[] = {
        // 2 x 5 at level 1: 10 - 4 = 6 codewords of data.
        {"clear vote kept", {{10, 3, 1}}, 2, 5, 1, true, {{10, 3}}},
        {"61 % kept", {{10, 61, 1}, {11, 39, 1}}, 2, 5, 1, true, {{10, 61}, {11, 39}}},
        {"60 % moves to the size", {{10, 60, 1}, {11, 40, 1}}, 2, 5, 1, true, {{6, 61}, {11, 40}}},
        {"60 % on the size itself", {{6, 60, 1}, {11, 40, 1}}, 2, 5, 1, true, {{6, 60}, {11, 40}}},
        {"size below 1: votes stay", {{10, 3, 1}, {11, 3, 1}}, 1, 3, 2, true, {{10, 3}, {11, 3}}},
        {"size above 928: votes stay", {{10, 3, 1}, {11, 3, 1}}, 30, 90, 0, true, {{10, 3}, {11, 3}}},
        {"empty cell takes the size", {}, 2, 5, 1, true, {{6, 1}}},
        {"empty cell, size no codeword", {}, 1, 3, 2, false, {}},
        {"empty cell, size 928", {}, 30, 31, 1, true, {{926, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarcodeValue cell;
        Fill(cell, c.votes);
        // The cell is changed in place, so the votes have to be read after this call.
        EXPECT_EQ(AdjustCodewordCount(cell, c.columns, c.rows, c.level), c.accepted);
        std::vector<std::pair<int, int>> after;
        for (const auto& e : cell.GetVotes()) after.emplace_back(e.first, e.second.count);
        EXPECT_EQ(after, c.after);
    }
}

}  // namespace
