#include <gtest/gtest.h>

#include "matrix/Result.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

VLRef<zxing::Result> DecodeFixture(const AreaFixture& f, const int directions[2]) {
    static CImageParameters parameters;
    VLRef<VLMatrix> grey = LoadGrey(f.name);
    if (!grey) return VLRef<zxing::Result>();
    VLRef<QTX_CodeArea> area = AreaOf(f, grey->Cols(), grey->Rows());
    OnedDecodeControl control;
    control.formatBits = static_cast<int32_t>(f.format);
    QTXOnedDecoder decoder(nullptr, area.Get(), &parameters);
    decoder.decodeControl = &control;
    decoder.binaryImage = Binarize(*grey);
    decoder.SelectFragmentDecoder(f.format, -1);
    return decoder.DecodeInDirections(&parameters, directions, 1.0f);
}

TEST(AreaDecoding, EveryFixtureDecodes) {
    const int both[2] = {0, 1};
    for (const AreaFixture& f : LoadAreaFixtures()) {
        VLRef<zxing::Result> r = DecodeFixture(f, both);
        EXPECT_TRUE(r) << f.name;
        if (r) EXPECT_EQ(f.expected, r->GetText()) << f.name;
    }
}

}  // namespace
