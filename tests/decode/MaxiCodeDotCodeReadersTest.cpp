/*
 * Feeds hand-built decode and sampling results into BuildResult of the MaxiCode and DotCode
 * readers and checks the zxing::Result that comes back. Decoded supplies the codeword and error
 * counts, Sampled the module size, box and grid confidence. Expected scores are written as
 * BlendConfidence calls, so the tests pin the two numbers that go into the blend and not the blend
 * formula.
 */
#include "decode/MaxiCodeDotCodeReaders.h"

#include <gtest/gtest.h>

#include "matrix/Result.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

VLRef<zxing::DecoderResult> Decoded(int dataCodewords, int codewords, int errors) {
    VLRef<zxing::DecoderResult> d(new zxing::DecoderResult(zxing::NewByteArrayOf(3, "abc"), "abc"));
    d->dataCodewordCount = dataCodewords;
    d->SetCodewordCount(codewords);
    d->SetErrorsCorrected(errors);
    return d;
}

zxing::ResultPointList Corners() {
    zxing::ResultPointList points;
    // Clockwise from the top-left in image coordinates, so index 2 is (110, 110), the corner the
    // DotCode test expects first after a half turn.
    const float xy[4][2] = {{10, 10}, {110, 10}, {110, 110}, {10, 110}};
    for (const auto& p : xy) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p[0], p[1])));
    return points;
}

// Width and height are given apart from the corners, which span 100 px. The MaxiCode test passes
// 140 and expects 140 back, so the barcode width must come from here and not from the corners.
VLRef<QTXSamplerResult> Sampled(float moduleSize, int width, int height, int confidence) {
    VLRef<QTXSamplerResult> s(new QTXSamplerResult(Corners(), VLRef<VLMatrix>(), width, height, false, moduleSize));
    s->SetBitMatrix(VLRef<zxing::BitMatrix>(new zxing::BitMatrix(30, 33)));
    s->SetConfidence(confidence);
    return s;
}

}  // namespace

TEST(MaxiCodeReader, ScoresEnhancedCorrectionHigherAndTruncatesOnTheSecondPass) {
    QTX_CodeArea area(200, 200);
    VLRef<MaxiCodeReader> reader(new MaxiCodeReader(nullptr, nullptr, &area, nullptr));
    EXPECT_EQ(1, reader->GetMirrorMode());
    const VLRef<QTXSamplerResult> sampled = Sampled(4.6f, 140, 133, 90);
    // With 144 codewords, 78 data codewords expect a correction score of 100 and 94 expect 80. The
    // module size 4.6 rounds to 5 on the first pass and is cut to 4 on the second.
    struct Case { int data; int errors; bool second; int expected; int size; int width; };
    const Case cases[] = {
        {78, 0, false, zxing::BlendConfidence(100, 90, 0.6f, 0, 70), 5, 140},
        {94, 0, false, zxing::BlendConfidence(80, 90, 0.6f, 0, 70), 5, 140},
        // 10 of 144 corrected: (144 - 10) x 90 / 144 = 83 in integers, 83.75 in floats.
        {94, 10, false, zxing::BlendConfidence(80, 83, 0.6f, 0, 70), 5, 140},
        {94, 10, true, zxing::BlendConfidence(80, 83.75f, 0.6f, 0, 70), 4, 140},
    };
    for (const Case& c : cases) {
        VLRef<zxing::Result> r = reader->BuildResult(*Decoded(c.data, 144, c.errors), *sampled, true, c.second);
        ASSERT_TRUE(r);
        EXPECT_EQ(c.expected, r->GetConfidence()) << c.data << " " << c.errors << " " << c.second;
        EXPECT_EQ(c.size, r->GetModuleSize());
        EXPECT_EQ(c.width, r->GetBarcodeWidth());
        EXPECT_EQ(0x20000000, r->GetBarcodeFormat());
        EXPECT_EQ("abc", r->GetText());
        EXPECT_EQ(1, r->isMirrored);
        // This stays at the sampler's 90 even with 10 errors, where the blend gets the reduced 83.
        if (!c.second) {
            EXPECT_EQ(90, r->samplingConfidence);
        }
    }
    // Without a sampler bound the reader finds nothing.
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(40, 40, CV_8UC1, &white, true));
    VLRef<VLMatrix> grey;
    EXPECT_FALSE(reader->Decode(image, image, grey));
}

TEST(DotCodeReader, ResultStartsAtTheSymbolsCornerAndScoresTheAlternativeMatrixAt80) {
    QTX_CodeArea area(200, 200);
    VLRef<DotCodeReader> reader(new DotCodeReader(nullptr, nullptr, &area, nullptr));
    EXPECT_EQ(4, reader->GetMirrorMode());
    const VLRef<QTXSamplerResult> sampled = Sampled(6.4f, 100, 100, 95);
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(9, 8));
    // Orientation 1 (half turn) starts at the third corner; the angle follows points 3 -> 2.
    VLRef<zxing::Result> r = reader->BuildResult(*Decoded(0, 20, 2), sampled.Get(), nullptr, bits, 1);
    ASSERT_TRUE(r);
    ASSERT_EQ(4u, r->GetResultPoints().size());
    EXPECT_FLOAT_EQ(110.0f, r->GetResultPoints()[0]->GetX());
    EXPECT_FLOAT_EQ(110.0f, r->GetResultPoints()[0]->GetY());
    EXPECT_EQ(180, r->GetAngle());
    // DotCode's bit belongs to the second format word, hence GetBarcodeFormat2.
    EXPECT_EQ(2, r->GetBarcodeFormat2());
    EXPECT_EQ(6, r->GetModuleSize());
    EXPECT_EQ(95, r->samplingConfidence);
    // 2 of 20 codewords corrected leaves 18: 18 x 95 / 20 = 85 in integers, cut from 85.5.
    EXPECT_EQ(zxing::BlendConfidence(70, 18 * 95 / 20, 0.6f, 0, 70), r->GetConfidence());
    // No sampling result: the alternative matrix's confidence 80; no codewords scores 0.
    r = reader->BuildResult(*Decoded(0, 0, 0), nullptr, nullptr, bits, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(80, r->samplingConfidence);
    EXPECT_EQ(zxing::BlendConfidence(70, 0, 0.6f, 0, 70), r->GetConfidence());
    // A count of zero must not reach the division by the codeword count; the share is 0 even at
    // confidence 80.
    EXPECT_EQ(0, CorrectionShare(0, 0, 80));
}
