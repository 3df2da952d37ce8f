// Dot-marked DataMatrix candidates reach the module table's DPM decoder as one task each.
#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "dpm/DPMCodeAreaUnit.h"

using namespace stagetest;
using velorin::qtx::DPMCodeAreaUnit;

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

    // Without a DPM decoder in the table nothing is read and nothing breaks.
    ModuleTableScope::Table().decodeDPMCodeAreas = nullptr;
    decoder.TryDecodeDPM(binary, grey, candidates, results);
    EXPECT_TRUE(results.empty());
}
