// The DataBar deblur path: the band of the strip the 1D deblur reads, the equalised retry with
// its confidences, and the placing of a reversed result on the area.
#include <gtest/gtest.h>

#include <vector>

#include "decode/DataBarDeblurDecode.h"
#include "matrix/DecoderResult.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

VLRef<zxing::Result> ResultOf(int confidence) {
    VLRef<zxing::Result> r(new zxing::Result("20012345678909", zxing::NewByteArrayOf(0), zxing::NewByteArrayOf(0),
                                             zxing::ResultPointList(), 0x800, 1));
    r->SetConfidence(confidence);
    return r;
}

// A flat grey strip (the equalisation test holds) of the given height.
VLRef<VLMatrix> Strip(int rows) {
    VLRef<VLMatrix> m(new VLMatrix(rows, 40, CV_8UC1));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 40; ++x) m->Ptr(y)[x] = static_cast<uint8_t>(120 + (x / 4) % 2 * 10);
    return m;
}

}  // namespace

TEST(DataBarDeblurStrip, BandHeightAndEqualisedRetry) {
    struct Case {
        const char* name;
        int rows;
        int first, second;  // confidences of the plain and the equalised decode (-1: none)
        int bandRows;
        int calls;
        int confidence;  // of the result kept, -1 for none
        bool secondKept;
    } cases[] = {
        {"21 rows: the middle 7", 21, 70, -1, 7, 1, 60, false},
        {"20 rows: whole", 20, 70, -1, 20, 1, 60, false},
        {"50, then equalised 55: the second at 40", 20, 50, 55, 20, 2, 40, true},
        {"50, then equalised 45: the first at 40", 20, 50, 45, 20, 2, 40, false},
        {"60: no retry, 50", 20, 60, 55, 20, 1, 50, false},
        {"nothing decodes", 30, -1, 80, 10, 1, -1, false},
    };
    for (const Case& c : cases) {
        std::vector<int> bands;
        std::vector<bool> equalised;
        VLRef<zxing::Result> second;
        const VLRef<zxing::Result> r = DecodeDataBarStrip(Strip(c.rows), [&](const VLRef<VLMatrix>& band, bool eq) {
            bands.push_back(band->Rows());
            equalised.push_back(eq);
            const int conf = eq ? c.second : c.first;
            VLRef<zxing::Result> out = conf < 0 ? VLRef<zxing::Result>() : ResultOf(conf);
            if (eq) second = out;
            return out;
        });
        ASSERT_EQ(static_cast<int>(bands.size()), c.calls) << c.name;
        EXPECT_EQ(bands[0], c.bandRows) << c.name;
        EXPECT_FALSE(equalised[0]) << c.name;
        if (c.calls > 1) {
            EXPECT_TRUE(equalised[1]) << c.name;
        }
        if (c.confidence < 0) {
            EXPECT_FALSE(r) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetConfidence(), c.confidence) << c.name;
        EXPECT_EQ(r.Get() == second.Get(), c.secondKept) << c.name;
    }
}

TEST(DataBarDeblurStrip, ReversedResultTakesTheCornersTurned) {
    const VLPoint_<int> image[4] = {{10, 20}, {110, 25}, {108, 60}, {8, 55}};
    const VLPoint_<int> strip[4] = {{8, 8}, {108, 8}, {108, 43}, {8, 43}};
    for (bool reversed : {false, true}) {
        VLRef<zxing::Result> r = ResultOf(70);
        r->SetReversed(reversed);
        PlaceDataBarDeblurResult(*r, image, 3, strip, 6.0f);
        const int order[4] = {reversed ? 2 : 0, reversed ? 3 : 1, reversed ? 0 : 2, reversed ? 1 : 3};
        ASSERT_EQ(r->GetResultPoints().size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r->GetResultPoints()[k]->GetX(), image[order[k]].x);
            EXPECT_EQ(r->GetResultPoints()[k]->GetY(), image[order[k]].y);
        }
        EXPECT_EQ(r->GetAngle(), reversed ? 183 : 3);
        EXPECT_EQ(r->GetBarcodeWidth(), 100);
        EXPECT_EQ(r->GetBarcodeHeight(), 35);
        EXPECT_EQ(r->GetModuleSize(), 6);
    }
}
