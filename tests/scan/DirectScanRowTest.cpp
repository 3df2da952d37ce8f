// The aggregator's row scan: rows and segments it refuses, the window tests that decide which
// locator a row reaches, and the clock-run count.
#include <gtest/gtest.h>

#include <random>

#include "tests/scan/DirectScanTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace scantest;

namespace {

constexpr uint32_t kAllLocated = 0x8033FFFFu | 0x44000000u | 0x8000000u | 0x10000000u | 0x2000000u;

TEST(DirectScanRow, RowsOutsideTheImageAndShortSegmentsGiveNothing) {
    ScanRegion s(RowPattern(80, 20, 10, 0, 19, {3, 3, 9, 3, 3}), kAllLocated);
    QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
    EXPECT_EQ(10, agg.ScanRow(-1, 0, 79, false));
    EXPECT_EQ(10, agg.ScanRow(20, 0, 79, false));
    // Light except for the last 15 pixels of the segment.
    ScanRegion tail(RowPattern(80, 4, 65, 0, 3, {3, 3, 3, 3, 3}), kAllLocated);
    QTX_BarcodeZoneDirectScanLocator agg2(&tail.region, tail.params.Get());
    EXPECT_EQ(10, agg2.ScanRow(1, 0, 79, false));
    // Columns outside the row are clamped, not read.
    EXPECT_EQ(10, agg2.ScanRow(1, -500, 5000, true));
}

TEST(DirectScanRow, FinderProportionsDecideWhetherTheQRLocatorIsAsked) {
    struct Case {
        int w[5];
        bool finder;
    } cases[] = {
        {{3, 3, 9, 3, 3}, true},   // 0.4286, mean similarity 1
        {{3, 3, 12, 3, 3}, true},  // 0.5: centre 0.857, mean 0.871
        {{3, 3, 14, 3, 3}, false},  // 0.5385 is outside the interval
        {{3, 9, 9, 3, 3}, false},   // a tie goes to the newer run, but the middle must be widest
        {{3, 3, 9, 9, 3}, false},   // widest tied with the newer W3
        {{0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.finder, QTX_BarcodeZoneDirectScanLocator::IsFinderWindow(c.w))
            << c.w[0] << "," << c.w[1] << "," << c.w[2] << "," << c.w[3] << "," << c.w[4];
}

TEST(DirectScanRow, ClockRunsAreCountedAfterTheStretch) {
    // Seven clock runs of 4 (dark first) from column 10, then three more, then a wide light run.
    std::vector<int> runs(10, 4);
    runs.push_back(40);
    ScanRegion s(RowPattern(120, 3, 10, 0, 2, runs), 0x8000000u);
    QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
    std::vector<int> widths;
    float deviation = -1.0f;
    int position = 10 + 7 * 4 - 1;  // last column of the seventh run
    // The first further run counts one pixel longer (5): within 4 + 1 it is accepted.
    EXPECT_EQ(3, agg.CountClockRuns(1, position, 4, 1, widths, deviation));
    EXPECT_EQ(std::vector<int>({4, 4}), widths);
    EXPECT_EQ(10 + 10 * 4, position);  // one past the last accepted run
    EXPECT_FLOAT_EQ(1.0f / 3.0f, deviation);

    // Exactly seven clock runs followed by a far wider run: L = 0.
    std::vector<int> seven(7, 4);
    seven.push_back(30);
    ScanRegion s7(RowPattern(120, 3, 10, 0, 2, seven), 0x8000000u);
    QTX_BarcodeZoneDirectScanLocator agg7(&s7.region, s7.params.Get());
    position = 10 + 7 * 4 - 1;
    EXPECT_EQ(0, agg7.CountClockRuns(1, position, 4, 1, widths, deviation));
    EXPECT_TRUE(widths.empty());
    EXPECT_EQ(0.0f, deviation);
    EXPECT_EQ(10 + 7 * 4 - 1, position);
}

// Elements of one Code 39 character, bar first, 1 for wide.
std::vector<int> TwoWidthRuns(const std::vector<const char*>& characters, int narrow, int wide) {
    std::vector<int> runs;
    for (const char* c : characters) {
        if (!runs.empty()) runs.push_back(narrow);  // the gap between characters
        for (const char* e = c; *e; ++e) runs.push_back(*e == '1' ? wide : narrow);
    }
    return runs;
}

TEST(DirectScanRow, TwoWidthCodeInsideAClockStretchReachesTheOnedLocator) {
    // "*B1A2*": the end of "*" and the start of "B" give five narrow runs from a space, which
    // start a clock stretch. At a 2 px narrow module and 2:1 wide runs every later run fits the
    // clock tolerance and the mean deviation stays below 1, so the stretch covers the code.
    const std::vector<const char*> chars = {"010010100", "001001001", "100100001",
                                            "100001001", "001100001", "010010100"};
    struct Case {
        std::vector<int> runs;
        int result;
    } cases[] = {
        {TwoWidthRuns(chars, 2, 4), 0},
        {TwoWidthRuns(chars, 3, 6), 0},  // the 6 px runs end the stretch early
        {std::vector<int>(59, 2), 10},  // a true clock track stays skipped
    };
    for (const Case& c : cases) {
        int len = 0;
        for (int r : c.runs) len += r;
        ScanRegion s(RowPattern(len + 60, 60, 30, 5, 54, c.runs), 0x8033FFFFu);
        QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
        EXPECT_EQ(c.result, agg.ScanRow(30, 0, len + 59, false)) << "first run " << c.runs[0] << ", length " << len;
    }
}

TEST(DirectScanRow, PreCheckPairProportions) {
    struct Case {
        int dark, light, verdict;  // 0 in proportion, 1 thin, 2 out of proportion
    } cases[] = {{9, 1, 0}, {10, 1, 2}, {1, 4, 0}, {1, 6, 1}, {1, 9, 1}, {1, 10, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict, QTX_BarcodeZoneDirectScanLocator::ClassifyRunPair(c.dark, c.light))
            << c.dark << "/" << c.light;
}

TEST(DirectScanRow, EntriesAnswerForLocatorsThatExist) {
    ScanRegion s(RowPattern(64, 8, 0, 0, 0, {1}), 0x4000000u);  // QR only
    ModuleObjectRef ref;
    CreateDirectScanLocator(&ref, &s.region, s.params.Get());
    ASSERT_TRUE(ref);
    EXPECT_EQ(nullptr, GetDirectScanState(ref));
    EXPECT_EQ(nullptr, GetDirectScanEdgeFlags(ref));
    EXPECT_EQ(nullptr, GetDirectScanCandidates(ref));
    for (int code : {-1, 0, 1, 7, 9, 10, 11}) EXPECT_TRUE(GetDirectScanCodeArea(ref, code).IsNull()) << code;
    ClearDirectScanResults(ref);
    EXPECT_EQ(10, ScanRowDirectly(ModuleObjectRef(), 0, 0, 63, false));

    ScanRegion all(RowPattern(64, 8, 0, 0, 0, {1}), kAllLocated);
    ModuleObjectRef ref2;
    CreateDirectScanLocator(&ref2, &all.region, all.params.Get());
    EXPECT_NE(nullptr, GetDirectScanState(ref2));
    EXPECT_NE(nullptr, GetDirectScanEdgeFlags(ref2));
    // 1D areas still to decode wait in the candidate list while PDF417 is requested.
    EXPECT_NE(nullptr, GetDirectScanCandidates(ref2));
    for (int code : {2, 3, 4, 5}) EXPECT_TRUE(GetDirectScanCodeArea(ref2, code).IsNull()) << code;
}

// Noise pages with every locator on: each row is scanned without reading outside the image.
TEST(DirectScanRow, NoisePagesAreScannedSafely) {
    std::mt19937 rng(25);
    for (int page = 0; page < 6; ++page) {
        const int w = 16 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 90);
        VLRef<VLMatrix> image(new VLMatrix(h, w, 0));
        const int density = 2 + page;  // from salt and pepper to long runs
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image->Ptr<uint8_t>(y)[x] = (rng() % density) == 0 ? 0 : 255;
        ScanRegion s(image, kAllLocated);
        QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
        for (int y = -1; y <= h; ++y) {
            const int code = agg.ScanRow(y, 0, w - 1, page % 2 == 1);
            EXPECT_TRUE(code == 10 || agg.GetCodeArea(code)) << code;
        }
    }
}

}  // namespace
