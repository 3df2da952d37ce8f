// The reading direction of a one-track Pharmacode, which has no start or stop pattern.
#include <gtest/gtest.h>

#include <climits>

#include "decode/PharmaCodeDecoding.h"
#include "oned/PharmacodeDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

TEST(PharmaCodeDecoding, ReadsInTheDirectionNearestLeftToRight) {
    const struct {
        int angle;
        bool rightToLeft;
    } cases[] = {
        {0, false},   {30, false}, {-30, false}, {INT_MIN, false},
        {150, true},  {210, true},
        // An area located near 180 degrees is sampled left to right already: reading it reversed
        // gave the bars' mirror value.
        {181, false}, {178, false},
    };
    CImageParameters params;
    params.ApplyBarcodeFormatIds_2({"BF2_PHARMACODE_ONE_TRACK"});
    for (const auto& c : cases) {
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(100, 40));
        area->angle = c.angle;
        QTXPharmaCodeDecoder decoder(nullptr, area.Get(), &params);
        EXPECT_EQ(c.rightToLeft, ReadsRightToLeft(decoder)) << c.angle;
    }
}
