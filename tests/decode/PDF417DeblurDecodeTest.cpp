#include <gtest/gtest.h>

#include "decode/DecodeSeams.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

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
    const std::vector<VLRef<VLObjectBase>> kept{Kept(4, 5, 300, 2), Kept(4, 5, 300, 3), Kept(5, 5, 300, 40)};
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
            EXPECT_EQ((*grid.rows)[1][1].GetPositions().at(300), (zxing::pdf417::PositionList{{40, 7}}));
        }
    }
}

TEST(PDF417DeblurDecode, CombinedConfidenceSplits) {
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
