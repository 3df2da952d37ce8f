// The eight runs of a codeword along one image row, in both directions and at the image edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf417/ElementRuns.h"

using zxing::pdf417::ReadElementRuns;

namespace {

// One image row drawn from a string: '#' dark, '.' light.
velorin::VLMatrix Row(const std::string& pixels) {
    velorin::VLMatrix image(1, static_cast<int>(pixels.size()), 0);
    for (size_t x = 0; x < pixels.size(); ++x) image.Ptr<uint8_t>(0)[x] = pixels[x] == '#' ? 0 : 255;
    return image;
}

}  // namespace

TEST(PDF417ElementRuns, RunsAndEdges) {
    struct Case {
        const char* name;
        std::string row;
        bool leftToRight;
        int start, imageRow;
        std::vector<int32_t> runs;  // empty: nothing read
        int width;
    } cases[] = {
        {"left to right, ended by the next bar", "##..#...#.##.###...#", true, 0, 0, {2, 2, 1, 3, 1, 1, 2, 1}, 13},
        {"left to right, cut by the edge in the eighth run", "##..#...#.##.###...", true, 4, 0, {1, 3, 1, 1, 2, 1, 3, 3}, 15},
        {"left to right, cut in the seventh run", "##..#...#.##", true, 0, 0, {}, 0},
        {"right to left, space first", "#.##..#...#.##.###.", false, 18, 0, {1, 3, 1, 2, 1, 1, 3, 1}, 13},
        {"right to left, cut by the edge in the eighth run", "#...#.##.###.", false, 12, 0, {}, 0},
        {"a row below the image", "##..#...#.##.###...#", true, 0, 1, {}, 0},
        {"a negative row", "##..#...#.##.###...#", true, 0, -1, {}, 0},
        {"a start left of the image", "##..#...#.##.###...#", true, -3, 0, {}, 0},
    };
    for (const Case& c : cases) {
        const velorin::VLMatrix image = Row(c.row);
        int32_t width = -7;
        EXPECT_EQ(ReadElementRuns(image, 0, image.Cols(), c.leftToRight, c.start, c.imageRow, width), c.runs) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
    }
}

// A column window inside the row ends the reading as the image edge does.
TEST(PDF417ElementRuns, ColumnWindowActsAsEdge) {
    const velorin::VLMatrix image = Row("##..#...#.##.###...#....#");
    int32_t width = 0;
    // Left to right, cut by the window's right end in the eighth run: read.
    EXPECT_EQ(ReadElementRuns(image, 0, 19, true, 4, 0, width), (std::vector<int32_t>{1, 3, 1, 1, 2, 1, 3, 3}));
    EXPECT_EQ(width, 15);
    // Cut in the seventh run: nothing.
    EXPECT_TRUE(ReadElementRuns(image, 0, 16, true, 4, 0, width).empty());
    EXPECT_EQ(width, 0);
    // Right to left from a bar (an empty first space): the window's left end at the column that
    // ends the eighth run still lets it end there; one column further in, nothing is read.
    EXPECT_EQ(ReadElementRuns(image, 7, image.Cols(), false, 19, 0, width),
              (std::vector<int32_t>{0, 1, 3, 3, 1, 2, 1, 1}));
    EXPECT_EQ(width, 12);
    EXPECT_TRUE(ReadElementRuns(image, 8, image.Cols(), false, 19, 0, width).empty());
}
