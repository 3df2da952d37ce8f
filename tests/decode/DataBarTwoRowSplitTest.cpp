// The two rows of a DataBar strip found from its grey levels when no finder marked them.
#include <gtest/gtest.h>

#include <vector>

#include "decode/DataBarTwoRowSplit.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A 100-pixel-wide strip: white, then for each band its height in rows and its bar period (0: a
// white band), then white to the bottom.
VLMatrix BandStrip(int height, int whiteAbove, const std::vector<std::pair<int, int>>& bands) {
    VLMatrix m(height, 100, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 100; ++x) m.Ptr(y)[x] = 255;
    int y = whiteAbove;
    for (const auto& band : bands) {
        for (int k = 0; k < band.first && y < height; ++k, ++y)
            for (int x = 10; x < 90 && band.second > 0; ++x)
                m.Ptr(y)[x] = (x / band.second) % 2 ? 30 : 220;
        }
    return m;
}

}  // namespace

TEST(DataBarTwoRowSplit, RowsAroundTheSeparatorOrNone) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bands;
        bool found;
        int top, bottom;
        DataBarStripRow rows[2];
    };
    const Case cases[] = {
        // 10 rows of one bar pattern, a 2-row white separator, 18 of another: rows 5..34, split
        // below the separator (the white rows fit the upper band), two rows left out either side,
        // so each band holds its own pattern alone.
        {"short top row", {{10, 3}, {2, 0}, {18, 5}}, true, 5, 34, {{5, 10}, {19, 16}}},
        // The same pattern all the way down is one row cut in two: no split.
        {"one row", {{30, 3}}, false, 0, 0, {{0, 0}, {0, 0}}},
        // Under 8 rows with bars.
        {"too thin", {{3, 3}, {1, 0}, {3, 5}}, false, 0, 0, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const VLMatrix strip = BandStrip(40, 5, c.bands);
        DataBarStripRow rows[2] = {{-1, -1}, {-1, -1}};
        int top = -1, bottom = -1;
        ASSERT_EQ(c.found, SplitStripIntoTwoRows(strip, rows, &top, &bottom)) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(c.top, top) << c.name;
        EXPECT_EQ(c.bottom, bottom) << c.name;
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(c.rows[r].top, rows[r].top) << c.name << " row " << r;
            EXPECT_EQ(c.rows[r].height, rows[r].height) << c.name << " row " << r;
        }
    }
}

// Where a short area's rows begin and end in a widened strip: the first edge into a bar and the
// last out of one, among columns whose edges down the rows reach a fifth of the strongest.
TEST(DataBarTwoRowSplit, BarColumnsOfRowsSpanTheBars) {
    struct Case {
        const char* name;
        int markRows;  // rows of a one-pixel dark mark at column 95, from row 5
        bool found;
        int first, last;
    };
    const Case cases[] = {
        // Bars over columns 10..89 on rows 5..34: the strongest column (an edge from white) sums
        // 30 x 225; a mark over 5 rows sums 5 x 225, under a fifth of it.
        {"bars alone", 0, true, 10, 89},
        {"faint mark beside", 5, true, 10, 89},
        // 7 rows reach a fifth: the mark counts as a bar.
        {"mark a fifth strong", 7, true, 10, 95},
    };
    for (const Case& c : cases) {
        VLMatrix strip = BandStrip(40, 5, {{30, 3}});
        for (int y = 5; y < 5 + c.markRows; ++y) strip.Ptr(y)[95] = 30;
        int first = -1, last = -1;
        ASSERT_EQ(c.found, BarColumnsOfRows(strip, 5, 34, &first, &last)) << c.name;
        EXPECT_EQ(c.first, first) << c.name;
        EXPECT_EQ(c.last, last) << c.name;
    }
    // Rows without any edge hold no bars.
    const VLMatrix blank = BandStrip(40, 5, {{30, 0}});
    int first = -1, last = -1;
    EXPECT_FALSE(BarColumnsOfRows(blank, 5, 34, &first, &last));
}
