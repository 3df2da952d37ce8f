// The decoder's pre-checks of a located area, its format filter and the deblur modes it tries.
#include <gtest/gtest.h>

#include "../pdf417/MicroPdf417Fixture.h"
#include "StageTestSupport.h"
#include "decode/DeblurModeImages.h"
#include "region/IntermediateResults.h"

using namespace stagetest;
using velorin::qtx::DeblurModeEntry;
using velorin::qtx::MasksOfLocatedGroup;

namespace {

std::vector<int> Modes(const std::vector<DeblurModeEntry>& list) {
    std::vector<int> out;
    for (const DeblurModeEntry& e : list) out.push_back(e.Mode);
    return out;
}

}  // namespace

TEST(CodeAreaDecoder, DecoderLimitsAndGroupMasks) {
    RegionFixture f(Template());
    CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
    EXPECT_EQ(30, d.iMinConfidence);
    EXPECT_EQ(15, d.iFormatLockConfidence);
    EXPECT_EQ(45, d.iOnedRetryCeiling);
    EXPECT_EQ(40, d.iMarkDoneConfidence);
    EXPECT_EQ(-1, d.iBinCandidateLimit);

    struct Case {
        int group;
        int32_t first, second;
    } cases[] = {
        {1, 0x3007FF, 0},          {33, 0x3F800, 0},     {96, 0x20000000, 0}, {6, 0x2000000, 0},
        {12, 0x8000000, 0},        {8, 0x4000000, 0},    {16, 0x10000000, 0}, {258, 0x40000000, 0},
        {128, 0x80000, 0},         {512, 0, 0x1F00000},  {2048 | 512, 0, 2},  {1 | 2048, 0x3007FF, 2},
    };
    for (const Case& c : cases) {
        int32_t m[2];
        MasksOfLocatedGroup(c.group, m);
        EXPECT_EQ(c.first, m[0]) << c.group;
        EXPECT_EQ(c.second, m[1]) << c.group;
    }
}

TEST(CodeAreaDecoder, BorderMarginWithoutSpecificationsIsATenthOutside) {
    // 1000 x 800: the margin is -100 pixels, so 50 outside passes and 110 outside does not.
    RegionFixture f(Template());
    CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
    EXPECT_TRUE(d.CheckBorderDistance(*MakeArea(-50, 100, 300, 100, 1)));
    EXPECT_TRUE(d.CheckBorderDistance(*MakeArea(760, 100, 290, 100, 1)));
    EXPECT_FALSE(d.CheckBorderDistance(*MakeArea(-110, 100, 300, 100, 1)));
    EXPECT_FALSE(d.CheckBorderDistance(*MakeArea(100, 700, 300, 211, 1)));

    // A specification of the area's formats sets its own distance.
    CFormatParameters spec;
    spec.SetBarcodeFormatIds(0x2);
    spec.SetBarcodeZoneMinDistanceToImageBorders(20);
    f.params->SetFormatParametersList({spec});
    EXPECT_FALSE(d.CheckBorderDistance(*MakeArea(10, 100, 300, 100, 1)));
    EXPECT_TRUE(d.CheckBorderDistance(*MakeArea(20, 100, 300, 100, 1)));
    EXPECT_TRUE(d.CheckBorderDistance(*MakeArea(-50, 100, 300, 100, 8)));  // not a QR specification
}

TEST(CodeAreaDecoder, BarCountProbesThreeLinesAcross) {
    // Ten bars spanning the area exactly: every probe line reads 19 runs, (19 + 1) / 2 = 10.
    VLRef<VLMatrix> image = GreyImage(200, 60);
    for (int b = 0; b < 10; ++b) cv::rectangle(image->Mat(), cv::Rect(10 + b * 18, 0, 6, 60), cv::Scalar(0), -1);
    VLRef<QTX_CodeArea> area = MakeArea(10, 10, 171, 40, 1);
    EXPECT_EQ(10, CodeAreaDecoder::CountBars(*image, *area));
    // One more bar under the lowest probe line only (t = 0.75 at y = 40) raises that line to 11: (10+10+11)/3.
    cv::rectangle(image->Mat(), cv::Rect(13, 38, 3, 22), cv::Scalar(0), -1);
    EXPECT_EQ(10, CodeAreaDecoder::CountBars(*image, *area));
}

TEST(CodeAreaDecoder, OnedRecheckRunsBelowLocalisationByte75) {
    // An area whose classification cleared the re-check flag is dropped when it is re-checked;
    // a localisation byte of 75 or more skips the re-check and the area goes on to decoding.
    RegionFixture f(Template(0x2));
    CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
    for (int byte : {74, 75}) {
        VLRef<QTX_CodeArea> area = MakeArea(300, 300, 300, 100, 1);
        area->onedRecheckAllowed = false;
        area->linearConfidence = static_cast<uint8_t>(byte);
        VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, 0));
        zxing::ResultList results, undecoded;
        const int before = CodeAreaDecoder::GetDebugCounter();
        d.TryDecodeLocations(results, undecoded, unit, 1, 0, f.region.m_runTimeParameter, nullptr);
        EXPECT_EQ(byte >= 75 ? 1 : 0, CodeAreaDecoder::GetDebugCounter() - before) << byte;
    }
}

TEST(CodeAreaDecoder, TypedZonesAtTerminatePhase16AndNoDecode) {
    VLRef<CImageParameters> p = Template(0x2);
    p->SetTerminatePhase(TP_BARCODE_TYPE_DETERMINED);
    p->SetIntermediateResultTypes(IRT_TYPED_BARCODE_ZONE);
    RegionFixture f(p);
    CodeAreaDecoder d(&f.region, false, p.Get(), "CB", "r");
    VLRef<QTX_CodeArea> area = MakeArea(300, 300, 300, 100, 1);
    area->linearConfidence = 85;
    area->formatContainer.formatConfidence[0] = 77;
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, 0));
    zxing::ResultList results, undecoded;
    const int before = CodeAreaDecoder::GetDebugCounter();
    d.TryDecodeLocations(results, undecoded, unit, 1, 0, f.region.m_runTimeParameter, nullptr);
    EXPECT_EQ(before, CodeAreaDecoder::GetDebugCounter());
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(undecoded.empty());
    EXPECT_FALSE(unit->result);

    const VLPoint_<int> offset(5, 7);
    tagIntermediateResult* r = velorin::qtx::BuildTypedBarcodeZoneResult(*area, 2, f.region.m_runTimeParameter.Get(),
                                                                         &offset);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, r->resultsCount);
    EXPECT_EQ(IMRDT_LOCALIZATIONRESULT, r->dataType);
    EXPECT_EQ(IRT_TYPED_BARCODE_ZONE, r->resultType);
    EXPECT_EQ(2, r->scaleDownRatio);
    double m[9];
    std::memcpy(m, r->rotationMatrix, sizeof(m));
    EXPECT_EQ(-5.0, m[2]);
    EXPECT_EQ(-7.0, m[5]);
    const tagLocalizationResult* item = static_cast<const tagLocalizationResult*>(r->results[0]);
    EXPECT_EQ(8, item->terminatePhase);
    EXPECT_EQ(0x3007FF, item->barcodeFormat);
    EXPECT_EQ(300, item->x1);
    EXPECT_EQ(400, item->y3);
    EXPECT_EQ(77, item->confidence);
    velorin::qtx::FreeIntermediateResult(r);
}

TEST(CodeAreaDecoder, FailedSpecificationsClearTheirFormats) {
    // A 1D-and-DataBar area tests DataBar Limited twice (as a 1D id and as a DataBar id): its
    // failing specification must stay removed after the second test.
    VLRef<CImageParameters> p = Template(0x3);
    CFormatParameters narrow;
    narrow.SetBarcodeWidthRangeArray({{10, 20}});
    RegionFixture f(p);
    CodeAreaDecoder d(&f.region, false, p.Get(), "CB", "r");
    VLRef<QTX_CodeArea> area = MakeArea(100, 100, 400, 100, 33);
    area->moduleSize = 1.0f;
    CFormatParameters limited = narrow;
    limited.SetBarcodeFormatIds(0x20000);
    int32_t masks[2];
    p->SetFormatParametersList({limited});
    ASSERT_TRUE(d.PassesFormatSpecifications(*area, p.Get(), 1, masks));
    EXPECT_EQ(0x33FFFF & ~0x20000, masks[0]);

    // A specification that passes ends the tests with the masks as they are.
    area->formatContainer.locatedFormatGroup = 1;
    CFormatParameters code128 = narrow, wide;
    code128.SetBarcodeFormatIds(0x2);
    wide.SetBarcodeFormatIds(0x8);
    wide.SetBarcodeWidthRangeArray({{100, 500}});
    p->SetFormatParametersList({code128, wide});
    ASSERT_TRUE(d.PassesFormatSpecifications(*area, p.Get(), 1, masks));
    EXPECT_EQ(0x3207FF, masks[0]);  // Codabar (tested first) passes
    p->SetFormatParametersList({code128});
    ASSERT_TRUE(d.PassesFormatSpecifications(*area, p.Get(), 1, masks));
    EXPECT_EQ(0x3207FF & ~0x2, masks[0]);

    // The lookup finds the first specification of an id; a template whose every 1D format fails
    // leaves nothing to decode, and such an area leaves no localised-only result.
    std::vector<CFormatParameters> all;
    for (int id : {8, 2, 1, 1024, 4, 32, 64, 512, 16, 128, 256, 0x100000, 0x20000, 0x200000}) {
        CFormatParameters s = narrow;
        s.SetBarcodeFormatIds(id);
        all.push_back(s);
    }
    p->SetFormatParametersList(all);
    EXPECT_FALSE(d.PassesFormatSpecifications(*area, p.Get(), 1, masks));
    EXPECT_EQ(0, masks[0]);
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, 0));
    zxing::ResultList results, undecoded;
    d.TryDecodeLocation(results, undecoded, unit, 1, nullptr);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(undecoded.empty());
}

TEST(CodeAreaDecoder, DeblurModeLists) {
    using velorin::qtx::BuildDeblurModeList;
    const std::vector<DeblurModeEntry> none;
    std::vector<DeblurModeEntry> out;
    BuildDeblurModeList(out, nullptr, none, 9, 1);
    EXPECT_EQ((std::vector<int>{128, 2, 2, 1, 32, 8, 4, 16}), Modes(out));
    BuildDeblurModeList(out, nullptr, none, 0, 1);
    EXPECT_EQ((std::vector<int>{128, 2, 2}), Modes(out));
    BuildDeblurModeList(out, nullptr, none, 5, 2);
    EXPECT_EQ((std::vector<int>{128, 2, 1, 8}), Modes(out));
    BuildDeblurModeList(out, nullptr, none, 9, 8);
    EXPECT_EQ((std::vector<int>{128, 2, 1, 32, 8, 4, 16}), Modes(out));

    // A given list is filtered by the level, or by the template's list when it has one.
    const std::vector<DeblurModeEntry> given = {DeblurModeEntry(128), DeblurModeEntry(32), DeblurModeEntry(4)};
    BuildDeblurModeList(out, &given, none, 8, 1);
    EXPECT_EQ((std::vector<int>{128, 4}), Modes(out));
    const std::vector<DeblurModeEntry> listed = {DeblurModeEntry(32), DeblurModeEntry(1)};
    BuildDeblurModeList(out, &given, listed, 0, 1);
    EXPECT_EQ((std::vector<int>{32}), Modes(out));
    BuildDeblurModeList(out, nullptr, listed, 0, 1);
    EXPECT_EQ((std::vector<int>{32, 1}), Modes(out));

    // MaxiCode areas try only 1, 2 and 8; postal areas skip deep analysis.
    for (int m : {1, 2, 4, 8, 16, 32, 64, 128, 256})
        EXPECT_EQ(m == 1 || m == 2 || m == 8, velorin::qtx::IsDeblurModeTried(m, 64, true, 0)) << m;
    EXPECT_FALSE(velorin::qtx::IsDeblurModeTried(32, 512, true, 0));
    EXPECT_FALSE(velorin::qtx::IsDeblurModeTried(2, 1, false, 4));
    EXPECT_TRUE(velorin::qtx::IsDeblurModeTried(2, 1, true, 4));
    EXPECT_STREQ("unkown", velorin::qtx::GetDeblurModeName(64));
    EXPECT_STREQ("BASED_ON_LOC_BIN", velorin::qtx::GetDeblurModeName(128));
}

// The Micro PDF417 re-check of a cut area passes on a contour the PDF417 bar test marks, not on
// any contour that merely has a straight side.
TEST(CodeAreaDecoder, MicroPdf417RecheckWantsAMarkedBar) {
    for (bool serrated : {true, false}) {
        RegionFixture f(Template(0x80000));
        VLRef<VLMatrix> grey = GreyImage(1000, 800);
        cv::rectangle(grey->Mat(), cv::Rect(220, 220, 12, 100), cv::Scalar(0), cv::FILLED);
        if (serrated)  // thin elements merged into the bar's far side
            for (int y = 220; y + 1 < 320; y += 4) cv::rectangle(grey->Mat(), cv::Rect(232, y, 10, 2), 0, cv::FILLED);
        f.SetImage(grey);
        CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
        EXPECT_EQ(serrated, d.RecheckMicroPdf417Area(*MakeArea(200, 200, 80, 140, 128))) << serrated;
    }
}

// A crop holding far more contours than a Micro PDF417 has bars is not one, whatever lies further
// down: noise over a frame traces to more contours than any time limit allows, so the re-check
// gives up on it. Without the noise the same area passes on the marked bar below.
TEST(CodeAreaDecoder, MicroPdf417RecheckGivesUpOnNoise) {
    for (bool noise : {false, true}) {
        RegionFixture f(Template(0x80000));
        VLRef<VLMatrix> grey = GreyImage(1000, 800);
        if (noise) {
            cv::RNG rng(11);
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 1000; ++x) grey->Mat().at<uint8_t>(y, x) = rng.uniform(0, 2) ? 255 : 0;
        }
        cv::rectangle(grey->Mat(), cv::Rect(220, 660, 12, 100), cv::Scalar(0), cv::FILLED);
        for (int y = 660; y + 1 < 760; y += 4) cv::rectangle(grey->Mat(), cv::Rect(232, y, 10, 2), 0, cv::FILLED);
        f.SetImage(grey);
        CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
        EXPECT_EQ(!noise, d.RecheckMicroPdf417Area(*MakeArea(10, 10, 980, 780, 128))) << noise;
    }
}

// A DataBar area without a finder pattern is read as Micro PDF417 only when a row of its upright
// crop begins or ends on a row address pattern, whichever way round the symbol lies; evenly
// spaced bars show none. The rows of a symbol step through the RAP numbers; one row drawn over
// the whole height, as a linear code's rows repeat, shows a pattern that does not step.
TEST(CodeAreaDecoder, RowAddressPatternInTheUprightCrop) {
    const std::vector<std::vector<int>> modules = micropdf417test::ReadDump("layouts/c2-r8.txt", 0);
    ASSERT_EQ(8u, modules.size());
    const int cols = static_cast<int>(modules[0].size()), x0 = 300, y0 = 300, m = 3;
    using Evidence = CodeAreaDecoder::RapEvidence;
    struct Case {
        const char* name;
        int kind;  // 0 the symbol, 1 the symbol upside down, 2 plain bars, 3 the symbol's row 2 repeated
        Evidence expected;
    };
    for (const Case& c : {Case{"upright", 0, Evidence::kSequence}, Case{"upside down", 1, Evidence::kSequence},
                          Case{"bars", 2, Evidence::kNone}, Case{"one row", 3, Evidence::kPattern}}) {
        RegionFixture f(Template(0x80000 | 0x3F800));
        VLRef<VLMatrix> grey = GreyImage(1000, 800);
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < cols; ++x) {
                const int row = c.kind == 1 ? 7 - r : c.kind == 3 ? 2 : r, col = c.kind == 1 ? cols - 1 - x : x;
                const bool bar = c.kind == 2 ? x % 3 == 0 : modules[static_cast<size_t>(row)][static_cast<size_t>(col)] != 0;
                if (bar) cv::rectangle(grey->Mat(), cv::Rect(x0 + x * m, y0 + r * 2 * m, m, 2 * m), cv::Scalar(0), cv::FILLED);
            }
        f.SetImage(grey);
        CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
        EXPECT_EQ(c.expected, d.ReadRowAddressPatterns(*MakeArea(x0 - 6, y0 - 6, cols * m + 12, 16 * m + 12, 32)))
            << c.name;
    }
}
