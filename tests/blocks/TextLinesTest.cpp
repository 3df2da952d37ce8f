// Character lines, the orientation vote, the ray extension, bar protection and long strokes
// of the text detection, on block layouts placed straight into the contour index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BlocksTestSupport.h"
#include "blocks/ContourClassifier.h"
#include "blocks/TextDetection.h"

using velorin::CodeConnBlock;
using velorin::TextAnchorSet;
using velorin::TextAngleVote;
using velorin::TextLineRecord;
using velorin::TextSearchScratch;
using velorin::VL_LineSegmentEnhanced;
using velorin::VLContourImg;
using velorin::VLContourInfo;
using velorin::VLRect;
using velorin::VLRef;
using velorin::VLSpatialIndexOfContours;
using velorin::VLTextDetection;

namespace {

// A contour image whose block list is the given boxes, each entered in the 64-pixel cell of
// its centre, with a detection over it.
struct Layout {
    VLContourImg image;
    VLRef<VLTextDetection> detection;

    Layout(const std::vector<VLRect>& boxes, int width = 640, int height = 480) {
        image.m_width = width;
        image.m_height = height;
        image.m_contourIndex = new VLSpatialIndexOfContours(height, width, 6);
        image.m_contourInfos.resize(boxes.size());
        for (size_t p = 0; p < boxes.size(); ++p) {
            image.m_blockIndices.push_back(static_cast<int>(p));
            VLContourInfo& r = image.m_contourInfos[p];
            r.boundingRect = boxes[p];
            const VLRect& b = boxes[p];
            r.corners[0] = {b.x, b.y, 0};
            r.corners[1] = {b.x + b.width - 1, b.y, 0};
            r.corners[2] = {b.x + b.width - 1, b.y + b.height - 1, 0};
            r.corners[3] = {b.x, b.y + b.height - 1, 0};
            const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
            image.m_contourIndex->Cell(cy >> 6, cx >> 6).items.push_back(static_cast<int>(p));
        }
        detection = new VLTextDetection(&image);
        detection->m_candidateRects = boxes;
        detection->UpdateGridSize();
    }

    std::vector<int32_t> Grow(int seed, bool orientation, int w, int h) {
        TextAnchorSet anchors;
        detection->ComputeAnchorPoints(anchors);
        std::vector<uint8_t> done(detection->m_candidateRects.size(), 0);
        std::vector<uint8_t> closed(static_cast<size_t>(detection->m_gridCellCount), 0);
        std::vector<uint8_t> direction(static_cast<size_t>(detection->m_gridCellCount), 255);
        return detection->GrowTextLine(seed, anchors, done, closed, direction, w, h, orientation);
    }

    // One forward extension of a near-horizontal line along the ray (side modes 10; the
    // character and cross sizes are size); anchor, point, far point and ray are updated.
    std::vector<TextLineRecord> ExtendForward(int& anchor, VLPoint_<int>& point, VLPoint_<int>& far,
                                              VL_LineSegmentEnhanced& ray, int size) {
        detection->m_isNearHorizontal = 1;
        detection->m_modalSideA = detection->m_modalSideB = 10;
        TextAnchorSet anchors;
        detection->ComputeAnchorPoints(anchors);
        std::vector<uint8_t> text(detection->m_candidateRects.size(), 0);
        TextSearchScratch scratch;
        std::vector<TextLineRecord> results;
        detection->ExtendLineAlongRay(results, anchor, point, far, ray, text, scratch, anchors, size, true, false, size,
                                      size);
        return results;
    }
};

std::vector<VLRect> Row(int count, int x0, int y0, int dx, int dy, int side = 10) {
    std::vector<VLRect> boxes;
    for (int k = 0; k < count; ++k) boxes.push_back({x0 + k * dx, y0 + k * dy, side, side});
    return boxes;
}

}  // namespace

TEST(TextLines, SpiralCellOrder) {
    int count = 0;
    std::vector<int> dx, dy;
    VLTextDetection::BuildSpiralCellOffsets(1, count, dx, dy);
    EXPECT_EQ(9, count);
    EXPECT_EQ((std::vector<int>{0, 1, 1, 0, -1, -1, -1, 0, 1}), dx);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1, 0, -1, -1, -1}), dy);
    VLTextDetection::BuildSpiralCellOffsets(2, count, dx, dy);
    EXPECT_EQ(25, count);
    EXPECT_EQ(2, dx[9]);
    EXPECT_EQ(-1, dy[9]);
}

TEST(TextLines, GrowthStopsAtSevenUnlessTheDirectionSettles) {
    // Characters of 4 pixels, 6 apart, all in the first 64-pixel cell; reach 2 x 4.
    // Diagonal steps: x and y sums equal (ratio 1), the free phase ends at 7 members.
    Layout diagonal(Row(9, 2, 2, 5, 5, 4));
    diagonal.detection->m_charSizeMode = 3;
    EXPECT_EQ(7u, diagonal.Grow(0, true, 4, 4).size());

    // Level steps settle the direction; the directional pass takes the rest of the row.
    Layout level(Row(10, 2, 20, 6, 0, 4));
    level.detection->m_charSizeMode = 3;
    EXPECT_EQ(10u, level.Grow(0, true, 4, 4).size());

    // Size band 0.5 .. 2.0 inclusive: a 7-pixel box (ratio (7 + 7 + 2) / 8 = 2.0) joins, an
    // 8-pixel one (2.25) is refused; the box after it lies a whole reach beyond the last member.
    std::vector<VLRect> boxes = Row(8, 2, 20, 6, 0, 4);
    boxes.push_back({49, 19, 7, 7});
    boxes.push_back({56, 18, 8, 8});
    boxes.push_back({60, 20, 4, 4});
    Layout band(boxes);
    band.detection->m_charSizeMode = 3;
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}), band.Grow(0, true, 4, 4));

    // In orientation mode the pass stays in the first cell whose direction is known: the row
    // continues into the next cell but the line ends at its border.
    Layout twoCells(Row(12, 10, 40, 14, 0));
    twoCells.detection->m_charSizeMode = 3;
    EXPECT_EQ(9u, twoCells.Grow(0, true, 10, 10).size());

    // No acceptable neighbour: the seed alone.
    Layout alone({{10, 10, 10, 10}, {300, 300, 10, 10}});
    alone.detection->m_charSizeMode = 3;
    EXPECT_EQ(1u, alone.Grow(0, true, 10, 10).size());
}

TEST(TextLines, StraightnessCutAtCosine0985) {
    // Third member 6 rows off: cosine 0.978, the line keeps two; 4 rows off: 0.990, all three.
    const std::pair<int, size_t> cases[] = {{6, 2u}, {4, 3u}, {0, 3u}};
    for (const auto& c : cases) {
        Layout layout({{10, 40, 10, 10}, {24, 40, 10, 10}, {38, 40 + c.first, 10, 10}});
        layout.detection->m_charSizeMode = 3;
        EXPECT_EQ(c.second, layout.Grow(0, true, 10, 10).size()) << c.first;
    }
}

TEST(TextLines, AngleClassesAndTheVote) {
    // angle, direction class
    const int classes[][2] = {{0, 1}, {19, 1}, {20, 2}, {70, 2}, {71, 3}, {109, 3}, {110, 4}, {160, 4}, {161, 1}};
    VLContourImg image;
    for (const auto& c : classes) {
        VLTextDetection d(&image);
        d.ClassifyTextAngle(c[0]);
        EXPECT_EQ(c[1], d.m_textDirection) << c[0];
    }
    // A peak of votes 1, 2, 3, 2, 1 around the angle: near horizontal below 46 and above 134.
    const int peaks[][3] = {{45, 1, 2}, {46, 0, 2}, {134, 0, 4}, {135, 1, 4}};
    for (const auto& p : peaks) {
        VLTextDetection d(&image);
        d.VoteTextAngle({{p[0] - 2, 1}, {p[0] - 1, 2}, {p[0], 3}, {p[0] + 1, 2}, {p[0] + 2, 1}});
        EXPECT_EQ(p[0], d.m_textAngle);
        EXPECT_EQ(p[1], d.m_isNearHorizontal) << p[0];
        EXPECT_EQ(p[2], d.m_textDirection) << p[0];
    }
    // The +-10-bin window must hold more than 0.6 of the weight: exactly 0.6 decides nothing
    // but the angle (the first bin of the smoothed maximum, two below a lone vote).
    VLTextDetection d(&image);
    d.VoteTextAngle({{30, 6}, {100, 4}});
    EXPECT_EQ(28, d.m_textAngle);
    EXPECT_EQ(0, d.m_textDirection);
    EXPECT_EQ(-1, d.m_isNearHorizontal);
    d.VoteTextAngle({{30, 6}, {36, 1}, {100, 4}});
    EXPECT_EQ(2, d.m_textDirection);
    // Votes at 2 and 178 meet in the wrapped window.
    VLTextDetection w(&image);
    w.VoteTextAngle({{2, 3}, {178, 3}, {90, 3}});
    EXPECT_EQ(1, w.m_textDirection);
}

TEST(TextLines, VoteLimitsOfTheOrientationEstimate) {
    // The vote is evaluated at 20 votes or a weight above 55; only angles 0..179 weigh.
    auto votes = [](int count, int weight) {
        std::vector<TextAngleVote> v(static_cast<size_t>(count), TextAngleVote{10, 0});
        if (count > 0) v[0].weight = weight;
        return v;
    };
    // votes, weight, an extra vote of angle 180 and weight 50, due
    const struct {
        int count, weight;
        bool unweighed, due;
    } cases[] = {{19, 55, false, false}, {20, 55, false, true}, {19, 56, false, true},
                 {18, 55, true, false},  {19, 55, true, true}};
    for (const auto& c : cases) {
        std::vector<TextAngleVote> v = votes(c.count, c.weight);
        if (c.unweighed) v.push_back({180, 50});
        EXPECT_EQ(c.due, VLTextDetection::IsVoteDue(v)) << c.count << " " << c.weight << " " << c.unweighed;
    }

    // Strokes vote their axis with a weight of their length in side modes (10). Eleven upright
    // strokes weigh 55: not yet. The level stroke of weight 37 makes the vote due; its window
    // holds 55 of 92, not above 0.6, so only the angle is set (the first bin of the smoothed
    // peak, two below the upright votes). Evaluated one stroke earlier or
    // later (at the final upright stroke of weight 30) the vote would find upright text.
    std::vector<VLRect> strokes;
    for (int k = 0; k < 11; ++k) strokes.push_back({10 + 15 * k, 10, 10, 50});
    strokes.push_back({10, 80, 370, 10});
    strokes.push_back({200, 100, 10, 300});
    Layout layout(strokes);
    for (int r = 0; r < layout.detection->m_gridRows; ++r)
        for (int c = 0; c < layout.detection->m_gridCols; ++c) layout.image.m_contourIndex->Cell(r, c).items.clear();
    for (int p = 0; p < static_cast<int>(strokes.size()); ++p) layout.image.m_contourIndex->Cell(0, 0).items.push_back(p);
    VLTextDetection& d = *layout.detection;
    d.m_charSizeMode = 3;
    d.m_charWidth = d.m_charHeight = 10;
    d.m_modalSideA = d.m_modalSideB = 10;
    d.EstimateTextOrientation(layout.image.m_contourInfos);
    EXPECT_EQ(88, d.m_textAngle);
    EXPECT_EQ(0, d.m_textDirection);
    EXPECT_EQ(-1, d.m_isNearHorizontal);
}

TEST(TextLines, OrientationOfALevelRowOfCharacters) {
    // Enough characters for the vote (a line of 4 or more weighs its member count; above 55).
    std::vector<VLRect> boxes;
    for (int line = 0; line < 10; ++line)
        for (int k = 0; k < 8; ++k) boxes.push_back({10 + 14 * k, 20 + 30 * line, 10, 12});
    Layout layout(boxes);
    layout.detection->m_charSizeMode = 3;
    layout.detection->m_charWidth = 10;
    layout.detection->m_charHeight = 12;
    layout.detection->EstimateTextOrientation(layout.image.m_contourInfos);
    EXPECT_EQ(0, layout.detection->m_textAngle);
    EXPECT_EQ(1, layout.detection->m_textDirection);
    EXPECT_EQ(1, layout.detection->m_isNearHorizontal);
}

TEST(TextLines, RayThatWouldEndOffTheImageEndsTheExtension) {
    // The re-aim runs through the far point and the new end, which share their x: that line
    // meets no border column, so the extension ends with what it found and a finite ray.
    Layout layout({{80, 50, 10, 10}, {100, 50, 10, 10}});
    int anchor = 0;
    VLPoint_<int> point(90, 55), far(110, 0);
    VL_LineSegmentEnhanced ray(point, VLPoint_<int>(639, 55));
    const std::vector<TextLineRecord> results = layout.ExtendForward(anchor, point, far, ray, 10);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(1, results[0].position);
    EXPECT_EQ(100, results[0].start);
    EXPECT_EQ(109, results[0].end);
    EXPECT_EQ(1, anchor);
    EXPECT_EQ(VLPoint_<int>(110, 55), point);
    EXPECT_EQ(VLPoint_<int>(639, 55), ray.end);

    VLPoint_<int> out;
    EXPECT_FALSE(velorin::PointOnLineAt(VL_LineSegmentEnhanced({110, 0}, {110, 55}), 639, true, out));
    ASSERT_TRUE(velorin::PointOnLineAt(VL_LineSegmentEnhanced({0, 0}, {10, 5}), 20, true, out));
    EXPECT_EQ(VLPoint_<int>(20, 10), out);
}

TEST(TextLines, RayExtensionMakesAtMostElevenSearches) {
    // Two characters per 64-pixel cell, small (10) and large (18) in turn, so that every search
    // takes one cell and stops at the size jump inside it; the next search goes on from there.
    // A row over ten cells ends when the eleventh search finds nothing; a row that still grows
    // at the eleventh search keeps only what the first one found.
    const std::pair<int, size_t> cases[] = {{10, 19u}, {11, 1u}, {12, 1u}};
    for (const auto& c : cases) {
        std::vector<VLRect> boxes;
        for (int k = 0; k < c.first; ++k) {
            const VLRect small = {64 * k + (k % 2 ? 40 : 6), 50, 10, 10}, large = {64 * k + (k % 2 ? 6 : 30), 46, 18, 18};
            boxes.push_back(k % 2 ? large : small);
            boxes.push_back(k % 2 ? small : large);
        }
        Layout layout(boxes, 1024, 128);
        int anchor = 0;
        VLPoint_<int> point(16, 55), far(0, 55);
        VL_LineSegmentEnhanced ray(point, VLPoint_<int>(1023, 55));
        const std::vector<TextLineRecord> results = layout.ExtendForward(anchor, point, far, ray, 16);
        ASSERT_EQ(c.second, results.size()) << c.first << " cells";
        EXPECT_EQ(1, results.front().position);
        if (c.second > 1) {
            EXPECT_EQ(static_cast<int>(boxes.size()) - 1, results.back().position);
        }
    }
}

TEST(TextLines, LineAcceptedWithSevenMembersOrSevenSizes) {
    // members, extent along the line (character size 10), vertical, accepted
    const struct {
        int members, extent;
        bool vertical, accepted;
    } cases[] = {{7, 40, false, true}, {6, 70, false, true}, {6, 69, false, false},
                 {7, 40, true, true},  {6, 70, true, true},  {6, 69, true, false}};
    for (const auto& c : cases) {
        // Boxes of 10 along x (or y), the last one ending at the extent.
        std::vector<VLRect> boxes;
        for (int k = 0; k < c.members; ++k) {
            const int at = k + 1 == c.members ? c.extent - 10 : 5 * k;
            boxes.push_back(c.vertical ? VLRect{20, at, 10, 10} : VLRect{at, 20, 10, 10});
        }
        Layout layout(boxes);
        std::vector<TextLineRecord> line;
        for (int k = 0; k < c.members; ++k) line.push_back({k, 0, 0});
        std::vector<uint8_t> text(boxes.size(), 0);
        // The cross size is the width for vertical lines and the height for horizontal ones.
        layout.detection->AcceptTextLine(line, text, c.vertical, c.vertical ? 10 : 99, c.vertical ? 99 : 10);
        EXPECT_EQ(c.accepted ? static_cast<size_t>(c.members) : 0u,
                  static_cast<size_t>(std::count(text.begin(), text.end(), 1)))
            << c.members << " " << c.extent << " " << c.vertical;
    }
}

TEST(TextLines, BarChainsAreProtectedWithAnAlignedNeighbour) {
    // Bars 4 x 40 at x 10, 20, 30 (block angle 0), a character to their right in the next cell.
    auto run = [](const std::vector<VLRect>& boxes, size_t bars) {
        Layout layout(boxes);
        for (size_t p = 0; p < bars; ++p) {
            layout.image.m_contourInfos[p].typeFlags = 0x4;
            layout.image.m_contourInfos[p].classifierAngle = 0;
        }
        layout.image.m_oneDBlocks.push_back(CodeConnBlock());
        std::vector<uint8_t> keep(boxes.size(), 0);
        // Through the detection's operation table, as the text filter calls it.
        velorin::qtx::VLTextDetectionModuleLoader& loader = velorin::qtx::VLTextDetectionModuleLoader::GetInstance();
        loader.BindBuiltinFunctions();
        loader.ProtectBarSequences(layout.detection, &layout.image.m_contourInfos, &keep);
        return keep;
    };
    const VLRect neighbour = {66, 26, 8, 8};
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1}),
              run({{10, 10, 4, 40}, {20, 10, 4, 40}, {30, 10, 4, 40}, neighbour}, 3));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), run({{10, 10, 4, 40}, {20, 10, 4, 40}, neighbour}, 2));
    // A fourth, short bar off the line (cosine 0.73 at the fourth member) is cut off the chain;
    // its own reach (12) finds no other bar.
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 0}),
              run({{10, 10, 4, 40}, {20, 10, 4, 40}, {30, 10, 4, 40}, {40, 52, 4, 12}}, 4));
}

TEST(TextLines, PostalBarRowsAreProtectedOnlyWhenPostalBarsAreFiled) {
    // Three postal bars (ascenders and trackers) in a row; no 1D bar anywhere.
    auto run = [](bool postalFiled) {
        Layout layout({{10, 10, 4, 40}, {20, 22, 4, 16}, {30, 10, 4, 40}});
        for (auto& r : layout.image.m_contourInfos) {
            r.typeFlags = 0x1000;
            r.classifierAngle = 0;
        }
        if (postalFiled) layout.image.m_postalBlocks.push_back(CodeConnBlock());
        std::vector<uint8_t> keep(3, 0);
        velorin::qtx::VLTextDetectionModuleLoader& loader = velorin::qtx::VLTextDetectionModuleLoader::GetInstance();
        loader.BindBuiltinFunctions();
        loader.ProtectBarSequences(layout.detection, &layout.image.m_contourInfos, &keep);
        return keep;
    };
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1}), run(true));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), run(false));
}

TEST(TextLines, LongStrokesOfOneCharacterThickness) {
    // flag false: thickness at least 0.5 of the character height H + 1 and width over 10 of
    // it; flag true: thickness at least 0.6 of W + 1 and height over 10 of it.
    struct Case {
        VLRect box;
        int charWidth, charHeight;
        bool across;
        uint8_t marked;
    } cases[] = {
        {{0, 0, 109, 9}, 9, 9, false, 1},    // 110 wide: 11 character heights of 10
        {{0, 0, 99, 9}, 9, 9, false, 0},     // exactly 10: not above
        {{0, 0, 220, 10}, 19, 19, false, 1}, // thickness 11 of 20: 0.55 passes 0.5
        {{0, 0, 10, 220}, 19, 19, true, 0},  // 0.55 fails 0.6
        {{0, 0, 12, 220}, 19, 19, true, 1},
        {{0, 0, 109, 9}, 0, 0, false, 0},    // no character size: nothing
    };
    for (const Case& c : cases) {
        Layout layout({c.box});
        layout.image.m_contourInfos[0].typeFlags = 0x80;
        layout.detection->m_charWidth = c.charWidth;
        layout.detection->m_charHeight = c.charHeight;
        std::vector<uint8_t> text(1, 0);
        velorin::qtx::VLTextDetectionModuleLoader& loader = velorin::qtx::VLTextDetectionModuleLoader::GetInstance();
        loader.BindBuiltinFunctions();
        loader.MarkLongStrokes(layout.detection, &text, c.across);
        EXPECT_EQ(c.marked, text[0]) << c.box.width << "x" << c.box.height;
        EXPECT_EQ(c.marked != 0, (layout.image.m_contourInfos[0].typeFlags & 0x20) != 0);
    }
}
