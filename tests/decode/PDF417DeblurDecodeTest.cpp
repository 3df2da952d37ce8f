#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "decode/DecodeSeams.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The tables are dataColumns + 2 cells wide while columnCount holds the data columns alone, so 5
// data columns give rows of 7 cells. The row arrays point into the flat tables held by the same
// record. Votes go into cell [1][1], so rows must be at least 2.
VLRef<VLObjectBase> Kept(int rows, int dataColumns, int value, int count) {
    VLRef<zxing::PDF417DecodeInfo> info(new zxing::PDF417DecodeInfo());
    info->rowCount = rows;
    info->columnCount = dataColumns;
    const int w = dataColumns + 2;
    info->candidateTable = new VLArray<zxing::PDF417CandidateCell>(rows * w);
    info->candidateRows = new VLArray<zxing::PDF417CandidateCell*>(rows);
    info->positionTable = new VLArray<zxing::PDF417PositionCell>(rows * w);
    info->positionRows = new VLArray<zxing::PDF417PositionCell*>(rows);
    for (int r = 0; r < rows; ++r) {
        (*info->candidateRows)[r] = info->candidateTable->Data() + r * w;
        (*info->positionRows)[r] = info->positionTable->Data() + r * w;
    }
    (*info->candidateRows)[1][1].push_back({value, count, 0});
    (*info->positionRows)[1][1].push_back({{40, 7}});
    return VLRef<VLObjectBase>(info.Get());
}

}  // namespace

TEST(PDF417DeblurDecode, KeptRecordsJoinGridsOfTheirWidth) {
    // The two 4-row records carry 2 + 3 = 5 votes. The 5-row record does not fit the 4-row grid;
    // its 40 votes would raise the count to 45 if it were joined.
    const std::vector<VLRef<VLObjectBase>> kept{Kept(4, 5, 300, 2), Kept(4, 5, 300, 3), Kept(5, 5, 300, 40)};
    // A record of 5 data columns joins a grid of 7 = 5 + 2 columns and also one of 6. Grids of 8
    // and 5 columns take nothing from it.
    const struct {
        int columns, votes;
    } cases[] = {{7, 5}, {6, 5}, {8, 0}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        PDF417ValueGrid grid;
        BuildCodewordGrid(kept, grid, 4, c.columns);
        ASSERT_EQ(grid.cells->Length(), 4 * c.columns);
        EXPECT_EQ((*grid.rows)[1][1].GetCount(300), c.votes);
        if (c.votes) {
            ASSERT_EQ((*grid.rows)[1][1].GetPositions().count(300), 1u);
            // Both joined records hold the same position, and it is expected once although the
            // votes add up.
            EXPECT_EQ((*grid.rows)[1][1].GetPositions().at(300), (zxing::pdf417::PositionList{{40, 7}}));
        }
    }
}

TEST(PDF417DeblurDecode, CombinedConfidenceSplits) {
    // The combined value is the reported confidence times 10000 plus the confidence: 850072 gives
    // 85 and 72. The fraction is cut off, so 900087.9 gives 87 and not 88.
    const struct {
        float combined;
        int reported, confidence;
    } cases[] = {{850072.0f, 85, 72}, {72.0f, 0, 72}, {900087.9f, 90, 87}};
    for (const auto& c : cases) {
        VLRef<zxing::Result> r(new zxing::Result(VLRef<zxing::PDF417DecodeInfo>(new zxing::PDF417DecodeInfo())));
        SplitDeblurConfidence(*r, c.combined);
        EXPECT_EQ(r->reportedConfidence, c.reported) << c.combined;
        EXPECT_EQ(r->GetConfidence(), c.confidence) << c.combined;
    }
}

namespace {

// The deblur object's entries replaced by stand-ins that report a known size and count the
// calls the decode stage makes.
struct DeblurCalls {
    int references = 0;
    int runs = 0;
};
DeblurCalls calls;

}  // namespace

TEST(PDF417DeblurDecode, GridPathOnlyWithoutAResult) {
    using namespace stagetest;
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        ModuleTableScope scope;
        // The counters outlive a pass of the loop, so they are cleared before each one.
        calls = DeblurCalls();
        auto& table = ModuleTableScope::Table();
        // Seven columns match the width of the kept record below, 5 + 2, so its votes can enter
        // the grid.
        table.getPDF417DeblurResult = [](ModuleObjectRef, int* rows, int* columns, int* level, int* total) {
            *rows = 4;
            *columns = 7;
            *level = 2;
            *total = -1;
        };
        table.setPDF417DeblurReference = [](ModuleObjectRef, void*) { ++calls.references; };
        table.runPDF417Deblur = [](ModuleObjectRef, DecoderResultRef* out, void*, void*, int, void*, void*, void*,
                                   void*, void*) {
            ++calls.runs;
            *out = new zxing::DecoderResult(zxing::ByteArrayRef(), "DEBLURRED", zxing::ByteSegmentList(), "2");
            (*out)->pdf417Rows = 4;
            (*out)->pdf417Columns = 7;
            (*out)->pdf417SecondConfidence = 850072.0f;
        };
        VLRef<CImageParameters> params = Template(0x2000000);
        RegionFixture f(params);
        CodeAreaDecoder decoder(&f.region, false, params.Get(), "PDF", "r");
        VLRef<QTX_CodeArea> area = MakeArea(100, 100, 400, 100, 2);
        area->startPatternFound = area->stopPatternFound = true;
        // A PDF417 codeword is 17 modules wide, so 34 stands for a module of 2.
        area->startCodewordWidth = area->stopCodewordWidth = 34.0f;
        decoder.pUnit = VLRef<CodeAreaDecodeUnit>(new CodeAreaDecodeUnit(&f.region, params.Get(), area, 1));
        decoder.pUnit->pdf417DecodeInfos.push_back(Kept(4, 5, 300, 2));
        if (held) decoder.pUnit->results.push_back(MakeResult(0x2000000, "HELD", 80));
        BinCandidateTask task;
        task.pArea = area.Get();
        VLRef<zxing::Result> r =
            PDF417OnlyDeblurDecode(decoder, f.region.m_fullResolutionImage, params.Get(), task, *area, 2, false);
        // Without a result the kept votes are decoded first; they do not decode, so the run gets
        // that decode's votes as its reference. A held result sends the area to the run at once.
        EXPECT_EQ(calls.references, held ? 0 : 1);
        EXPECT_EQ(calls.runs, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetText(), "DEBLURRED");
        EXPECT_EQ(r->GetModuleSize(), 4);
        EXPECT_EQ(r->reportedConfidence, 85);
        EXPECT_EQ(r->GetConfidence(), 72);
    }
}
