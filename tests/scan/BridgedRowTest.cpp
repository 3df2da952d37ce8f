// Noise flecks on a scan row: short runs that the rows above and below do not share are read
// in the colour around them; real bars and spaces, and runs cut by the segment's ends, stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/BridgedRow.h"

using velorin::VLMatrix;
using velorin::qtx::BridgeRowFlecks;

namespace {

// '#' dark, '.' light; one string a row.
VLMatrix Rows(const std::vector<std::string>& rows) {
    VLMatrix m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            m.Ptr<uint8_t>(static_cast<int>(y))[x] = rows[y][x] == '#' ? 0 : 255;
    return m;
}

std::string Text(const std::vector<uint8_t>& row) {
    std::string s;
    for (uint8_t v : row) s += v == 0 ? '#' : '.';
    return s;
}

TEST(BridgedRow, FlecksTakeTheColourAroundThem) {
    struct Case {
        const char* why;
        std::vector<std::string> rows;  // the middle one is read
        const char* read;               // "" when nothing changes
    } cases[] = {
        {"three light pixels inside a bar, dark above", {"##########", "##...#####", "##..######"}, "##########"},
        {"dark below is enough", {"##..######", "##...#####", "##########"}, "##########"},
        {"four pixels are no fleck", {"##########", "##....####", "##########"}, ""},
        {"a space that goes on above and below is real", {"##...#####", "##...#####", "##.#######"}, ""},
        {"a dark fleck in the quiet zone", {"..........", "...#......", ".........."}, ".........."},
        {"a run cut by the row's end is kept", {"##########", "#######...", "##########"}, ""},
        {"two holes, the second one a real space", {"####.#####", "#.##.#####", "####.#####"}, "####.#####"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const VLMatrix image = Rows(c.rows);
        std::vector<uint8_t> out;
        const bool changed = BridgeRowFlecks(image, 1, 0, image.Cols() - 1, out);
        EXPECT_EQ(*c.read != '\0', changed);
        EXPECT_EQ(*c.read ? std::string(c.read) : c.rows[1], Text(out));
    }
}

TEST(BridgedRow, OnlyTheSegmentIsBridgedAndRowsOutsideGiveNothing) {
    const VLMatrix image = Rows({"##########", "#.##.##.##", "##########"});
    std::vector<uint8_t> out;
    // Columns 3..6 hold one fleck whole (4); the one at 1 lies before the segment and the one at 7
    // is cut by its end.
    EXPECT_TRUE(BridgeRowFlecks(image, 1, 3, 7, out));
    EXPECT_EQ("#.#####.##", Text(out));
    EXPECT_FALSE(BridgeRowFlecks(image, -1, 0, 9, out));
    EXPECT_FALSE(BridgeRowFlecks(image, 3, 0, 9, out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
