/*
 * Checks how DataBar finders found in a binary image change a located area. Bars are drawn at 3
 * pixels a module, the image is wrapped in a TestRegion, and an area is made from corners and a
 * set of family bits. ComputeFeatures then gathers the evidence and ApplyVerdict writes the
 * outcome into the area, so the two are called in that order. Verdict 2 goes with a confirmed row,
 * 1 with a candidate and 0 with no finders. Two tests skip the image and check the row thresholds
 * and the copy into the fixed-size finder table directly.
 */
#include <gtest/gtest.h>

#include "classify/DataBarClassifier.h"
#include "tests/classify/ClassifyTestSupport.h"
#include "tests/databar/DataBarTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::DrawBars;
using velorin::test::MakeArea;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

// Holds copies of what a test needs after the region, area and classifier of Classify are gone.
// finderModule is the classifier's own measurement, kept apart from area.moduleSize, which may
// keep the located value.
struct Classified {
    bool marked;
    int verdict;
    QTX_CodeArea area;
    float finderModule;
};

// Runs one full classification. The default module size of -1 stands for an area located without
// one.
Classified Classify(const VLRef<VLMatrix>& img, const std::vector<VLPoint_<int>>& corners, int32_t group,
                    int evidenceMode = 2, float moduleSize = -1.0f) {
    TestRegion r(img);
    QTX_CodeArea area = MakeArea(*img, corners, group);
    area.evidenceMode = evidenceMode;
    area.moduleSize = moduleSize;
    area.barOrientation = 1;
    // The classifier receives plain pointers to the region, area and parameters. They are declared
    // before it, so they outlive it.
    VLRef<DataBarClassifier> c(new DataBarClassifier(r.region.Get(), &area, r.params.Get()));
    c->ComputeFeatures();
    // Must run before the return statement copies the area, or the copy would lack the verdict's
    // changes.
    const bool marked = c->ApplyVerdict(area);
    return {marked, c->verdict(), area, c->GetModuleSize()};
}

}  // namespace

TEST(DataBarClassifier, RowVerdictThresholds) {
    // The limits are exclusive: a single row needs a mean above 75 for verdict 2, a stacked one
    // only above 50.
    struct Case {
        int mean;
        bool stacked;
        int verdict;
    } cases[] = {{76, false, 2}, {75, false, 1}, {51, true, 2}, {50, true, 1}};
    for (const Case& c : cases) EXPECT_EQ(c.verdict, DataBarRowVerdict(c.mean, c.stacked)) << c.mean;
}

// Feeds 13 rows of 12 records, more than the table holds both ways; the surplus must be dropped
// without writing past the end.
TEST(DataBarClassifier, RowTableHoldsElevenByEleven) {
    FinderRowResult rows;
    for (int r = 0; r < 13; ++r) {
        FinderRecordRow row;
        for (int k = 0; k < 12; ++k) {
            FinderRecord f;
            // Encodes row and record in the sample number, so a misplaced cell shows up: row 10,
            // record 10 starts at 1010 and ends at 1040.
            f.startSample = 100 * r + k;
            f.endSample = f.startSample + 30;
            f.startPoint = VLPoint_<int>(k, r);
            row.records.push_back(f);
        }
        rows.rows.push_back(row);
    }
    OnedInfoRecord info;
    ResetOnedInfoRecord(info);
    CopyFinderRowsToTable(rows, info);
    EXPECT_EQ(11, info.rowCount);
    EXPECT_EQ(11, info.groups[10].cellCount);
    EXPECT_EQ(VLPoint_<int>(10, 10), info.groups[10].cells[10].startPoint);
    // Both sample positions share one 64-bit value, the start in the upper 32 bits and the end in
    // the lower 32.
    EXPECT_EQ((int64_t{1010} << 32) | 1040, info.groups[10].cells[10].samples);
}

// A DataBar Omnidirectional row drawn at 3 px a module: two mirrored finders make a confirmed row.
TEST(DataBarClassifier, OmnidirectionalRowIsConfirmed) {
    const std::vector<databartest::RowFixture> fixtures = databartest::LoadRows(29);
    ASSERT_FALSE(fixtures.empty());
    const VLRef<VLMatrix> img = WhiteImage(160, 340);
    // DrawBars returns the x just past the last element, so end + 10 leaves the same 10-pixel
    // margin on the right as the corners at x = 10 leave on the left.
    const int end = DrawBars(*img, 20, 20, 140, 3, fixtures[0].modules);
    const Classified c = Classify(img, {{10, 20}, {end + 10, 20}, {end + 10, 140}, {10, 140}}, LFG_ONED | LFG_GS1_DATABAR | LFG_QR);
    EXPECT_TRUE(c.marked);
    EXPECT_EQ(2, c.verdict);
    const int32_t g = c.area.formatContainer.locatedFormatGroup;
    EXPECT_EQ(LFG_ONED | LFG_GS1_DATABAR, g);  // the 2D families go
    EXPECT_EQ(1, c.area.onedInfo.dataBarConfirmed);
    EXPECT_EQ(1, c.area.onedInfo.dataBarClassified);
    ASSERT_EQ(1, c.area.onedInfo.rowCount);
    EXPECT_EQ(2, c.area.onedInfo.groups[0].cellCount);
    EXPECT_NEAR(3.0f, c.finderModule, 0.2f);
}

// A confirmed area located without a module size takes the finders' module; a located one stays.
TEST(DataBarClassifier, ConfirmedAreaTakesTheFinderModuleWhenItHasNone) {
    const std::vector<databartest::RowFixture> fixtures = databartest::LoadRows(29);
    ASSERT_FALSE(fixtures.empty());
    const VLRef<VLMatrix> img = WhiteImage(160, 340);
    const int end = DrawBars(*img, 20, 20, 140, 3, fixtures[0].modules);
    // The drawn module is 3 pixels, so a located 2.5 that survives shows it was not overwritten;
    // the tolerance of 0.2 keeps the two values apart.
    const struct {
        int32_t group;
        float located;
        float expected;
    } cases[] = {{LFG_GS1_DATABAR, -1.0f, 3.0f}, {LFG_ONED | LFG_GS1_DATABAR, -1.0f, 3.0f},
                 {LFG_GS1_DATABAR, 2.5f, 2.5f}, {LFG_ONED | LFG_GS1_DATABAR, 2.5f, 2.5f}};
    for (const auto& k : cases) {
        const Classified c = Classify(img, {{10, 20}, {end + 10, 20}, {end + 10, 140}, {10, 140}}, k.group, 2, k.located);
        // Stops here on another verdict, since the module size is only taken over by a confirmed
        // area.
        ASSERT_EQ(2, c.verdict) << k.group << " " << k.located;
        EXPECT_NEAR(k.expected, c.area.moduleSize, 0.2f) << k.group << " " << k.located;
    }
}

// Without finders the area stays exactly as it came, the DataBar family and the 1D block
// included; with one lone finder it stays a DataBar candidate, the 2D families removed.
TEST(DataBarClassifier, VerdictsWithoutRows) {
    // The unary plus turns the single constant into a plain integer like the or-ed entries,
    // because a braced list in a range-for needs one common element type.
    for (const int32_t group : {LFG_ONED | LFG_GS1_DATABAR, +LFG_GS1_DATABAR, LFG_GS1_DATABAR | LFG_LINEAR_UNCONFIRMED}) {
        const VLRef<VLMatrix> img = WhiteImage(160, 340);
        // Sixty elements of one module make 180 pixels, from x = 20 to 200, the area's right side.
        // With equal widths throughout, nothing has the proportions of a finder.
        DrawBars(*img, 20, 20, 140, 3, std::vector<int>(60, 1));
        TestRegion r(img);
        QTX_CodeArea area = MakeArea(*img, {{10, 20}, {200, 20}, {200, 140}, {10, 140}}, group);
        area.barOrientation = 1;
        // An arbitrary marker: if ApplyVerdict reset or refilled the 1D block, 17 would not
        // survive.
        area.onedInfo.rowHeight = 17;
        VLRef<DataBarClassifier> c(new DataBarClassifier(r.region.Get(), &area, r.params.Get()));
        c->ComputeFeatures();
        EXPECT_FALSE(c->ApplyVerdict(area)) << group;
        EXPECT_EQ(0, c->verdict()) << group;
        EXPECT_EQ(group, area.formatContainer.locatedFormatGroup);
        EXPECT_EQ(0, area.onedInfo.dataBarClassified) << group;
        EXPECT_EQ(17, area.onedInfo.rowHeight) << group;
    }
    {
        const VLRef<VLMatrix> img = WhiteImage(160, 200);
        // The widths add up to 21 modules, or 63 pixels, so the bars end at x = 93, well inside
        // the area.
        DrawBars(*img, 30, 20, 140, 3, {1, 1, 3, 8, 2, 1, 1, 1, 1, 1, 1});
        const Classified c = Classify(img, {{10, 20}, {150, 20}, {150, 140}, {10, 140}},
                                      LFG_ONED | LFG_GS1_DATABAR | LFG_QR | LFG_AZTEC | LFG_MAXICODE);
        EXPECT_TRUE(c.marked);
        EXPECT_EQ(1, c.verdict);
        EXPECT_EQ(LFG_ONED | LFG_GS1_DATABAR, c.area.formatContainer.locatedFormatGroup);
        // Marked as a candidate but not confirmed: verdict 1 narrows the families without claiming
        // a complete row.
        EXPECT_EQ(0, c.area.onedInfo.dataBarConfirmed);
    }
}

// An area the search does not look at keeps its families (a statistics area the 1D classifier
// kept as linear, or one an Aztec verdict shares), except DataBar beside DataMatrix, QR or Micro
// QR alone: no stage decodes that mixed group, and the other family goes on alone.
TEST(DataBarClassifier, UnexaminedAreaKeepsItsFamiliesOnlyWhenLinear) {
    struct Case {
        int32_t group, after;
    } cases[] = {{LFG_ONED | LFG_GS1_DATABAR, LFG_ONED | LFG_GS1_DATABAR},
                 {LFG_DATAMATRIX | LFG_GS1_DATABAR, LFG_DATAMATRIX},
                 {LFG_QR | LFG_MICRO_QR | LFG_GS1_DATABAR, LFG_QR | LFG_MICRO_QR},
                 {LFG_AZTEC | LFG_GS1_DATABAR, LFG_AZTEC | LFG_GS1_DATABAR},
                 {LFG_DATAMATRIX | LFG_AZTEC | LFG_GS1_DATABAR, LFG_DATAMATRIX | LFG_AZTEC | LFG_GS1_DATABAR}};
    const VLRef<VLMatrix> img = WhiteImage(160, 200);
    for (const Case& k : cases) {
        TestRegion r(img);
        QTX_CodeArea area = MakeArea(*img, {{10, 20}, {150, 20}, {150, 140}, {10, 140}}, k.group);
        // Unlike the tests above, this one sets the mode to 4 and leaves barOrientation and
        // evidenceMode as the area was built, which gives the unexamined case.
        area.localisationMode = 4;
        VLRef<DataBarClassifier> c(new DataBarClassifier(r.region.Get(), &area, r.params.Get()));
        c->ComputeFeatures();
        // The result is false even in the rows where DataBar is dropped, so a caller cannot use it
        // to tell whether the families changed.
        EXPECT_FALSE(c->ApplyVerdict(area)) << k.group;
        EXPECT_EQ(k.after, area.formatContainer.locatedFormatGroup) << k.group;
        EXPECT_EQ(0, area.onedInfo.dataBarClassified) << k.group;
    }
}
