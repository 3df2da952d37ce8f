// The confidence of a decoded PDF417 symbol: each codeword rated by how its measured element
// widths fit the pattern of the value taken and by that value's share of the cell's votes, the
// ratings mixed and scaled by how much of the correction budget was left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/PDF417DecodeConfidence.h"
#include "pdf417/PDF417ScanningDecoder.h"

using velorin::VLRef;
using zxing::DecoderResult;
using namespace zxing::pdf417;

TEST(PDF417DecodeConfidence, CombinedRatings) {
    struct Case {
        const char* name;
        std::vector<int32_t> ratings;
        int ecLevel, erasures, errors;
        int confidence;
    } cases[] = {
        {"E eighths of the way to 100", {40, 40, 40, 40}, 2, 0, 0, 55},
        {"low ratings raised to 10 first", {5, 5, 5, 5}, 2, 0, 0, 32},
        {"minimum mixed with the mean", {10, 50, 90}, 2, 0, 0, 43},
        {"level 8 reaches 100 but for the float steps", {99, 99}, 8, 0, 0, 99},
        {"budget spent: 60 % and an eighth down", {80, 80, 80, 80}, 2, 0, 4, 41},
        {"budget spent, 30 or less: kept", {30, 30}, 2, 0, 4, 30},
        {"three errors leave two codewords spare", {80, 80}, 2, 0, 3, 85},
        {"level 0 never has a spare codeword", {100, 100}, 0, 0, 0, 55},
        {"erasures count once", {90, 90}, 1, 2, 2, 48},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombineCodewordRatings(c.ratings, c.ecLevel, c.erasures, c.errors), c.confidence) << c.name;
    EXPECT_EQ(MixMinimumWithMean({10, 50, 90}, 0.65f), 24);
    EXPECT_EQ(DivideByReadings(99, 1), 33);
    EXPECT_EQ(DivideByReadings(198, 2), 99);
}

// Level 2 has 8 check codewords. A decode that corrected nothing is never refused, even at
// level 0 where no spare is ever left.
TEST(PDF417DecodeConfidence, CorrectionBudget) {
    struct Case {
        const char* name;
        int ecLevel, erasures, corrected;
        bool spent;
    } cases[] = {
        {"5 erasures and 2 errors: beyond what 8 check codewords correct", 2, 5, 7, true},
        {"6 erasures and 1 error: no spare left", 2, 6, 7, true},
        {"1 erasure and 2 errors leave three", 2, 1, 3, false},
        {"3 errors leave two", 2, 0, 3, false},
        {"4 errors leave none", 2, 0, 4, true},
        {"nothing corrected at level 0", 0, 0, 0, false},
        {"one correction at level 0", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpentCorrectionBudget(c.ecLevel, c.erasures, c.corrected), c.spent) << c.name;
        if (c.corrected > 0) EXPECT_EQ(KeepsCorrectionSpare(c.ecLevel, c.erasures, c.corrected), !c.spent) << c.name;
    }
}

namespace {

constexpr int kValue = 100;
constexpr int kModule = 3;
constexpr int kStart = 10;

// The codeword kValue drawn in cluster 0 at column kStart on image rows 0..9, followed by a bar;
// rows below are white.
VLRef<velorin::VLMatrix> CodewordImage() {
    VLRef<velorin::VLMatrix> image(new velorin::VLMatrix(30, 90, 0));
    const auto widths = SymbolToModuleWidths(LookupSymbolForCodeword(kValue, 0));
    for (int y = 0; y < image->Rows(); ++y) {
        uint8_t* row = image->Ptr<uint8_t>(y);
        for (int x = 0; x < image->Cols(); ++x) row[x] = 255;
        if (y >= 10) continue;
        int x = kStart;
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < widths[static_cast<size_t>(k)] * kModule; ++m, ++x) row[x] = k % 2 ? 255 : 0;
        for (int m = 0; m < kModule; ++m, ++x) row[x] = 0;  // the next codeword's first bar
    }
    return image;
}

struct Rated {
    std::vector<std::pair<int, int>> positions;  // where kValue was read
    int otherVotes = 0;                          // votes for another value in the cell
    int entrySymbol = LookupSymbolForCodeword(kValue, 0);
    bool rtl = false;
    int perRowHeight = -1;
    std::vector<std::vector<int32_t>> widths;  // given widths, when not empty
    bool onlyUnplacedVotes = false;
};

int RateOne(const Rated& r) {
    static const VLRef<velorin::VLMatrix> image = CodewordImage();
    std::vector<BarcodeValue> cells(3);
    BarcodeValue* rows[1] = {cells.data()};
    BarcodeValue& cell = cells[1];
    if (r.onlyUnplacedVotes) {
        cell.SetValue(-1, -1, kStart, 0);
    } else {
        for (const auto& p : r.positions) cell.SetValue(kValue, LookupSymbolForCodeword(kValue, 0), p.first, p.second);
    }
    for (int i = 0; i < r.otherVotes; ++i) cell.SetValue(7, LookupSymbolForCodeword(7, 0), kStart, 0);
    zxing::PDF417CandidateCell candidates[3] = {{}, {{kValue, 1, 0}}, {}};
    zxing::PDF417CandidateCell* candidateRows[1] = {candidates};
    const CodewordList codewords{{kValue, r.entrySymbol}};
    const DecoderResult result(zxing::NewByteArrayOf(1, "A"), "A");
    std::vector<int32_t> ratings;
    PDF417ScanningDecoder::RateDecodedSymbol(result, codewords, 1, rows, candidateRows, image.Get(),
                                             r.widths.empty() ? nullptr : &r.widths, r.perRowHeight, r.rtl, 2, 0,
                                             &ratings);
    return ratings.at(0);
}

}  // namespace

// A perfect reading scores 99 against the pattern; one reading counts a third, two are averaged,
// from three on the first, middle and last are; the result's root with the vote share is the
// rating.
TEST(PDF417DecodeConfidence, CodewordRatings) {
    const std::vector<int32_t> exact = [] {
        std::vector<int32_t> w;
        for (int m : SymbolToModuleWidths(LookupSymbolForCodeword(kValue, 0))) w.push_back(m * kModule);
        return w;
    }();
    struct Case {
        const char* name;
        Rated rated;
        int rating;
    };
    Rated one, two, four, middleBlank, rtl, leftOfStart, shared, sharedPerRow, sharedNoRows, noSymbol, onlyUnplaced,
        given, givenShort, givenZero;
    one.positions = {{kStart, 0}};
    two.positions = {{kStart, 0}, {kStart, 5}};
    four.positions = {{kStart, 0}, {kStart, 1}, {kStart, 2}, {kStart, 3}};
    middleBlank.positions = {{kStart, 0}, {kStart, 1}, {kStart, 20}, {kStart, 3}};
    rtl.positions = {{kStart - 1, 0}};
    rtl.rtl = true;
    leftOfStart.positions = {{kStart - 1, 0}};
    shared.positions = {{kStart, 0}, {kStart, 1}, {kStart, 2}};
    shared.otherVotes = 1;
    sharedPerRow = shared;
    sharedPerRow.perRowHeight = 3;
    sharedNoRows = shared;
    sharedNoRows.perRowHeight = 0;
    noSymbol = one;
    noSymbol.entrySymbol = 0;
    onlyUnplaced.onlyUnplacedVotes = true;
    onlyUnplaced.entrySymbol = 0;
    given.positions = {{kStart, 0}};
    given.widths = {exact};
    givenShort = given;
    givenShort.widths = {std::vector<int32_t>(exact.begin(), exact.begin() + 7)};
    givenZero = given;
    givenZero.widths = {std::vector<int32_t>(8, 0)};
    const Case cases[] = {
        {"read once", one, 57},
        {"read twice", two, 99},
        {"read four times", four, 99},
        {"four times, the middle reading without 8 runs", middleBlank, 0},
        {"right to left: measured a pixel further right", rtl, 57},
        {"left to right at the same column", leftOfStart, 0},
        {"a quarter of the votes elsewhere", shared, 86},
        {"three image rows per cell: all of them", sharedPerRow, 99},
        {"no image rows per cell: the share of all votes", sharedNoRows, 86},
        {"no symbol with the entry: the cell's own", noSymbol, 57},
        {"only unplaced readings in the cell", onlyUnplaced, 0},
        {"widths given by the caller", given, 57},
        {"fewer than 8 widths given", givenShort, 0},
        {"widths of 0: no module width to score against", givenZero, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RateOne(c.rated), c.rating) << c.name;
}
