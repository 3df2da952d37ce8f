/*
 * Converts measured bar and space widths to symbol patterns and looks up the codewords for them.
 * The usual path samples eight widths into module counts that add up to 17, folds these into a bit
 * pattern and finds it by binary search in the sorted symbol table. When the pattern is not in the
 * table, FindClosestSymbol can pick the nearest row by means of bit sets precomputed in
 * g_moduleTable. The symbol table, the codeword table and g_moduleTable share one row index and
 * are only read after start-up. The fit score rates how well the widths match the chosen counts.
 */
#include "pdf417/PDF417CodewordTables.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zxing {
namespace pdf417 {

namespace {

#include "pdf417/PDF417CodewordTables.inc"

// A row index found in one table is used directly in the other, so both must have exactly this
// many entries.
static_assert(sizeof(kSymbolTable) / sizeof(kSymbolTable[0]) == kPdf417SymbolCount, "symbol table size");
static_assert(sizeof(kCodewordTable) / sizeof(kCodewordTable[0]) == kPdf417SymbolCount, "codeword table size");

// The constructor works out all three members from kSymbolTable, and row i in each of them belongs
// to kSymbolTable[i].
struct ModuleTable {
    std::array<std::array<int32_t, 8>, kPdf417SymbolCount> rows;
    // The closest-row search keeps the rows within one module of a rounded width element by
    // element: per element and rounded width (0 .. 7; any other width has no such row) a bit
    // per row, so that the rows near all eight widths are eight words ANDed per 64 rows.
    static constexpr size_t kWords = (kPdf417SymbolCount + 63) / 64;
    static constexpr int32_t kLowestRounded = 0, kHighestRounded = 7;
    using RowSet = std::array<uint64_t, kWords>;
    std::array<std::array<RowSet, kHighestRounded - kLowestRounded + 1>, 8> near{};
    // Each row's module counts as the nibbles of one word, element k at bits 4k.
    std::array<uint32_t, kPdf417SymbolCount> packed{};
    static uint32_t Pack(const int32_t* counts) {
        uint32_t word = 0;
        // A count must fit in four bits to survive the mask. The counts 8, 1, 1, 1, 1, 1, 1, 3
        // pack to 0x31111118, with element 0 in the lowest nibble.
        for (size_t k = 0; k < 8; ++k) word |= static_cast<uint32_t>(counts[k] & 0xF) << (4 * k);
        return word;
    }
    ModuleTable() {
        for (int32_t i = 0; i < kPdf417SymbolCount; ++i) {
            const std::array<int32_t, 8>& row = rows[static_cast<size_t>(i)] = SymbolToModuleWidths(kSymbolTable[i]);
            packed[static_cast<size_t>(i)] = Pack(row.data());
            for (size_t k = 0; k < 8; ++k)
                for (int32_t r = kLowestRounded; r <= kHighestRounded; ++r)
                    if (std::abs(row[k] - r) <= 1)
                        near[k][static_cast<size_t>(r - kLowestRounded)][static_cast<size_t>(i) / 64] |=
                            uint64_t{1} << (i % 64);
        }
    }
};

// Filled before main: no decode ever unpacks a pattern during the closest-row search.
const ModuleTable g_moduleTable;

}  // namespace

int32_t FindSymbolIndex(int32_t symbol) {
    // Only the low 18 bits take part, so anything a caller carries above them does not affect the
    // match. The search needs the table in ascending order and keeps the candidates in the
    // half-open range from lo to hi.
    const int32_t key = symbol & 0x3FFFF;
    int32_t lo = 0, hi = kPdf417SymbolCount;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (kSymbolTable[mid] < key)
            lo = mid + 1;
        else if (kSymbolTable[mid] > key)
            hi = mid;
        else
            return mid;
    }
    return -1;
}

void SampleModuleCounts(const int32_t* widths, size_t widthCount, bool rowAddress, int32_t* counts,
                        int32_t* score) {
    const int32_t modules = rowAddress ? 10 : 17;
    const size_t elements = rowAddress ? 6 : 8;
    std::fill(counts, counts + elements, 0);
    int64_t total = 0;
    // Too few widths leave the total at 0 and so end in the same result as an empty measurement:
    // all counts 0 and score 0.
    if (widthCount >= elements)
        for (size_t k = 0; k < elements; ++k) total += widths[k];
    if (total <= 0) {
        if (score) *score = 0;
        return;
    }
    const float x = static_cast<float>(total) / static_cast<float>(modules);
    size_t element = 0;
    int64_t before = 0;
    // Each module goes to the element that its centre falls in. With a total of 34 a module is 2
    // wide and the centres are 1, 3, 5 and so on, so a first element of width 4 gets two modules.
    // At most one element is passed per module, and the counts always add up to the full number of
    // modules.
    for (int32_t i = 0; i < modules; ++i) {
        // Negative widths could push the element past the last one.
        if (element + 1 < elements && static_cast<float>(i) * x + 0.5f * x >= static_cast<float>(before + widths[element])) {
            before += widths[element];
            ++element;
        }
        ++counts[element];
    }
    if (score) *score = CodewordFitScore(widths, counts, elements, x);
}

std::pair<int32_t, int32_t> LookupCodewordBySymbol(int32_t symbol) {
    const int32_t i = FindSymbolIndex(symbol);
    if (i < 0) return {-1, -1};
    // Entries are stored as codeword + (cluster / 3) * kPdf417CodewordCount + 1, so removing the 1
    // and taking the remainder leaves the codeword without its cluster.
    return {(kCodewordTable[i] - 1) % kPdf417CodewordCount, symbol & 0x3FFFF};
}

int32_t LookupSymbolForCodeword(int32_t codeword, int32_t cluster) {
    // 64-bit: a caller's out-of-range codeword must not overflow into a match.
    const int64_t entry = static_cast<int64_t>(codeword) + static_cast<int64_t>(cluster / 3) * kPdf417CodewordCount + 1;
    // A linear scan, because the rows are ordered by symbol and not by codeword. A result of 0
    // means that no row matches.
    for (int32_t i = 0; i < kPdf417SymbolCount; ++i)
        if (kCodewordTable[i] == entry) return kSymbolTable[i];
    return 0;
}

int32_t SymbolAtIndex(int32_t index) {
    return index >= 0 && index < kPdf417SymbolCount ? kSymbolTable[index] : 0;
}

std::array<int32_t, 8> SymbolToModuleWidths(int32_t symbol) {
    std::array<int32_t, 8> widths{};
    // The runs are read from the lowest bit up, so they fill the array from the last element to
    // the first. The pattern 11111111010101000 starts with three zeros for element 7 and ends with
    // eight ones for element 0. Starting with previous at 0 makes element 7 a space; if the lowest
    // bit is 1, its width stays 0.
    int32_t element = 7;
    int32_t previous = 0;
    for (int32_t bit = 0; bit < 17; ++bit) {
        const int32_t b = (symbol >> bit) & 1;
        if (b != previous) {
            if (element == 0) break;
            --element;
            previous = b;
        }
        ++widths[static_cast<size_t>(element)];
    }
    return widths;
}

int32_t SymbolCluster(int32_t symbol) {
    const std::array<int32_t, 8> w = SymbolToModuleWidths(symbol);
    // Only the bars, at the even indices, count. The 9 is added because % keeps the sign of a
    // negative number: bars of 1, 3, 1, 2 give -3, which becomes 6.
    return (w[0] - w[2] + w[4] - w[6] + 9) % 9;
}

const std::array<int32_t, 8>& SymbolModuleRow(int32_t index) {
    return g_moduleTable.rows[static_cast<size_t>(std::clamp(index, 0, kPdf417SymbolCount - 1))];
}

std::vector<int32_t> SampleModuleCounts(const std::vector<int32_t>& widths, bool rowAddress, int32_t* score) {
    std::vector<int32_t> counts(rowAddress ? 6 : 8, 0);
    SampleModuleCounts(widths.data(), widths.size(), rowAddress, counts.data(), score);
    return counts;
}

int32_t SymbolBitValue(const int32_t* counts, size_t count) {
    uint32_t value = 0;
    // Even elements write ones and odd elements zeros, from the top bit down: counts 2, 1, 1 give
    // 1101 in binary. For eight counts that add up to 17 this reverses SymbolToModuleWidths.
    for (size_t k = 0; k < count; ++k)
        for (int32_t m = 0; m < counts[k]; ++m) value = (value << 1) | (k % 2 == 0 ? 1u : 0u);
    return static_cast<int32_t>(value);
}

int32_t SymbolBitValue(const std::vector<int32_t>& counts) { return SymbolBitValue(counts.data(), counts.size()); }

int32_t LookupCodewordByModuleCounts(const std::vector<int32_t>& counts) {
    const int32_t pattern = SymbolBitValue(counts);
    // The result is the bit pattern and not the codeword; the lookup only confirms that the table
    // has it.
    return LookupCodewordBySymbol(pattern).first >= 0 ? pattern : -1;
}

int32_t DecodeCodewordFromWidths(const std::vector<int32_t>& widths, int32_t* score) {
    int32_t counts[8];
    SampleModuleCounts(widths.data(), widths.size(), false, counts, score);
    const int32_t pattern = SymbolBitValue(counts, 8);
    if (LookupCodewordBySymbol(pattern).first >= 0) return pattern;
    // The closest match overwrites the score of the failed sampling, so the score belongs to the
    // pattern returned.
    return FindClosestSymbol(widths, score, nullptr);
}

std::pair<int32_t, int32_t> DecodeCodewordAndCluster(const std::vector<int32_t>& widths, int32_t* cluster,
                                                     int32_t* score, bool allowClosest) {
    return DecodeCodewordAndCluster(widths.data(), widths.size(), cluster, score, allowClosest);
}

std::pair<int32_t, int32_t> DecodeCodewordAndCluster(const int32_t* widths, size_t widthCount, int32_t* cluster,
                                                     int32_t* score, bool allowClosest) {
    int32_t counts[8];
    SampleModuleCounts(widths, widthCount, false, counts, score);
    const int32_t pattern = SymbolBitValue(counts, 8);
    if (cluster) *cluster = (counts[0] - counts[2] + counts[4] - counts[6] + 9) % 9;
    const std::pair<int32_t, int32_t> found = LookupCodewordBySymbol(pattern);
    if (found.first >= 0) return found;
    if (allowClosest) return LookupCodewordBySymbol(FindClosestSymbol(widths, widthCount, score, cluster));
    // Here the first value is the raw pattern and not a codeword, so a caller has to test the
    // second one for -1 to notice the miss.
    return {pattern, -1};
}

int32_t FindClosestSymbol(const std::vector<int32_t>& widths, int32_t* score, int32_t* cluster) {
    return FindClosestSymbol(widths.data(), widths.size(), score, cluster);
}

int32_t FindClosestSymbol(const int32_t* widths, size_t widthCount, int32_t* score, int32_t* cluster) {
    int64_t total = 0;
    for (size_t k = 0; k < 8 && k < widthCount; ++k) total += widths[k];
    const float module = static_cast<float>(total) / 17.0f;
    std::array<int32_t, 8> rounded{};
    for (size_t k = 0; k < 8 && k < widthCount; ++k)
        rounded[k] = module > 0.0f ? static_cast<int32_t>(static_cast<float>(widths[k]) / module + 0.5f) : 0;
    // The row with the smallest summed difference among those within one module everywhere, the
    // first of equals; row 0 when none is.
    int32_t best = INT32_MAX;
    int32_t bestIndex = 0;
    const uint64_t* near[8];
    bool any = true;
    for (size_t k = 0; k < 8; ++k) {
        const int32_t r = rounded[k];
        // Once one width is out of range, the remaining near pointers stay unset. The search loop
        // below tests any before it reads them.
        any = any && r >= ModuleTable::kLowestRounded && r <= ModuleTable::kHighestRounded;
        if (!any) break;
        near[k] = g_moduleTable.near[k][static_cast<size_t>(r - ModuleTable::kLowestRounded)].data();
    }
    // Every count is 0 .. 7 here: a nibble of the XOR is non-zero where a row differs.
    const uint32_t target = ModuleTable::Pack(rounded.data());
    for (size_t w = 0; any && w < ModuleTable::kWords; ++w) {
        uint64_t candidates = near[0][w] & near[1][w] & near[2][w] & near[3][w] & near[4][w] & near[5][w] & near[6][w] &
                        near[7][w];
        // Rows in ascending order: a later row replaces the best only when strictly nearer.
        for (; candidates != 0; candidates &= candidates - 1) {
            const int32_t r = static_cast<int32_t>(w * 64) + __builtin_ctzll(candidates);
            // Within one module everywhere, the summed difference is the count of differing
            // elements: the differing nibbles folded to their low bit and added by a multiply.
            uint32_t differs = g_moduleTable.packed[static_cast<size_t>(r)] ^ target;
            // Two shifts bring all four bits of a nibble down to its lowest bit, and the mask
            // removes what spilled over from the neighbour. The multiplication then adds the eight
            // flags in the top nibble, where a sum of 8 still fits.
            differs |= differs >> 1;
            differs |= differs >> 2;
            differs &= 0x11111111u;
            const int32_t sum = static_cast<int32_t>((differs * 0x11111111u) >> 28);
            if (sum < best) {
                best = sum;
                bestIndex = r;
            }
        }
    }
    const std::array<int32_t, 8>& row = g_moduleTable.rows[static_cast<size_t>(bestIndex)];
    // When no row qualified, this still rates row 0, and the symbol of that row is returned like
    // any other match.
    if (score) *score = CodewordFitScore(widths, row.data(), std::min<size_t>(widthCount, 8), module);
    if (cluster) *cluster = (row[0] - row[2] + row[4] - row[6] + 9) % 9;
    return kSymbolTable[bestIndex];
}

int32_t CodewordFitScore(const std::vector<int32_t>& widths, const std::vector<int32_t>& counts, float x) {
    return CodewordFitScore(widths.data(), counts.data(), std::min(widths.size(), counts.size()), x);
}

int32_t CodewordFitScore(const int32_t* widths, const int32_t* counts, size_t count, float x) {
    if (count == 0) return 0;
    float devSum = 0.0f;
    int64_t termSum = 0;
    int32_t minTerm = INT_MAX;
    for (size_t k = 0; k < count; ++k) {
        // Deviations are scaled to 6/8, 7/8 or 8/8, so narrow elements are judged more mildly.
        // With two modules of width 2 and a measured 5, the deviation is 1 * 7/8 = 0.875, r is
        // 3.125 / 4, and the term is 61 out of 100.
        const float weight = counts[k] == 1 ? 6.0f : counts[k] == 2 ? 7.0f : 8.0f;
        const float expectedWidth = static_cast<float>(counts[k]) * x;
        const float dev = std::fabs(static_cast<float>(widths[k]) - expectedWidth) * weight * 0.125f;
        devSum += dev;
        const int32_t expected = static_cast<int32_t>(expectedWidth + 0.5f);
        // An element expected 0 pixels wide fits nothing.
        int32_t term = 0;
        if (expected > 0) {
            const float r = (static_cast<float>(expected) - dev) / static_cast<float>(expected);
            term = static_cast<int32_t>(100.0f * r * r);
        }
        termSum += term;
        minTerm = std::min(minTerm, term);
    }
    // The worst element counts as much as the mean of them all, so one bad element is not hidden
    // by seven good ones.
    const int32_t base = static_cast<int32_t>((minTerm + termSum / static_cast<int64_t>(count)) / 2);
    if (x <= 0.0f) return base;
    // The total deviation takes off up to half of the base. With base 80, module width 2 and a
    // deviation sum of 3, the penalty is 3 / 6 * 80 * 0.5 = 20, which leaves 60.
    const float penalty = devSum / (3.0f * x) * static_cast<float>(base) * 0.5f;
    return static_cast<int32_t>(static_cast<float>(base) - std::min(penalty, 0.5f * static_cast<float>(base)));
}

int32_t SymbolFitScore(const std::vector<int32_t>& widths, const std::array<int32_t, 8>& moduleRow, float moduleWidth) {
    return CodewordFitScore(widths.data(), moduleRow.data(), std::min<size_t>(widths.size(), 8), moduleWidth);
}

int32_t RowIndicatorValue(int32_t row, int32_t cluster, int32_t columns, int32_t rows, int32_t ecLevel, bool left) {
    // Three consecutive rows share this base, and their clusters spread the row count, error
    // correction level and column count over the indicators. For row 4, cluster 3, with 10 rows, 3
    // columns and level 2, the base is 30; the left value is 30 + 6 + 0 = 36 and the right one 30
    // + 3 = 33.
    const int32_t base = 30 * (row / 3);
    switch (cluster) {
    case 0:
        return base + (left ? (rows - 1) / 3 : columns - 1);
    case 3:
        return base + (left ? 3 * ecLevel + (rows - 1) % 3 : (rows - 1) / 3);
    case 6:
        return base + (left ? columns - 1 : 3 * ecLevel + (rows - 1) % 3);
    default:
        return 0;
    }
}

}  // namespace pdf417
}  // namespace zxing
