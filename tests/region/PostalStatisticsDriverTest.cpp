// The postal statistics mode over a letter scan: bar blocks give areas for the low-confidence
// retry, line groups give areas decoded at once, and the template's formats and terminate phase
// decide how far it goes.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Korvath.h"
#include "tests/region/RegionTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

struct PostalRun {
    std::vector<DecodeCall> calls;
    size_t lowConfidence = 0;
    bool classified = false;
};

PostalRun RunPostalStatistics(uint32_t formats2, int terminatePhase) {
    CBarcodeReader reader;  // binds the engine's module table (line extraction)
    PostalRun run;
    int error = 0;
    VLRef<VLMatrix> grey = VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/postal/page-0-usps_imail.png", &error, 0);
    EXPECT_TRUE(grey && !grey->IsEmpty());
    if (!grey || grey->IsEmpty()) return run;
    VLRef<VLMatrix> binary(new VLMatrix(grey->Rows(), grey->Cols(), CV_8UC1));
    cv::threshold(grey->Mat(), binary->Mat(), 128, 255, cv::THRESH_BINARY);
    VLRef<CImageParameters> params = Template(0);
    params->SetBarcodeFormatIds(0);
    params->SetBarcodeFormatIds_2(formats2);
    params->SetTerminatePhase(terminatePhase);
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_binaryImage = binary;
    region.m_formatIds2 = formats2;
    region.m_startTime = GetDecodeClockMs();
    FakeDecoder decoder;
    region.ReadPostalCodeByStatistic();
    run.calls = decoder.calls;
    run.lowConfidence = region.m_lowConfidenceUnits.size();
    for (const VLRef<QTXCodeAreaUnit>& u : region.m_lowConfidenceUnits) {
        EXPECT_EQ(512, u->area->formatContainer.locatedFormatGroup);
        EXPECT_EQ(4, u->area->localisationMode);
        EXPECT_EQ(3, u->area->postalKind);
    }
    run.classified = region.m_contoursClassified;
    return run;
}

}  // namespace

TEST(PostalStatisticsDriver, BlocksWaitForTheRetryAndLinesDecodeAtOnce) {
    const PostalRun run = RunPostalStatistics(0x1F00000, TP_BARCODE_RECOGNIZED);
    EXPECT_EQ(1u, run.lowConfidence);
    ASSERT_FALSE(run.calls.empty());
    // Decoded as a located list; the failed attempt is followed by the two enlarged retries.
    EXPECT_EQ("Line", run.calls[0].name);
    for (const DecodeCall& c : run.calls) EXPECT_EQ(512, c.group);
}

TEST(PostalStatisticsDriver, LocalisingOnlyDecodesNoLineArea) {
    const PostalRun run = RunPostalStatistics(0x1F00000, TP_BARCODE_LOCALIZED);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(1u, run.lowConfidence);
}

TEST(PostalStatisticsDriver, WithoutAPostalFormatNothingRuns) {
    // Two-track Pharmacode alone is no postal format of this mode.
    const PostalRun run = RunPostalStatistics(0x8, TP_BARCODE_RECOGNIZED);
    EXPECT_FALSE(run.classified);
    EXPECT_EQ(0u, run.lowConfidence);
    EXPECT_TRUE(run.calls.empty());
}

TEST(PostalStatisticsDriver, RepeatedLineAreasAreDecodedOnce) {
    struct Case {
        int dx;
        size_t units;
    } cases[] = {{0, 1}, {2, 1}, {3, 2}};
    for (const Case& c : cases) {
        QtxImgROI region = MakeRegion(Template());
        std::vector<VLRef<QTX_CodeArea>> areas = {MakeArea(10, 10, 200, 30, 512), MakeArea(10 + c.dx, 10, 200, 30, 512)};
        CodeAreaUnitList units;
        region.DeduplicatePostalAreas(areas, units);
        EXPECT_EQ(c.units, units.size()) << c.dx;
    }
}
