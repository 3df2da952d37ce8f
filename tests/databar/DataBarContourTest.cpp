// The DataBar contour test on drawn combs (a toothed run of bar ends over a solid base) and the
// bar-chaining locator on hand-made bar records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "databar/DataBarContourClassifier.h"
#include "databar/DataBarContourLocator.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"
#include "tests/blocks/BlocksTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Bars of the given width and pitch standing `up` px above and hanging `down` px below a band
// `base` px high: bars joined at their middles, toothed on both long sides.
VLRef<VLMatrix> Comb(int teeth, int toothWidth, int pitch, int up, int base, int down) {
    VLRef<VLMatrix> m = blockstest::Light(up + base + down + 40, teeth * pitch + 40);
    const int x0 = 20, y0 = 20;
    cv::rectangle(m->Mat(), cv::Rect(x0, y0 + up, (teeth - 1) * pitch + toothWidth, base), cv::Scalar(0),
                  cv::FILLED);
    for (int k = 0; k < teeth; ++k)
        cv::rectangle(m->Mat(), cv::Rect(x0 + k * pitch, y0, toothWidth, up + base + down), cv::Scalar(0),
                      cv::FILLED);
    return m;
}

struct Judged {
    uint32_t flags;
    int side;
    int direction;
    int angle;
};

// Judges the outermost contour of the image with the given candidate word preset.
Judged JudgeOuter(const VLRef<VLMatrix>& binary, uint32_t preset) {
    VLContourImg image;
    blockstest::Install(image, binary);
    const ContourSet& contours = image.GetContourSet(true);
    ContourInfoList& records = image.GetContourInfos();
    size_t outer = 0;
    for (size_t i = 1; i < contours.size(); ++i)
        if (contours[i].size() > contours[outer].size()) outer = i;
    image.ComputeContourInfo(static_cast<int>(outer));
    records[outer].typeFlags = preset;
    QTXDataBarContourClassifier classifier(&image);
    Judged j{0, -1, -1, -1};
    classifier.JudgeDataBarPatternContour(records, static_cast<int>(outer), contours, &j.side, &j.direction);
    j.flags = records[outer].typeFlags;
    j.angle = records[outer].classifierAngle;
    return j;
}

}  // namespace

TEST(DataBarContourClassifier, ToothedBlobsPassOthersLoseOnlyTheirDataBarBit) {
    struct Case {
        const char* label;
        VLRef<VLMatrix> image;
        uint32_t preset, flags;
    } cases[] = {
        // 12 bars 30 px beyond the band on both sides: each long side's contour runs far beyond
        // its length.
        {"comb", Comb(12, 4, 9, 30, 8, 30), 0x824u, 0x800u},
        // Teeth on one side only: the straight opposite side rejects.
        {"one-sided", Comb(12, 4, 9, 30, 8, 0), 0x824u, 0x24u},
        // A plain block: fewer points than 3 (W + H).
        {"block", Comb(1, 60, 9, 30, 8, 0), 0x824u, 0x24u},
        // Shallow teeth: points enough for 3 (W + H), but not 1.8 times the quadrilateral's perimeter.
        {"shallow", Comb(12, 4, 9, 6, 60, 6), 0x824u, 0x24u},
    };
    for (const Case& c : cases) {
        const Judged j = JudgeOuter(c.image, c.preset);
        EXPECT_EQ(c.flags, j.flags) << c.label << " side " << j.side << " dir " << j.direction;
    }
}

TEST(DataBarContourClassifier, PassReportsToothedSideAndBarDirection) {
    const Judged up = JudgeOuter(Comb(12, 4, 9, 30, 8, 30), 0x20u);
    EXPECT_EQ(0x800u, up.flags);
    EXPECT_EQ(0, up.side);
    EXPECT_EQ(90, up.direction);
    EXPECT_EQ(0, up.angle);

    // The same comb turned a quarter: bars along x, teeth on the right-hand side.
    VLRef<VLMatrix> turned(new VLMatrix());
    VLRef<VLMatrix> comb = Comb(12, 4, 9, 30, 8, 30);
    cv::rotate(comb->Mat(), turned->Mat(), cv::ROTATE_90_CLOCKWISE);
    turned->SetBinary(true);
    const Judged right = JudgeOuter(turned, 0x20u);
    EXPECT_EQ(0x800u, right.flags);
    EXPECT_EQ(1, right.side);
    EXPECT_EQ(0, right.direction);
    EXPECT_EQ(90, right.angle);
}

TEST(DataBarContourClassifier, MeanEndDirectionFoldsBothEndsIntoHalfTurn) {
    struct Case {
        std::vector<VLPoint_<int>> run;
        int depth, mean;
    } cases[] = {
        // End pieces at 179 and 1 degrees: 90, not the 0 or 180 of a wrapped mean.
        {{{100, 0}, {0, 1}, {0, 0}, {100, 1}}, 2, 90},
        // Down the first bar, up the last one: both 90.
        {{{0, 0}, {0, 10}, {0, 20}, {50, 20}, {50, 10}, {50, 0}}, 4, 90},
        // Depth 1: both pieces have zero length.
        {{{3, 4}, {9, 9}}, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mean, QTXDataBarContourClassifier::MeanEndDirection(c.run, c.depth)) << c.depth;
}

TEST(DataBarContourClassifier, SideWithoutToothedMiddleGivesNothing) {
    // A straight side: every point lies on the chord, so the walk from one end reaches the other.
    std::vector<VLPoint_<int>> line;
    for (int x = 0; x < 100; ++x) line.emplace_back(x, 0);
    std::vector<VLPoint_<int>> out;
    EXPECT_FALSE(QTXDataBarContourClassifier::ExtractSideMiddlePoints(line, out, 99, 0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(QTXDataBarContourClassifier::ExtractSideMiddlePoints(line, out, 120, 0));
}

namespace {

// Upright bars 4 px wide at the given x positions, 50 px long unless a length is given, their
// records as the contour classification files them (bars along y: block angle 0).
struct BarShape {
    int x;
    int length = 50;
    int angle = 0;
};

struct BarRegion {
    VLRef<CImageParameters> params{new CImageParameters()};
    VLRef<QtxImgROI> region;

    explicit BarRegion(const std::vector<BarShape>& bars) {
        region = new QtxImgROI("bars", VLRect{0, 0, 240, 120}, params);
        blockstest::Install(*region, blockstest::Light(120, 240));
        for (const BarShape& s : bars) {
            CodeConnBlock b;
            const int top = 20, bottom = top + s.length - 1;
            b.corners[0] = {s.x, top};
            b.corners[1] = {s.x + 3, top};
            b.corners[2] = {s.x + 3, bottom};
            b.corners[3] = {s.x, bottom};
            b.centre = {s.x + 1, (top + bottom) / 2};
            b.length = s.length;
            b.width = 4;
            b.angle = s.angle;
            b.isWide = true;
            region->m_dataBarBlocks.push_back(b);
        }
        region->m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(new VLSpatialIndexOfPolygons(120, 240, 4));
        InsertBlocksToSpatialIndex(*region->m_blockIndex, region->m_dataBarBlocks, region->GetContourInfos(), 1,
                                   nullptr);
    }

    CodeAreaRefList Locate() {
        CodeAreaRefList zones;
        BuiltinLocateDataBarZones(&zones, region.Get());
        return zones;
    }
};

std::vector<VLPoint_<int>> Corners(const QTX_CodeArea& a) { return {a.corners, a.corners + 4}; }

}  // namespace

TEST(DataBarContourLocator, ChainOfBarsBecomesOneAreaAcrossThem) {
    BarRegion bars({{40}, {50}, {60}, {70}, {80}});
    const CodeAreaRefList zones = bars.Locate();
    ASSERT_EQ(1u, zones.size());
    const QTX_CodeArea& a = *zones[0];
    // Short sides on the outer edges of the first and last bar, long sides through the ends of
    // the first bar's segment (stretched to the 50 px bar length); the chain runs from the bar
    // farthest on the left of the first bar's line, so corner 0 is at the bottom right.
    const std::vector<VLPoint_<int>> expected{{83, 69}, {40, 69}, {40, 19}, {83, 19}};
    EXPECT_EQ(expected, Corners(a));
    EXPECT_EQ(32, a.formatContainer.locatedFormatGroup & 32);
    EXPECT_EQ(1, a.barSideMarker);
    EXPECT_EQ(2, a.localisationMode);
    EXPECT_EQ(180, a.angle);
}

TEST(DataBarContourLocator, NeighboursJoinOnlyWhenParallelAndOfSimilarLength) {
    struct Case {
        const char* label;
        BarShape neighbour;
        size_t areas;
    } cases[] = {
        {"8 degrees apart", {50, 50, 8}, 1},
        {"9 degrees apart", {50, 50, 9}, 2},
        {"172 degrees apart", {50, 50, 172}, 1},
        {"just under 1.2 x the length", {50, 59}, 1},
        {"exactly 1.2 x the length", {50, 60}, 2},
        {"exactly 0.8 x the length", {50, 40}, 2},
    };
    for (const Case& c : cases) {
        BarRegion bars({{40}, c.neighbour});
        EXPECT_EQ(c.areas, bars.Locate().size()) << c.label;
    }
}

TEST(DataBarContourLocator, LoneBarStillYieldsAnArea) {
    BarRegion bars(std::vector<BarShape>{{100}});
    const CodeAreaRefList zones = bars.Locate();
    ASSERT_EQ(1u, zones.size());
    const std::vector<VLPoint_<int>> expected{{103, 69}, {100, 69}, {100, 19}, {103, 19}};
    EXPECT_EQ(expected, Corners(*zones[0]));
}

TEST(DataBarContourLocator, SeparateSymbolsLargestFirst) {
    // Two groups too far apart for one strip: two areas, the wider one first.
    BarRegion bars({{20}, {30}, {150}, {160}, {170}, {180}});
    const CodeAreaRefList zones = bars.Locate();
    ASSERT_EQ(2u, zones.size());
    EXPECT_EQ(183, zones[0]->corners[0].x);
    EXPECT_EQ(150, zones[0]->corners[1].x);
    EXPECT_EQ(33, zones[1]->corners[0].x);
    EXPECT_EQ(20, zones[1]->corners[1].x);
}

TEST(DataBarContourLocator, RegionWithoutBarsOrIndexFindsNothing) {
    BarRegion none(std::vector<BarShape>{});
    EXPECT_TRUE(none.Locate().empty());
    // A missing index is made empty: the start bar alone makes the area.
    BarRegion bars({{40}, {50}});
    bars.region->m_blockIndex.Reset();
    EXPECT_EQ(2u, bars.Locate().size());
}
