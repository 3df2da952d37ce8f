// Module-wise reading of a PDF417 codeword: sample labels, bar records and their fit to 17 modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "pdf417/PDF417CodewordTables.h"
#include "rectify/PDF417Deblur.h"
#include "tests/pdf417/Pdf417GridFixture.h"

using namespace velorin::qtx;
using velorin::VLRef;

namespace {

// Bars placed exactly on their module counts, w pixels a module, from x = 10.
std::vector<PDFBar> PlacedBars(const std::array<int32_t, 8>& counts, float w) {
    std::vector<PDFBar> bars(8);
    float x = 10.0f;
    for (int i = 0; i < 8; ++i) {
        PDFBar& b = bars[static_cast<size_t>(i)];
        b = PDFBar();
        b.modules = counts[static_cast<size_t>(i)];
        b.moduleWidth = w;
        b.start = static_cast<int>(x);
        b.end = static_cast<int>(x + b.modules * w);
        b.centre = (b.start + b.end) / 2.0f;
        b.idealStart = b.centre - b.modules * w / 2.0f;
        b.idealEnd = b.centre + b.modules * w / 2.0f;
        x += b.modules * w;
    }
    return bars;
}

std::array<int32_t, 8> Counts(const std::vector<PDFBar>& bars) {
    std::array<int32_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = bars[static_cast<size_t>(i)].modules;
    return out;
}

}  // namespace

TEST(PDF417ModuleLabels, SettlesRunsTowardsTheMeasuredSide) {
    // Inner samples by kind: light (A <= 50), dark (B >= 150) with the darkness A + B given.
    struct Sample {
        float a, b;
    };
    const Sample light{40, 60}, faint{10, 10}, black{200, 200}, grey{180, 170};
    struct Case {
        const char* name;
        std::vector<Sample> inner;
        bool fullPass;
        int target;
        std::vector<int> labels;
        std::vector<uint8_t> settled;
        int count;
    };
    const Case cases[] = {
        // Nothing inside: only the two end samples are labelled.
        {"two samples", {}, true, 0, {0, 1}, {0}, 0},
        // An odd run at the start can only grow to the right.
        {"odd run at start", {black, faint, faint, black}, true, 0, {0, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 0}, 2},
        // A dark run grows towards the darker neighbour (left, 100 > 20), a light run towards the
        // lighter one (right, 400 > 350); an odd run at the end takes the last free pair to its left.
        {"middle and end runs", {light, black, black, faint, faint, grey}, true, 0,
         {0, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1}, 6},
        {"stops at the target", {light, black, black, faint, faint, grey}, false, 2,
         {0, 0, 0, 0, 1, 1, 0, 1}, {0, 1, 1, 0, 0, 0, 0}, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const int n = static_cast<int>(t.inner.size()) + 2;
        std::vector<float> A, B;
        for (const Sample& s : t.inner) {
            A.push_back(s.a);
            B.push_back(s.b);
        }
        std::vector<int> labels(static_cast<size_t>(n), 9);
        std::vector<uint8_t> settled(static_cast<size_t>(n - 1), 7);
        int count = -1;
        PDF417_Deblur::LabelModules(n, labels.data(), A.data(), B.data(), settled.data(), 150.0f, 50.0f, t.target,
                                    &count, t.fullPass);
        EXPECT_EQ(t.labels, labels);
        EXPECT_EQ(t.settled, settled);
        EXPECT_EQ(t.count, count);
    }
}

TEST(PDF417ModuleLabels, UndecidedSamplesFarthestFromTheThresholdFirst) {
    struct Case {
        const char* name;
        std::vector<float> darkness;  // A + B of the inner samples (all undecided)
        int target;
        std::vector<int> labels;
        int count;
    };
    const Case cases[] = {
        // 300 dark, 10 light, and 100 on the threshold dark, settling against the dark first sample.
        {"on the threshold", {100, 10, 300}, 9, {0, 0, 1, 0, 1}, 1},
        // The light sample settles against the light last sample and reaches the target: the one
        // on the threshold is never reached.
        {"target reached", {100, 300, 10}, 1, {0, 2, 0, 1, 1}, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const int n = static_cast<int>(t.darkness.size()) + 2;
        std::vector<float> A, B;
        for (float d : t.darkness) {
            A.push_back(d / 2);
            B.push_back(d / 2);
        }
        std::vector<int> labels(static_cast<size_t>(n), 2);
        labels.front() = 0;
        labels.back() = 1;
        std::vector<uint8_t> settled(static_cast<size_t>(n - 1), 0);
        int count = 0;
        PDF417_Deblur::ResolveUndecidedLabels(n, labels.data(), A.data(), B.data(), settled.data(), 100.0f, t.target,
                                              &count);
        EXPECT_EQ(t.labels, labels);
        EXPECT_EQ(t.count, count);
    }
}

TEST(PDF417BarRecords, ModuleCountsOfMeasuredSpans) {
    struct Case {
        int span;
        int modules;
    };
    // 4 px a module: 0 -> 1 (never 0), 10 -> 3 (2.5 rounds up), 29.6 -> 6 (7.4 clamped).
    const Case cases[] = {{0, 1}, {-4, 1}, {3, 1}, {10, 3}, {14, 4}, {22, 6}, {30, 6}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.span);
        const int edgesA[2] = {5, 5 + t.span}, edgesB[2] = {0, t.span};
        PDFBar a[1], b[1];
        int flag = 1;
        PDF417_Deblur::InitBarsFromEdges(100, 4.0f, edgesA, edgesB, 1, a, b, &flag);
        EXPECT_EQ(0, flag);
        EXPECT_EQ(t.modules, a[0].modules);
        EXPECT_EQ(t.modules, b[0].modules);
        EXPECT_EQ(105, a[0].start);
        EXPECT_EQ(105 + t.span, a[0].end);
        EXPECT_EQ(100, b[0].start);
    }
}

TEST(PDF417BarRecords, MisfitOfABarOneModuleTooWide) {
    const std::array<int32_t, 8> truth = zxing::pdf417::SymbolModuleRow(100);
    std::vector<PDFBar> bars = PlacedBars(truth, 4.0f);
    for (int i = 0; i < 8; ++i) {
        PDF417_Deblur::ComputeBarMisfit(8, bars.data(), i);
        EXPECT_EQ(0.0f, bars[static_cast<size_t>(i)].misfit) << i;
    }
    // Bar 2 counted one module wide: its ideal ends stick out 2 px on both sides.
    PDFBar& wide = bars[2];
    ++wide.modules;
    wide.idealStart -= 2.0f;
    wide.idealEnd += 2.0f;
    for (int i = 0; i < 8; ++i) PDF417_Deblur::ComputeBarMisfit(8, bars.data(), i);
    EXPECT_FLOAT_EQ(1.0f, bars[2].misfit);
    EXPECT_FLOAT_EQ(0.25f, bars[1].misfit);
    EXPECT_FLOAT_EQ(0.25f, bars[3].misfit);
    EXPECT_EQ(0.0f, bars[4].misfit);

    std::vector<PDFBar> tried;
    float gain = 0.0f;
    ASSERT_TRUE(PDF417_Deblur::TryAdjustBarModules(8, bars.data(), 2, tried, &gain));
    ASSERT_EQ(3u, tried.size());
    EXPECT_EQ(truth[2], tried[1].modules);
    EXPECT_FLOAT_EQ(1.5f, gain);
    EXPECT_EQ(truth[2] + 1, bars[2].modules);  // the bars themselves are untouched
    // At its ideal ends already: no gap to close.
    EXPECT_FALSE(PDF417_Deblur::TryAdjustBarModules(8, bars.data(), 5, tried, &gain));
}

TEST(PDF417BarRecords, FitToSeventeenModules) {
    const std::array<int32_t, 8> truth = zxing::pdf417::SymbolModuleRow(100);
    const int cluster = zxing::pdf417::SymbolCluster(zxing::pdf417::SymbolAtIndex(100));
    ASSERT_GE(cluster, 0);
    struct Case {
        const char* name;
        bool widen;  // bar 2 one module too wide
        int wantedCluster;
        bool repaired;
    };
    const Case cases[] = {
        {"already fitting", false, -1, true},
        {"repaired, any cluster", true, -1, true},
        {"repaired, its cluster", true, cluster, true},
        // No state of another cluster qualifies: the bars are left as they came.
        {"another cluster", true, (cluster + 3) % 9, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<PDFBar> bars = PlacedBars(truth, 4.0f);
        if (t.widen) {
            ++bars[2].modules;
            bars[2].idealStart -= 2.0f;
            bars[2].idealEnd += 2.0f;
        }
        for (int i = 0; i < 8; ++i) PDF417_Deblur::ComputeBarMisfit(8, bars.data(), i);
        const std::vector<PDFBar> before = bars;
        PDF417_Deblur::FitBarCountsToCodeword(8, bars.data(), t.wantedCluster);
        if (!t.widen) {
            for (int i = 0; i < 8; ++i) EXPECT_EQ(0, bars[static_cast<size_t>(i)].adjustments) << i;
        }
        EXPECT_EQ(t.repaired ? truth : Counts(before), Counts(bars));
        if (!t.repaired) {
            EXPECT_EQ(before[2].idealEnd, bars[2].idealEnd);
        }
    }
}

TEST(PDF417BarRecords, CentreOfTheDarkestWindow) {
    struct Case {
        const char* name;
        int darkFrom, darkTo;  // profile 255 on [darkFrom, darkTo)
        bool dark;
        int from, to;
        float centre;
    };
    const Case cases[] = {
        {"single best window", 8, 12, true, 0, 15, 10.0f},
        {"two-start plateau", 8, 13, true, 0, 15, 10.5f},
        {"lightest window", 0, 10, false, 0, 15, 14.0f},  // starts 10..14 all 0: plateau 10..14
        {"no start to try", 8, 12, true, 16, 15, 17.5f},  // 4 / 2 + (16 + 15) / 2
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<float> profile(20, 0.0f);
        for (int i = t.darkFrom; i < t.darkTo; ++i) profile[static_cast<size_t>(i)] = 255.0f;
        EXPECT_FLOAT_EQ(t.centre,
                        PDF417_Deblur::FindExtremeWindowCentre(profile.data(), 20, t.dark, 4, t.from, t.to));
    }
}

TEST(PDF417ModuleReaders, CodewordIndexAndCellAreInverse) {
    struct Case {
        const char* name;
        int rowOffset, columnOffset;
        bool bottomUp;
    };
    const int rows = 6, columns = 5, dataColumns = 3;
    for (const Case& t : {Case{"top down", 0, 0, false}, Case{"offset", 1, 1, false}, Case{"bottom up", -1, 1, true},
                          Case{"bottom up, no offset", 0, 0, true}}) {
        SCOPED_TRACE(t.name);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < dataColumns; ++column) {
                int index = -1;
                if (!PDF417_Deblur::CellToCodewordIndex(row, column, t.rowOffset, t.bottomUp, rows, columns, 0, 2,
                                                        dataColumns, &index))
                    continue;  // shifted out of the symbol by the row offset
                int backRow = -1, backColumn = -1;
                ASSERT_TRUE(PDF417_Deblur::CodewordIndexToCell(index, t.rowOffset, t.columnOffset, t.bottomUp, rows,
                                                               columns, dataColumns, &backRow, &backColumn));
                EXPECT_EQ(row, backRow);
                EXPECT_EQ(column + t.columnOffset, backColumn);
            }
    }
    int index = 0, row = 0, column = 0;
    EXPECT_FALSE(PDF417_Deblur::CellToCodewordIndex(0, 3, 0, false, rows, columns, 1, 2, dataColumns, &index));
    EXPECT_FALSE(PDF417_Deblur::CellToCodewordIndex(0, 0, 0, false, rows, columns, 1, 1, dataColumns, &index));
    EXPECT_FALSE(PDF417_Deblur::CellToCodewordIndex(5, 1, 1, false, rows, columns, 1, 1, dataColumns, &index));
    EXPECT_FALSE(PDF417_Deblur::CodewordIndexToCell(4, 0, 0, false, rows, columns, 0, &row, &column));
    EXPECT_FALSE(PDF417_Deblur::CodewordIndexToCell(18, 0, 0, false, rows, columns, dataColumns, &row, &column));
}

namespace {

// Darkness of a codeword drawn at w px a module (bars 230, spaces 20), softened by a 3-tap blur.
std::vector<float> DrawCodeword(const std::array<int32_t, 8>& counts, int w) {
    std::vector<float> sharp;
    for (int i = 0; i < 8; ++i) sharp.insert(sharp.end(), static_cast<size_t>(counts[static_cast<size_t>(i)] * w), i % 2 ? 20.0f : 230.0f);
    std::vector<float> out = sharp;
    for (size_t i = 1; i + 1 < sharp.size(); ++i) out[i] = (sharp[i - 1] + 2 * sharp[i] + sharp[i + 1]) / 4;
    return out;
}

// A settled labelling of a codeword, one sample per module of w px.
ModuleLabelRecord LabelsOf(const std::array<int32_t, 8>& counts, int w) {
    ModuleLabelRecord record;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < counts[static_cast<size_t>(i)]; ++k) {
            if (!record.labels.empty()) record.settled.push_back(k > 0 ? 1 : 0);
            record.labels.push_back(i % 2);
        }
    for (int x = 0; x <= 17 * w; x += w) record.boundaries.push_back(x);
    record.settledCount = 17 - 8;
    return record;
}

}  // namespace

TEST(PDF417ModuleReaders, HalfModuleSamplesGiveTheCodewordsEdges) {
    for (int index : {100, 1500, 2700}) {
        SCOPED_TRACE(index);
        const std::array<int32_t, 8> truth = zxing::pdf417::SymbolModuleRow(index);
        const int w = 4;
        const std::vector<float> profile = DrawCodeword(truth, w);
        std::vector<int> boundaries;
        for (int x = 0; x < 17 * w; x += w / 2) boundaries.push_back(x);
        const float* profiles[3] = {profile.data(), profile.data(), profile.data()};
        VLRef<PDF417_Deblur> deblur(new PDF417_Deblur(nullptr, nullptr, nullptr));
        ModuleLabelRecord record;
        std::vector<int> edges{-5}, ramps{-5};  // results are appended
        ASSERT_TRUE(deblur->ReadLabelledCodeword(static_cast<int>(boundaries.size()), boundaries.data(), profiles,
                                                 static_cast<int>(profile.size()), static_cast<float>(w), record,
                                                 edges, ramps));
        ASSERT_EQ(8u, edges.size());
        ASSERT_EQ(8u, ramps.size());
        int x = 0;
        for (int i = 0; i < 7; ++i) {
            x += truth[static_cast<size_t>(i)] * w;
            EXPECT_NEAR(x, edges[static_cast<size_t>(i) + 1], 1) << i;
        }
    }
    // Fewer than 8 boundaries: seven zero edges and a failure.
    const std::vector<float> profile(40, 100.0f);
    const float* profiles[3] = {profile.data(), profile.data(), profile.data()};
    const int few[7] = {0, 5, 10, 15, 20, 25, 30};
    ModuleLabelRecord record;
    std::vector<int> edges, ramps;
    VLRef<PDF417_Deblur> deblur(new PDF417_Deblur(nullptr, nullptr, nullptr));
    EXPECT_FALSE(deblur->ReadLabelledCodeword(7, few, profiles, 40, 4.0f, record, edges, ramps));
    EXPECT_EQ(std::vector<int>(7, 0), edges);
    EXPECT_EQ(std::vector<int>(7, 0), ramps);
}

TEST(PDF417ModuleReaders, BarsFromASettledLabelling) {
    const std::array<int32_t, 8> truth = zxing::pdf417::SymbolModuleRow(1500);
    ModuleLabelRecord record = LabelsOf(truth, 4);
    PDFBar bars[8];
    ASSERT_TRUE(PDF417_Deblur::RebuildBarsFromLabels(record, 50, bars, 4.0f));
    int x = 50;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(truth[static_cast<size_t>(i)], bars[i].modules) << i;
        EXPECT_EQ(x, bars[i].start) << i;
        x += 4 * truth[static_cast<size_t>(i)];
        EXPECT_EQ(x, bars[i].end) << i;
        EXPECT_EQ(0.0f, bars[i].misfit) << i;
    }
    // One element boundary too many or too few: no eight bars.
    ModuleLabelRecord extra = record;
    extra.settled[0] = extra.settled[0] ? 0 : 1;
    EXPECT_FALSE(PDF417_Deblur::RebuildBarsFromLabels(extra, 0, bars, 4.0f));
    EXPECT_FALSE(PDF417_Deblur::RebuildBarsFromLabels(ModuleLabelRecord(), 0, bars, 4.0f));
}

TEST(PDF417ModuleReaders, RedecodesListedCellsFromTheirLabels) {
    // Two rows of three data columns; cell (1, 1) holds the labels of a codeword of cluster 3.
    const int dataColumns = 3, rows = 2, columns = 3;
    const int32_t symbol = zxing::pdf417::LookupSymbolForCodeword(417, 3);
    ASSERT_NE(0, symbol);
    const std::array<int32_t, 8> truth = zxing::pdf417::SymbolToModuleWidths(symbol);
    std::vector<std::vector<ModuleLabelRecord>> records(rows, std::vector<ModuleLabelRecord>(columns));
    // Read one module too wide: the fit to 17 modules of cluster 3 repairs it.
    records[1][1] = LabelsOf(truth, 4);
    records[1][1].boundaries.back() += 4;

    struct Case {
        const char* name;
        int level;
        std::vector<int> redo;
        std::vector<int> redoAfter;
        int valueAt4;
    };
    const Case cases[] = {
        // Index 4 is the read cell; index 0 has no record and stays listed.
        {"decoded cell leaves the list", 0, {4, 0}, {0}, 417},
        // More cells than level 0's two error-correction codewords: nothing is touched.
        {"list too long", 0, {4, 0, 1}, {4, 0, 1}, -7},
        {"longer list at a higher level", 1, {4, 0, 1}, {0, 1}, 417},
        {"empty list", 0, {}, {}, -7},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        zxing::pdf417::BarcodeMetadata metadata(dataColumns, rows, t.level);
        std::vector<int> values(6, -7);
        std::vector<int> redo = t.redo;
        PDF417_Deblur::RedecodeCellsFromLabels(0, 0, false, metadata, rows, columns, records, values, redo, 4.0f);
        EXPECT_EQ(t.redoAfter, redo);
        EXPECT_EQ(t.valueAt4, values[4]);
    }
}

TEST(PDF417ModuleReaders, RowCutIntoCodewordsAtTheColumnBoundaries) {
    const int w = 4;
    const std::array<int32_t, 8> first = zxing::pdf417::SymbolModuleRow(100), second = zxing::pdf417::SymbolModuleRow(900);
    std::vector<float> profile(4, 20.0f);  // a little quiet zone
    for (const auto& counts : {first, second}) {
        const std::vector<float> drawn = DrawCodeword(counts, w);
        profile.insert(profile.end(), drawn.begin(), drawn.end());
    }
    profile.insert(profile.end(), 6, 20.0f);
    // True element starts, and the codeword edges they should give.
    std::vector<int> starts, expected;
    int x = 4;
    for (const auto& counts : {first, second}) {
        expected.push_back(x);
        for (int i = 0; i < 8; ++i) {
            starts.push_back(x);
            x += counts[static_cast<size_t>(i)] * w;
            if (i < 7) expected.push_back(x);
        }
    }
    const float* profiles[3] = {profile.data(), profile.data(), profile.data()};
    const std::vector<int> columns{100, 100 + 17 * w, 100 + 34 * w};  // relative to the first
    VLRef<PDF417_Deblur> deblur(new PDF417_Deblur(nullptr, nullptr, nullptr));

    struct Case {
        const char* name;
        size_t boundaries;  // how many of the element starts are handed over
        std::vector<uint8_t> flags;
        int verdict;
        size_t edgeCount;
    };
    const Case cases[] = {
        // A third codeword that no group reaches gets one zero entry and a cleared flag.
        {"both codewords", 16, {1, 1, 0}, 0, 17},
        {"second one short", 12, {1, 0, 0}, -10, 17},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<int> eb(starts.begin(), starts.begin() + static_cast<long>(t.boundaries));
        std::vector<ModuleLabelRecord> records;
        std::vector<uint8_t> flags;
        std::vector<int> edges, ramps;
        int verdict = 99;
        deblur->ReadRowModuleWise(profiles, static_cast<int>(profile.size()), columns, static_cast<float>(w), eb, 3,
                                  records, flags, edges, ramps, &verdict);
        EXPECT_EQ(t.flags, flags);
        EXPECT_EQ(t.verdict, verdict);
        ASSERT_EQ(t.edgeCount, edges.size());
        EXPECT_EQ(edges.size(), ramps.size());
        const size_t good = t.flags[1] ? 16 : 8;
        for (size_t i = 0; i < good; ++i) EXPECT_NEAR(expected[i], edges[i], 1) << i;
        EXPECT_EQ(0, edges.back());
    }
}

TEST(PDF417BarRecords, DarkOneModuleBarPlacedAsTwo) {
    // Elements 2 1 1 3 2 5 1 2 at 4 px; bar 2 is pale (120), the other bars 230, spaces 20.
    const int counts[8] = {2, 1, 1, 3, 2, 5, 1, 2};
    std::vector<float> profile;
    for (int i = 0; i < 8; ++i)
        profile.insert(profile.end(), static_cast<size_t>(counts[i] * 4), i % 2 ? 20.0f : (i == 2 ? 120.0f : 230.0f));
    PDFBar bars[8];
    int x = 0;
    for (int i = 0; i < 8; ++i) {
        bars[i] = PDFBar();
        bars[i].start = x;
        x += counts[i] * 4;
        bars[i].end = x;
        bars[i].adjustments = 2;
    }
    // The first bar measured 5 px wide: one module by its span alone.
    bars[0].end = bars[1].start = 5;
    PDF417_Deblur::PlaceBarsByModuleCount(profile.data(), static_cast<int>(profile.size()), 0, 8, bars, 4.0f, true);
    EXPECT_EQ(2, bars[0].modules);  // far darker than the pale one-module bar
    EXPECT_EQ(6, bars[0].end);      // widened by a quarter module on each side
    EXPECT_EQ(-1, bars[0].start);
    EXPECT_EQ(bars[0].end, bars[1].start);
    EXPECT_EQ(1, bars[2].modules);
    EXPECT_EQ(1, bars[6].modules);  // as dark, but its 4 px span is no wider than w / 2 + 2
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, bars[i].adjustments) << i;
}

namespace {

// Bar records of a zint symbol's rows at m px a module: per row its left indicator, data cells
// and right indicator, 8 records each, spans measured from the symbol's left edge.
std::vector<std::vector<PDFBar>> StripsOf(const std::vector<std::vector<int>>& modules, int dataColumns, int m) {
    std::vector<std::vector<PDFBar>> strips;
    for (const std::vector<int>& row : modules) {
        std::vector<PDFBar> strip;
        for (int k = 0; k < dataColumns + 2; ++k) {
            int x = 17 * (k + 1);
            for (int e = 0; e < 8; ++e) {
                PDFBar bar = PDFBar();
                bar.start = x * m;
                const int colour = row[static_cast<size_t>(x)];
                while (x < 17 * (k + 2) && row[static_cast<size_t>(x)] == colour) ++x;
                bar.end = x * m;
                bar.modules = (bar.end - bar.start) / m;
                bar.moduleWidth = static_cast<float>(m);
                strip.push_back(bar);
            }
        }
        strips.push_back(strip);
    }
    return strips;
}

// The 8 records of cell k of a strip drawn from a codeword value in the given cluster.
void SetCell(std::vector<PDFBar>& strip, int k, int value, int cluster, int m) {
    const std::array<int32_t, 8> counts =
        zxing::pdf417::SymbolToModuleWidths(zxing::pdf417::LookupSymbolForCodeword(value, cluster));
    int x = strip[static_cast<size_t>(8 * k)].start;
    for (int e = 0; e < 8; ++e) {
        PDFBar& bar = strip[static_cast<size_t>(8 * k + e)];
        bar.modules = counts[static_cast<size_t>(e)];
        bar.start = x;
        bar.end = x += counts[static_cast<size_t>(e)] * m;
    }
}

std::string DecodedText(BarCodewordAssembly& a) {
    zxing::pdf417::CodewordList codewords;
    for (int v : a.values) codewords.push_back({v, 0});
    const VLRef<zxing::DecoderResult> r = zxing::pdf417::PDF417ScanningDecoder::DecodeCodewords(
        codewords, a.metadata->GetErrorCorrectionLevel(), a.erasures, false);
    return r ? r->GetText() : std::string("(no decode)");
}

}  // namespace

TEST(PDF417ModuleReaders, SymbolAssembledFromItsBarRecords) {
    // Every fixture, read clean: the indicators give the size, no cell is erased, the text decodes.
    for (const pdf417test::GridFixture& f : pdf417test::ReadGridManifest()) {
        SCOPED_TRACE(f.name);
        const pdf417test::GridSymbol symbol(f);
        const std::vector<std::vector<PDFBar>> strips = StripsOf(pdf417test::ReadGridModules(f.name), f.columns, 3);
        BarCodewordAssembly a;
        ASSERT_TRUE(PDF417_Deblur::AssembleCodewordsFromBars(strips, true, true, a));
        EXPECT_EQ(f.columns, a.metadata->GetColumnCount());
        EXPECT_EQ(symbol.rows, a.metadata->GetRowCount());
        EXPECT_EQ(f.ecLevel, a.metadata->GetErrorCorrectionLevel());
        EXPECT_EQ(0, a.rowOffset);
        EXPECT_FALSE(a.bottomUp);
        EXPECT_FALSE(a.pixelWidths);
        std::vector<int> data;
        for (const auto& row : symbol.values) data.insert(data.end(), row.begin() + 1, row.end() - 1);
        EXPECT_EQ(data, a.values);
        EXPECT_TRUE(a.erasures.empty());
        EXPECT_EQ(f.text, DecodedText(a));
    }
}

TEST(PDF417ModuleReaders, AssemblyOfDamagedAndPartialReads) {
    const auto fixtures = pdf417test::ReadGridManifest();
    const auto long8 = std::find_if(fixtures.begin(), fixtures.end(),
                                    [](const pdf417test::GridFixture& f) { return f.name == "long-c8-e6"; });
    ASSERT_NE(fixtures.end(), long8);
    const pdf417test::GridFixture& f = *long8;  // 26 rows, 8 data columns, 128 check codewords
    const int m = 3;
    const std::vector<std::vector<PDFBar>> clean = StripsOf(pdf417test::ReadGridModules(f.name), f.columns, m);
    const int dataCells = 26 * 8;
    auto erasuresOf = [](std::initializer_list<std::pair<int, int>> ranges) {
        std::vector<int> out;
        for (const auto& r : ranges)
            for (int i = r.first; i < r.second; ++i) out.push_back(i);
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<std::vector<PDFBar>>&)> damage;
        bool hasLeft, hasRight;
        int rowOffset;
        bool bottomUp, pixelWidths;
        std::vector<int> erasures;
    };
    const Case cases[] = {
        // The first two rows are off the image: their cells are erased, the length descriptor
        // comes from the size and is no erasure.
        {"top rows missing", [](std::vector<std::vector<PDFBar>>& s) { s.erase(s.begin(), s.begin() + 2); }, true,
         true, 2, false, false, erasuresOf({{1, 16}})},
        {"last row missing, left side only", [](std::vector<std::vector<PDFBar>>& s) { s.pop_back(); }, true, false, 0,
         false, false, erasuresOf({{dataCells - 8, dataCells}})},
        // Read upside down, without the left indicator.
        {"read upside down",
         [](std::vector<std::vector<PDFBar>>& s) {
             std::reverse(s.begin(), s.end());
             for (auto& strip : s) strip.erase(strip.begin(), strip.begin() + 8);
         },
         false, true, 0, true, false, {}},
        // A cell of the wrong cluster and an unreadable cell (row 4, columns 2 and 5).
        {"wrong cluster and unread cell",
         [m](std::vector<std::vector<PDFBar>>& s) {
             SetCell(s[4], 3, 77, 0, m);
             for (int e = 0; e < 8; ++e) s[4][static_cast<size_t>(8 * 6 + e)].modules = 0;
             for (int e = 0; e < 8; ++e) s[4][static_cast<size_t>(8 * 6 + e)].end = s[4][static_cast<size_t>(8 * 6 + e)].start;
         },
         true, true, 0, false, false, {4 * 8 + 2, 4 * 8 + 5}},
        // Module counts not fitted: the spans in pixels are read instead.
        {"module counts unfitted",
         [](std::vector<std::vector<PDFBar>>& s) {
             for (auto& strip : s)
                 for (PDFBar& bar : strip) bar.modules = 0;
         },
         true, true, 0, false, true, {}},
        // A span no image holds makes its cell unreadable (row 4, column 4).
        {"span beyond any image",
         [](std::vector<std::vector<PDFBar>>& s) {
             for (auto& strip : s)
                 for (PDFBar& bar : strip) bar.modules = 0;
             s[4][8 * 5 + 2].start = INT_MIN;
             s[4][8 * 5 + 2].end = INT_MAX;
         },
         true, true, 0, false, true, {4 * 8 + 4}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<std::vector<PDFBar>> strips = clean;
        t.damage(strips);
        BarCodewordAssembly a;
        ASSERT_TRUE(PDF417_Deblur::AssembleCodewordsFromBars(strips, t.hasLeft, t.hasRight, a));
        EXPECT_EQ(26, a.metadata->GetRowCount());
        EXPECT_EQ(t.rowOffset, a.rowOffset);
        EXPECT_EQ(t.bottomUp, a.bottomUp);
        EXPECT_EQ(t.pixelWidths, a.pixelWidths);
        EXPECT_EQ(t.erasures, a.erasures);
        ASSERT_EQ(static_cast<size_t>(dataCells), a.values.size());
        EXPECT_EQ(f.text, DecodedText(a));
    }
    // The wrong-cluster cell keeps the value it read.
    std::vector<std::vector<PDFBar>> strips = clean;
    SetCell(strips[4], 3, 77, 0, m);
    BarCodewordAssembly a;
    ASSERT_TRUE(PDF417_Deblur::AssembleCodewordsFromBars(strips, true, true, a));
    EXPECT_EQ(77, a.values[4 * 8 + 2]);
}

TEST(PDF417ModuleReaders, AssemblyGivesUpWithoutSizeOrRowOffset) {
    const auto fixtures = pdf417test::ReadGridManifest();
    const auto small = std::find_if(fixtures.begin(), fixtures.end(),
                                    [](const pdf417test::GridFixture& f) { return f.name == "text-c1-e0"; });
    ASSERT_NE(fixtures.end(), small);
    const pdf417test::GridFixture& f = *small;  // 5 rows
    const std::vector<std::vector<PDFBar>> clean = StripsOf(pdf417test::ReadGridModules(f.name), f.columns, 3);
    BarCodewordAssembly a;
    EXPECT_FALSE(PDF417_Deblur::AssembleCodewordsFromBars({}, true, true, a));
    EXPECT_FALSE(PDF417_Deblur::AssembleCodewordsFromBars(clean, false, false, a));
    // Strips from the third row on: an offset of 2 exceeds 0.2 x strips + 1.
    const std::vector<std::vector<PDFBar>> lower(clean.begin() + 2, clean.end());
    EXPECT_FALSE(PDF417_Deblur::AssembleCodewordsFromBars(lower, true, true, a));
    EXPECT_FALSE(a.metadata);
    // Indicators whose cells hold nothing readable.
    std::vector<std::vector<PDFBar>> blank = clean;
    for (auto& strip : blank)
        for (PDFBar& bar : strip) bar.modules = bar.end = bar.start = 0;
    EXPECT_FALSE(PDF417_Deblur::AssembleCodewordsFromBars(blank, true, true, a));
}
