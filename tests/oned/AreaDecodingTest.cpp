/*
 * Runs the 1D barcode decoder on stored and drawn images and checks text, format, corners, reading
 * direction and confidence. Many tests build an area from a fixture, binarize its image and let
 * the decoder try the passes named in a direction array: 0 is forward, 1 reversed, 2 an unused
 * slot. Others work inside the decoder, where rows are planned, sampled, measured for module width
 * and then rescanned, in that order, because a step uses what the one before left in the decoder.
 * The last tests reach the decoder through the module table instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/BarcodeFormatContainer.h"
#include "matrix/Result.h"
#include "modules/QTXModuleLoader.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

// The pointer leads into the caller's vector, so that vector must outlive it and must not grow
// meanwhile. An unknown name gives null, which callers assert on before use.
const AreaFixture* Find(const std::vector<AreaFixture>& all, const std::string& name) {
    for (const AreaFixture& f : all)
        if (f.name == name) return &f;
    return nullptr;
}

// A decoder over the binarized fixture, its format chosen and its code state
// reset, ready for rows to be planned or set and sampled.
void ReadyForRows(QTXOnedDecoder& decoder, const VLMatrix& grey, int64_t format) {
    decoder.binaryImage = Binarize(grey);
    decoder.formatBits = format;
    decoder.SelectFragmentDecoder(format, -1);
    decoder.FetchDescriptors();
    decoder.ResetCodeState(false);
}

// An image that cannot be loaded leaves the result empty and both sizes 0. A half turn keeps width
// and height, so the sizes hold for turned images too.
struct Decoded {
    VLRef<zxing::Result> result;
    int width = 0;
    int height = 0;
};

// turned: the image and the area's corners half a turn round, the code then upside down.
Decoded DecodeFixture(const AreaFixture& f, const int directions[2], int times = 1, bool turned = false) {
    // One object serves all calls, so whatever a decode writes into it is still there for the next
    // fixture.
    static CImageParameters parameters;
    Decoded out;
    VLRef<VLMatrix> grey = LoadGrey(f.name);
    // A missing image looks like a failed decode to the caller. Tests that expect no result
    // therefore also decode the same fixture in a direction that must succeed.
    if (!grey) return out;
    out.width = grey->Cols();
    out.height = grey->Rows();
    AreaFixture placed = f;
    if (turned) {
        VLRef<VLMatrix> upsideDown(new VLMatrix(grey->Rows(), grey->Cols(), CV_8UC1));
        // Flip code -1 mirrors both axes, which makes a half turn; mirroring one axis would give a
        // mirror image instead. The target already has the right size and type, so OpenCV writes
        // into its existing buffer.
        cv::flip(grey->Mat(), upsideDown->Mat(), -1);
        grey = upsideDown;
        // Pixel indices run from 0 to width - 1, hence the extra 1: in an image 200 wide, x = 20
        // moves to 179. The corners keep their places in the array, so corner 0 still marks the
        // same point of the symbol after the turn.
        for (auto& c : placed.corners) c[0] = out.width - 1 - c[0], c[1] = out.height - 1 - c[1];
    }
    VLRef<QTX_CodeArea> area = AreaOf(placed, grey->Cols(), grey->Rows());
    OnedDecodeControl control;
    control.formatBits = static_cast<int32_t>(f.format);
    // The decoder is given plain addresses of the area, the control and the parameters. The area
    // and the control are declared before it, so they are destroyed after it.
    QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
    decoder.decodeControl = &control;
    decoder.binaryImage = Binarize(*grey);
    decoder.SelectFragmentDecoder(f.format, -1);
    // Repeats run on the same decoder, over the state the previous run left, and the last result
    // is the one returned.
    for (int i = 0; i < times; ++i) out.result = decoder.DecodeInDirections(&parameters, directions, 1.0f);
    return out;
}

TEST(AreaDecoding, EveryFixtureDecodesWithItsCorners) {
    const int both[2] = {0, 1};
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    // Without a minimum count, an empty fixture list would skip the loop and the test would pass
    // having checked nothing.
    ASSERT_GE(all.size(), 30u);
    for (const AreaFixture& f : all) {
        Decoded d = DecodeFixture(f, both);
        ASSERT_TRUE(d.result) << f.name;
        EXPECT_EQ(f.expected, d.result->GetText()) << f.name;
        EXPECT_EQ(f.format, d.result->GetBarcodeFormat()) << f.name;
        // The cap holds for samplingConfidence; GetConfidence may go above 100, as the confidence
        // test further down allows for.
        EXPECT_LE(d.result->samplingConfidence, 100) << f.name;
        // Above the bound under which the decode stage drops a 1D result (zint draws Code 39 at 2:1).
        EXPECT_GT(d.result->GetConfidence(), 15) << f.name;
        EXPECT_FALSE(d.result->elementWidths.empty()) << f.name;
        EXPECT_TRUE(d.result->samplingMatrix) << f.name;
        const zxing::ResultPointList& p = d.result->GetResultPoints();
        ASSERT_EQ(4u, p.size()) << f.name;
        // The position checks below compare corners with the image's sides, which works just for a
        // code that lies upright, so turned fixtures stop here.
        if (f.name.find("upsidedown") != std::string::npos || f.name.find("rot") != std::string::npos) continue;
        // Upright: corner 0 at the start guard's top, corner 2 at the stop guard's bottom.
        const float quiet = 10 * f.moduleSize;
        // The fixtures have ten modules of white beside the code. With 2-pixel modules that is 20
        // pixels, so corner 0 must have x from 15 to 25, and corner 2 must lie within 6 pixels of
        // width - 20.
        EXPECT_NEAR(quiet, p[0]->GetX(), 2 * f.moduleSize + 1) << f.name;
        EXPECT_NEAR(d.width - quiet, p[2]->GetX(), 2 * f.moduleSize + 2) << f.name;
        EXPECT_LT(p[0]->GetY(), d.height / 2) << f.name;
        EXPECT_GT(p[2]->GetY(), d.height / 2) << f.name;
        EXPECT_FALSE(d.result->IsReversed()) << f.name;
    }
}

TEST(AreaDecoding, RefinedCornersFollowTheRowsThatCrossTheSameBars) {
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    CImageParameters parameters;
    for (const char* name : {"code128_m20", "code128_m60", "code128_rot10"}) {
        const AreaFixture* f = Find(all, name);
        ASSERT_TRUE(f) << name;
        VLRef<VLMatrix> grey = LoadGrey(f->name);
        ASSERT_TRUE(grey);
        VLRef<QTX_CodeArea> area = AreaOf(*f, grey->Cols(), grey->Rows());
        OnedDecodeControl control;
        control.formatBits = static_cast<int32_t>(f->format);
        QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
        decoder.decodeControl = &control;
        decoder.binaryImage = Binarize(*grey);
        decoder.SelectFragmentDecoder(f->format, -1);
        const int forward[2] = {0, 2};
        // The corner searches below are given no rows or image, so they work from what this decode
        // leaves in the decoder. It has to succeed first, and with one direction asked for, that
        // state comes from the forward pass.
        ASSERT_TRUE(decoder.DecodeInDirections(&parameters, forward, 1.0f)) << name;
        int plain[4][2], refined[4][2];
        decoder.LocateCodeCorners(false, false, plain);
        decoder.LocateCodeCorners(false, true, refined);
        // Both searches end on the code's bars: their corners lie within two modules.
        for (int k = 0; k < 4; ++k) {
            // At 2 pixels per module the two searches may differ by up to 5 pixels on either axis;
            // the added pixel keeps the bound usable for very small modules.
            EXPECT_NEAR(plain[k][0], refined[k][0], 2 * f->moduleSize + 1) << name << " corner " << k;
            EXPECT_NEAR(plain[k][1], refined[k][1], 2 * f->moduleSize + 1) << name << " corner " << k;
        }
    }
}

TEST(AreaDecoding, UpsideDownCodesReadBackwardsWithTurnedCorners) {
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    for (const char* name : {"code128_upsidedown", "ean13_upsidedown"}) {
        const AreaFixture* f = Find(all, name);
        ASSERT_TRUE(f) << name;
        const int forwardOnly[2] = {0, 2};
        // The forward pass has to fail here, or the success below would not show that the reversed
        // pass did the reading.
        EXPECT_FALSE(DecodeFixture(*f, forwardOnly).result) << name;
        const int reversedOnly[2] = {1, 2};
        Decoded d = DecodeFixture(*f, reversedOnly);
        ASSERT_TRUE(d.result) << name;
        EXPECT_EQ(f->expected, d.result->GetText());
        EXPECT_TRUE(d.result->IsReversed());
        EXPECT_EQ(180, d.result->GetAngle());
        // Corner 0 is where the code starts: bottom right in the image.
        const zxing::ResultPointList& p = d.result->GetResultPoints();
        ASSERT_EQ(4u, p.size());
        EXPECT_GT(p[0]->GetX(), d.width / 2) << name;
        EXPECT_GT(p[0]->GetY(), d.height / 2) << name;
        EXPECT_LT(p[2]->GetX(), d.width / 2) << name;
        EXPECT_LT(p[2]->GetY(), d.height / 2) << name;
        // With both slots unused no pass runs, so even a code that was just read gives no result.
        const int none[2] = {2, 2};
        EXPECT_FALSE(DecodeFixture(*f, none).result);
    }
}

// Every upright fixture turned upside down: only the reversed pass reads it,
// to the same text, for every symbology.
TEST(AreaDecoding, EveryUprightFixtureTurnedUpsideDownReadsBackwards) {
    const int forwardOnly[2] = {0, 2}, reversedOnly[2] = {1, 2};
    int checked = 0;
    for (const AreaFixture& f : LoadAreaFixtures()) {
        // Upright fixtures are picked by the "_m" in their names, which the rotated and
        // upside-down ones used above lack. The count after the loop catches a naming change that
        // would leave too few to check.
        if (f.name.find("_m") == std::string::npos) continue;
        ++checked;
        EXPECT_FALSE(DecodeFixture(f, forwardOnly, 1, true).result) << f.name;
        Decoded d = DecodeFixture(f, reversedOnly, 1, true);
        ASSERT_TRUE(d.result) << f.name;
        EXPECT_EQ(f.expected, d.result->GetText()) << f.name;
        EXPECT_EQ(f.format, d.result->GetBarcodeFormat()) << f.name;
        EXPECT_TRUE(d.result->IsReversed()) << f.name;
        EXPECT_EQ(180, d.result->GetAngle()) << f.name;
        // Corner 0 is where the code starts: now on the right.
        const zxing::ResultPointList& p = d.result->GetResultPoints();
        ASSERT_EQ(4u, p.size()) << f.name;
        EXPECT_GT(p[0]->GetX(), d.width / 2) << f.name;
        EXPECT_LT(p[2]->GetX(), d.width / 2) << f.name;
    }
    EXPECT_GE(checked, 30);
}

TEST(AreaDecoding, EachResultScalesItsOwnConfidence) {
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    for (const char* name : {"code128_m30", "ean13_m15"}) {
        const AreaFixture* f = Find(all, name);
        ASSERT_TRUE(f) << name;
        const int both[2] = {0, 1};
        const Decoded once = DecodeFixture(*f, both, 1);
        const Decoded twice = DecodeFixture(*f, both, 2);
        ASSERT_TRUE(once.result && twice.result) << name;
        // The second decode starts from the state of the first. Were a scaled confidence written
        // back into that state, it would be scaled again: with a factor of 0.5, 80 would give 40
        // and then 20.
        EXPECT_EQ(once.result->GetConfidence(), twice.result->GetConfidence()) << name;
        if (f->moduleSize >= 2.0f) {
            // From 2 pixels per module upwards nothing is taken off, so the two values differ by
            // the cap alone: a confidence of 120 would appear as 100, one of 70 as 70.
            EXPECT_EQ(std::min(once.result->GetConfidence(), 100), once.result->samplingConfidence) << name;
        } else {
            // Modules under 2 pixels lower the result's confidence, not the text's.
            EXPECT_LT(once.result->GetConfidence(), once.result->samplingConfidence) << name;
        }
    }
}

TEST(AreaDecoding, RowsCutToTheirCodeKeepTheQuietZones) {
    // Pixel runs of an EAN-8 (19201580) drawn at 1.5 px per module and binarised,
    // in an area whose module size was judged at 2.5 px. Each row is cut to its
    // guards; its read still needs the spaces outside them.
    const int runs[] = {2, 1, 2, 3, 3, 3, 2, 4, 2, 1, 3, 3, 2, 3, 3, 4, 3, 2, 1, 2, 1, 2,
                        1, 2, 3, 3, 3, 1, 2, 3, 4, 2, 1, 3, 2, 4, 5, 3, 1, 2, 2, 1, 2};
    // The runs add up to 102 pixels. With the first bar at x = 23, the code covers x = 23 to 124
    // of an image 147 wide, leaving 23 white pixels on the left and 22 on the right.
    const int quiet = 22, width = 2 + 2 * quiet + 101, height = 40;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
    image->Mat().setTo(255);
    int x = 1 + quiet;
    for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) {
        // Even entries are bars and odd ones spaces. An EAN-8 has 43 runs, so the list begins and
        // ends with a bar. Bars fill the full height, which makes all rows alike.
        if (i % 2 == 0) image->Mat().colRange(x, x + runs[i]).setTo(0);
        x += runs[i];
    }
    // The matrix holds just 0 and 255, so it is marked as binary here and handed to the decoder
    // without the Binarize step.
    image->SetBinary(true);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(width, height));
    const ::VLPoint_<int> corners[4] = {{1, 4}, {width - 2, 4}, {width - 2, height - 5}, {1, height - 5}};
    area->SetCorners(corners);
    // At this size the 67 modules of an EAN-8 would take 167.5 pixels, more than the whole image.
    // The 22 white pixels on the right are 8.8 such modules, but almost 15 of the real 1.5-pixel
    // ones.
    area->moduleSize = 2.5f;
    area->angle = 0;
    CImageParameters parameters;
    OnedDecodeControl control;
    control.formatBits = 0x40;
    QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
    decoder.decodeControl = &control;
    decoder.binaryImage = image;
    decoder.SelectFragmentDecoder(0x40, -1);
    const int forward[2] = {0, 2};
    VLRef<zxing::Result> result = decoder.DecodeInDirections(&parameters, forward, 1.0f);
    ASSERT_TRUE(result);
    EXPECT_EQ("19201580", result->GetText());
}

TEST(AreaDecoding, RescanReportsUpcAWhereTheFullDecodeKeepsEan13) {
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    const AreaFixture* f = Find(all, "upca_m20");
    ASSERT_TRUE(f);
    VLRef<VLMatrix> grey = LoadGrey(f->name);
    ASSERT_TRUE(grey);
    VLRef<QTX_CodeArea> area = AreaOf(*f, grey->Cols(), grey->Rows());
    CImageParameters parameters;
    // Both EAN-13 (0x20) and UPC-A (0x80) are allowed in the parameters while the rows are read as
    // EAN-13. A UPC-A symbol is an EAN-13 with a leading 0, so the same bars fit either format.
    parameters.SetBarcodeFormatIds(0x20 | 0x80);
    QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
    ReadyForRows(decoder, *grey, 0x20);
    // Planning comes first because SampleRows takes its rows from the plan; the next test fills
    // rowPlan by hand in its place.
    decoder.PlanScanRowOrder();
    decoder.SampleRows(false, 0);
    // The width-list driver hands over rows that cross the code (rows 6 to 41) only.
    auto outside = [](const VLRef<QTXOnedRowDecoder>& r) { return r->GetRowIndex() < 6 || r->GetRowIndex() > 41; };
    // Both lists refer to the sampled rows and must lose the same ones, or a dropped row would
    // still be reached through the other list. remove_if keeps the remaining rows in their order.
    decoder.rows.erase(std::remove_if(decoder.rows.begin(), decoder.rows.end(), outside), decoder.rows.end());
    decoder.rowsByPosition.erase(
        std::remove_if(decoder.rowsByPosition.begin(), decoder.rowsByPosition.end(), outside),
        decoder.rowsByPosition.end());
    // As the width-list driver does before a rescan.
    int flags = 0;
    // The widths are estimated after the cut, so rows from the white margins have no part in them.
    decoder.EstimateModuleWidths(true, &flags, false, nullptr, false);
    int best[2] = {0, 0};
    VLRef<zxing::Result> rescanned = decoder.RescanRows(false, best);
    ASSERT_TRUE(rescanned);
    // The leading 0 of 0036000291452 is dropped, which leaves the 12 digits of the UPC-A number,
    // and the raw bytes shrink to 12 with it.
    EXPECT_EQ("036000291452", rescanned->GetText());
    EXPECT_EQ(0x80, rescanned->GetBarcodeFormat());
    EXPECT_EQ(12, rescanned->GetRawBytes()->Length());
    // A rescan gives no corner points, whereas a full decode returns four.
    EXPECT_TRUE(rescanned->GetResultPoints().empty());
    EXPECT_GT(best[0], 0);
    // The second entry keeps the format the rows were read in, EAN-13, although the result itself
    // is reported as UPC-A. The first entry is a score above 0.
    EXPECT_EQ(0x20, best[1]);
    EXPECT_LE(rescanned->samplingConfidence, 100);

    const int both[2] = {0, 1};
    OnedDecodeControl control;
    control.formatBits = 0x20;
    decoder.decodeControl = &control;
    VLRef<zxing::Result> full = decoder.DecodeInDirections(&parameters, both, 1.0f);
    ASSERT_TRUE(full);
    // On the same decoder and with the same parameters, the full decode keeps all 13 digits and
    // the EAN-13 format.
    EXPECT_EQ("0036000291452", full->GetText());
    EXPECT_EQ(0x20, full->GetBarcodeFormat());
}

TEST(AreaDecoding, RescanEndsAtARowWithoutEitherGuard) {
    const std::vector<AreaFixture> all = LoadAreaFixtures();
    const AreaFixture* f = Find(all, "code128_m20");
    ASSERT_TRUE(f);
    VLRef<VLMatrix> grey = LoadGrey(f->name);
    ASSERT_TRUE(grey);
    VLRef<QTX_CodeArea> area = AreaOf(*f, grey->Cols(), grey->Rows());
    CImageParameters parameters;
    for (bool withBlankRow : {false, true}) {
        // A new decoder for both cases keeps the rows and widths of the first out of the second.
        QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
        ReadyForRows(decoder, *grey, f->format);
        // Rows 20 to 26 cross the code; row 2 lies in the white margin above it.
        decoder.rowPlan = {20, 22, 24, 26};
        // The blank row goes last in the plan although it is the topmost in the image. The four
        // good rows are sampled in both cases, so a missing result can be put down to this one
        // row.
        if (withBlankRow) decoder.rowPlan.push_back(2);
        decoder.SampleRows(false, 0);
        int flags = 0;
        decoder.EstimateModuleWidths(true, &flags, false, nullptr, false);
        VLRef<zxing::Result> result = decoder.RescanRows(false, nullptr);
        EXPECT_EQ(!withBlankRow, static_cast<bool>(result)) << withBlankRow;
        if (result) {
            EXPECT_EQ(f->expected, result->GetText());
        }
    }
}

TEST(AreaDecoding, RescanCutsEachRowAtTheEndsItsCharactersFollow) {
    // Two scan lines of one MSI symbol (023128556), bars first. In the second the
    // last bar, space, bar before the stop pattern also match a stop, with a better
    // score; the characters continue to the real one only.
    const std::vector<std::vector<int>> lists = {
        {4, 2, 2, 3, 2, 4, 2, 3, 2, 3, 3, 3, 2, 3, 4, 2, 2, 3, 2, 3, 2, 4, 3, 2, 4, 1, 2,
         4, 2, 3, 2, 4, 4, 1, 2, 3, 2, 4, 4, 2, 1, 4, 3, 2, 2, 4, 2, 3, 2, 3, 2, 4, 3, 2,
         2, 3, 4, 2, 2, 3, 4, 1, 2, 4, 4, 1, 2, 4, 3, 2, 4, 2, 1, 4, 2, 3, 2},
        {4, 2, 2, 4, 1, 4, 2, 3, 2, 4, 2, 3, 2, 4, 3, 2, 2, 4, 2, 3, 2, 4, 3, 2, 3, 2, 2,
         4, 2, 3, 2, 4, 3, 2, 2, 4, 2, 3, 3, 2, 2, 4, 3, 2, 2, 4, 2, 3, 2, 4, 2, 3, 4, 2,
         2, 3, 3, 2, 2, 4, 3, 2, 2, 4, 3, 2, 2, 4, 3, 2, 4, 1, 2, 4, 2, 3, 2}};
    CImageParameters parameters;
    parameters.SetBarcodeFormatIds(0x100000);
    // No area is passed: the widths in the lists stand in for sampled image rows.
    QTXOnedDecoder decoder(nullptr, &parameters);
    VLRef<zxing::Result> result = decoder.DecodeWidthListsAllFormats(lists, {}, &parameters, 0x100000);
    ASSERT_TRUE(result);
    EXPECT_EQ("023128556", result->GetText());
}

TEST(AreaDecoding, RescanAddsRowsAcrossTheLineRecord) {
    // Rows across a white image find nothing, so every row allowed is added:
    // one for modules of 3 pixels or less, else three, none for a short left edge.
    const struct {
        // In the middle case the left edge runs from y = 6 to 41. The first two rows lie 4 pixels
        // inside its ends, at 10 and 37, and the third halfway, at 23.5 rounded to 24. The small
        // module in the first case stops after the top row.
        float module;
        int leftEdge;
        std::vector<int> rowYs;
    } cases[] = {
        {3.0f, 35, {10}},
        {3.5f, 35, {10, 37, 24}},
        {3.5f, 20, {}},
    };
    for (const auto& c : cases) {
        QTX_CodeArea record(300, 60);
        const VLPoint_<int> corners[4] = {{0, 6}, {264, 6}, {264, 6 + c.leftEdge}, {0, 6 + c.leftEdge}};
        record.SetCorners(corners);
        record.angle = 0;
        VLMatrix white(60, 300, CV_8UC1);
        white.Mat().setTo(255);
        white.SetBinary(true);
        // With no area given, the image and the corners come from the fields set below. They are
        // set after ResetCodeState, so the reset cannot undo them.
        QTXOnedDecoder decoder(nullptr, nullptr);
        decoder.formatBits = oned::kCode128;
        decoder.SelectFragmentDecoder(oned::kCode128, -1);
        decoder.ResetCodeState(false);
        decoder.alternativeImage = &white;
        decoder.deblurRecord = &record;
        decoder.useAlternativeImage = true;
        decoder.codeSpan = 264;
        // All quarters get the same width for bars and spaces, so the module size does not depend
        // on which of them the decoder looks at.
        for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = c.module;
        decoder.rowCounter = 7;
        // The return value tells whether rows were added, not whether they read anything: on this
        // white image it is still true when a row is placed.
        EXPECT_EQ(!c.rowYs.empty(), decoder.AddRescanRows(false)) << c.module << " " << c.leftEdge;
        ASSERT_EQ(c.rowYs.size(), decoder.rows.size()) << c.module << " " << c.leftEdge;
        for (size_t k = 0; k < c.rowYs.size(); ++k) {
            EXPECT_EQ(c.rowYs[k], decoder.rows[k]->startPoint[1]) << k;
            // New rows are numbered on from rowCounter, so three rows get 7, 8 and 9 in the order
            // they were added, not by height.
            EXPECT_EQ(7 + static_cast<int>(k), decoder.rows[k]->GetRowIndex());
        }
        // Added rows must also reach the working list; both lists start empty here, so equal sizes
        // show that they did.
        EXPECT_EQ(decoder.rows.size(), decoder.workingRows.size());
    }
}

// The entries as the decode stage reaches them through the module table.
class OnedEntries : public ::testing::Test {
protected:
    // The table has to be bound before an entry is called through the loader. gtest builds a new
    // fixture object for each test, so this runs again for each.
    void SetUp() override {
        all = LoadAreaFixtures();
        loader.BindModuleFunctions();
    }
    // Can be called repeatedly in one test; the image and area of the earlier fixture are
    // replaced. It returns void because gtest's ASSERT macros need that, and a failed one ends
    // this function, not the calling test.
    void Load(const std::string& name) {
        fixture = Find(all, name);
        ASSERT_TRUE(fixture);
        VLRef<VLMatrix> grey = LoadGrey(name);
        ASSERT_TRUE(grey);
        binary = Binarize(*grey);
        area = AreaOf(*fixture, grey->Cols(), grey->Rows());
    }
    std::vector<AreaFixture> all;
    // Points into the list above, so that list must stay unchanged after Load.
    const AreaFixture* fixture = nullptr;
    VLRef<VLMatrix> binary;
    VLRef<QTX_CodeArea> area;
    CImageParameters parameters;
    QTXModuleLoader loader;
};

TEST_F(OnedEntries, DecodeOneFormatAndCopyTheInformationRecord) {
    Load("ean13_m20");
    const struct {
        int32_t format;
        bool decodes;
    } cases[] = {{0x20, true}, {0x2, false}, {0x1800, false}, {0x2000, false}, {0x1000, false}};
    // The same EAN-13 image is tried with one format at a time. Just 0x20 may read it; the other
    // values must give an empty result, not a wrong text.
    for (const auto& c : cases) {
        OnedDecodeControl control;
        control.formatBits = c.format;
        unsigned int directions[2] = {0, 1};
        OnedInfoRecord info;
        ResetOnedInfoRecord(info);
        ResultRef result;
        // The 17 passed here is the value looked for in info.score below. The control goes in as a
        // pointer to 32-bit integers, so its memory layout is part of the contract with this
        // entry.
        loader.DecodeDataBar(&result, nullptr, &parameters, area.Get(), binary.Get(), false, &info, 0, 17, 0, 0,
                             directions, reinterpret_cast<const int32_t*>(&control));
        EXPECT_EQ(c.decodes, static_cast<bool>(result)) << c.format;
        if (result) {
            EXPECT_EQ(fixture->expected, result->GetText());
        }
        // Checked outside the branch above because the score is copied even when nothing was
        // decoded.
        EXPECT_EQ(17, info.score) << c.format;
    }
}

TEST_F(OnedEntries, MultiFormatScoringPutsTheCodesFormatFirst) {
    const struct {
        const char* name;
        int32_t format;
    } cases[] = {{"code128_m30", 0x2}, {"code39_m30", 0x1}, {"ean13_m30", 0xE0}};
    for (const auto& c : cases) {
        Load(c.name);
        BarcodeFormatContainer formats;
        formats.locatedFormatGroup = LFG_ONED;
        std::vector<OnedFormatScore> scores;
        // Starts as true so that the false expected at the end must have been written by the
        // entry.
        bool uniform = true;
        loader.DecodeOnedMultiFormat(&scores, nullptr, area.Get(), &parameters, binary, formats, &uniform);
        ASSERT_FALSE(scores.empty()) << c.name;
        const OnedFormatScore* best = nullptr;
        // An entry carries two scores and counts by the higher one: 30 and 70 rank as 70. The loop
        // below looks for the maximum itself, so the order of the entries does not matter, and on
        // a tie the earlier one stays.
        const auto better = [](const OnedFormatScore& r) { return std::max(r.scores[0], r.scores[1]); };
        for (const OnedFormatScore& r : scores)
            if (!best || better(r) > better(*best)) best = &r;
        EXPECT_EQ(c.format, best->format) << c.name;
        EXPECT_GT(better(*best), 50) << c.name;
        EXPECT_FALSE(uniform) << c.name;
    }
}

}  // namespace
