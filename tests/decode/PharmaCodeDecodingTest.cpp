// The reading direction of a one-track Pharmacode, which has no start or stop pattern.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "decode/PharmaCodeDecoding.h"
#include "geometry/CodeArea.h"

using namespace velorin;
using namespace velorin::qtx;

// The area keeps the angle it was located at; its corners are those of the image read, which a
// crop may have turned. Rows run left to right in that image.
TEST(PharmaCodeDecoding, ReadsInTheDirectionNearestLeftToRightInTheLocatedImage) {
    const struct {
        int locatedAngle;
        int hereAngle;  // the direction of the area's corners in the image read
        bool rightToLeft;
    } cases[] = {
        {0, 0, false},     {30, 30, false},   {330, 330, false},
        // Read where it was located: left to right is upright whichever way the area points.
        {150, 150, false}, {181, 181, false}, {178, 178, false},
        // A crop turned the area to point right: read as sampled it would give the mirror value.
        {150, 0, true},    {210, 0, true},
        // A warped crop puts corner 0 at the top left: an area located at 180 degrees turns half
        // round, and reading it as sampled gave the mirror value (9943 for 9067).
        {180, 0, true},    {180, 1, true},
        {INT_MIN, 180, false},
    };
    for (const auto& c : cases) {
        const double a = c.hereAngle * 3.14159265358979 / 180.0;
        const auto at = [&](double x, double y) {
            return VLPoint_<int>(static_cast<int>(std::lround(200 + x * std::cos(a) - y * std::sin(a))),
                                 static_cast<int>(std::lround(200 + x * std::sin(a) + y * std::cos(a))));
        };
        const VLPoint_<int> corners[4] = {at(-50, -20), at(50, -20), at(50, 20), at(-50, 20)};
        QTX_CodeArea area(400, 400);
        area.SetCorners(corners);
        area.angle = c.locatedAngle;
        EXPECT_EQ(c.rightToLeft, ReadsRightToLeft(area)) << c.locatedAngle << " read at " << c.hereAngle;
    }
}
