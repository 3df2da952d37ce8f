// Micro PDF417 symbols of every layout drawn from zint's dumps: the grid decoder finds the
// layout, the assembly decodes zint's text, and the regenerated matrix equals zint's modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "MicroPdf417Fixture.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/MicroPdf417GridDecoder.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/PDF417ResultMetadata.h"
#include "pdf417/SymbolRegeneration.h"

using namespace zxing::pdf417;
using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// The runs as a new list, for table cases.
std::vector<int32_t> RunsOf(const MicroPdf417DecodeParameters& parameters, const VLMatrix& image, int32_t minColumn,
                            int32_t maxColumn, bool leftToRight, int32_t startColumn, int32_t imageRow, int32_t count,
                            int32_t& back, const MicroPdf417RunLimits& limits = {}) {
    std::vector<int32_t> runs;
    CollectMicroPdf417Runs(parameters, image, minColumn, maxColumn, leftToRight, startColumn, imageRow, count, back,
                           limits, runs);
    return runs;
}

std::vector<std::vector<int>> Modules(const zxing::BitMatrix& m) {
    std::vector<std::vector<int>> out(m.GetHeight(), std::vector<int>(m.GetWidth()));
    for (size_t y = 0; y < m.GetHeight(); ++y)
        for (size_t x = 0; x < m.GetWidth(); ++x) out[y][x] = m.Get(x, y) ? 1 : 0;
    return out;
}

struct Decoded {
    std::vector<VLRef<DetectionResult>> results;
    VLRef<zxing::PDF417DecodeInfo> info;
};

Decoded DecodeGrid(const VLRef<VLMatrix>& image, bool composite = false) {
    Decoded d;
    MicroPdf417DecodeParameters parameters(nullptr, composite);
    VLRef<PDF417DetectorResult> detector;
    DecodeMicroPdf417Grid(d.results, detector, image, nullptr, nullptr, d.info, parameters);
    return d;
}

}  // namespace

TEST(MicroPdf417Grid, EveryLayoutDecodesToZintsTextAndRegeneratesItsModules) {
    const std::vector<micropdf417test::LayoutFixture> layouts = micropdf417test::ReadLayouts();
    ASSERT_EQ(34u, layouts.size());
    for (const auto& f : layouts) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(static_cast<size_t>(f.rows), f.modules.size());
        Decoded d = DecodeGrid(micropdf417test::Draw(f.modules, 3, 6, 12));
        ASSERT_EQ(1u, d.results.size());
        DetectionResult& dr = *d.results[0];
        const int gridColumns = f.columns > 2 ? f.columns + 1 : f.columns;
        EXPECT_EQ(f.rows, dr.GetBarcodeRowCount());
        EXPECT_EQ(gridColumns, dr.GetBarcodeColumnCount());
        EXPECT_EQ(LookupMicroPdf417Layout(gridColumns, f.rows, false), dr.GetRapStarts());
        for (const MicroPdf417Layout& layout : MicroPdf417Layouts(f.columns, false))
            if (layout.rows == f.rows) EXPECT_EQ(layout.ecCodewords, dr.GetBarcodeECLevel());
        EXPECT_EQ(gridColumns > 2 ? gridColumns - 2 : -1, dr.GetCenterRapColumn());
        // Every codeword exactly 51 px wide: no column strays from the range's middle.
        EXPECT_EQ(51, dr.GetMinCodewordWidth());
        EXPECT_EQ(51, dr.GetMaxCodewordWidth());
        EXPECT_FLOAT_EQ(100.0f, dr.GetDetectionScore());

        CodewordList codewords;
        VLRef<zxing::DecoderResult> result = DecodeMicroPdf417Symbol(dr, codewords, d.info, nullptr, nullptr, nullptr);
        ASSERT_TRUE(result);
        EXPECT_EQ(f.text, result->GetText());
        EXPECT_EQ(f.rows * f.columns, result->GetCodewordCount());
        EXPECT_EQ(f.rows * f.columns - dr.GetBarcodeECLevel(), result->dataCodewordCount);
        EXPECT_EQ(0, result->GetErrorsCorrected());

        VLRef<zxing::BitMatrix> regenerated =
            RegenerateMicroPdf417Matrix(&dr, d.info->candidateRows->Data(), codewords, gridColumns, f.rows, 0);
        ASSERT_TRUE(regenerated);
        EXPECT_EQ(f.modules, Modules(*regenerated));
        // From the codewords alone, without measured patterns, the standard patterns are drawn.
        CodewordList bare = codewords;
        for (CodewordEntry& e : bare) e.symbol = 0;
        regenerated = RegenerateMicroPdf417Matrix(nullptr, nullptr, bare, gridColumns, f.rows, dr.GetRapStarts());
        ASSERT_TRUE(regenerated);
        EXPECT_EQ(f.modules, Modules(*regenerated));
    }
}

TEST(MicroPdf417Grid, CentreRapColumnIsReadAsRapAndAddsNoCodeword) {
    for (const auto& f : micropdf417test::ReadLayouts()) {
        if (f.name != "c4-r8" && f.name != "c3-r8") continue;
        SCOPED_TRACE(f.name);
        Decoded d = DecodeGrid(micropdf417test::Draw(f.modules, 3, 6, 12));
        ASSERT_EQ(1u, d.results.size());
        DetectionResult& dr = *d.results[0];
        const int centre = dr.GetBarcodeColumnCount() - 2;
        const auto* rap = dynamic_cast<DetectionResultRowIndicatorColumn*>(dr.GetDetectionResultColumn(centre).Get());
        ASSERT_TRUE(rap);
        int raps = 0;
        for (const auto& cw : rap->GetCodewords())
            if (cw && cw->GetSymbol() > 0) {
                EXPECT_LT(cw->GetSymbol(), 1 << 10);  // a 10-module pattern
                ++raps;
            }
        EXPECT_GT(raps, 8 * 6 / 2);
        CodewordList codewords;
        ASSERT_TRUE(DecodeMicroPdf417Symbol(dr, codewords, d.info, nullptr, nullptr, nullptr));
        EXPECT_EQ(static_cast<size_t>(8 * f.columns), codewords.size());
        // Ranked into the decode info all the same.
        for (int r = 0; r < 8; ++r) EXPECT_FALSE((*d.info->candidateRows)[r][centre].empty());
    }
}

TEST(MicroPdf417Grid, SmallAndThinModulesAndPlainRowHeights) {
    struct Case {
        const char* name;
        int module, rowHeight;
    };
    const Case cases[] = {{"c1-r11", 2, 2}, {"c2-r26", 2, 4}, {"c4-r44", 2, 3}, {"c3-r6", 5, 12}};
    const std::vector<micropdf417test::LayoutFixture> layouts = micropdf417test::ReadLayouts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : layouts) {
            if (f.name != c.name) continue;
            Decoded d = DecodeGrid(micropdf417test::Draw(f.modules, c.module, c.rowHeight, 10));
            ASSERT_EQ(1u, d.results.size());
            CodewordList codewords;
            VLRef<zxing::DecoderResult> result =
                DecodeMicroPdf417Symbol(*d.results[0], codewords, d.info, nullptr, nullptr, nullptr);
            ASSERT_TRUE(result);
            EXPECT_EQ(f.text, result->GetText());
        }
    }
}

TEST(MicroPdf417Grid, NoSymbolGivesNothing) {
    const double white = 255, black = 0;
    const VLRef<VLMatrix> images[] = {
        VLRef<VLMatrix>(new VLMatrix(60, 200, CV_8UC1, &white, true)),
        VLRef<VLMatrix>(new VLMatrix(60, 200, CV_8UC1, &black, true)),
        VLRef<VLMatrix>(new VLMatrix(3, 3, CV_8UC1, &black, true)),
    };
    for (const VLRef<VLMatrix>& image : images) EXPECT_TRUE(DecodeGrid(image).results.empty());
    // A solid block has an outline but no RAP to measure: no layout, and no width range scaled.
    VLRef<VLMatrix> block(new VLMatrix(60, 200, CV_8UC1, &white, true));
    for (int y = 10; y < 50; ++y)
        for (int x = 20; x < 180; ++x) block->Ptr<uint8_t>(y)[x] = 0;
    EXPECT_TRUE(DecodeGrid(block).results.empty());
    // Even bars read as row address patterns here and there, but never decode.
    VLRef<VLMatrix> bars(new VLMatrix(40, 120, CV_8UC1, &white, true));
    for (int y = 5; y < 35; ++y)
        for (int x = 10; x < 110; ++x)
            if ((x / 4) % 2 == 0) bars->Ptr<uint8_t>(y)[x] = 0;
    Decoded d = DecodeGrid(bars);
    for (const VLRef<DetectionResult>& r : d.results) {
        CodewordList codewords;
        EXPECT_FALSE(DecodeMicroPdf417Symbol(*r, codewords, d.info, nullptr, nullptr, nullptr));
    }
}

TEST(MicroPdf417Grid, ElementRunsAtTheReadingLimit) {
    // Row: black 0-1, white 2-3, black 4-5, white 6-7.
    const double white = 255;
    VLRef<VLMatrix> row(new VLMatrix(1, 8, CV_8UC1, &white, true));
    for (int x : {0, 1, 4, 5}) row->Ptr<uint8_t>(0)[x] = 0;
    struct Case {
        bool leftToRight, composite;
        int start, count;
        std::vector<int32_t> runs;
    };
    const Case cases[] = {
        {true, false, 0, 4, {2, 2, 2, 2}},   // the last run reaches the maximum column
        {true, false, 0, 3, {2, 2, 2}},      // complete: the fourth run opens
        {true, false, 0, 5, {}},             // the row ends in the fourth run
        {false, false, 7, 3, {2, 2, 2}},     // complete to the left
        {false, false, 7, 4, {}},            // the last run is left open at the minimum column
        {false, true, 7, 4, {2, 2, 2, 2}},   // which a composite component accepts
        {true, false, 3, 2, {1, 2}},         // steps back onto the bar first
    };
    for (const Case& c : cases) {
        MicroPdf417DecodeParameters parameters(nullptr, c.composite);
        int32_t back = -1;
        EXPECT_EQ(c.runs, RunsOf(parameters, *row, 0, 7, c.leftToRight, c.start, 0, c.count, back))
            << c.leftToRight << c.composite << c.start << c.count;
    }
}

TEST(MicroPdf417Grid, NarrowRunBoundIsTheFirstRefusingSum) {
    struct Case {
        int32_t run, modules;
        int64_t from;
    };
    // A one-pixel run is refused from a 2 px module on; an empty run as soon as anything is read.
    const Case cases[] = {{0, 17, 1}, {1, 17, 34}, {1, 10, 20}, {2, 17, 57}, {5, 10, 84}, {40, 17, 1134}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.from, NarrowMicroPdf417RunFrom(c.run, c.modules)) << c.run << " of " << c.modules;
        EXPECT_TRUE(NarrowMicroPdf417Run(c.run, c.from, c.modules));
        EXPECT_FALSE(NarrowMicroPdf417Run(c.run, c.from - 1, c.modules));
    }
}

// Runs cut short by the limits are exactly those the codeword tests refuse once the whole runs
// are read: over bars, blank stretches and noise, from every start, in both directions.
TEST(MicroPdf417Grid, LimitedRunsLeaveOnlyRefusedCodewords) {
    const double white = 255;
    const int width = 160;
    VLRef<VLMatrix> rows(new VLMatrix(5, width, CV_8UC1, &white, true));
    uint32_t seed = 49;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int x = 0; x < width; ++x) {
        // Row 0: noise; row 1: runs of 1 to 12 px; row 2: a blank stretch between bar groups; row 3 blank;
        // row 4: a bar's last pixel, 14 px of space, then one-pixel elements that a 1.9 px module
        // accepts when read from within the space.
        rows->Ptr<uint8_t>(0)[x] = next() % 2 ? 0 : 255;
        rows->Ptr<uint8_t>(2)[x] = (x < 30 || x > 120) && (x / 3) % 2 ? 0 : 255;
        rows->Ptr<uint8_t>(4)[x] = x == 40 || (x > 54 && x < 62 && x % 2) ? 0 : 255;
    }
    for (int x = 0, black = 1; x < width; black = !black)
        for (int w = 1 + static_cast<int>(next() % 12); w > 0 && x < width; --w) rows->Ptr<uint8_t>(1)[x++] = black ? 0 : 255;
    struct Widths {
        int32_t modules, min, max;
    };
    int limited = 0, kept = 0;
    for (const bool composite : {false, true}) {
        MicroPdf417DecodeParameters parameters(nullptr, composite);
        for (const Widths& w : {Widths{17, 0, 0}, Widths{17, 40, 60}, Widths{10, 20, 30}, Widths{10, 0, 0}})
            for (int row = 0; row < 5; ++row)
                for (const bool leftToRight : {true, false})
                    for (int start = 0; start < width; ++start) {
                        MicroPdf417RunLimits limits;
                        limits.modules = w.modules;
                        if (w.max != 0) limits.maxTotal = w.max + parameters.WidthTolerance(w.min, w.max);
                        const int32_t count = w.modules == 17 ? 8 : 6;
                        int32_t back = 0, limitedBack = 0;
                        const std::vector<int32_t> all = RunsOf(
                            parameters, *rows, 5, width - 5, leftToRight, start, row, count, back);
                        const std::vector<int32_t> cut = RunsOf(
                            parameters, *rows, 5, width - 5, leftToRight, start, row, count, limitedBack, limits);
                        if (!cut.empty()) {
                            EXPECT_EQ(all, cut);
                            EXPECT_EQ(back, limitedBack);
                            ++kept;
                            continue;
                        }
                        if (all.empty()) continue;
                        ++limited;
                        int64_t total = 0;
                        for (int32_t r : all) total += r;
                        bool refused = total > limits.maxTotal;
                        for (int32_t r : all) refused = refused || NarrowMicroPdf417Run(r, total, w.modules);
                        EXPECT_TRUE(refused) << "row " << row << " start " << start << " l2r " << leftToRight;
                    }
    }
    // Both outcomes occur: the check above is not empty.
    EXPECT_GT(limited, 50);
    EXPECT_GT(kept, 50);
}

// The runs read pixel by pixel, as the reader once did: the reference for the run scan, which
// takes each run's pixels at once.
std::vector<int32_t> PixelByPixelRuns(bool composite, const VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                      bool leftToRight, int32_t startColumn, int32_t imageRow, int32_t count,
                                      int32_t& back, const MicroPdf417RunLimits& limits) {
    back = 0;
    std::vector<int32_t> runs;
    const int32_t iw = image.Cols();
    if (imageRow < 0 || imageRow >= image.Rows() || iw <= 0 || count <= 0) return runs;
    const uint8_t* pixels = image.Ptr<uint8_t>(imageRow);
    const int32_t lo = std::clamp(minColumn, 0, iw - 1), hi = std::clamp(maxColumn, 0, iw - 1);
    int32_t x = std::clamp(startColumn, 0, iw - 1);
    const bool narrowTest = limits.modules > 0;
    const int64_t backLimit =
        narrowTest && leftToRight && count >= 3 ? NarrowMicroPdf417RunFrom(1, limits.modules) - 1 : INT64_MAX;
    int32_t steps = 0;
    while (x > 0 && (pixels[x] == 0) != leftToRight) {
        --x;
        if (++steps >= backLimit) {
            back = steps;
            return runs;
        }
    }
    back = steps;
    int64_t refused = limits.maxTotal < INT64_MAX ? limits.maxTotal + 1 : INT64_MAX;
    int64_t total = 0;
    int32_t narrowest = INT32_MAX, run = 0;
    bool black = leftToRight;
    const int32_t end = leftToRight ? std::max(x, hi) : std::min(x, lo);
    for (;; x += leftToRight ? 1 : -1) {
        if ((pixels[x] == 0) != black) {
            runs.push_back(run);
            if (static_cast<int32_t>(runs.size()) == count) return runs;
            if (narrowTest && run < narrowest) {
                narrowest = run;
                refused = std::min(refused, NarrowMicroPdf417RunFrom(narrowest, limits.modules));
            }
            run = 0;
            black = !black;
        }
        ++run;
        if (++total >= refused) return {};
        if (x == end) break;
    }
    runs.push_back(run);
    if (static_cast<int32_t>(runs.size()) == count && (leftToRight || composite)) return runs;
    return {};
}

// Every start, direction, count and limit over noise, bars, blank stretches and the row's ends
// (first pixel of either colour), into one reused buffer: the same runs and steps back.
TEST(MicroPdf417Grid, RunScanEqualsPixelByPixelReading) {
    const double white = 255;
    const int width = 90;
    VLRef<VLMatrix> rows(new VLMatrix(6, width, CV_8UC1, &white, true));
    uint32_t seed = 54;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int x = 0; x < width; ++x) {
        rows->Ptr<uint8_t>(0)[x] = next() % 2 ? 0 : 255;
        rows->Ptr<uint8_t>(2)[x] = (x < 20 || x > 70) && (x / 4) % 2 ? 0 : 255;
        rows->Ptr<uint8_t>(4)[x] = 0;
        rows->Ptr<uint8_t>(5)[x] = x % 7 == 0 || x > 80 ? 0 : 255;
    }
    for (int x = 0, black = 1; x < width; black = !black)
        for (int w = 1 + static_cast<int>(next() % 9); w > 0 && x < width; --w) rows->Ptr<uint8_t>(1)[x++] = black ? 0 : 255;
    struct Limit {
        int32_t modules;
        int64_t maxTotal;
    };
    const Limit limitCases[] = {{0, INT64_MAX}, {17, INT64_MAX}, {10, INT64_MAX}, {17, 60}, {10, 25},
                                {0, 12},        {17, 0},         {10, -3},        {0, 1}};
    std::vector<int32_t> buffer = {7, 7, 7};
    int compared = 0, nonEmpty = 0;
    for (const bool composite : {false, true}) {
        MicroPdf417DecodeParameters parameters(nullptr, composite);
        for (const Limit& l : limitCases)
            for (int row = 0; row < 6; ++row)
                for (const bool leftToRight : {true, false})
                    for (const int32_t count : {1, 2, 3, 6, 8})
                        for (const std::pair<int32_t, int32_t> range : {std::make_pair(0, width - 1),
                                                                         std::make_pair(10, 60), std::make_pair(-5, 200)})
                            for (int start = -2; start < width + 2; ++start) {
                                MicroPdf417RunLimits limits;
                                limits.modules = l.modules;
                                limits.maxTotal = l.maxTotal;
                                int32_t back = -1, expectedBack = -1;
                                const std::vector<int32_t> expected =
                                    PixelByPixelRuns(composite, *rows, range.first, range.second, leftToRight, start,
                                                     row, count, expectedBack, limits);
                                CollectMicroPdf417Runs(parameters, *rows, range.first, range.second, leftToRight,
                                                       start, row, count, back, limits, buffer);
                                ASSERT_EQ(expected, buffer) << "row " << row << " start " << start << " l2r "
                                                            << leftToRight << " count " << count << " limit "
                                                            << l.modules << "/" << l.maxTotal;
                                ASSERT_EQ(expectedBack, back);
                                ++compared;
                                nonEmpty += !expected.empty();
                            }
    }
    EXPECT_GT(nonEmpty, compared / 10);
}

// A one-module element binarised to a single pixel: read while the codeword's module is under
// 2 px, refused as noise at a wider module.
TEST(MicroPdf417Grid, SinglePixelElementsCountOnlyUnderTwoPixelModules) {
    const int32_t codeword = 700;
    const std::array<int32_t, 8> counts = SymbolToModuleWidths(LookupSymbolForCodeword(codeword, 0));
    ASSERT_NE(counts.end(), std::find(counts.begin(), counts.end(), 1));
    struct Case {
        int pixelsPerModule;
        int32_t value;
    };
    for (const Case& c : {Case{2, codeword}, Case{3, -1}}) {
        const double white = 255;
        VLRef<VLMatrix> row(new VLMatrix(1, 80, CV_8UC1, &white, true));
        int x = 4;
        for (size_t i = 0; i < counts.size(); ++i) {
            const int w = counts[i] == 1 ? 1 : counts[i] * c.pixelsPerModule;
            if (i % 2 == 0)
                for (int k = 0; k < w; ++k) row->Ptr<uint8_t>(0)[x + k] = 0;
            x += w;
        }
        // The next codeword's first bar closes the last space.
        for (int k = 0; k < 2 * c.pixelsPerModule; ++k) row->Ptr<uint8_t>(0)[x + k] = 0;
        MicroPdf417DecodeParameters parameters(nullptr, false);
        const VLRef<Codeword> cw =
            DetectMicroPdf417Codeword(parameters, *row, 0, 79, true, 4, 0, 0, 0, false, kMicroDataCodeword);
        EXPECT_EQ(c.value, cw->GetValue()) << c.pixelsPerModule << " px a module";
    }
}

TEST(MicroPdf417Grid, CompositeComponentsGetTheirLayoutAndCodewords) {
    // The 2D component of zint's GS1 Composite symbols (the rows above the separator), 4 data
    // columns as an EAN-13 or GS1-128 linear component expects. The element string waits for
    // the DataBar decoders, so the codewords are checked: they correct clean.
    struct Case {
        const char* name;
        int rows, ec;
        bool compositeLayout;
    };
    const Case cases[] = {{"ean13-cca", 3, 4, true}, {"ean13-ccb", 12, 18, false}, {"gs1-128-cca", 3, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int>> modules = micropdf417test::ReadDump(std::string("composite/") + c.name + ".txt", 0);
        modules.resize(static_cast<size_t>(c.rows));
        // GS1-128's component stands a few modules in from the linear symbol's start.
        size_t first = 0;
        while (first < modules[0].size() && !modules[0][first]) ++first;
        for (auto& row : modules) row = std::vector<int>(row.begin() + static_cast<std::ptrdiff_t>(first),
                                                         row.begin() + static_cast<std::ptrdiff_t>(first) + 99);
        MicroPdf417DecodeParameters parameters(nullptr, true);
        parameters.expectedColumns = 4;
        Decoded d;
        VLRef<PDF417DetectorResult> detector;
        DecodeMicroPdf417Grid(d.results, detector, micropdf417test::Draw(modules, 3, 6, 12), nullptr, nullptr, d.info,
                              parameters);
        ASSERT_EQ(1u, d.results.size());
        DetectionResult& dr = *d.results[0];
        EXPECT_EQ(5, dr.GetBarcodeColumnCount());
        EXPECT_EQ(c.rows, dr.GetBarcodeRowCount());
        EXPECT_EQ(c.ec, dr.GetBarcodeECLevel());
        EXPECT_EQ(c.compositeLayout, dr.GetSecondReaderFlag());
        EXPECT_TRUE(dr.GetReaderFlag());
        EXPECT_EQ(LookupMicroPdf417Layout(5, c.rows, c.compositeLayout), dr.GetRapStarts());

        CodewordList codewords;
        DecodeMicroPdf417Symbol(dr, codewords, d.info, nullptr, nullptr, nullptr);
        ASSERT_EQ(static_cast<size_t>(4 * c.rows), codewords.size());
        int32_t corrected = -1;
        EXPECT_TRUE(CorrectMicroPdf417Errors(codewords, c.ec, {}, corrected));
        EXPECT_EQ(0, corrected);
        VLRef<zxing::BitMatrix> regenerated = RegenerateMicroPdf417Matrix(&dr, nullptr, codewords, 5, c.rows, 0);
        ASSERT_TRUE(regenerated);
        EXPECT_EQ(modules, Modules(*regenerated));
    }
}
