// The path one candidate takes by its deblur flag and located group.
#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "decode/DataMatrixReader.h"

using namespace stagetest;

namespace {

// Keeps copies of what the deblur entry was handed, so the test can check the values after the
// call has returned.
struct DeblurCall {
    int box[4];
    int size[2];
    bool classifierFlag;
};
DeblurCall g_call;
// Counts the calls of both fakes. Tests set it to 0 just before decoding, since it outlives a
// single test.
int g_calls;

// Has the signature of the module table's DataMatrix entry so that it can take its place. It
// records the arguments and decodes nothing.
void FakeDataMatrixDeblur(VLRef<zxing::Result>* out, VLMatrix*, const int* box, bool flag, int* size,
                          CImageParameters*, float, void*, velorin::VLContourImg*) {
    ++g_calls;
    std::copy(box, box + 4, g_call.box);
    std::copy(size, size + 2, g_call.size);
    g_call.classifierFlag = flag;
    // An empty result means a failed deblur, which is why the tests expect bDecoded to stay false.
    out->Reset();
}

struct AztecDeblurCall {
    int box[4];
    VLPoint_<int> corners[4];
    bool fullRange;
};
AztecDeblurCall g_aztec;

// Counterpart for the Aztec entry, which gets four corner points and a range flag in place of the
// size pair.
void FakeAztecDeblur(VLRef<zxing::Result>* out, VLMatrix*, const int* box, const VLPoint_<int>* corners,
                     bool fullRange, CImageParameters*, void*, velorin::VLContourImg*) {
    ++g_calls;
    std::copy(box, box + 4, g_aztec.box);
    std::copy(corners, corners + 4, g_aztec.corners);
    g_aztec.fullRange = fullRange;
    out->Reset();
}

// Takes rows first, the opposite of the {columns, rows} order in which the deblur later receives
// the pair.
VLRef<zxing::DataMatrixDecodeInfo> SizeInfo(int rows, int cols) {
    VLRef<zxing::DataMatrixDecodeInfo> info(new zxing::DataMatrixDecodeInfo());
    info->rows = rows;
    info->columns = cols;
    return info;
}

// A candidate sent to the deblur of its group on a 300 x 200 grey image (deblur mode 32).
BinCandidateTask DeepAnalysisDeblurTask(QTX_CodeArea* area) {
    // Sets only a grey image and no binarised one, as the deblur route works from the grey image.
    BinCandidateTask t;
    t.pArea = area;
    t.tryDeblurDecode = true;
    t.deblurMode = 32;
    t.pGrayImg = GreyImage(300, 200);
    return t;
}

}  // namespace

// Follows a DataMatrix candidate to the deblur entry and checks two derived arguments: the size
// voted from the infos kept on the unit, and the box built from the area's corners.
TEST(DecodeRouting, DataMatrixDeblurGetsTheVotedSizeAndAClampedBox) {
    ModuleTableScope scope;
    ModuleTableScope::Table().deblurDecodeDataMatrix = &FakeDataMatrixDeblur;
    VLRef<CImageParameters> params = Template(0x8000000);
    RegionFixture f(params, 300, 200);
    CodeAreaDecoder decoder(&f.region, false, params.Get(), "CB", "r");
    // The area overhangs the image on the left and below: it spans x from -10 to 140 and y from 20
    // to 270 on a 300 x 200 image. Both clamps, to 0 and to 199, are thus exercised.
    VLRef<QTX_CodeArea> area = MakeArea(-10, 20, 150, 250, 4, 300, 200);
    decoder.pUnit = VLRef<CodeAreaDecodeUnit>(new CodeAreaDecodeUnit(&f.region, params.Get(), area, 1));
    // Three votes for 16 x 36 stand against one for 18 x 18. The size is not square, so swapped
    // rows and columns would show.
    for (const auto& s : {std::make_pair(16, 36), std::make_pair(18, 18), std::make_pair(16, 36),
                          std::make_pair(16, 36)})
        decoder.pUnit->dataMatrixDecodeInfos.push_back(VLRef<velorin::VLObjectBase>(SizeInfo(s.first, s.second).Get()));

    BinCandidateTask t = DeepAnalysisDeblurTask(area.Get());
    std::vector<VLRef<VLMatrix>> pool;
    g_calls = 0;
    decoder.DecodeCandidate(t, pool);
    ASSERT_EQ(1, g_calls);
    // The voted 16 rows x 36 columns go as {columns, rows}.
    EXPECT_EQ(36, g_call.size[0]);
    EXPECT_EQ(16, g_call.size[1]);
    // (top, bottom, left, right), corners clamped into the image.
    EXPECT_EQ(20, g_call.box[0]);
    EXPECT_EQ(199, g_call.box[1]);
    EXPECT_EQ(0, g_call.box[2]);
    EXPECT_EQ(140, g_call.box[3]);
    EXPECT_FALSE(t.bDecoded);

    // Without kept infos the pair is (-1, -1).
    decoder.pUnit->dataMatrixDecodeInfos.clear();
    decoder.DecodeCandidate(t, pool);
    // The record still held 36 and 16 from the first call, so -1 also proves that the deblur ran
    // again.
    EXPECT_EQ(-1, g_call.size[0]);
    EXPECT_EQ(-1, g_call.size[1]);
}

// Neither the deblur flag nor an image is set on this task. It must end quietly, with no result
// and no size info added that could later sway the vote.
TEST(DecodeRouting, TaskWithoutBinarisedImageDecodesNothing) {
    VLRef<CImageParameters> params = Template(0x8000000);
    RegionFixture f(params, 300, 200);
    CodeAreaDecoder decoder(&f.region, false, params.Get(), "CB", "r");
    VLRef<QTX_CodeArea> area = MakeArea(50, 50, 100, 100, 4, 300, 200);
    decoder.pUnit = VLRef<CodeAreaDecodeUnit>(new CodeAreaDecodeUnit(&f.region, params.Get(), area, 1));
    BinCandidateTask t;
    t.pArea = area.Get();
    t.pTemplate = params;
    // Uses the same mask as the template, so that the format choice is not what keeps the task
    // from decoding.
    t.taskFormatMasks.taskFormatMasks[0] = 0x8000000;
    std::vector<VLRef<VLMatrix>> pool(1);
    decoder.DecodeCandidate(t, pool);
    EXPECT_FALSE(t.bDecoded);
    EXPECT_FALSE(t.result);
    EXPECT_TRUE(decoder.pUnit->dataMatrixDecodeInfos.empty());
}

TEST(DecodeRouting, AztecDeblurStartsFromTheBullsEye) {
    // The deblur measures the module from the bull's eye: handed the symbol's own corners, it
    // took a module three times too large and read nothing.
    ModuleTableScope scope;
    ModuleTableScope::Table().deblurDecodeAztecCode = &FakeAztecDeblur;
    VLRef<CImageParameters> params = Template(0x10000000);
    RegionFixture f(params, 300, 200);
    CodeAreaDecoder decoder(&f.region, false, params.Get(), "CB", "r");
    VLRef<QTX_CodeArea> area = MakeArea(40, 30, 120, 120, 16, 300, 200);
    // Four different points, slightly turned, so that a changed order or an upright box in their
    // place would be noticed.
    const VLPoint_<int> eye[4] = {{80, 70}, {120, 71}, {119, 110}, {79, 109}};
    std::copy(eye, eye + 4, area->aztecCorners);
    area->aztecKind = 0;
    decoder.pUnit = VLRef<CodeAreaDecodeUnit>(new CodeAreaDecodeUnit(&f.region, params.Get(), area, 1));

    BinCandidateTask t = DeepAnalysisDeblurTask(area.Get());
    std::vector<VLRef<VLMatrix>> pool;
    g_calls = 0;
    decoder.DecodeCandidate(t, pool);
    ASSERT_EQ(1, g_calls);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(eye[i], g_aztec.corners[i]) << i;
    // The search box is still the area's (top, bottom, left, right).
    EXPECT_EQ(30, g_aztec.box[0]);
    // 30 + 120 = 150 and 40 + 120 = 160 both lie inside the image, so unlike in the DataMatrix
    // case nothing is clamped.
    EXPECT_EQ(150, g_aztec.box[1]);
    EXPECT_EQ(40, g_aztec.box[2]);
    EXPECT_EQ(160, g_aztec.box[3]);
    EXPECT_TRUE(g_aztec.fullRange);
    EXPECT_FALSE(t.bDecoded);
}
