// The start/stop pattern detector on drawn rows: which sample-row hits make a symbol, how short a
// symbol may be, the variance of run counts and the rejection of outlying rows.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "pdf417/PDF417Detector.h"

using velorin::VLMatrix;
using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

// Draws a guard pattern at 2 px a module from column x of row y; returns the column past it.
int DrawPattern(VLMatrix& image, int y, int x, const std::vector<int32_t>& pattern) {
    for (size_t e = 0; e < pattern.size(); ++e) {
        const int w = 2 * pattern[e];
        if (e % 2 == 0)
            for (int i = 0; i < w; ++i) image.Ptr<uint8_t>(y)[x + i] = 0;
        x += w;
    }
    return x;
}

// A white image with the start pattern at column 10 of the given rows, followed by the first bar
// of a codeword.
VLRef<VLMatrix> StartPatternOnRows(int rows, const std::set<int>& patternRows) {
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(rows, 120, CV_8UC1, &white, true));
    for (int y : patternRows) {
        const int x = DrawPattern(*image, y, 10, kPdf417StartPattern);
        for (int i = 0; i < 4; ++i) image->Ptr<uint8_t>(y)[x + i] = 0;
    }
    return image;
}

std::set<int> Span(int first, int last) {
    std::set<int> rows;
    for (int y = first; y <= last; ++y) rows.insert(y);
    return rows;
}

TEST(PDF417Detector, SampleRowHitsMustSpanMoreThanOnePosition) {
    // Rows 0 .. 59: the sample rows are 9, 18, 27, 36 and 45.
    struct Case {
        std::set<int> rows;
        bool found;
        int top, bottom;
    } cases[] = {
        {{18, 36}, true, 18, 36},      // sample rows 1 and 3
        {{18, 27}, false, 0, 0},       // 1 and 2: neighbours only
        {{9, 18, 27}, true, 9, 27},    // three rows
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const VLRef<VLMatrix> image = StartPatternOnRows(60, c.rows);
        const auto points = FindRowsWithPattern(*image, 59, 60, 0, 0, kPdf417StartPattern, 1);
        ASSERT_EQ(points.size() == 4, c.found) << *c.rows.begin();
        if (!c.found) continue;
        EXPECT_EQ(points[0]->GetY(), c.top);
        EXPECT_EQ(points[2]->GetY(), c.bottom);
        // First column of the pattern and the column just past it.
        EXPECT_EQ(points[0]->GetX(), 10);
        EXPECT_EQ(points[1]->GetX(), 44);
    }
}

TEST(PDF417Detector, SymbolMustBeElevenRowsHigh) {
    // Rows 0 .. 17 searched (sample rows 2, 4, 6, 8, 10); the walks find the pattern's ends.
    for (int last : {10, 11, 14}) {
        const VLRef<VLMatrix> image = StartPatternOnRows(40, Span(0, last));
        const auto points = FindRowsWithPattern(*image, 17, 60, 0, 0, kPdf417StartPattern, 1);
        if (last < 11) {
            EXPECT_TRUE(points.empty()) << last;
            continue;
        }
        ASSERT_EQ(points.size(), 4u) << last;
        EXPECT_EQ(points[0]->GetY(), 0);
        EXPECT_EQ(points[2]->GetY(), last);
    }
}

TEST(PDF417Detector, StopPatternFoundScanningLeftReportsItsOwnColumns) {
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(40, 120, CV_8UC1, &white, true));
    for (int y = 5; y <= 30; ++y) DrawPattern(*image, y, 60, kPdf417StopPattern);
    const Pdf417SearchRect rect{0, 0, 120, 40};
    const Pdf417Corners corners = FindVertices(*image, rect);
    // No start pattern: only the stop side's corners.
    for (int i : {0, 1, 4, 5}) EXPECT_FALSE(corners[static_cast<size_t>(i)]) << i;
    ASSERT_TRUE(corners[6] && corners[2] && corners[7] && corners[3]);
    EXPECT_EQ(corners[6]->GetX(), 60);
    EXPECT_EQ(corners[2]->GetX(), 96);
    EXPECT_EQ(corners[6]->GetY(), 5);
    EXPECT_EQ(corners[3]->GetY(), 30);
    EXPECT_EQ(DetectPdf417Corners(false, *image, rect, nullptr).size(), 1u);
    PDF417CancelRecord cancelled;
    cancelled.bDone = 1;
    EXPECT_TRUE(DetectPdf417Corners(false, *image, rect, &cancelled).empty());
}

TEST(PDF417Detector, PatternMatchVariance) {
    struct Case {
        std::vector<int32_t> counts;
        int direction, score, variance;
    } cases[] = {
        {{16, 2, 2, 2, 2, 2, 2, 6}, 1, 0, 0},
        // unit 542: deviations 240, 30 x 6, 422 over 36 pixels.
        {{16, 2, 2, 2, 2, 2, 2, 8}, 1, 0, 23},
        {{8, 2, 2, 2, 2, 2, 2, 16}, -1, 0, 23},  // read backwards
        {{16, 2, 2, 2, 2, 2, 2, 12}, 1, 0, 63},  // two elements past the limit are tolerated ...
        {{16, 2, 2, 2, 2, 2, 2, 12}, 1, 1, INT_MAX},  // ... but not in a strict scan
        {{16, 2, 2, 0, 2, 2, 2, 6}, 1, 0, INT_MAX},   // an empty element never matches
        {{8, 1, 1, 1, 1, 1, 1, 2}, 1, 0, INT_MAX},    // fewer pixels than modules
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatternMatchVariance(c.counts.data(), kPdf417StartPattern, 204, c.direction, c.score), c.variance)
            << c.counts[7] << " " << c.direction << " " << c.score;
}

TEST(PDF417Detector, OutlyingRowsAreUnflagged) {
    struct Case {
        std::vector<int32_t> lefts, widths;
        size_t patternLength;
        std::vector<bool> kept;
    } cases[] = {
        {{10, 10, 11, 10, 10}, {50, 50, 51, 50, 70}, 8, {true, true, true, true, false}},
        {{10, 10, 11, 10, 30}, {50, 50, 51, 50, 50}, 8, {true, true, true, true, false}},
        {{10, 12}, {50, 52}, 8, {true, true}},
    };
    for (const Case& c : cases) {
        std::vector<GuardLocation> locations;
        for (size_t i = 0; i < c.lefts.size(); ++i) locations.push_back({c.lefts[i], c.lefts[i] + c.widths[i]});
        std::vector<bool> flags(c.lefts.size(), true);
        RejectOutlierRows(locations, flags, c.widths, c.patternLength);
        EXPECT_EQ(flags, c.kept);
    }
}

}  // namespace
