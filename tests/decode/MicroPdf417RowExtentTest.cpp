#include <gtest/gtest.h>

#include <vector>

#include "decode/MicroPdf417RowExtent.h"

using velorin::VLMatrix;
using velorin::qtx::ExtendMicroPdf417AlongRows;

namespace {

using P = VLPoint_<int>;

// White 240x40 image with rows 10..29 holding 3 px bars from x0 to x1, spaces alternating 3 and
// 6 px (the widest light run inside a row), plus optional one-row marks.
VLMatrix Rows(int x0, int x1, const std::vector<P>& marks = {}) {
    VLMatrix m(40, 240, CV_8UC1);
    m.Mat().setTo(255);
    for (int y = 10; y < 30; ++y) {
        bool wide = false;
        for (int x = x0; x < x1; x += 3 + (wide ? 6 : 3), wide = !wide)
            for (int k = x; k < x + 3 && k < x1; ++k) m.Ptr<uint8_t>(y)[k] = 0;
    }
    for (const P& p : marks)
        for (int k = 0; k < 3; ++k) m.Ptr<uint8_t>(p.y)[p.x + k] = 0;
    return m;
}

}  // namespace

TEST(MicroPdf417RowExtent, SidesFollowTheRowsToTheirEnd) {
    struct Case {
        const char* name;
        int x0, x1;
        std::vector<P> marks;
        P corners[4];
        bool moved;
        P expected[4];
    };
    const Case cases[] = {
        // The rows run on 57 px past the right side: the last bar pixel is x 157.
        {"cut on the right", 20, 158, {}, {P(20, 10), P(100, 10), P(100, 29), P(20, 29)}, true,
         {P(20, 10), P(157, 10), P(157, 29), P(20, 29)}},
        // The same rows with the area's left side inside them: both sides move, the right one at
        // most the area's length of 50 px, to the bar ending at x 148.
        {"cut on both sides", 20, 158, {}, {P(50, 10), P(100, 10), P(100, 29), P(50, 29)}, true,
         {P(20, 10), P(148, 10), P(148, 29), P(20, 29)}},
        // Bounded rows: the quiet zone is wider than any light run inside.
        {"bounded", 20, 158, {}, {P(19, 10), P(158, 10), P(158, 29), P(19, 29)}, false,
         {P(19, 10), P(158, 10), P(158, 29), P(19, 29)}},
        // A mark past the quiet zone's widest inner run does not join the row.
        {"mark beyond the gap", 20, 158, {P(170, 15), P(170, 20), P(170, 24)},
         {P(19, 10), P(158, 10), P(158, 29), P(19, 29)}, false, {P(19, 10), P(158, 10), P(158, 29), P(19, 29)}},
        // Rows going on 7 px past the side, inside the crop's margin of 10 px: the side stays.
        {"within the margin", 20, 158, {}, {P(19, 10), P(150, 10), P(150, 29), P(19, 29)}, false,
         {P(19, 10), P(150, 10), P(150, 29), P(19, 29)}},
        // Marks close beside one of the three lines alone, 15 px on: the middle reach stays 0.
        {"mark on one line", 20, 158, {P(161, 20), P(166, 20), P(171, 20)},
         {P(19, 10), P(158, 10), P(158, 29), P(19, 29)}, false, {P(19, 10), P(158, 10), P(158, 29), P(19, 29)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VLMatrix image = Rows(c.x0, c.x1, c.marks);
        P corners[4] = {c.corners[0], c.corners[1], c.corners[2], c.corners[3]};
        EXPECT_EQ(c.moved, ExtendMicroPdf417AlongRows(image, corners, 10));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.expected[i].x, corners[i].x) << i;
            EXPECT_EQ(c.expected[i].y, corners[i].y) << i;
        }
    }
}

TEST(MicroPdf417RowExtent, NoRowsNoMove) {
    VLMatrix flat(40, 240, CV_8UC1);
    flat.Mat().setTo(200);
    P corners[4] = {P(20, 10), P(100, 10), P(100, 29), P(20, 29)};
    EXPECT_FALSE(ExtendMicroPdf417AlongRows(flat, corners, 10));
    EXPECT_EQ(100, corners[1].x);
    // A colour image is not read, nor an area under 8 px long.
    VLMatrix colour(40, 240, CV_8UC3);
    EXPECT_FALSE(ExtendMicroPdf417AlongRows(colour, corners, 10));
    P tiny[4] = {P(20, 10), P(25, 10), P(25, 29), P(20, 29)};
    EXPECT_FALSE(ExtendMicroPdf417AlongRows(Rows(20, 158), tiny, 10));
}
