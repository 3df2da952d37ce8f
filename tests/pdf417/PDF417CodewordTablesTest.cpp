// The PDF417 symbol character set and the width-to-codeword conversions.
#include <gtest/gtest.h>

#include <set>

#include "pdf417/PDF417CodewordTables.h"

using namespace zxing::pdf417;

namespace {

typedef std::vector<int32_t> Ints;

TEST(PDF417CodewordTables, PatternLookup) {
    struct Case {
        int32_t symbol, codeword, key;
    } cases[] = {
        {0x1D5C0, 0, 0x1D5C0},
        {static_cast<int32_t>(0x7FFC0000 | 0x1D5C0), 0, 0x1D5C0},  // bits above the 18-bit key ignored
        {0x3D5C0, -1, -1},                                          // bit 17 belongs to the key
        {0x1D5C1, -1, -1},
        {0, -1, -1},
    };
    for (const Case& c : cases) {
        const std::pair<int32_t, int32_t> got = LookupCodewordBySymbol(c.symbol);
        EXPECT_EQ(got.first, c.codeword) << std::hex << c.symbol;
        EXPECT_EQ(got.second, c.key) << std::hex << c.symbol;
        EXPECT_EQ(FindSymbolIndex(c.symbol) >= 0, c.codeword >= 0) << std::hex << c.symbol;
    }
    EXPECT_EQ(FindSymbolIndex(0x1025E), 0);
    EXPECT_EQ(FindSymbolIndex(0x1FBDA), kPdf417SymbolCount - 1);
}

TEST(PDF417CodewordTables, CodewordToPattern) {
    struct Case {
        int32_t codeword, cluster, symbol;
    } cases[] = {
        {0, 0, 0x1D5C0}, {0, 3, 0x1F560}, {0, 6, 0x1ABE0},
        {929, 0, 0x1F560},  // lands in the next cluster's entries
        {5000, 0, 0}, {-1, 0, 0}, {928, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupSymbolForCodeword(c.codeword, c.cluster), c.symbol) << c.codeword << " in " << c.cluster;
}

// Every (cluster, codeword) pair has one pattern of 8 elements, 1 to 6 modules each and 17 in all,
// whose bar widths give its cluster, and the pattern leads back to the codeword.
TEST(PDF417CodewordTables, EveryCodewordRoundTrips) {
    std::set<int32_t> seen;
    for (int32_t cluster : {0, 3, 6}) {
        for (int32_t cw = 0; cw < kPdf417CodewordCount; ++cw) {
            const int32_t symbol = LookupSymbolForCodeword(cw, cluster);
            ASSERT_NE(symbol, 0) << cw << " in " << cluster;
            EXPECT_TRUE(seen.insert(symbol).second) << std::hex << symbol;
            EXPECT_EQ(LookupCodewordBySymbol(symbol).first, cw);
            EXPECT_EQ(SymbolCluster(symbol), cluster) << std::hex << symbol;
            const std::array<int32_t, 8> w = SymbolToModuleWidths(symbol);
            int sum = 0;
            for (int32_t m : w) {
                EXPECT_GE(m, 1);
                EXPECT_LE(m, 6);
                sum += m;
            }
            EXPECT_EQ(sum, 17) << std::hex << symbol;
            EXPECT_EQ(SymbolBitValue(Ints(w.begin(), w.end())), symbol);
            EXPECT_EQ(SymbolModuleRow(FindSymbolIndex(symbol)), w);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kPdf417SymbolCount));
}

TEST(PDF417CodewordTables, SamplingWidths) {
    struct Case {
        Ints widths;
        bool rowAddress;
        Ints counts;
        int32_t pattern;
        int32_t score;  // -1: below 100 only
    } cases[] = {
        {{3, 1, 1, 1, 1, 1, 3, 6}, false, {3, 1, 1, 1, 1, 1, 3, 6}, 0x1D5C0, 100},
        {{9, 3, 3, 3, 3, 3, 9, 18}, false, {3, 1, 1, 1, 1, 1, 3, 6}, 0x1D5C0, 100},
        {{10, 2, 3, 4, 3, 2, 9, 18}, false, {3, 1, 1, 1, 1, 1, 3, 6}, 0x1D5C0, -1},
        {{5, 1, 1, 1, 1, 1, 2, 5}, false, {5, 1, 1, 1, 1, 1, 2, 5}, 0x1F560, 100},
        // Row address pattern: 10 modules over 6 elements.
        {{1, 1, 1, 1, 1, 5}, true, {1, 1, 1, 1, 1, 5}, 0x2A0, 100},
        {{2, 2, 2, 2, 2, 10}, true, {1, 1, 1, 1, 1, 5}, 0x2A0, 100},
    };
    for (const Case& c : cases) {
        int32_t score = -5;
        const Ints counts = SampleModuleCounts(c.widths, c.rowAddress, &score);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(SymbolBitValue(counts), c.pattern);
        if (c.score >= 0)
            EXPECT_EQ(score, c.score);
        else {
            EXPECT_LT(score, 100);
            EXPECT_GT(score, 0);
        }
        if (!c.rowAddress) {
            int32_t decodedScore = -5;
            EXPECT_EQ(DecodeCodewordFromWidths(c.widths, &decodedScore), c.pattern);
            EXPECT_EQ(decodedScore, score);
            EXPECT_EQ(LookupCodewordByModuleCounts(counts), c.pattern);
        }
    }
    // Hostile widths: nothing to sample.
    int32_t score = -5;
    EXPECT_EQ(SampleModuleCounts({0, 0, 0, 0, 0, 0, 0, 0}, false, &score), Ints(8, 0));
    EXPECT_EQ(score, 0);
    EXPECT_EQ(SampleModuleCounts({3, 1, 1}, false), Ints(8, 0));
    EXPECT_EQ(LookupCodewordByModuleCounts({1, 1, 1, 1, 1, 1, 1, 10}), -1);
}

TEST(PDF417CodewordTables, UnreadableWidths) {
    // The last element is 10 modules wide: no table row lies within one module of it.
    const Ints widths = {1, 1, 1, 1, 1, 1, 1, 10};
    int32_t score = -5, cluster = -5;
    EXPECT_EQ(FindClosestSymbol(widths, &score, &cluster), 0x1025E);
    EXPECT_EQ(score, SymbolFitScore(widths, SymbolModuleRow(0), 1.0f));
    EXPECT_EQ(cluster, SymbolCluster(0x1025E));

    score = -5;
    EXPECT_EQ(DecodeCodewordFromWidths(widths, &score), 0x1025E);
    EXPECT_EQ(score, SymbolFitScore(widths, SymbolModuleRow(0), 1.0f));

    cluster = -5;
    const std::pair<int32_t, int32_t> strict = DecodeCodewordAndCluster(widths, &cluster, nullptr, false);
    EXPECT_EQ(strict.first, 0x15400);  // the sampled pattern
    EXPECT_EQ(strict.second, -1);
    EXPECT_EQ(cluster, 0);
}

TEST(PDF417CodewordTables, ClosestPatternOneModuleOff) {
    // Seven modules in the last space: the sampled pattern is no symbol; the closest one is
    // within a module everywhere and decodes with its own cluster.
    const Ints widths = {3, 1, 1, 1, 1, 1, 2, 7};
    int32_t cluster = -5, score = -5;
    EXPECT_EQ(DecodeCodewordAndCluster(widths, &cluster, &score, false).second, -1);
    const std::pair<int32_t, int32_t> closest = DecodeCodewordAndCluster(widths, &cluster, &score, true);
    ASSERT_GE(closest.first, 0);
    EXPECT_EQ(LookupCodewordBySymbol(closest.second).first, closest.first);
    const std::array<int32_t, 8> m = SymbolToModuleWidths(closest.second);
    for (size_t k = 0; k < 8; ++k) EXPECT_LE(std::abs(m[k] - widths[k]), 1) << k;
    EXPECT_EQ(cluster, SymbolCluster(closest.second));
    EXPECT_EQ(score, SymbolFitScore(widths, m, 1.0f));
}

TEST(PDF417CodewordTables, ClosestPatternIsTheFirstOfTheNearestRows) {
    // Symbols with one or two modules moved between elements (17 modules, so the widths are
    // the module counts): the closest symbol is the first table row of the smallest summed
    // difference among the rows within one module everywhere, found by trying every row. Two
    // moves leave the nearest rows up to four modules off, past the first three counts.
    auto nearest = [](const Ints& widths) {
        int32_t best = INT32_MAX, expected = 0;
        for (int32_t r = 0; r < kPdf417SymbolCount; ++r) {
            int32_t sum = 0;
            bool near = true;
            for (size_t k = 0; k < 8; ++k) {
                const int32_t d = std::abs(SymbolModuleRow(r)[k] - widths[k]);
                near = near && d <= 1;
                sum += d;
            }
            if (near && sum < best) best = sum, expected = r;
        }
        return SymbolAtIndex(expected);
    };
    const int32_t moves[4][2] = {{0, 7}, {3, 4}, {6, 1}, {2, 5}};
    for (int32_t i = 0; i < kPdf417SymbolCount; i += 13)
        for (size_t m = 0; m < 8; ++m) {
            const auto& move = moves[m % 4];
            const std::array<int32_t, 8>& source = SymbolModuleRow(i);
            Ints widths(source.begin(), source.end());
            --widths[static_cast<size_t>(move[0])];
            ++widths[static_cast<size_t>(move[1])];
            if (m >= 4) {
                --widths[static_cast<size_t>(moves[(m + 1) % 4][0])];
                ++widths[static_cast<size_t>(moves[(m + 1) % 4][1])];
            }
            EXPECT_EQ(FindClosestSymbol(widths), nearest(widths)) << "symbol " << i << " moves " << m;
        }
    // Noise splits 17 modules anyhow, empty and seven-module elements included; many splits
    // have no row within a module and give row 0's symbol.
    uint32_t seed = 49;
    for (int n = 0; n < 1000; ++n) {
        Ints widths(8, 0);
        for (int module = 0; module < 17; ++module) {
            seed = seed * 1664525u + 1013904223u;
            ++widths[(seed >> 16) % 8];
        }
        EXPECT_EQ(FindClosestSymbol(widths), nearest(widths)) << "split " << n;
    }
    // Pixel widths (about 3 px a module, jittered, one element pushed off by up to 5 px, or
    // fewer than eight elements): the rows are compared with the widths rounded to modules of
    // the sum over 17, missing elements counting 0; the score and cluster are the chosen row's.
    for (int n = 0; n < 2000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const std::array<int32_t, 8>& source = SymbolModuleRow(static_cast<int32_t>((seed >> 8) % kPdf417SymbolCount));
        Ints widths;
        for (size_t k = 0; k < 8; ++k) {
            seed = seed * 1664525u + 1013904223u;
            widths.push_back(std::max(0, 3 * source[k] + static_cast<int32_t>((seed >> 16) % 3) - 1));
        }
        seed = seed * 1664525u + 1013904223u;
        widths[(seed >> 12) % 8] += static_cast<int32_t>((seed >> 20) % 11) - 5;
        if (n % 10 == 9) widths.resize((seed >> 24) % 8);
        int64_t total = 0;
        for (int32_t w : widths) total += w;
        const float module = static_cast<float>(total) / 17.0f;
        Ints rounded(8, 0);
        for (size_t k = 0; k < widths.size(); ++k)
            rounded[k] = module > 0.0f ? static_cast<int32_t>(static_cast<float>(widths[k]) / module + 0.5f) : 0;
        const int32_t expected = nearest(rounded);
        int32_t score = -5, cluster = -5;
        EXPECT_EQ(FindClosestSymbol(widths, &score, &cluster), expected) << "pixels " << n;
        const std::array<int32_t, 8> row = SymbolToModuleWidths(expected);
        EXPECT_EQ(score, CodewordFitScore(widths.data(), row.data(), widths.size(), module)) << "pixels " << n;
        EXPECT_EQ(cluster, SymbolCluster(expected)) << "pixels " << n;
    }
}

TEST(PDF417CodewordTables, FitScore) {
    struct Case {
        Ints widths, counts;
        float x;
        int32_t score;
    } cases[] = {
        {{3, 1, 1, 1, 1, 1, 3, 6}, {3, 1, 1, 1, 1, 1, 3, 6}, 1.0f, 100},
        // One pixel too wide in a three-module bar: term 44, base 68, penalty 11.3.
        {{4, 1, 1, 1, 1, 1, 3, 6}, {3, 1, 1, 1, 1, 1, 3, 6}, 1.0f, 56},
        // An element expected 0 pixels wide scores 0 there instead of dividing by 0.
        {{3, 1, 1, 1, 1, 1, 3, 6}, {0, 1, 1, 1, 1, 1, 3, 6}, 1.0f, 21},
        {{}, {}, 1.0f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CodewordFitScore(c.widths, c.counts, c.x), c.score);
}

TEST(PDF417CodewordTables, RowIndicatorValues) {
    // 10 rows, 5 data columns, level 2.
    struct Case {
        int32_t row, cluster;
        bool left;
        int32_t value;
    } cases[] = {
        {0, 0, true, 3},   {0, 0, false, 4},  {1, 3, true, 6},  {1, 3, false, 3},
        {5, 6, true, 34},  {5, 6, false, 36}, {9, 0, true, 93}, {4, 1, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RowIndicatorValue(c.row, c.cluster, 5, 10, 2, c.left), c.value) << c.row;
}

}  // namespace
