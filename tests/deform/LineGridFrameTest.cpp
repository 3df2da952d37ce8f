// The line-grid frame: binarization set-up, the point index and module grid containers, the
// contour-line preparation and the strategy choice of the automatic mode.
#include <gtest/gtest.h>

#include "DeformTestSupport.h"
#include "imaging/Binarization.h"

using namespace velorin::qtx;
using namespace deformtest;
using velorin::VL_ContourLine;

// A module size of 0 gives the fit no scale to work with, so ResampleGrid must fail in all three
// modes although the four corners are usable. The failure has to leave the mode as it came in:
// kDrmAuto stays kDrmAuto here, whereas the frames further down, with a positive module size,
// settle it to a concrete mode.
TEST(LineGridFrame, ZeroModuleSizeFitsNothingAndKeepsTheMode) {
    const VLRef<VLMatrix> image = Grey(80, 80, 255);
    const VLPoint_<int> c[4] = {{10, 10}, {70, 10}, {70, 70}, {10, 70}};
    for (int mode : {kDrmBroadWarp, kDrmAuto, kDrmDewrinkle}) {
        SCOPED_TRACE(mode);
        // The area is built anew in each round because ResampleGrid receives this very object;
        // nothing that one mode leaves in it can then reach the next.
        QTX_CodeArea area = Area(c);
        area.edgeFoundFlags[0] = false;
        ResistDeformationDataMatrix fit(*image, area, 1, DeformationResistingModeEntry(mode, 0), nullptr, 0.0f,
                                        nullptr);
        VLRef<VLMatrix> out;
        EXPECT_FALSE(fit.ResampleGrid(area, out, 1, 10));
        EXPECT_FALSE(out);
        // The decode stage sends a broad-warp entry on to the module splitter from this alone.
        EXPECT_EQ(fit.mode, mode);
        EXPECT_FALSE(fit.broadWarpResult);
        EXPECT_FALSE(fit.grid);
    }
}

// When broad warp is requested outright, the frame gathers no contour lines and both indexes stay
// unbuilt. Code that reads pointIndex must expect this: blockRows is 0 and blocks is null in this
// mode.
TEST(LineGridFrame, BroadWarpNeedsNoLinesAndBuildsNoIndexes) {
    const VLRef<VLMatrix> image = Grey(120, 90, 200);
    const VLPoint_<int> c[4] = {{10, 10}, {100, 10}, {100, 80}, {10, 80}};
    Frame frame(*image, Area(c), 2, kDrmBroadWarp, 6.0f);
    EXPECT_TRUE(frame.context.contourLines->empty());
    EXPECT_TRUE(frame.lineIndex.IsInvalid() || frame.lineIndex.GetLevelCount() == 0);
    EXPECT_EQ(frame.pointIndex.blockRows, 0);
    EXPECT_FALSE(frame.pointIndex.blocks);
    EXPECT_TRUE(frame.useBroadWarp);
    EXPECT_EQ(frame.mode, kDrmBroadWarp);
    // Corners times the scale; module size and trace step known once the module size is positive.
    EXPECT_EQ(frame.corners[2].x, 200);
    EXPECT_EQ(frame.corners[2].y, 160);
    // Module size 6 gives a trace step of 6 and a probe radius of 3; the scale of 2 that
    // multiplied the corners does not multiply these.
    EXPECT_EQ(frame.context.traceStep, 6);
    EXPECT_EQ(frame.markProbeRadius, 3);
    // INT_MIN marks a grid corner that is still unset; 0 could not serve, being a real coordinate.
    EXPECT_EQ(frame.gridCorners[0].x, INT_MIN);
}

TEST(LineGridFrame, BinarizationAndMorphologyOfTheEntry) {
    // The pixel counts sit on both sides of the limit: 40000000 still fills, 40000001 does not. An
    // unknown mode also loses the block sizes it came with, as 7 and 9 both become 22, while 15
    // and 17 under mode 2 survive. A block size of 0 counts as not given.
    struct Case {
        int mode, blockX, blockY;
        int64_t pixels;
        int wantMode, wantX, wantY, wantFill;
    };
    // m = 4.5: trunc(5 m) = 22.
    const Case cases[] = {
        {4, 7, 0, 1000, 4, 7, 22, 1},         // a fixed threshold keeps its given block size
        {8, 7, 9, 1000, 2, 22, 22, 1},        // an unknown mode becomes local blocks of 5 modules
        {2, 0, 0, 40000001, 2, 22, 22, 0},    // no vacancy filling on huge images
        {2, 15, 17, 40000000, 2, 15, 17, 1},
    };
    for (const Case& c : cases) {
        BinarizationModeEntry e;
        e.Mode = c.mode;
        e.BlockSizeX = c.blockX;
        e.BlockSizeY = c.blockY;
        // Filling is requested in each case, so a 0 in the result can come from the pixel limit
        // alone.
        e.EnableFillBinaryVacancy = 1;
        const BinarizationModeEntry got = ResistDeformationByLines::AdjustBinarization(e, 4.5f, c.pixels);
        EXPECT_EQ(got.Mode, c.wantMode);
        EXPECT_EQ(got.BlockSizeX, c.wantX);
        EXPECT_EQ(got.BlockSizeY, c.wantY);
        EXPECT_EQ(got.EnableFillBinaryVacancy, c.wantFill);
    }
    // A kernel size of -1 counts as not given and borrows the other axis: -1 by 3 becomes 3 by 3,
    // and 5 by -1 becomes 5 by 5. With both at -1, or under mode 8, no morphology runs.
    struct Kernel {
        int mode, kx, ky;
        bool runs;
        int wantX, wantY;
    };
    const Kernel kernels[] = {{2, -1, 3, true, 3, 3}, {4, 5, -1, true, 5, 5}, {2, -1, -1, false, 0, 0},
                              {2, 3, 7, true, 3, 7}, {8, 3, 3, false, 0, 0}};
    for (const Kernel& k : kernels) {
        BinarizationModeEntry e;
        e.Mode = k.mode;
        e.MorphOperationKernelSizeX = k.kx;
        e.MorphOperationKernelSizeY = k.ky;
        ImagePreprocessingModeEntry morph;
        ASSERT_EQ(ResistDeformationByLines::MorphologyOf(e, morph), k.runs);
        if (!k.runs) continue;
        EXPECT_EQ(morph.Mode, 32);
        EXPECT_EQ(morph.MorphOperationKernelSizeX, k.wantX);
        EXPECT_EQ(morph.MorphOperationKernelSizeY, k.wantY);
    }
}

// Partial blocks at the far edges count: at 32 px a block, 65 px of height need 3 rows and 100 px
// of width need 4 columns. The point (99, 64) therefore lands in row 64 / 32 = 2 and column 99 /
// 32 = 3.
TEST(PointIndex, BlocksAndBounds) {
    SimpleSpatialIndexForPoint index(32, 100, 65);
    EXPECT_EQ(index.blockRows, 3);
    EXPECT_EQ(index.blockColumns, 4);
    index.Insert(VLPoint_<int>(99, 64), 7, 1);
    index.Insert(VLPoint_<int>(0, 0), 8, 0);
    // Both 100 / 32 = 3 and 65 / 32 = 2 name blocks that exist, so the bounds test has to go by
    // the image size and not by the block counts.
    index.Insert(VLPoint_<int>(100, 10), 9, 0);  // x = width
    index.Insert(VLPoint_<int>(10, 65), 9, 0);   // y = height
    index.Insert(VLPoint_<int>(-1, 3), 9, 0);
    const auto& corner = (*index.rows)[2][3].entries;
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].groupId, 7);
    EXPECT_EQ(corner[0].headFlag, 1);
    ASSERT_EQ((*index.rows)[0][0].entries.size(), 1u);
    // Counting over the flat array proves that the three outside points were dropped and not moved
    // into a border block: five inserts leave two entries.
    int total = 0;
    for (int i = 0; i < index.blockRows * index.blockColumns; ++i) total += static_cast<int>((*index.blocks)[i].entries.size());
    EXPECT_EQ(total, 2);

    // A size of -1 leaves the index without blocks. Insert must then do nothing and BlockAt must
    // return null instead of reaching into missing storage.
    SimpleSpatialIndexForPoint unbuilt(32, -1, -1);
    unbuilt.Insert(VLPoint_<int>(0, 0), 1, 1);
    EXPECT_FALSE(unbuilt.blocks);
    EXPECT_EQ(unbuilt.BlockAt(0, 0), nullptr);
}

// The points form one flat array of 24 * 24 = 576, and the row starts point into it. Row 23 begins
// at 23 * 24 = 552, and a write through At(1, 2) appears at 1 * 24 + 2 = 26, which would fail if
// rows held copies.
TEST(PointIndex, GridRowsPointIntoThePoints) {
    GridPointPositionInfo grid(24, 24);
    EXPECT_EQ(grid.points->Length(), 576);
    EXPECT_EQ((*grid.rowStarts)[23], grid.points->Data() + 552);
    EXPECT_EQ(grid.At(23, 5).x, 0);
    grid.At(1, 2) = VLPoint_<int>(5, 6);
    EXPECT_EQ((*grid.points)[26].y, 6);
}

namespace {

// A closed contour: a roof of height h over x = 0..40 and back along y = 0.
std::vector<VLPoint_<int>> Roof(int h) {
    std::vector<VLPoint_<int>> pts;
    // Integer division truncates the slope; for h = 4, x = 10 gives 4 * 10 / 20 = 2, and x = 20
    // gives exactly h. On the roof a point's index equals its x, so chord ends can be named by
    // coordinate.
    for (int x = 0; x <= 40; ++x) pts.emplace_back(x, (h * (20 - std::abs(x - 20))) / 20);
    // Stops before 0 because (0, 0) is already the first point; the closed contour has 41 + 39 =
    // 80 points.
    for (int x = 39; x > 0; --x) pts.emplace_back(x, 0);
    return pts;
}

// Builds the chord between two contour points and measures how far the contour strays from it. Its
// single piece names both end indexes, the point count and contour 0.
VL_ContourLine ChordOf(const std::vector<VLPoint_<int>>& contour, int first, int last) {
    VL_ContourLine line;
    line.Set(contour[first], contour[last], first, last, static_cast<int>(contour.size()));
    line.pieces.assign(1, std::vector<int>{first, last, line.pointCount, 0});
    line.endLinks[0] = line.endLinks[1] = 0;
    ResistDeformationByLines::MeasureLineDeviation(line, contour);
    return line;
}

}  // namespace

// Height 3 stays whole and height 4 is split, so the limit lies between them. Height 12 still
// gives two lines and not more, as each half of the roof is nearly straight.
TEST(ContourLinePreparation, BentLinesSplitAtTheirPeak) {
    struct Case {
        int height;
        size_t lines;
    };
    for (const Case& c : {Case{3, 1}, Case{4, 2}, Case{12, 2}}) {
        SCOPED_TRACE(c.height);
        const std::vector<std::vector<VLPoint_<int>>> contours = {Roof(c.height)};
        std::vector<VL_ContourLine> lines = {ChordOf(contours[0], 0, 40)};
        // The side to which the contour bulges decides which deviation grows, so the larger of the
        // two is compared.
        EXPECT_EQ(std::max(lines[0].maxPositiveDeviation, lines[0].maxNegativeDeviation), c.height);
        ResistDeformationByLines::SplitBentContourLines(lines, contours);
        ASSERT_EQ(lines.size(), c.lines);
        if (c.lines == 2) {
            // Split at the roof's top; the second piece goes to the end.
            EXPECT_EQ(lines[0].end.x, 20);
            EXPECT_EQ(lines[1].start.x, 20);
            EXPECT_EQ(lines[1].end.x, 40);
            EXPECT_LE(std::max(lines[0].maxPositiveDeviation, lines[0].maxNegativeDeviation), 3);
        }
    }
    // A line merged from two contours stays whole.
    const std::vector<std::vector<VLPoint_<int>>> contours = {Roof(10)};
    std::vector<VL_ContourLine> lines = {ChordOf(contours[0], 0, 40)};
    // The added piece covers points 0 to 3, four in number, of contour 1. Height 10 would
    // otherwise be split, so the unchanged count is due to this piece.
    lines[0].pieces.push_back({0, 3, 4, 1});
    ResistDeformationByLines::SplitBentContourLines(lines, contours);
    EXPECT_EQ(lines.size(), 1u);
}

TEST(ContourLinePreparation, SortDropAndOrient) {
    auto line = [](int x0, int y0, int x1, int y1) {
        VL_ContourLine l;
        l.start = VLPoint_<int>(x0, y0);
        l.end = VLPoint_<int>(x1, y1);
        l.ResetCache();
        return l;
    };
    // The lengths are 30, 1, about 14.1 and 20, so the expected order is first, fourth, third,
    // with the second dropped.
    std::vector<VL_ContourLine> lines = {line(30, 5, 0, 5), line(0, 0, 1, 0), line(10, 10, 0, 0),
                                         line(4, 20, 4, 0)};
    ResistDeformationByLines::PrepareContourLines(lines, 5.0f);  // shorter than 1.5 px goes
    ASSERT_EQ(lines.size(), 3u);
    // Longest first; right-to-left reversed; 45 degrees oriented by x; upward reversed.
    EXPECT_EQ(lines[0].start.x, 0);
    EXPECT_EQ(lines[0].end.x, 30);
    EXPECT_EQ(lines[1].start.x, 4);
    EXPECT_EQ(lines[1].start.y, 0);
    EXPECT_EQ(lines[2].start.x, 0);
    EXPECT_EQ(lines[2].end.x, 10);

    std::vector<VL_ContourLine> tiny = {line(0, 0, 1, 0)};
    ResistDeformationByLines::PrepareContourLines(tiny, 10.0f);
    EXPECT_TRUE(tiny.empty());
    // An empty list must give 0 instead of dividing by its count. For 2, 4, 6 the mean is 4 and
    // the squared deviations add up to 8, divided by the count 3 and not by 2.
    EXPECT_FLOAT_EQ(ResistDeformationByLines::ComputeVariance({}), 0.0f);
    EXPECT_FLOAT_EQ(ResistDeformationByLines::ComputeVariance({2, 4, 6}), 8.0f / 3.0f);
}

TEST(ContourLinePreparation, AutomaticModeFollowsTheLineAngles) {
    // A barely bent symbol keeps its lines parallel: dewrinkle; a strongly bent one does not.
    struct Case {
        const char* file;
        int mode;
    };
    for (const Case& c : {Case{"dm-slight.png", kDrmDewrinkle}, Case{"dm-cyl-r24.png", kDrmBroadWarp},
                          Case{"dm-bend.png", kDrmBroadWarp}}) {
        SCOPED_TRACE(c.file);
        const BentCase bent = BentCaseNamed(c.file);
        // An empty file name means that no case of this name was found, so the test stops before
        // trying to load it.
        ASSERT_FALSE(bent.file.empty());
        const VLRef<VLMatrix> image = Load(bent.file);
        Frame frame(*image, Area(bent.corners), 1, kDrmAuto, static_cast<float>(bent.module));
        EXPECT_FALSE(frame.context.contourLines->empty());
        // The flag and the mode must tell the same story: kDrmAuto is replaced by the chosen mode
        // and does not remain in the frame.
        EXPECT_EQ(frame.useBroadWarp, c.mode == kDrmBroadWarp);
        EXPECT_EQ(frame.mode, c.mode);
    }
}
