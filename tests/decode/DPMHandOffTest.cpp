// Dot-marked DataMatrix candidates reach the module table's DPM decoder as one task each; the
// decode stage's small helpers.
#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "dpm/DPMCodeAreaUnit.h"

using namespace stagetest;
using velorin::VL_LineSegmentEnhanced;
using velorin::qtx::DPMCodeAreaUnit;
using velorin::qtx::FindOnedFormatRecord;
using velorin::qtx::SegmentValueFraction;

namespace {

struct SeenTask {
    VLMatrix* binary;
    VLMatrix* gray;
    QtxImgROI* region;
    QTX_CodeArea* area;
    CImageParameters* settings;
};
std::vector<SeenTask> g_tasks;
zxing::ResultList* g_results;

void FakeDecodeDPM(std::vector<DPMCodeAreaUnit>* tasks, zxing::ResultList* results) {
    for (const DPMCodeAreaUnit& u : *tasks)
        g_tasks.push_back({u.binaryImage.Get(), u.grayImage.Get(), u.roi, u.codeArea.Get(), u.regionSettings.Get()});
    g_results = results;
}

}  // namespace

TEST(DPMHandOff, OneTaskPerCandidateInOrder) {
    g_tasks.clear();
    g_results = nullptr;
    ModuleTableScope scope;
    ModuleTableScope::Table().decodeDPMCodeAreas = &FakeDecodeDPM;
    VLRef<CImageParameters> params = Template(0x8000000);
    RegionFixture f(params, 120, 100);
    CodeAreaDecoder decoder(&f.region, false, params.Get(), "Statistic", "r");
    VLRef<VLMatrix> binary(new VLMatrix()), grey(new VLMatrix());
    const std::vector<VLRef<QTX_CodeArea>> candidates = {MakeArea(10, 10, 50, 50, 4, 120, 100), VLRef<QTX_CodeArea>(),
                                                        MakeArea(60, 20, 100, 60, 4, 120, 100)};
    zxing::ResultList results;
    decoder.TryDecodeDPM(binary, grey, candidates, results);
    ASSERT_EQ(2u, g_tasks.size());
    EXPECT_EQ(candidates[0].Get(), g_tasks[0].area);
    EXPECT_EQ(candidates[2].Get(), g_tasks[1].area);
    for (const SeenTask& t : g_tasks) {
        EXPECT_EQ(binary.Get(), t.binary);
        EXPECT_EQ(grey.Get(), t.gray);
        EXPECT_EQ(&f.region, t.region);
        EXPECT_EQ(params.Get(), t.settings);
    }
    EXPECT_EQ(&results, g_results);

    // An empty list still reaches the decoder.
    g_tasks.clear();
    g_results = nullptr;
    decoder.TryDecodeDPM(binary, grey, {}, results);
    EXPECT_TRUE(g_tasks.empty());
    EXPECT_EQ(&results, g_results);

    // Without a DPM decoder in the table nothing is read and nothing breaks.
    ModuleTableScope::Table().decodeDPMCodeAreas = nullptr;
    decoder.TryDecodeDPM(binary, grey, candidates, results);
    EXPECT_TRUE(results.empty());
}

TEST(DecodeStageHelpers, OnedFormatRecordLookup) {
    const std::vector<CodeAreaNestedRecord> records = {OnedRecord(0x401, 11, 12), OnedRecord(0x20, 21, 22),
                                                       OnedRecord(1, 31, 32)};
    struct Case {
        int32_t format;
        int index, score0;
    } cases[] = {
        {1024, 2, 31},  // Code 39 Extended only in a record of Code 39 alone
        {1, 0, 11},     // Code 39 shares a bit with 0x401
        {0x20, 1, 21},
        {0x8000, -1, 0},
    };
    for (const Case& c : cases) {
        int32_t scores[2] = {-1, -1};
        EXPECT_EQ(c.index, FindOnedFormatRecord(c.format, records, scores, false)) << c.format;
        EXPECT_EQ(c.score0, scores[0]) << c.format;
    }
    int32_t scores[2];
    EXPECT_EQ(-1, FindOnedFormatRecord(1024, {OnedRecord(0x401, 1, 2)}, scores, false));
}

TEST(DecodeStageHelpers, SegmentValueFraction) {
    VLRef<VLMatrix> image = GreyImage(20, 10, 255);
    image->Mat()(cv::Rect(0, 5, 5, 1)).setTo(0);
    // Eleven pixels from (0, 5) to (10, 5): five dark; one pixel of a walk past the edge counts as
    // a position that is not the value.
    EXPECT_FLOAT_EQ(5.0f / 11.0f, SegmentValueFraction(*image, VL_LineSegmentEnhanced({0, 5}, {10, 5}), 0));
    EXPECT_FLOAT_EQ(6.0f / 11.0f, SegmentValueFraction(*image, VL_LineSegmentEnhanced({0, 5}, {10, 5}), 255));
    EXPECT_FLOAT_EQ(0.5f, SegmentValueFraction(*image, VL_LineSegmentEnhanced({4, 5}, {5, 5}), 0));
    EXPECT_FLOAT_EQ(0.5f, SegmentValueFraction(*image, VL_LineSegmentEnhanced({-1, 5}, {0, 5}), 0));
}
