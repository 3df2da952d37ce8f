// The scanning decoder's steps on small hand-made inputs: the erasure budget of each level, the
// order of the search over ambiguous cells, the decode info's tables and the upside-down check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdf417/AmbiguitySearch.h"
#include "pdf417/PDF417ScanningDecoder.h"
#include "Pdf417TestSupport.h"

using velorin::DecodedBytesCandidate;
using velorin::VLRef;
using zxing::DecoderResult;
using zxing::PDF417DecodeInfo;
using namespace zxing::pdf417;

namespace {

// A PDF417 codeword block: length descriptor, text codewords, check codewords of the level.
CodewordList Block(int dataCount, int ecLevel) {
    std::vector<int> data{dataCount};
    for (int i = 1; i < dataCount; ++i) data.push_back(1 + (i * 37) % 800);
    return pdf417test::Entries(pdf417test::Encode(data, 2 << ecLevel, 929));
}

VLRef<DecoderResult> Found() { return VLRef<DecoderResult>(new DecoderResult(zxing::NewByteArrayOf(1, "A"), "A")); }

}  // namespace

// Unread cells cost two check codewords' worth less than errors, within the level's budget:
// none at level 0, two at level 1; at level 3 the correction step's own limit of 16 / 2 + 3.
TEST(PDF417ScanningDecoder, ErasureBudgetPerLevel) {
    struct Case {
        int ecLevel, erasures;
        bool decoded;
    } cases[] = {{0, 0, true}, {0, 1, false}, {1, 2, true}, {1, 3, false}, {3, 11, true}, {3, 12, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.ecLevel) + ", " + std::to_string(c.erasures) + " erasures");
        const CodewordList clean = Block(20, c.ecLevel);
        CodewordList block = clean;
        std::vector<int32_t> erasures;
        for (int i = 0; i < c.erasures; ++i) {
            erasures.push_back(2 + 2 * i);
            block[static_cast<size_t>(2 + 2 * i)].value = 0;
        }
        const VLRef<DecoderResult> result = PDF417ScanningDecoder::DecodeFromAmbiguousValues(
            c.ecLevel, 0, block, erasures, {}, {}, nullptr, nullptr, nullptr, false);
        ASSERT_EQ(static_cast<bool>(result), c.decoded);
        if (result) {
            for (size_t i = 0; i < clean.size(); ++i) EXPECT_EQ(block[i].value, clean[i].value) << i;
            EXPECT_EQ(result->GetErasures(), c.erasures);
            EXPECT_EQ(result->GetErrorsCorrected(), c.erasures);
            EXPECT_EQ(result->GetCodewordCount(), static_cast<int>(clean.size()));
            EXPECT_EQ(result->dataCodewordCount, 20);
        }
    }
}

TEST(PDF417ScanningDecoder, CodewordCountCheck) {
    struct Case {
        std::vector<int> values;
        int numEC;
        bool ok;
        int length;  // entry 0 afterwards
    } cases[] = {
        {{3, 1, 2}, 2, false, 3},            // shorter than 4
        {{6, 1, 2, 3, 4}, 2, false, 6},      // longer than the list
        {{-1, 1, 2, 3, 4}, 2, false, -1},    // negative
        {{0, 1, 2, 3, 4}, 2, true, 3},       // 0: the list without the check codewords
        {{0, 1, 2, 3, 4}, 5, false, 0},      // 0 and nothing but check codewords
        {{5, 1, 2, 3, 4}, 2, true, 5},
    };
    for (const Case& c : cases) {
        CodewordList list = pdf417test::Entries(c.values);
        EXPECT_EQ(PDF417ScanningDecoder::VerifyCodewordCount(list, c.numEC), c.ok) << c.values[0];
        EXPECT_EQ(list[0].value, c.length) << c.values[0];
    }
    EXPECT_EQ(GetNumberOfECCodewords(0), 2);
    EXPECT_EQ(GetNumberOfECCodewords(8), 512);
}

// The search switches cells to their runner-up candidates, fewest first, then in lexicographic
// order, and leaves the list as it found it when nothing decodes.
TEST(PDF417AmbiguitySearch, OrderOfTheSwitchedCells) {
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> candidates;  // per record, in search order
        std::vector<std::string> attempts;              // record@rank of each attempt
    } cases[] = {
        {"one cell", {{20, 21}}, {"0@1"}},
        {"three cells",
         {{20, 21}, {30, 31}, {40, 41}},
         {"0@1", "1@1", "2@1", "0@1 1@1", "0@1 2@1", "1@1 2@1", "0@1 1@1 2@1"}},
        {"a cell with a third candidate",
         {{20, 21, 22}, {30, 31}},
         {"0@1", "1@1", "0@1 1@1", "0@2 1@1", "0@2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.candidates.size();
        CodewordList codewords{{900, 7}};
        std::vector<int32_t> indexes;
        std::vector<DecodedBytesCandidate> records;
        size_t most = 0;
        for (size_t k = 0; k < n; ++k) {
            codewords.push_back({c.candidates[k][0], 5});
            indexes.push_back(static_cast<int32_t>(k + 1));
            records.emplace_back(c.candidates[k], 10, static_cast<int32_t>(k));
            most = std::max(most, c.candidates[k].size());
        }
        const CodewordList original = codewords;
        std::vector<std::string> seen;
        AmbiguitySearch search(static_cast<int32_t>(most) - 1, codewords, indexes, records);
        const VLRef<DecoderResult> result = search.Run(
            [&](CodewordList& list) {
                std::string switched;
                for (size_t k = 0; k < n; ++k) {
                    const auto& values = c.candidates[k];
                    const int32_t v = list[k + 1].value;
                    for (size_t rank = 1; rank < values.size(); ++rank)
                        if (v == values[rank]) {
                            switched += (switched.empty() ? "" : " ") + std::to_string(k) + "@" + std::to_string(rank);
                            EXPECT_EQ(list[k + 1].symbol, 0);
                        }
                }
                seen.push_back(switched);
                return VLRef<DecoderResult>();
            },
            nullptr);
        EXPECT_FALSE(result);
        EXPECT_EQ(seen, c.attempts);
        for (size_t i = 0; i < codewords.size(); ++i) {
            EXPECT_EQ(codewords[i].value, original[i].value) << i;
            EXPECT_EQ(codewords[i].symbol, original[i].symbol) << i;
        }
    }
}

TEST(PDF417AmbiguitySearch, StopsAtTheAttemptLimitOrTheFirstDecode) {
    CodewordList codewords;
    std::vector<int32_t> indexes;
    std::vector<DecodedBytesCandidate> records;
    for (int k = 0; k < 12; ++k) {
        codewords.push_back({k, 1});
        indexes.push_back(k);
        records.emplace_back(std::vector<int32_t>{k, 100 + k}, 5, k);
    }
    int attempts = 0;
    AmbiguitySearch capped(1, codewords, indexes, records);
    EXPECT_FALSE(capped.Run([&](CodewordList&) { ++attempts; return VLRef<DecoderResult>(); }, nullptr));
    EXPECT_EQ(attempts, AmbiguitySearch::kMaxAttempts);
    EXPECT_EQ(codewords[0].value, 0);

    // The decode of cells 3 and 5 switched together succeeds and keeps them switched.
    attempts = 0;
    AmbiguitySearch search(1, codewords, indexes, records);
    const VLRef<DecoderResult> found = search.Run(
        [&](CodewordList& list) {
            ++attempts;
            return list[3].value == 103 && list[5].value == 105 && list[4].value == 4 ? Found() : VLRef<DecoderResult>();
        },
        nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(attempts, 12 + 11 + 10 + 9 + 2);
    EXPECT_EQ(codewords[3].value, 103);
    EXPECT_EQ(codewords[5].value, 105);

    // A stop request ends the search before any attempt.
    attempts = 0;
    AmbiguitySearch stopped(1, codewords, indexes, records);
    EXPECT_FALSE(stopped.Run([&](CodewordList&) { ++attempts; return VLRef<DecoderResult>(); }, [] { return true; }));
    EXPECT_EQ(attempts, 0);
}

// A value matrix handed in by another stage: the tables are rows x columns with row r at cell
// r x columns; cells without candidates become erasures unless the list already holds a value.
TEST(PDF417ScanningDecoder, ValueMatrixFromAnotherStage) {
    const int rows = 4, columns = 4, dataColumns = 2, ecLevel = 1;
    const CodewordList clean = Block(4, ecLevel);  // 4 data + 4 check codewords: 4 rows of 2
    std::vector<BarcodeValue> cells(static_cast<size_t>(rows * columns));
    std::vector<BarcodeValue*> matrix;
    for (int r = 0; r < rows; ++r) matrix.push_back(cells.data() + r * columns);
    for (int i = 0; i < rows * dataColumns; ++i) {
        const int r = i / dataColumns, j = i % dataColumns + 1;
        if (i == 3) continue;  // unread
        const int symbol = LookupSymbolForCodeword(clean[static_cast<size_t>(i)].value, 3 * (r % 3));
        for (int y = 0; y < 3; ++y) matrix[static_cast<size_t>(r)][j].SetValue(clean[static_cast<size_t>(i)].value, symbol, 10 * j, 3 * r + y);
    }
    // Cell 5 also read once as something else: a second candidate only above half the votes.
    matrix[2][2].SetValue(17, LookupSymbolForCodeword(17, 6), 20, 8);

    PDF417DecodeInfo info;
    CodewordList codewords;
    VLRef<DecoderResult> result = PDF417ScanningDecoder::Decode(VLRef<velorin::VLMatrix>(), info, codewords, rows, columns,
                                                                ecLevel, nullptr, 12, nullptr, matrix.data(), nullptr,
                                                                nullptr, false, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetErasures(), 1);
    ASSERT_EQ(codewords.size(), clean.size());
    for (size_t i = 0; i < clean.size(); ++i) EXPECT_EQ(codewords[i].value, clean[i].value) << i;
    ASSERT_TRUE(info.candidateTable && info.candidateRows && info.positionTable && info.positionRows);
    EXPECT_EQ(info.candidateTable->Length(), rows * columns);
    EXPECT_EQ(info.candidateRows->Length(), rows);
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ((*info.candidateRows)[static_cast<size_t>(r)], info.candidateTable->Data() + r * columns);
        EXPECT_EQ((*info.positionRows)[static_cast<size_t>(r)], info.positionTable->Data() + r * columns);
    }
    const zxing::PDF417CandidateCell& cell = (*info.candidateRows)[2][2];
    ASSERT_EQ(cell.size(), 1u);
    EXPECT_EQ(cell[0].value, clean[5].value);
    EXPECT_EQ(cell[0].voteCount, 3);
    const zxing::PDF417PositionCell& where = (*info.positionRows)[2][2];
    ASSERT_EQ(where.size(), 1u);
    ASSERT_EQ(where[0].size(), 3u);
    EXPECT_EQ(where[0][1].startColumn, 20);
    EXPECT_EQ(where[0][1].imageRow, 7);
    EXPECT_TRUE((*info.candidateRows)[1][2].empty());

    // A value an earlier attempt left in the list stands in for the unread cell: no erasure.
    CodewordList kept = clean;
    result = PDF417ScanningDecoder::Decode(VLRef<velorin::VLMatrix>(), info, kept, rows, columns, ecLevel, nullptr, -1,
                                           nullptr, matrix.data(), nullptr, nullptr, false, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetErasures(), 0);
    EXPECT_EQ(kept[3].symbol, 0);

    // Too few rows or data columns: nothing to decode.
    EXPECT_FALSE(PDF417ScanningDecoder::Decode(VLRef<velorin::VLMatrix>(), info, kept, 0, columns, ecLevel, nullptr, -1,
                                               nullptr, matrix.data(), nullptr, nullptr, false, nullptr));
    EXPECT_FALSE(PDF417ScanningDecoder::Decode(VLRef<velorin::VLMatrix>(), info, kept, rows, 2, ecLevel, nullptr, -1,
                                               nullptr, matrix.data(), nullptr, nullptr, false, nullptr));
}

// The row indicator's row numbers falling down the image mean the symbol lies upside down.
// The lists hold max(10 %, 5) readings from each end; fewer readings leave zeros in both.
TEST(PDF417ScanningDecoder, UpsideDownCheck) {
    struct Case {
        const char* name;
        std::vector<int> rowsDownTheImage;  // symbol row of each indicator reading, top first; -1 unread
        bool upsideDown;
    } cases[] = {
        {"rows counting up", {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"rows counting down", {8, 7, 6, 5, 4, 3, 2, 1, 0}, true},
        {"six readings counting down, an unread row between", {5, 4, -1, 3, 2, 1, 0}, true},
        {"four readings counting down: both lists filled up alike", {8, 7, 6, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = 9, columns = 1, level = 1;
        VLRef<BoundingBox> box = pdf417test::Box(10, 10 + static_cast<int>(c.rowsDownTheImage.size()) - 1);
        VLRef<DetectionResult> detection(new DetectionResult(VLRef<BarcodeMetadata>(new BarcodeMetadata(columns, rows, level)), box, false));
        VLRef<DetectionResultRowIndicatorColumn> left(new DetectionResultRowIndicatorColumn(box, true));
        for (size_t i = 0; i < c.rowsDownTheImage.size(); ++i) {
            const int row = c.rowsDownTheImage[i];
            const int y = 10 + static_cast<int>(i);
            VLRef<Codeword> cw =
                row < 0 ? VLRef<Codeword>(new Codeword()) : pdf417test::Indicator(row, true, columns, rows, level, y);
            cw->SetRowNumber(row);
            left->SetCodeword(y, cw);
        }
        detection->SetRowIndicatorColumns(left, VLRef<DetectionResultRowIndicatorColumn>());
        EXPECT_EQ(PDF417ScanningDecoder::IsUpsideDown(*detection), c.upsideDown);
    }
}

// A symbol that does not decode: the caller's list is emptied first (an old value would stand in
// for an unread cell), the decode info gets this symbol's tables, and with no indicator corner
// the upside-down check is skipped.
TEST(PDF417ScanningDecoder, FailedSymbol) {
    const int rows = 6, columns = 2, level = 1;
    VLRef<BoundingBox> box = pdf417test::Box(10, 10 + 3 * rows - 1);
    VLRef<DetectionResult> detection(new DetectionResult(VLRef<BarcodeMetadata>(new BarcodeMetadata(columns, rows, level)), box, false));
    VLRef<DetectionResultRowIndicatorColumn> left(new DetectionResultRowIndicatorColumn(box, true));
    for (int r = 0; r < rows; ++r)
        for (int y = 10 + 3 * r; y < 13 + 3 * r; ++y) left->SetCodeword(y, pdf417test::Indicator(r, true, columns, rows, level, y));
    left->SetBarcodeMetadata(detection->GetMetadata());
    detection->SetDetectionResultColumn(0, left);
    detection->SetRowIndicatorColumns(left, VLRef<DetectionResultRowIndicatorColumn>());
    for (int k = 1; k <= columns; ++k) detection->SetDetectionResultColumn(k, VLRef<DetectionResultColumn>(new DetectionResultColumn(box)));

    std::vector<VLRef<zxing::ResultPoint>> corners(8);
    PDF417DecodeInfo info;
    CodewordList codewords(20, CodewordEntry{777, 777});
    EXPECT_FALSE(PDF417ScanningDecoder::DecodeSymbol(box->GetImage(), corners, *detection, codewords, info, nullptr,
                                                     nullptr, nullptr));
    ASSERT_EQ(codewords.size(), static_cast<size_t>(rows * columns));
    for (const CodewordEntry& e : codewords) EXPECT_NE(e.value, 777);
    EXPECT_EQ(codewords[0].value, rows * columns - 4);  // the length the size gives
    ASSERT_TRUE(info.candidateTable);
    EXPECT_EQ(info.candidateTable->Length(), rows * (columns + 2));
    EXPECT_EQ(info.upsideDown, 0);
}

// Codewords with a row vote in their row's cell; the others vote, under their pattern word and
// without a symbol, in the cell their position in the column falls in, counted in row heights
// (the measured one, else the box height over the rows).
TEST(PDF417ScanningDecoder, BarcodeMatrixFromColumns) {
    const int rows = 3;
    for (int measured : {2, -1}) {
        SCOPED_TRACE("row height " + std::to_string(measured));
        VLRef<BoundingBox> box = pdf417test::Box(10, 16);  // 6 image rows over 3 symbol rows: 2 each
        VLRef<DetectionResult> detection(
            new DetectionResult(VLRef<BarcodeMetadata>(new BarcodeMetadata(1, rows, 0)), box, false));
        VLRef<DetectionResultColumn> column(new DetectionResultColumn(box));
        const int rowOf[] = {0, 0, 1, -1, -1, 2};
        for (int i = 0; i < 6; ++i) {
            VLRef<Codeword> cw = rowOf[i] < 0 ? VLRef<Codeword>(new Codeword(5, 22, 3, 0x1ABCD, 10 + i, -1.0f, 0, -1))
                                              : pdf417test::Decoded(100 + rowOf[i], 3 * rowOf[i], rowOf[i], 10 + i);
            column->SetCodeword(10 + i, cw);
        }
        detection->SetDetectionResultColumn(1, column);
        detection->SetRowHeight(measured);
        std::vector<BarcodeValue*> matrix;
        std::vector<BarcodeValue> cells;
        PDF417ScanningDecoder::CreateBarcodeMatrix(*detection, matrix, cells);
        ASSERT_EQ(matrix.size(), 3u);
        ASSERT_EQ(cells.size(), 9u);
        auto keys = [&](int r) {
            std::vector<std::pair<int, int>> out;  // (key, count)
            for (const auto& e : matrix[static_cast<size_t>(r)][1].GetVotes()) out.emplace_back(e.first, e.second.count);
            return out;
        };
        EXPECT_EQ(keys(0), (std::vector<std::pair<int, int>>{{100, 2}}));
        // The unplaced readings are the 4th and 5th votes of the column: 4 / 2 and 5 / 2.
        EXPECT_EQ(keys(1), (std::vector<std::pair<int, int>>{{101, 1}}));
        EXPECT_EQ(keys(2), (std::vector<std::pair<int, int>>{{-1, 2}, {102, 1}}));
        EXPECT_EQ(matrix[2][1].GetVotes().at(-1).symbol, -1);
        EXPECT_EQ(matrix[2][1].GetPositions().at(-1).front(), std::make_pair(5, 13));
    }
}
