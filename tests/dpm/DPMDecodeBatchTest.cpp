// The dot-marked DataMatrix pipeline's checks and size normalisation, and the batch of slot 58:
// duplicates, failures, exceptions and the stop test.
#include <gtest/gtest.h>

#include <map>
#include <new>

#include "dpm/DPMDecodeBatch.h"
#include "dpm/DPMDecoderPipeline.h"
#include "modules/ModuleFunctionTable.h"
#include "tests/decode/StageTestSupport.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using dpmtest::Filled;
using dpmtest::MakeUnit;

namespace {

// Axis 0 gives two upright borders at x = from and x = to, axis 1 two level ones at those y
// values, so to - from is the width of the line.
DPMGridLine Line(int axis, int from, int to) {
    DPMGridLine l;
    auto border = [axis](int at) {
        return axis == 0 ? VL_LineSegmentEnhanced(VLPoint_<int>(at, 0), VLPoint_<int>(at, 50))
                         : VL_LineSegmentEnhanced(VLPoint_<int>(0, at), VLPoint_<int>(50, at));
    };
    l.firstBorder = border(from);
    l.secondBorder = border(to);
    return l;
}

// Lines start every 10 px whatever their width, so width 10 makes neighbours touch and width 3
// leaves gaps of 7. A count of 0 leaves that axis empty.
std::vector<std::vector<DPMGridLine>> Grid(int columns, int rows, int width = 10) {
    std::vector<std::vector<DPMGridLine>> g(2);
    for (int k = 0; k < columns; ++k) g[0].push_back(Line(0, k * 10, k * 10 + width));
    for (int k = 0; k < rows; ++k) g[1].push_back(Line(1, k * 10, k * 10 + width));
    return g;
}

// Script of the fake unit decode: per code area, what its decode does.
enum Outcome { kDecodes, kFails, kThrows };
// Keyed by the address of the code area, which a unit still shares after it is copied into a
// vector. UnitWithId writes here, so a test clears the map before it builds its units.
std::map<const QTX_CodeArea*, Outcome> g_script;
std::vector<const QTX_CodeArea*> g_calls;

// The call is recorded before the outcome is acted on, so a unit that throws still counts in
// g_calls.
bool FakeDecode(DPMCodeAreaUnit& unit, zxing::ResultList& results) {
    g_calls.push_back(unit.codeArea.Get());
    switch (g_script[unit.codeArea.Get()]) {
        case kDecodes: results.push_back(stagetest::MakeResult(0x8000000, "X", 100)); return true;
        case kThrows: throw std::bad_alloc();
        default: return false;
    }
}

const VLPoint_<int> kBox[4] = {{10, 10}, {60, 10}, {60, 60}, {10, 60}};

DPMCodeAreaUnit UnitWithId(int id, Outcome outcome, QtxImgROI* region = nullptr) {
    DPMCodeAreaUnit u = MakeUnit(Filled(80, 80, 200), kBox, 10, 10, 6);
    u.codeArea->areaId() = id;
    u.roi = region;
    g_script[u.codeArea.Get()] = outcome;
    return u;
}

}  // namespace

TEST(DPMPipelineChecks, SizeSidesAndGrid) {
    EXPECT_FALSE(NeedsHalving(450, 900));
    EXPECT_TRUE(NeedsHalving(451, 451));
    // Opposite sides may differ by a factor of 5: 50 / 10 passes, 51 / 10 = 5.1 fails, and so does
    // 20.5 / 4 = 5.125 on the other pair.
    const float tooLong[4] = {10, 20, 51, 20}, atLimit[4] = {10, 20, 50, 20}, across[4] = {30, 4, 30, 20.5f};
    EXPECT_FALSE(SideLengthsComparable(tooLong));
    EXPECT_TRUE(SideLengthsComparable(atLimit));
    EXPECT_FALSE(SideLengthsComparable(across));

    // The line counts may differ by a factor of 4 (12 / 3) on either axis, but 13 / 3 = 4.33 is
    // too much. An axis without lines fails, and at pitch 10 a width of 3 passes where 2 does not.
    struct Case {
        int columns, rows, width;
        bool usable;
    } cases[] = {{12, 3, 10, true}, {3, 12, 10, true}, {13, 3, 10, false}, {0, 3, 10, false},
                 {12, 12, 3, true},  {12, 12, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.usable, GridLinesUsable(Grid(c.columns, c.rows, c.width)))
            << c.columns << " x " << c.rows << " width " << c.width;
}

TEST(DPMPipelineChecks, ResultStartsAfterTheSolidCorner) {
    // The corner is topLeft plus the later solid side in turning order plus 1, mod 4. Sides 0 and
    // 3 meet across the wrap, so 0 is the later one in either order: {0, 3} with topLeft 1 gives
    // (1 + 0 + 1) mod 4 = 2. Without solid sides the side counts as 0.
    struct Case {
        std::vector<int> solid;
        int topLeft, first;
    } cases[] = {
        {{1, 2}, 2, 1},  // (2 + 2 + 1) mod 4
        {{2, 3}, 0, 0},  // the L at the left and bottom: upright
        {{0, 1}, 0, 2},
        {{0, 3}, 1, 2},
        {{3, 0}, 0, 1},
        {{}, 3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.first, FirstResultCorner(c.topLeft, c.solid)) << c.topLeft;
}

TEST(DPMPipelineChecks, ResultModuleSizeInRegionPixels) {
    EXPECT_EQ(20, ResultModuleSize(20, 2, 0.5));  // halved, then enlarged once
    EXPECT_EQ(7, ResultModuleSize(15, 2, 1.0));   // enlarged only: integer division
    EXPECT_EQ(22, ResultModuleSize(11, 1, 0.5));
}

TEST(DPMPipeline, LargeAreasHalvedSmallPitchesEnlargedRegionImagesUntouched) {
    // In the last row the halved image is 1000 px wide; the crop starts at 50 and keeps 950
    // columns, which doubled give 1900. The origin is thus counted in halved pixels, before the
    // enlargement.
    struct Case {
        int image;
        VLPoint_<int> from, to;
        int pitch, dot;
        int unitCols, imageScale, origin;
    } cases[] = {
        {1000, {50, 50}, {500, 950}, 12, 8, 1000, 1, 0},      // 450 x 900: as it is
        {1000, {50, 50}, {501, 501}, 20, 12, 500, 1, 0},      // 451 x 451: halved
        {2000, {700, 700}, {1300, 1300}, 12, 10, 1900, 2, 50},  // halved to pitch 6, then cropped and doubled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        VLRef<VLMatrix> region = Filled(c.image, c.image, 200);
        // A plain Mat copy would share the pixels and change with them, hiding a write in place.
        const cv::Mat before = region->Mat().clone();
        const VLPoint_<int> corners[4] = {c.from, {c.to.x, c.from.y}, c.to, {c.from.x, c.to.y}};
        DPMCodeAreaUnit unit = MakeUnit(region, corners, c.pitch, c.pitch, c.dot);
        const VLRef<VLMatrix> binary = unit.binaryImage;
        const cv::Mat binaryBefore = binary->Mat().clone();
        zxing::ResultList results;
        DPMDataMatrixDecoder decoder(&unit);
        EXPECT_FALSE(decoder.Decode(results));  // a blank image has no edges to refine
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(c.unitCols, unit.grayImage->Cols());
        EXPECT_EQ(c.imageScale, unit.imageScale);
        EXPECT_EQ(c.origin, unit.originX);
        EXPECT_EQ(c.image, region->Cols());
        EXPECT_EQ(0, cv::countNonZero(before != region->Mat()));
        EXPECT_EQ(0, cv::countNonZero(binaryBefore != binary->Mat()));
    }
}

TEST(DPMBatch, SharedAreaIdSkippedOnlyAfterASuccess) {
    for (Outcome first : {kDecodes, kFails}) {
        SCOPED_TRACE(first);
        g_script.clear();
        g_calls.clear();
        // The first two units share id 5. If the first decodes, the second is skipped; if it
        // fails, the second gets its turn and decodes. Either way there is one result, so it is
        // the list of calls that tells the cases apart.
        std::vector<DPMCodeAreaUnit> units = {UnitWithId(5, first), UnitWithId(5, kDecodes), UnitWithId(6, kFails)};
        zxing::ResultList results;
        DecodeDPMCodeAreas(&units, &results, &FakeDecode);
        const std::vector<const QTX_CodeArea*> expected =
            first == kDecodes ? std::vector<const QTX_CodeArea*>{units[0].codeArea.Get(), units[2].codeArea.Get()}
                              : std::vector<const QTX_CodeArea*>{units[0].codeArea.Get(), units[1].codeArea.Get(),
                                                                 units[2].codeArea.Get()};
        EXPECT_EQ(expected, g_calls);
        EXPECT_EQ(1u, results.size());
    }
}

TEST(DPMBatch, ThrowingUnitCostsOnlyItsOwnResult) {
    g_script.clear();
    g_calls.clear();
    // Distinct ids keep the duplicate rule out of play, so three calls and two results show that
    // the exception ended one unit and the loop went on.
    std::vector<DPMCodeAreaUnit> units = {UnitWithId(1, kDecodes), UnitWithId(2, kThrows), UnitWithId(3, kDecodes)};
    zxing::ResultList results;
    DecodeDPMCodeAreas(&units, &results, &FakeDecode);
    EXPECT_EQ(3u, g_calls.size());
    EXPECT_EQ(2u, results.size());
}

TEST(DPMBatch, StopAfterAUnitEndsTheBatchAndKeepsItsResult) {
    VLRef<CImageParameters> params = stagetest::Template(0x8000000);
    stagetest::RegionFixture f(params, 80, 80);
    // 6 is past the limit of 5, so the stop is due from the start, yet the first unit still runs:
    // the test comes after a unit, not before it.
    f.region.m_timeOutVal = 5;
    f.region.SetExternalTimeValue(6);
    g_script.clear();
    g_calls.clear();
    std::vector<DPMCodeAreaUnit> units = {UnitWithId(1, kDecodes, &f.region), UnitWithId(2, kDecodes, &f.region)};
    zxing::ResultList results;
    DecodeDPMCodeAreas(&units, &results, &FakeDecode);
    EXPECT_EQ(1u, g_calls.size());
    EXPECT_EQ(1u, results.size());

    // Nothing to decode: no unit is touched.
    std::vector<DPMCodeAreaUnit> none;
    DecodeDPMCodeAreas(&none, &results, &FakeDecode);
    EXPECT_EQ(1u, g_calls.size());
}

TEST(DPMBatch, BoundToSlot58) {
    // Zeroed first, so a non-null entry must come from the fill.
    QTXModuleFunctionTable table = {};
    FillBuiltInModuleFunctions(table);
    ASSERT_TRUE(table.decodeDPMCodeAreas != nullptr);
    // A blank candidate through the entry: read, found nothing, nothing broken.
    std::vector<DPMCodeAreaUnit> units = {MakeUnit(Filled(80, 80, 200), kBox, 10, 10, 6)};
    zxing::ResultList results;
    table.decodeDPMCodeAreas(&units, &results);
    EXPECT_TRUE(results.empty());
}
