// The lines mode over a whole scene: every code is located from its contour lines and handed
// to the decode stage, or only located when the template ends after localisation.
#include <gtest/gtest.h>

#include "Korvath.h"
#include "tests/region/RegionTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

struct LinesRun {
    std::vector<int> groups;  // handed to the decoder
    bool linesExtracted = false;
};

LinesRun RunLinesMode(uint32_t formats, int terminatePhase) {
    CBarcodeReader reader;  // binds the engine's module table (line extraction and assembly)
    LinesRun run;
    int error = 0;
    VLRef<VLMatrix> grey = VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/scenes/mixed.png", &error, 0);
    EXPECT_TRUE(grey && !grey->IsEmpty());
    if (!grey || grey->IsEmpty()) return run;
    VLRef<CImageParameters> params = Template(0);
    params->SetBarcodeFormatIds(formats);
    params->SetTerminatePhase(terminatePhase);
    params->SetTextureDetectionModes({});
    params->SetLocalizationModes({LocalizationModeEntry(LM_LINES, 0, 0, 0)});
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_grayImage = grey;
    region.m_fullResolutionImage = grey;
    region.m_scale = 1;
    region.m_startTime = GetDecodeClockMs();
    FakeDecoder decoder([&run](QTXCodeAreaUnit& unit, zxing::ResultList&) {
        run.groups.push_back(unit.area->formatContainer.locatedFormatGroup);
        EXPECT_EQ(8, unit.area->localisationMode);
    });
    region.ReadBarCodesFromROI();
    run.linesExtracted = region.m_linesExtracted;
    return run;
}

}  // namespace

TEST(LinesDriver, EveryFamilyOfAMixedPageIsLocatedFromLines) {
    const LinesRun run = RunLinesMode(BF_CODE_128 | BF_QR_CODE | BF_DATAMATRIX, TP_BARCODE_RECOGNIZED);
    EXPECT_TRUE(run.linesExtracted);
    int families = 0;
    for (int g : {1, 8, 4})
        for (int located : run.groups)
            if (located & g) {
                families |= g;
                break;
            }
    EXPECT_EQ(1 | 8 | 4, families);
}

TEST(LinesDriver, LocalisingOnlyDecodesNothing) {
    EXPECT_TRUE(RunLinesMode(BF_CODE_128 | BF_QR_CODE | BF_DATAMATRIX, TP_BARCODE_LOCALIZED).groups.empty());
}
