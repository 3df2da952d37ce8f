/*
 * Rates how far a decoded PDF417 symbol can be believed. RateDecodedSymbol takes the corrected
 * codewords in reading order, finds the bar pattern that belongs to each and the places where its
 * cell was read, and rates it by the geometric mean of width fit and vote share. A codeword that
 * cannot be measured keeps the rating 0 and so drags down both the minimum and the mean.
 * CombineCodewordRatings then turns the ratings into one number and moves it by how much of the
 * error correction was used.
 */
#include "pdf417/PDF417DecodeConfidence.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "databar/GS1ElementStrings.h"
#include "oned/ElementMatching.h"
#include "pdf417/ElementRuns.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/PDF417ScanningDecoder.h"

namespace zxing {
namespace pdf417 {

int32_t MixMinimumWithMean(const std::vector<int32_t>& values, float x) {
    return velorin::qtx::MinMeanBlend(values, x);
}

int32_t ScaleConfidence(int32_t a, int32_t b, int32_t c, float x) { return velorin::qtx::ScaledConfidence(a, b, c, x); }

int32_t DivideByReadings(int32_t a, int32_t b) { return velorin::qtx::AverageOverCount(a, b); }

bool KeepsCorrectionSpare(int32_t ecLevel, int32_t erasures, int32_t errorsCorrected) {
    const int32_t t = errorsCorrected - erasures;
    // Level 2 has 2 << 2 = 8 check codewords. One erasure plus two unknown errors cost 1 + 2 * 2 =
    // 5, within 8 - 3, and pass; a third unknown error makes it 7, over 8 - 2, and fails.
    return erasures + 2 * t <= (2 << ecLevel) - (t < 3 ? 3 : 2);
}

bool SpentCorrectionBudget(int32_t ecLevel, int32_t erasures, int32_t errorsCorrected) {
    // The zero test is needed because level 0 has two check codewords and fails the spare test
    // even with nothing to correct.
    return errorsCorrected > 0 && !KeepsCorrectionSpare(ecLevel, erasures, errorsCorrected);
}

int32_t CombineCodewordRatings(const std::vector<int32_t>& ratings, int32_t ecLevel, int32_t erasures,
                               int32_t errorsCorrected) {
    const int32_t mixed = MixMinimumWithMean(ratings, 0.65f);
    // The floor of 10 keeps the division below defined when the mix comes out as 0.
    int32_t kc = mixed > 9 ? mixed : 10;
    int32_t b = ecLevel;
    // Without spare, a mix of 80 drops to 48, and b of -1 takes off another eighth of the gap to
    // 100, which gives 41. A mix of 50 drops to 30 and stays there.
    if (!KeepsCorrectionSpare(ecLevel, erasures, errorsCorrected)) {
        if (kc >= 31) kc = static_cast<int32_t>(kc * 0.6);
        b = kc > 30 ? -1 : 0;
    }
    // With this q the scaling moves kc by b eighths of its gap to 100: kc 50 at level 4 gives q 1
    // and a result of 75.
    float q = 100.0f / static_cast<float>(kc);
    q = q - 1.0f;
    return ScaleConfidence(kc, b, 8, q);
}

namespace {

// Module counts of the eight elements of a 17-module pattern, bar first; false when the
// pattern does not have eight elements.
bool ExpectedModuleCounts(int32_t pattern, int (&counts)[8]) {
    int element = 0;
    int previous = 1;
    std::fill(counts, counts + 8, 0);
    for (int bit = 16; bit >= 0; --bit) {
        const int v = (pattern >> bit) & 1;
        if (v != previous) {
            ++element;
            previous = v;
        }
        // Tested before the count so that a ninth run cannot write past the array. 0x1EA60 gives
        // 4, 1, 1, 1, 1, 2, 2, 5.
        if (element > 7) return false;
        ++counts[element];
    }
    return element == 7;
}

// The match score of measured widths (pixels) against the module counts.
int32_t WidthScore(const std::vector<int32_t>& widths, int32_t total, const int (&counts)[8]) {
    int scaled[8];
    for (int k = 0; k < 8; ++k) scaled[k] = widths[static_cast<size_t>(k)] * 100;
    // Both sides are in hundredths of a pixel so that whole numbers keep the fractions: 34 pixels
    // over 17 modules make a module width of 200, against 800 for a bar of 8 pixels.
    const int moduleWidth = static_cast<int>(static_cast<double>(total) * 100 / 17.0);
    return velorin::qtx::CalcPatternMatchScore(moduleWidth, scaled, 8, counts, false, nullptr, nullptr, 0);
}

int32_t RoundedRoot(int64_t value) { return value <= 0 ? 0 : static_cast<int32_t>(std::sqrt(static_cast<double>(value))); }

}  // namespace

std::map<int32_t, BarcodeVote> PDF417ScanningDecoder::CopyValueCounts(const BarcodeValue& cell) {
    return cell.GetVotes();
}

int32_t PDF417ScanningDecoder::RateDecodedSymbol(const DecoderResult& result, const CodewordList& codewords,
                                                 int32_t dataColumns, BarcodeValue* const* valueMatrixRows,
                                                 PDF417CandidateCell* const* candidateRows,
                                                 const velorin::VLMatrix* image, const ElementWidthLists* elementWidths,
                                                 int32_t perRowHeight, bool rtl, int32_t ecLevel,
                                                 int32_t erasureCount, std::vector<int32_t>* codewordRatings) {
    // No image rows per cell to rate against: the share of the cell's votes.
    const int32_t voteTotal = perRowHeight > 0 ? perRowHeight : -1;
    std::vector<int32_t> ratings(codewords.size(), 0);
    for (size_t i = 0; dataColumns > 0 && i < codewords.size(); ++i) {
        const int32_t row = static_cast<int32_t>(i) / dataColumns;
        // Column 0 of a cell row is the left row indicator, hence the + 1: with 3 data columns,
        // codeword 7 sits in row 2, column 2.
        const int32_t column = static_cast<int32_t>(i) % dataColumns + 1;
        const int32_t v = codewords[i].value;
        int32_t p = codewords[i].symbol;
        BarcodeValue& cell = valueMatrixRows[row][column];
        const std::map<int32_t, PositionList>& allPositions = cell.GetPositions();
        auto positionsOf = [&](int32_t key) {
            const auto it = allPositions.find(key);
            return it == allPositions.end() ? PositionList() : it->second;
        };
        PositionList positions = cell.GetVotes().count(v) ? positionsOf(v) : PositionList();

        if (p <= 0) {
            int32_t key = v;
            if (positions.empty()) {
                std::vector<std::pair<int32_t, int32_t>> ranked;  // (count, key)
                for (const auto& e : CopyValueCounts(cell)) ranked.emplace_back(e.second.count, e.first);
                // Stable, so equal counts keep the map's ascending key order and -1 comes before
                // the real values that tie with it.
                std::stable_sort(ranked.begin(), ranked.end(),
                                 [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
                                     return a.first > b.first;
                                 });
                if (ranked.empty()) continue;
                key = ranked[0].second;
                if (key == -1) {
                    if (ranked.size() < 2) continue;
                    key = ranked[1].second;
                }
                if (key == -1) continue;
                positions = positionsOf(key);
            }
            if (key < 0 || !candidateRows || candidateRows[row][column].empty()) continue;
            const int32_t cluster = (row % 3) * 3;
            if (key == v) {
                const auto stored = cell.GetVotes().find(v);
                p = stored == cell.GetVotes().end() ? 0 : stored->second.symbol;
                if (p == 0) p = LookupSymbolForCodeword(v, cluster);
            } else {
                // The places come from another value, but the pattern stays that of the corrected
                // codeword, so the pixels are tested against what the decoder settled on.
                p = LookupSymbolForCodeword(v, cluster);
            }
        }
        int counts[8];
        if (p <= 0xFFFF || !ExpectedModuleCounts(p, counts)) continue;

        if (elementWidths) {
            if (i >= elementWidths->size() || (*elementWidths)[i].size() < 8) continue;
            const std::vector<int32_t> widths((*elementWidths)[i].begin(), (*elementWidths)[i].begin() + 8);
            int32_t total = 0;
            for (int32_t w : widths) total += w;
            const int32_t score = WidthScore(widths, total, counts);
            // The divisor here is the number of distinct values voted for in the cell, at most 3,
            // not the number of places read.
            const int32_t readings = std::min<int32_t>(static_cast<int32_t>(cell.GetVotes().size()), 3);
            const int32_t h = score == 0 ? 0 : DivideByReadings(score, readings);
            ratings[i] = RoundedRoot(static_cast<int64_t>(h) * cell.GetVotePercent(v, -1));
            continue;
        }

        // Measured in the image at the first, middle and last place the value was read.
        auto measure = [&](const std::pair<int32_t, int32_t>& at, bool& eightRuns) {
            int32_t width = 0;
            const std::vector<int32_t> runs =
                image ? ReadElementRuns(*image, 0, image->Cols(), true, at.first + (rtl ? 1 : 0), at.second, width)
                      : std::vector<int32_t>();
            eightRuns = runs.size() == 8;
            return eightRuns ? WidthScore(runs, width, counts) : 0;
        };
        int32_t sum = 0;
        bool failed = false;
        if (positions.size() < 3) {
            for (const auto& at : positions) {
                if (at.first < 0 || at.second < 0) continue;
                bool eightRuns = false;
                sum += measure(at, eightRuns);
            }
        } else {
            // Nine positions are sampled at 0, 4 and 8. One that does not split into eight runs
            // leaves the codeword at 0, whereas with fewer than three positions it just adds
            // nothing to the sum.
            for (size_t index : {size_t{0}, positions.size() / 2, positions.size() - 1}) {
                const auto& at = positions[index];
                if (at.first < 0 || at.second < 0) continue;
                bool eightRuns = false;
                sum += measure(at, eightRuns);
                if (!eightRuns) {
                    failed = true;
                    break;
                }
            }
        }
        if (failed) continue;
        const int32_t readings = std::min<int32_t>(static_cast<int32_t>(positions.size()), 3);
        // The zero test also covers an empty position list, where the divisor would be 0.
        const int32_t h = sum == 0 ? 0 : DivideByReadings(sum, readings);
        ratings[i] = RoundedRoot(static_cast<int64_t>(h) * cell.GetVotePercent(v, voteTotal));
    }
    if (codewordRatings) *codewordRatings = ratings;
    return CombineCodewordRatings(ratings, ecLevel, erasureCount, result.GetErrorsCorrected());
}

}  // namespace pdf417
}  // namespace zxing
