// Module-grid sampling: the 3x3 vote, modules at and beyond the image border, the grid score
// against the module grey values, and the debug rendering.
#include <gtest/gtest.h>

#include "decode/ModuleSampler.h"

namespace velorin {
namespace qtx {
namespace {

class PlainSampler : public QTXBarocdeModuleSampler {
public:
    PlainSampler(const VLRef<VLMatrix>& bin, const VLRef<VLMatrix>& grey) : QTXBarocdeModuleSampler(bin, grey, nullptr) {}
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint*, const zxing::ResultPoint*, const zxing::ResultPoint*,
                                   const zxing::ResultPoint*, int, int) override {
        return VLRef<VLMatrix>();
    }
};

VLRef<VLMatrix> Image(int rows, int cols, int value) {
    const double v = value;
    return VLRef<VLMatrix>(new VLMatrix(rows, cols, CV_8UC1, &v, true));
}

// Grid point (x, y) to pixel (scale x + dx, scale y + dy).
VLRef<VLMatrix> Transform(float scale, float dx, float dy = 0) {
    const VLPoint_<float> grid[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const VLPoint_<float> pixels[4] = {{dx, dy}, {scale + dx, dy}, {scale + dx, scale + dy}, {dx, scale + dy}};
    return QuadToQuadTransform(grid, pixels);
}

VLRef<zxing::BitMatrix> Sample(const VLRef<VLMatrix>& bin, const VLRef<VLMatrix>& grey, VLRef<VLMatrix>& moduleGrey,
                               int columns, int rows, const VLMatrix& t, bool vote, bool truncate, bool allowOutside,
                               int& confidence) {
    PlainSampler sampler(bin, grey);
    VLRef<zxing::BitMatrix> none;
    return SampleModuleGrid(&sampler, bin, moduleGrey, columns, rows, &t, confidence, vote, truncate, allowOutside, 0, 0,
                            none, false);
}

TEST(SampleModuleGrid, VoteNeedsSixOfNineDarkPixelsAndCountsOutsidePixelsLight) {
    VLRef<VLMatrix> t = Transform(3, 0);  // module (c, r) centred on pixel (3c + 1, 3r + 1) when truncated
    struct Case {
        int darkPixels;
        bool dark;
    } cases[] = {{9, true}, {6, true}, {5, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.darkPixels);
        VLRef<VLMatrix> bin = Image(9, 9, 255);
        for (int i = 0; i < c.darkPixels; ++i) bin->Ptr<uint8_t>(3 + i / 3)[3 + i % 3] = 0;
        VLRef<VLMatrix> moduleGrey;
        int confidence = 0;
        VLRef<zxing::BitMatrix> bits = Sample(bin, VLRef<VLMatrix>(), moduleGrey, 3, 3, *t, true, true, false, confidence);
        ASSERT_TRUE(bits);
        EXPECT_EQ(bits->Get(1, 1), c.dark);
        EXPECT_EQ(confidence, 100);  // no grey image, no score
    }
    // An all-dark 8 x 8 image: the corner module's neighbourhood has only 4 pixels inside.
    VLRef<VLMatrix> dark = Image(8, 8, 0);
    VLRef<VLMatrix> moduleGrey;
    int confidence = 0;
    VLRef<zxing::BitMatrix> bits = Sample(dark, VLRef<VLMatrix>(), moduleGrey, 3, 3, *t, true, true, false, confidence);
    ASSERT_TRUE(bits);
    EXPECT_TRUE(bits->Get(1, 1));
    EXPECT_FALSE(bits->Get(2, 2));
}

TEST(SampleModuleGrid, ModuleCentresAtAndBeyondTheBorder) {
    // One module centred at x = 0.5 + dx on a 10 x 3 image whose last column is dark.
    struct Case {
        float centreX;
        bool truncate;
        bool allowOutside;
        int expect;  // 1 dark, 0 light, -1 the grid fails
        int grey;    // grey value stored for the module, -1 when not checked
    } cases[] = {
        {10.4f, false, false, 1, 40},    // rounded onto column 10, read at the border column 9
        {10.6f, false, false, -1, -1},   // rounds to 11: more than a pixel outside
        {10.6f, false, true, 0, 255},    // marked outside: light
        {10.9f, true, false, 1, 40},     // truncation reads up to x < 11
        {11.0f, true, false, -1, -1},
        {-0.5f, false, false, 0, 255},   // passes unclamped with a negative x: light
        {-1.5f, true, false, 0, 200},    // truncated to -1, read at column 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centreX);
        VLRef<VLMatrix> bin = Image(3, 10, 255);
        VLRef<VLMatrix> grey = Image(3, 10, 200);
        for (int y = 0; y < 3; ++y) {
            bin->Ptr<uint8_t>(y)[9] = 0;
            grey->Ptr<uint8_t>(y)[9] = 40;
        }
        VLRef<VLMatrix> t = Transform(1, c.centreX - 0.5f);
        VLRef<VLMatrix> moduleGrey;
        int confidence = 0;
        VLRef<zxing::BitMatrix> bits = Sample(bin, grey, moduleGrey, 1, 1, *t, false, c.truncate, c.allowOutside, confidence);
        if (c.expect < 0) {
            EXPECT_FALSE(bits);
            EXPECT_EQ(confidence, 100);
            continue;
        }
        ASSERT_TRUE(bits);
        EXPECT_EQ(bits->Get(0, 0), c.expect == 1);
        ASSERT_TRUE(moduleGrey);
        EXPECT_EQ(moduleGrey->Ptr<uint8_t>(0)[0], c.grey);
    }
}

TEST(ScoreSampledGrid, FullScoreFromAContrastOf115GreyLevels) {
    struct Case {
        int darkGrey;
        int lightGrey;
        int score;
    } cases[] = {{0, 115, 100}, {0, 114, 99}, {100, 215, 100}, {120, 100, 0}, {50, 50, 0}};
    zxing::BitMatrix bits(2, 1);
    bits.Set(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lightGrey - c.darkGrey);
        VLRef<VLMatrix> grey = Image(1, 2, 0);
        grey->Ptr<uint8_t>(0)[0] = static_cast<uint8_t>(c.darkGrey);
        grey->Ptr<uint8_t>(0)[1] = static_cast<uint8_t>(c.lightGrey);
        EXPECT_EQ(ScoreSampledGrid(grey.Get(), bits), c.score);
    }
    // A module without a differently coloured neighbour is fully certain.
    zxing::BitMatrix single(1, 1);
    EXPECT_EQ(ScoreSampledGrid(Image(1, 1, 30).Get(), single), 100);
    // A grey matrix of another size scores nothing.
    EXPECT_EQ(ScoreSampledGrid(Image(2, 2, 0).Get(), bits), 0);
}

TEST(SampleModuleGrid, GivenBitsAreScoredAgainstFreshGreyValues) {
    VLRef<VLMatrix> bin = Image(2, 2, 255);
    VLRef<VLMatrix> grey = Image(2, 2, 200);
    grey->Ptr<uint8_t>(0)[0] = 20;
    VLRef<zxing::BitMatrix> given(new zxing::BitMatrix(2, 2));
    given->Set(0, 0);
    PlainSampler sampler(bin, grey);
    VLRef<VLMatrix> t = Transform(1, -0.5f, -0.5f);  // module centres on pixel centres
    VLRef<VLMatrix> moduleGrey;
    int confidence = 0;
    VLRef<zxing::BitMatrix> out =
        SampleModuleGrid(&sampler, bin, moduleGrey, 2, 2, t.Get(), confidence, false, false, false, 0, 0, given, true);
    EXPECT_EQ(out.Get(), given.Get());
    EXPECT_TRUE(out->Get(0, 0));
    EXPECT_FALSE(out->Get(1, 0));
    EXPECT_EQ(confidence, 100);  // 20 against 200 on every side
}

TEST(RenderBitMatrix, FivePixelsPerModule) {
    zxing::BitMatrix bits(21, 21);
    bits.Set(20, 0);
    VLRef<VLMatrix> image = RenderBitMatrix(bits, 5);
    ASSERT_EQ(image->Rows(), 105);
    ASSERT_EQ(image->Cols(), 105);
    EXPECT_EQ(image->Ptr<uint8_t>(4)[100], 0);
    EXPECT_EQ(image->Ptr<uint8_t>(5)[100], 255);
    EXPECT_EQ(image->Ptr<uint8_t>(0)[99], 255);
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
