// The fast-scan locator on drawn grey images: the row schedule, seeds, the line threshold, runs
// and code spans, width comparison, seed verification, candidates and the label map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DirectScanTestSupport.h"
#include "FastScanTestSupport.h"
#include "scan/FastScanLocator.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using scantest::RowPattern;
using scantest::RunsOfWidths;

// Bar and space widths of a linear code, in modules (a fixed, irregular sequence of 59 elements).
std::vector<int> CodeWidths(int module, int count = 59) {
    static const int kModules[] = {1, 1, 1, 3, 2, 1, 1, 2, 2, 2, 1, 2, 1, 4, 1, 1, 1, 3, 2, 1,
                                   2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 3, 1, 1, 4, 1, 1, 3, 2,
                                   1, 2, 2, 1, 2, 2, 1, 1, 3, 1, 2, 3, 1, 2, 1, 1, 1, 1, 1};
    std::vector<int> w;
    for (int i = 0; i < count; ++i) w.push_back(kModules[i % 59] * module);
    return w;
}

BinarizationModeEntry ThresholdEntry() {
    BinarizationModeEntry e;
    e.Mode = 4;  // not a local block: the fast scan's own window and compensation 10
    return e;
}

// Steps the locator until it builds a candidate or its schedule ends.
bool NextCandidate(FastScanLocator& locator, VLMatrix& image, FastScanCandidate& candidate,
                   const std::vector<FastScanCandidate>& list = {}) {
    std::vector<FastScanSeed> seeds;
    std::vector<ProbeLineRun> lines[3];
    int seedIndex = 0;
    bool more = true;
    for (int guard = 0; more && guard < 10000; ++guard)
        if (locator.LocateNext(image, seeds, list, candidate, seedIndex, lines, more)) return true;
    return false;
}

}  // namespace

TEST(FastScanLocator, ScheduleRowsAndBundleStride) {
    struct Case {
        int height, stride;
        std::vector<int> rows;
        int bundle;
    } cases[] = {
        {5, 0, {2}, 1},  // below 6 rows: H/2 with stride H/4
        {3, 0, {1}, 0},  // below 4 rows: one line per step
        {16, 0, {8, 4, 12}, 1},
        {1000, 0, {500, 250, 750, 125, 625, 375, 875, 62, 562, 312, 812, 187, 687, 437, 937}, 20},
        {20, 4, {10}, 3},  // 6s - 2 > H: s becomes (H + 2) / 6
        {100, 5, {50, 25, 75}, 5},
    };
    for (const Case& c : cases) {
        int bundle = -1;
        EXPECT_EQ(c.rows, BuildScanRowSchedule(c.height, c.stride, &bundle)) << c.height << " " << c.stride;
        EXPECT_EQ(c.bundle, bundle) << c.height << " " << c.stride;
    }
    for (int h : {0, 7, 100, 3000}) EXPECT_LE(BuildScanRowSchedule(h, 0, nullptr).size(), 15u) << h;
    const int steps[][2] = {{511, 1}, {512, 1}, {1023, 1}, {1024, 2}, {1100, 2}, {4096, 8}};
    for (const auto& s : steps) EXPECT_EQ(s[1], RowAlignmentStep(s[0])) << s[0];
}

TEST(FastScanLocator, RegularWindowBounds) {
    struct Case {
        std::vector<int> widths;
        bool regular;
    } cases[] = {
        {{3, 3, 3, 3, 3, 3, 3, 3}, true},
        {{1, 9, 1, 9, 1, 9, 1, 9}, true},        // all below 10
        {{1, 1, 1, 1, 1, 1, 1, 21}, false},      // one run holds most of the window
        {{3, 39, 3, 39, 3, 39, 3, 39}, true},    // 13 times the narrowest
        {{3, 40, 3, 40, 3, 40, 3, 40}, false},   // more than 13 times
        {{1, 20, 1, 20, 1, 20, 1, 20}, true},    // 20 times with a narrowest of 1
        {{1, 21, 1, 21, 1, 21, 1, 21}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.regular, IsRegularRunWindow(c.widths.data())) << c.widths[1];
}

TEST(FastScanLocator, SeedsNeedTwoTestedRegularWindows) {
    struct Case {
        std::vector<int> widths;
        int seeds, start, count;
    } cases[] = {
        {std::vector<int>(17, 3), 1, 8, 2},
        {std::vector<int>(16, 3), 0, 0, 0},  // the second window ends on the last run
        {std::vector<int>(33, 3), 1, 24, 4},
    };
    for (const Case& c : cases) {
        std::vector<FastScanSeed> seeds;
        FastScanLocator::FindSeeds(RunsOfWidths(c.widths, 0, 0), 1, seeds);
        ASSERT_EQ(static_cast<size_t>(c.seeds), seeds.size()) << c.widths.size();
        if (c.seeds == 0) continue;
        EXPECT_EQ(c.start, seeds[0].start);
        EXPECT_EQ(c.count, seeds[0].count);
        EXPECT_EQ(1, seeds[0].line);
    }
    // An irregular window ends the seed at the window before it.
    std::vector<int> broken(33, 3);
    broken[20] = 200;
    std::vector<FastScanSeed> seeds;
    FastScanLocator::FindSeeds(RunsOfWidths(broken, 0, 0), 0, seeds);
    ASSERT_EQ(1u, seeds.size());
    EXPECT_EQ(8, seeds[0].start);
    EXPECT_EQ(2, seeds[0].count);
}

TEST(FastScanLocator, HalfWindowOfTheLineThreshold) {
    struct Case {
        int width, mode, blockSize, given, count, expected;
    } cases[] = {
        {640, 4, 0, 0, 640, 20}, {640, 2, 1, 0, 640, 20}, {300, 2, 0, 0, 300, 10},
        {640, 2, 31, 0, 640, 15},  // a local block keeps its own window
        {640, 4, 31, 0, 640, 20},  // other modes drop it
        {640, 4, 0, 7, 640, 7},    {640, 4, 0, 0, 5, 5},  // never longer than the line
    };
    for (const Case& c : cases) {
        BinarizationModeEntry e;
        e.Mode = c.mode;
        e.BlockSizeX = c.blockSize;
        FastScanLocator locator(nullptr, e, 0, RowPattern(c.width, 4, 0, 0, 0, {}), false);
        EXPECT_EQ(c.expected, locator.HalfWindow(c.given, c.count)) << c.width << " " << c.blockSize;
    }
}

TEST(FastScanLocator, LineThresholdCompensationAndMirroredEnds) {
    // A flat row of 100 with one pixel p at column 150: the mean of its window stays 99.
    for (const auto& c : std::vector<std::pair<int, uint8_t>>{{89, 255}, {88, 0}}) {
        VLRef<VLMatrix> image = RowPattern(300, 1, 0, 0, 0, {});
        for (int x = 0; x < 300; ++x) image->Ptr<uint8_t>(0)[x] = 100;
        image->Ptr<uint8_t>(0)[150] = static_cast<uint8_t>(c.first);
        FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
        locator.SetScanImage(image.Get());
        FastScanLineRef line;
        line.first = 0;
        line.end = 300;
        std::vector<uint8_t> out;
        locator.BinarizeScanLine(line, nullptr, &out, 0);
        EXPECT_EQ(c.second, out[150]) << c.first;
    }
    // Column 0 of 100 beside a light row: its padding repeats the light pixels beside it
    // mirrored, so it stays dark (zero padding would have made it light).
    VLRef<VLMatrix> image = RowPattern(300, 1, 0, 0, 0, {});
    for (int x = 0; x < 300; ++x) image->Ptr<uint8_t>(0)[x] = 200;
    image->Ptr<uint8_t>(0)[0] = 100;
    image->Ptr<uint8_t>(0)[299] = 100;
    FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
    locator.SetScanImage(image.Get());
    struct Span {
        int first, end;
        std::vector<uint8_t> expected;
    } spans[] = {
        {0, 300, {}},
        {295, 300, {255, 255, 255, 255, 0}},  // five pixels: the window shrinks to the line
        {0, 3, {0, 255, 255}},
    };
    for (const Span& s : spans) {
        FastScanLineRef line;
        line.first = s.first;
        line.end = s.end;
        std::vector<uint8_t> out;
        locator.BinarizeScanLine(line, nullptr, &out, 0);
        ASSERT_EQ(static_cast<size_t>(s.end - s.first), out.size());
        if (s.expected.empty()) {
            EXPECT_EQ(0, out.front());
            EXPECT_EQ(0, out.back());
        } else {
            EXPECT_EQ(s.expected, out) << s.first;
        }
    }
}

TEST(FastScanLocator, RunsAndCodeSpans) {
    FastScanLineRef line;
    line.row = 7;
    line.first = 10;
    line.end = 16;
    const std::vector<ProbeLineRun> runs = ExtractRunsFromValues({0, 0, 255, 255, 255, 0}, line);
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ(2, runs[0].length);
    EXPECT_EQ(255, runs[1].colour);
    EXPECT_EQ(12, runs[1].firstX);
    EXPECT_EQ(2, runs[1].startSample);
    EXPECT_EQ(15, runs[2].lastX);
    EXPECT_EQ(7, runs[2].lastY);
    EXPECT_EQ(-1, runs[0].width);
    EXPECT_EQ(1u, ExtractRunsFromValues(std::vector<uint8_t>(6, 255), line).size());
    line.end = 10;
    EXPECT_TRUE(ExtractRunsFromValues({}, line).empty());

    // A code between wide light margins: the span is its bars, dark at both ends, around c.
    std::vector<int> widths = {60};
    for (int w : CodeWidths(3)) widths.push_back(w);
    widths.push_back(60);
    const std::vector<ProbeLineRun> line2 = RunsOfWidths(widths, 0, 0, 255);
    const std::vector<ProbeLineRun> span = ExtractCodeSpanFromRuns(line2, 150);
    ASSERT_EQ(59u, span.size());
    EXPECT_EQ(0, span.front().colour);
    EXPECT_EQ(0, span.back().colour);
    EXPECT_EQ(60, span.front().firstX);
    EXPECT_TRUE(ExtractCodeSpanFromRuns(line2, 20).empty());  // c in the margin
}

TEST(FastScanLocator, CompareRunWidths) {
    const int a[8] = {3, 6, 3, 9, 3, 6, 3, 3};
    const int twice[8] = {6, 12, 6, 18, 6, 12, 6, 6};
    const int turned[8] = {3, 3, 3, 6, 3, 9, 3, 6};  // a read from position 2, cyclically
    struct Case {
        const int* candidate;
        int start;
        bool noScaleCheck;
        float score, scale;
    } cases[] = {
        {a, 0, false, 1.0f, 1.0f},
        {twice, 0, false, 0.0f, 2.0f},
        {twice, 0, true, 1.0f, 2.0f},
        {turned, 2, false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const std::pair<float, float> r = CompareRunWidths(a, c.candidate, c.start, c.noScaleCheck, 8);
        EXPECT_FLOAT_EQ(c.score, r.first) << c.start << c.noScaleCheck;
        EXPECT_FLOAT_EQ(c.scale, r.second);
    }

    // Merging needs a tiny bar; a speck splitting a space merges back into it.
    std::vector<int> ref, speck;
    for (int i = 0; i < 16; ++i) ref.push_back(i % 2 == 0 ? 8 : 3);
    speck = {8, 1, 1, 1};
    speck.insert(speck.end(), ref.begin() + 2, ref.end());
    EXPECT_FLOAT_EQ(0.0f, CompareMergedRunWidths(a, 8, twice, 8, 0, 0, 0));
    EXPECT_FLOAT_EQ(1.0f, CompareMergedRunWidths(ref.data(), 16, speck.data(), 18, 0, 0, 0));
}

TEST(FastScanLocator, FindMatchingRunWindowAlongTheSlope) {
    const std::vector<int> code = {3, 6, 3, 9, 3, 6, 3, 3, 6, 3, 3, 9};
    const std::vector<ProbeLineRun> reference = RunsOfWidths(code, 100, 10);
    // The target line two rows lower: with slope 1 the bars sit two pixels to the left.
    struct Case {
        int shift;
        std::vector<int> widths;
        float slope;
        int expected;
    } cases[] = {
        {0, code, 0.0f, 1},      // exactly below
        {-2, code, 1.0f, 1},     // moved along the slope
        {-1, code, 1.0f, 1},     // a pixel off the predicted column
        {-2, {6, 12, 6, 18, 6, 12, 6, 6, 12, 6, 6, 18}, 1.0f, -1},  // another scale
    };
    for (const Case& c : cases) {
        std::vector<int> target = {20};
        target.insert(target.end(), c.widths.begin(), c.widths.end());
        EXPECT_EQ(c.expected, FindMatchingRunWindow(RunsOfWidths(target, 80 + c.shift, 12, 255), reference, 0, false, false,
                                                    c.slope, 0))
            << c.shift;
    }
    // A reference window that does not fit in its line never matches.
    EXPECT_EQ(-1, FindMatchingRunWindow(reference, reference, 5, false, false, 0.0f, 0));
}

TEST(FastScanLocator, SeedNeedsThreeMatchedRows) {
    // The 16 signature runs span about 64 pixels, so rows are probed 4 pixels apart.
    std::vector<int> widths = CodeWidths(3, 24);
    struct Case {
        int top, bottom;
        bool confirmed;
    } cases[] = {
        {16, 24, false},  // one row above, one below
        {16, 28, true},   // one above, two below
        {8, 24, true},
        {20, 20, false},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> image = RowPattern(300, 60, 40, c.top, c.bottom, widths);
        FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
        locator.SetScanImage(image.Get());
        FastScanLineRef row;
        row.row = 20;
        row.end = 300;
        locator.BinarizeScanLine(row, const_cast<VLMatrix*>(&locator.MatrixA()), nullptr, 0);
        const std::vector<ProbeLineRun> runs = locator.ExtractLineRuns(row);
        QTX_CodeArea area(300, 60);
        EXPECT_EQ(c.confirmed, locator.VerifySeedAcrossRows(runs, 9, area)) << c.top << ".." << c.bottom;
        if (c.confirmed) {
            EXPECT_LT(area.corners[0].y, 20);
            EXPECT_GT(area.corners[3].y, 20);
        }
    }
}

TEST(FastScanLocator, CandidatesFromDrawnCodes) {
    struct Case {
        int elements;
        bool found;
    } cases[] = {{59, true}, {17, false}};  // the short code never reaches 19 code runs
    for (const Case& c : cases) {
        VLRef<VLMatrix> image = RowPattern(400, 120, 60, 20, 100, CodeWidths(3, c.elements));
        FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
        FastScanCandidate candidate;
        ASSERT_EQ(c.found, NextCandidate(locator, *image, candidate)) << c.elements;
        if (!c.found) continue;
        // Three lines that agree run for run: full confidence, and the balance leaves it.
        EXPECT_FLOAT_EQ(100.0f, candidate.confidence);
        EXPECT_EQ(59u, candidate.codeWidths.size());
        EXPECT_FLOAT_EQ(3.0f, candidate.moduleSize);
        EXPECT_FLOAT_EQ(0.0f, candidate.slope);
        ASSERT_TRUE(candidate.area);
        EXPECT_EQ(33, candidate.area->formatContainer.locatedFormatGroup & 33);
        EXPECT_EQ(60, candidate.area->corners[0].x);
        EXPECT_EQ(60 + 3 * 94 - 1, candidate.area->corners[1].x);
    }
}

TEST(FastScanLocator, LabelsOfMainScanAndDecodedCandidates) {
    VLRef<VLMatrix> image = RowPattern(400, 160, 60, 50, 110, CodeWidths(3));
    FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
    FastScanCandidate candidate;
    ASSERT_TRUE(NextCandidate(locator, *image, candidate));
    int counter = 0;
    locator.LabelCandidateArea(*image, candidate, counter, false);
    EXPECT_EQ(1, counter);
    EXPECT_EQ(0, locator.Label(200, 80));
    // A main-scan candidate gets its value over its grown area and no margin.
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint16_t label = locator.Label(x, y);
            ASSERT_TRUE(label == kFreeLabel || label < kFirstMarginLabel) << x << "," << y;
        }
    EXPECT_EQ(kFreeLabel, locator.Label(200, 5));
    EXPECT_EQ(kFreeLabel, locator.Label(200, 155));

    // Decoded in the final pass: a margin band above and below.
    candidate.consumed = true;
    locator.LabelCandidateArea(*image, candidate, counter, true);
    EXPECT_EQ(2, counter);
    EXPECT_EQ(1, locator.Label(200, 80));
    const int top = candidate.area->corners[0].y;
    EXPECT_EQ(0xFFFE - 1, locator.Label(200, top - 5));
    // The seed of a labelled code is not seeded again.
    FastScanCandidate again;
    std::vector<FastScanCandidate> list(2, candidate);
    EXPECT_FALSE(NextCandidate(locator, *image, again, list));
}

TEST(FastScanLocator, OverlappingSlantedMarginsBecomeCovered) {
    VLRef<VLMatrix> image = RowPattern(400, 240, 0, 0, -1, {});
    FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
    // Module 2 at slope 0.2 (11 degrees): cover 15 rows beyond the area, margin to 57.
    auto make = [](int top, int bottom) {
        FastScanCandidate c;
        c.slope = 0.2f;
        c.codeRuns = RunsOfWidths(CodeWidths(2), 100, top);
        c.codeWidths = CodeWidths(2);
        c.area = VLRef<QTX_CodeArea>(new QTX_CodeArea(400, 240));
        const VLPoint_<int> q[4] = {VLPoint_<int>(100, top), VLPoint_<int>(300, top), VLPoint_<int>(300, bottom),
                                    VLPoint_<int>(100, bottom)};
        c.area->SetCorners(q);
        c.area->moduleSize = 2.0f;
        return c;
    };
    FastScanCandidate first = make(50, 70), second = make(150, 170);
    int counter = 5;
    locator.LabelCandidateArea(*image, first, counter, false);
    locator.LabelCandidateArea(*image, second, counter, false);
    EXPECT_EQ(7, counter);
    const int x = 200;  // columns shift by the slope from row to row; x = 200 stays inside
    EXPECT_EQ(5, locator.Label(x, 60));
    EXPECT_EQ(6, locator.Label(x, 160));
    EXPECT_EQ(0xFFFE - 5, locator.Label(x, 88));
    EXPECT_EQ(0xFFFE - 6, locator.Label(x, 130));
    EXPECT_EQ(0, locator.Label(x, 100));  // both margins
    EXPECT_EQ(kFreeLabel, locator.Label(x, 230));
}

TEST(FastScanLocator, MaskedAreasKeepToAlignedRows) {
    VLRef<VLMatrix> image = RowPattern(100, 1100, 0, 0, -1, {});
    FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
    ASSERT_EQ(2, locator.AlignmentStep());
    const VLPoint_<int> q[4] = {VLPoint_<int>(10, 101), VLPoint_<int>(40, 101), VLPoint_<int>(40, 120),
                                VLPoint_<int>(10, 120)};
    locator.MaskDecodedArea(q);
    EXPECT_EQ(0, locator.Label(10, 100));
    EXPECT_EQ(0, locator.Label(41, 122));  // width and height reach one past the corners, rounded up
    EXPECT_EQ(kFreeLabel, locator.Label(42, 110));
    EXPECT_EQ(kFreeLabel, locator.Label(20, 101));  // odd rows are never touched
    EXPECT_EQ(kFreeLabel, locator.Label(20, 124));
    EXPECT_EQ(kFreeLabel, locator.Label(9, 110));
}

TEST(FastScanLocator, UpperLineIsSoughtUpToFourLineStepsUp) {
    // Module 3 gives a line step of 2 rows. The code fills rows 40 to 70 and one more row 8 or
    // 10 rows above the middle row 40; the rows between are light.
    for (const auto& c : std::vector<std::pair<int, bool>>{{32, true}, {30, false}}) {
        VLRef<VLMatrix> image = RowPattern(400, 100, 60, 40, 70, CodeWidths(3));
        std::copy(image->Ptr<uint8_t>(50), image->Ptr<uint8_t>(50) + 400, image->Ptr<uint8_t>(c.first));
        FastScanLocator locator(nullptr, ThresholdEntry(), 0, image, false);
        locator.SetScanImage(image.Get());
        QTX_CodeArea seed(400, 100);
        const VLPoint_<int> q[4] = {VLPoint_<int>(60, 39), VLPoint_<int>(341, 39), VLPoint_<int>(341, 41),
                                    VLPoint_<int>(60, 41)};
        seed.SetCorners(q);
        FastScanCandidate candidate;
        EXPECT_EQ(c.second, locator.BuildCandidate(seed, candidate, {})) << "upper row " << c.first;
    }
}

TEST(FastScanLocator, SideEdgesLeaningMoreThanThirtyDegreesApartReject) {
    struct Case {
        int x2, x3, y3;  // corner 2 at (x2, 100), corner 3 at (x3, y3); corners 0 and 1 at (0, 0), (200, 0)
        float slope;
        bool kept;
    } cases[] = {
        {172, 28, 100, 0.0f, true},    // edges at +15 and -15 degrees: 30 apart
        {170, 28, 100, 0.0f, false},   // +16 and -15: 31 apart, each within 30 of the bars
        {200, 0, 100, 0.59f, true},    // upright edges, bars at 30 degrees
        {200, 0, 100, 0.62f, false},   // bars at 31 degrees
        {200, 0, 0, 0.0f, false},      // corner 3 on corner 0's row
    };
    for (const Case& c : cases) {
        const VLPoint_<int> q[4] = {VLPoint_<int>(0, 0), VLPoint_<int>(200, 0), VLPoint_<int>(c.x2, 100),
                                    VLPoint_<int>(c.x3, c.y3)};
        EXPECT_EQ(SideEdgesLeanLikeBars(q, c.slope), c.kept) << c.x2 << " " << c.x3 << " " << c.slope;
    }
}
