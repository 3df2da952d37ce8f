// The statistics and centre-point modes: the QR / Micro QR decision by finder size, the
// DataMatrix shape test, the second classification per colour mode, the areas left after an
// undecoded one covering the region, the centre candidate and the centre driver's early end.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Korvath.h"
#include "RegionTestSupport.h"
#include "region/CentrePointDriver.h"
#include "region/StatisticsDriver.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

QTX_CodeArea Square100(int group) {
    QTX_CodeArea area(400, 400);
    const VLPoint_<int> c[4] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    area.SetCorners(c);
    area.formatContainer.locatedFormatGroup = group;
    return area;
}

void SetFinder(QTX_CodeArea& area, int k, int x, int y, int side, int score) {
    CodeAreaSideRecord& r = area.cornerEvidence[k];
    const VLPoint_<int> c[4] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    std::copy(c, c + 4, r.corners);
    r.centreX = x + side / 2.0f;
    r.centreY = y + side / 2.0f;
    r.moduleSize = side / 7.0f;
    r.score = score;
}

}  // namespace

TEST(StatisticsDriver, QRGroupByFinderSize) {
    struct Case {
        int side, score, group;
    } cases[] = {
        {45, 70, LFG_MICRO_QR},  // 45 x 2.65 = 119.25 > 100: the finder is large for the area
        {35, 70, LFG_QR},        // 92.75
        {45, 50, 0},             // no finder scores above 50
    };
    for (const Case& c : cases) {
        QTX_CodeArea area = Square100(LFG_QR | LFG_MICRO_QR);
        SetFinder(area, 0, 100, 100, c.side, c.score);
        ResolveQRGroupByFinderSize(area, 50);
        EXPECT_EQ(c.group, area.formatContainer.locatedFormatGroup) << c.side << "/" << c.score;
    }
    // Sides 100 and 160 (ratio 1.6): neither QR nor Micro QR.
    QTX_CodeArea skewed(400, 400);
    const VLPoint_<int> c[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 160}};
    skewed.SetCorners(c);
    skewed.formatContainer.locatedFormatGroup = LFG_QR | LFG_MICRO_QR | LFG_DATAMATRIX;
    ResolveQRGroupByFinderSize(skewed, 50);
    EXPECT_EQ(LFG_DATAMATRIX, skewed.formatContainer.locatedFormatGroup);
    // A Micro QR area turns so that the corner nearest its best finder comes first.
    QTX_CodeArea micro = Square100(LFG_QR | LFG_MICRO_QR);
    SetFinder(micro, 2, 150, 150, 45, 80);
    SetFinder(micro, 0, 100, 100, 45, 60);
    ResolveQRGroupByFinderSize(micro, 50);
    EXPECT_EQ(LFG_MICRO_QR, micro.formatContainer.locatedFormatGroup);
    EXPECT_EQ(VLPoint_<int>(200, 200), micro.corners[0]);
    EXPECT_EQ(180, micro.angle);
}

TEST(StatisticsDriver, ThinDataMatrixAreas) {
    struct Case {
        int height;
        bool thin;
    } cases[] = {{8, true}, {13, false}, {150, false}};
    for (const Case& c : cases) {
        QTX_CodeArea area(400, 400);
        const VLPoint_<int> p[4] = {{0, 0}, {150, 0}, {150, c.height}, {0, c.height}};
        area.SetCorners(p);
        EXPECT_EQ(c.thin, IsThinDataMatrixArea(area)) << c.height;  // sums 300 against 2 x height
    }
}

TEST(CentrePointDriver, CentreSquareOfTheRegion) {
    VLRef<QTX_CodeArea> area = BuildCentreCandidate(400, 300);
    EXPECT_EQ(VLPoint_<int>(125, 75), area->corners[0]);
    EXPECT_EQ(VLPoint_<int>(275, 75), area->corners[1]);
    EXPECT_EQ(VLPoint_<int>(275, 225), area->corners[2]);
    EXPECT_EQ(VLPoint_<int>(125, 225), area->corners[3]);
    area = BuildCentreCandidate(3, 2);
    EXPECT_EQ(VLPoint_<int>(1, 1), area->corners[0]);
}

TEST(CentrePointDriver, EndsOnACodeDecodedThere) {
    VLRef<CImageParameters> params = regiontest::Template();
    QtxImgROI region = regiontest::MakeRegion(params, 400, 300);
    const double white[1] = {255};
    region.m_binaryImage = new VLMatrix(300, 400, CV_8UC1, white, true);
    region.m_binaryImage->SetBinary(true);
    region.m_binarizedImage = region.m_binaryImage;
    region.m_scale = 1;
    // A decoded code covering the middle of the region.
    zxing::ResultPointList points;
    for (const auto& p : {std::make_pair(50.f, 20.f), std::make_pair(350.f, 20.f), std::make_pair(350.f, 280.f),
                          std::make_pair(50.f, 280.f)})
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p.first, p.second)));
    VLRef<zxing::Result> result = regiontest::MakeResult(0x4000000, "DECODED", 90);
    result->GetResultPoints() = points;
    region.m_codeAreaUnits.push_back(regiontest::DecodedUnit(regiontest::MakeArea(50, 20, 300, 260, 8), result));
    regiontest::FakeDecoder decoder;
    region.ReadBarcodeByCenterPt(0);
    EXPECT_TRUE(decoder.calls.empty());
    EXPECT_EQ(1u, region.m_codeAreaUnits.size());
}

namespace {

// The QR code of classify/qr_a0.png with a 4-pixel margin: 133 x 133, filling a region that size.
VLRef<VLMatrix> QrFillingTheRegion() {
    int error = 0;
    VLRef<VLMatrix> page = VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/classify/qr_a0.png", &error, 0);
    if (!page || page->IsEmpty()) return VLRef<VLMatrix>();
    VLRef<VLMatrix> grey(new VLMatrix());
    grey->Mat() = page->Mat()(cv::Rect(24, 24, 133, 133)).clone();
    return grey;
}

QtxImgROI RegionOver(const VLRef<CImageParameters>& params, const VLRef<VLMatrix>& grey,
                     const VLRef<VLMatrix>& binary) {
    QtxImgROI region = regiontest::MakeRegion(params, 133, 133);
    region.m_binaryImage = binary;
    region.m_binarizedImage = binary;
    region.m_fullResolutionImage = grey;
    region.m_grayImage = grey;
    region.m_scale = 1;
    return region;
}

}  // namespace

// A binary image of texture over a code the full-scale grey image shows clearly: for each
// colour mode the first classification finds nothing in the area grown over the region, and
// each classifies it again on the grey image. The first mode's attempt does not stand in for
// the second, which reads the code with its own polarity.
TEST(StatisticsDriver, EachColourModeClassifiesAnAreaCoveringTheRegion) {
    CBarcodeReader reader;  // binds the engine's module table
    const VLRef<VLMatrix> grey = QrFillingTheRegion();
    ASSERT_TRUE(grey);
    VLRef<VLMatrix> binary(new VLMatrix());
    binary->Mat() = cv::Mat(133, 133, CV_8UC1);
    for (int y = 0; y < 133; ++y)
        for (int x = 0; x < 133; ++x) binary->Mat().at<uint8_t>(y, x) = ((x / 8 + y / 8) & 1) ? 255 : 0;
    binary->SetBinary(true);

    VLRef<CImageParameters> params = regiontest::Template();
    params->SetBarcodeFormatIds(BF_QR_CODE);
    QtxImgROI region = RegionOver(params, grey, binary);
    region.m_barcodeColourModes = {BarcodeColourModeEntry(BICM_DARK_ON_LIGHT, 0),
                                   BarcodeColourModeEntry(BICM_LIGHT_ON_DARK, 0)};
    std::vector<std::pair<int, int>> calls;  // colour mode and group handed to the decoders
    regiontest::FakeDecoder decoder([&](QTXCodeAreaUnit& unit, zxing::ResultList&) {
        calls.emplace_back(unit.area->barcodeColourMode, unit.area->formatContainer.locatedFormatGroup);
    });
    CodeAreaRefList areas{regiontest::MakeArea(0, 0, 132, 132, 0, 133)};
    region.ReadBarcodeByStatistic(&areas);
    EXPECT_TRUE(region.m_regionCoverClassified);
    const std::vector<std::pair<int, int>> expected = {{BICM_DARK_ON_LIGHT, LFG_QR}, {BICM_LIGHT_ON_DARK, LFG_QR}};
    EXPECT_EQ(expected, calls);
}

// A QR code with a 4-pixel margin: the first classification takes it as QR and bounds it over
// the whole region. When no colour mode decodes it, the driver leaves the later blocks as it
// does after an area the classifiers rejected; a decoded one does not end the loop.
TEST(StatisticsDriver, UndecodedAreaBoundedOverTheRegionLeavesTheLaterAreas) {
    CBarcodeReader reader;  // binds the engine's module table
    const VLRef<VLMatrix> grey = QrFillingTheRegion();
    ASSERT_TRUE(grey);
    VLRef<VLMatrix> binary(new VLMatrix());
    cv::threshold(grey->Mat(), binary->Mat(), 128, 255, cv::THRESH_BINARY);
    binary->SetBinary(true);

    for (const bool decodes : {false, true}) {
        VLRef<CImageParameters> params = regiontest::Template();
        QtxImgROI region = RegionOver(params, grey, binary);
        // One colour mode: the light-on-dark one rejects the area and leaves the later ones anyway.
        region.m_barcodeColourModes = {BarcodeColourModeEntry(BICM_DARK_ON_LIGHT, 0)};
        CodeAreaRefList areas{regiontest::MakeArea(0, 0, 132, 132, 0, 133),
                              regiontest::MakeArea(0, 0, 132, 132, 0, 133)};
        std::vector<int> calls;  // index of the area each decode was handed
        regiontest::FakeDecoder decoder([&](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
            calls.push_back(unit.area.Get() == areas[0].Get() ? 0 : 1);
            if (!decodes) return;
            VLRef<zxing::Result> r = regiontest::MakeResult(BF_QR_CODE, "CODE", 90);
            unit.result = r.Get();
            results.push_back(r);
        });
        region.ReadBarcodeByStatistic(&areas);
        EXPECT_TRUE(CoversRegion(*areas[0], 133, 133)) << decodes;
        EXPECT_EQ(!decodes, region.m_regionCoverClassified) << decodes;
        // Decoded, the second area is bounded to the same corners and found decoded.
        EXPECT_EQ(std::vector<int>{0}, calls) << decodes;
    }
}

// Modules across the area's shorter side against the largest symbol of each matrix family
// (QR 185, Aztec 151, DataMatrix 146, Micro QR 21, quiet zones included), with room for twice as
// many: the families that cannot span the area leave its group.
TEST(StatisticsDriver, MatrixFamiliesTooSmallForTheArea) {
    struct Case {
        int width, height, group;
        float module;
        int32_t small;
    } cases[] = {
        {740, 900, LFG_QR, 2.0f, 0},                      // 370 modules across: the limit
        {742, 900, LFG_QR, 2.0f, LFG_QR},                 // 371
        {900, 742, LFG_QR, 2.0f, LFG_QR},                 // the shorter side counts, either way
        {742, 900, LFG_QR, -1.0f, 0},                     // no module size: nothing to measure by
        {600, 600, LFG_QR | LFG_AZTEC | LFG_DATAMATRIX, 2.0f, LFG_DATAMATRIX},  // 300 across
        {620, 620, LFG_QR | LFG_AZTEC | LFG_DATAMATRIX, 2.0f, LFG_AZTEC | LFG_DATAMATRIX},  // 310
        {100, 100, LFG_MICRO_QR | LFG_QR, 2.0f, LFG_MICRO_QR},
        {3000, 3000, LFG_ONED | LFG_PDF417 | LFG_GS1_DATABAR | LFG_QR, 1.0f, LFG_QR},  // bars grow freely
    };
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = regiontest::MakeArea(0, 0, c.width, c.height, c.group);
        area->moduleSize = c.module;
        EXPECT_EQ(c.small, FamiliesTooSmallForArea(*area)) << c.width << "x" << c.height << " group " << c.group;
    }
}

// Salt-and-pepper noise: the classifiers take the block grown over the whole region as a QR
// code of 2-pixel modules, some 400 across. Decoding it would cut out and sample the whole region
// for every deblur mode; it is not handed to the decoders, and leaves the later blocks as an
// undecoded area covering the region does.
TEST(StatisticsDriver, NoiseTakenForAQRCodeIsNotDecoded) {
    CBarcodeReader reader;  // binds the engine's module table
    constexpr int kSide = 800;
    cv::RNG rng(11);
    VLRef<VLMatrix> noise(new VLMatrix());
    noise->Mat() = cv::Mat(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) noise->Mat().at<uint8_t>(y, x) = rng.uniform(0, 2) ? 255 : 0;
    noise->SetBinary(true);
    VLRef<CImageParameters> params = regiontest::Template();
    QtxImgROI region = regiontest::MakeRegion(params, kSide, kSide);
    region.m_binaryImage = noise;
    region.m_binarizedImage = noise;
    region.m_fullResolutionImage = noise;
    region.m_grayImage = noise;
    region.m_scale = 1;
    region.m_barcodeColourModes = {BarcodeColourModeEntry(BICM_DARK_ON_LIGHT, 0)};
    regiontest::FakeDecoder decoder;
    region.ReadBarcodeByStatistic(nullptr);
    for (const regiontest::DecodeCall& call : decoder.calls)
        EXPECT_EQ(0, call.group & (LFG_QR | LFG_MICRO_QR | LFG_AZTEC | LFG_DATAMATRIX)) << call.group;
    EXPECT_TRUE(region.m_regionCoverClassified);
}
