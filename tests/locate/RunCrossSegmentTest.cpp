#include <gtest/gtest.h>

#include "locate/OneDRunHelpers.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace velorin::qtx::onedruns;

namespace {

using P = VLPoint_<int>;

// Upright lines at x = 10 k of the given lengths, centred on y = 50, and one record per line.
struct LineRun {
    explicit LineRun(const std::vector<int>& lengths) {
        for (size_t k = 0; k < lengths.size(); ++k) {
            const int x = 10 * static_cast<int>(k), h = lengths[k] / 2;
            lines.emplace_back(P(x, 50 - h), P(x, 50 + h), 0, 0, lengths[k]);
            BarLineRecord r;
            r.index = static_cast<int>(k);
            group.push_back(r);
        }
    }
    VL_LineSegmentEnhanced Cross() const {
        VL_LineSegmentEnhanced cross;
        const int k2 = static_cast<int>(lines.size()) - 1;
        EstimateRunCrossSegment(cross, lines.front(), lines.back(), group, 0, k2, &lines, true, P(0, 0), blocks);
        return cross;
    }
    std::vector<VL_ContourLine> lines;
    std::vector<BarLineRecord> group;
    std::vector<CodeConnBlock> blocks;
};

}  // namespace

TEST(RunCrossSegment, LineModeLooksSixRecordsDeepForAnEndMatch) {
    // End bars of similar length: the segment joins their midpoints.
    VL_LineSegmentEnhanced even = LineRun({40, 20, 60, 30, 42}).Cross();
    EXPECT_EQ(P(0, 50), even.start);
    EXPECT_EQ(P(40, 50), even.end);

    // The last bar (100) is long and the lengths share no common value: the first record that
    // matches it from the start side, five records in, becomes the segment's start.
    VL_LineSegmentEnhanced deep = LineRun({20, 30, 45, 55, 65, 100, 75, 100}).Cross();
    EXPECT_EQ(P(50, 50), deep.start);
    EXPECT_EQ(P(70, 50), deep.end);

    // Mirrored: a long first bar is matched from the stop side.
    VL_LineSegmentEnhanced back = LineRun({100, 75, 100, 65, 55, 45, 30, 20}).Cross();
    EXPECT_EQ(P(0, 50), back.start);
    EXPECT_EQ(P(20, 50), back.end);

    // Seven records in is beyond reach: the midpoint segment stays.
    VL_LineSegmentEnhanced far = LineRun({20, 30, 45, 55, 65, 75, 85, 100, 100}).Cross();
    EXPECT_EQ(P(0, 50), far.start);
    EXPECT_EQ(P(80, 50), far.end);
}
