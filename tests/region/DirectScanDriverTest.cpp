// The direct-scan driver: its row schedule, the direct 1D acceptance and the mapping of results
// found in the turned pass.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/GeometricTransforms.h"
#include "matrix/DecoderResult.h"
#include "region/DirectScanDriver.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

TEST(DirectScanDriver, RowOrderHalvesTheGapsFirst) {
    int stride = -1;
    std::vector<int> rows = DirectScanRowOrder(320, 0, &stride);
    ASSERT_EQ(31u, rows.size());
    EXPECT_EQ(10, stride);
    EXPECT_EQ(std::vector<int>({159, 79, 239, 39, 119, 199, 279}), std::vector<int>(rows.begin(), rows.begin() + 7));
    EXPECT_EQ(309, rows.back());
    // Below 32 rows the stride is 1: slot i is row i - 1, and rows past the image stay in the list.
    rows = DirectScanRowOrder(20, -3, &stride);
    EXPECT_EQ(1, stride);
    EXPECT_EQ(std::vector<int>({15, 7, 23, 3, 11, 19, 27}), std::vector<int>(rows.begin(), rows.begin() + 7));
    struct Case {
        int height, stride;
        std::vector<int> rows;
    } cases[] = {{100, 10, {49, 19, 69, 9, 29, 59, 79, 39, 89}}, {100, 30, {29, 59}}, {100, 60, {59}}};
    for (const Case& c : cases) EXPECT_EQ(c.rows, DirectScanRowOrder(c.height, c.stride, nullptr)) << c.stride;
    // A stride not below the height falls back to the fixed order.
    EXPECT_EQ(31u, DirectScanRowOrder(100, 100, nullptr).size());
}

TEST(DirectScanDriver, DirectOnedConfidenceRule) {
    struct Case {
        int confidence, format;
        bool accepted;
    } cases[] = {{55, 0x10, true},  {54, 0x10, false}, {54, 0x200, false},     {44, 0x2, true},
                 {43, 0x2, false},  {54, 0x20, true},  {100, 0x200, true},      {54, 0x200000, false},
                 {55, 0x200000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, IsDirectOnedConfidenceAccepted(c.confidence, c.format)) << c.confidence;
}

TEST(DirectScanDriver, TurnedPassResultsComeBackToTheImage) {
    // A 40 x 30 image turned by a quarter: the point (5, 7) of the image is (7, 34) there.
    VLMatrix image(30, 40, 0), turned, rotation;
    RotateNew(&image, &turned, 1, &rotation);
    VLRef<VLMatrix> inverse;
    InvertAffineToHomography(&inverse, &rotation);
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(7.0f + i, 34.0f)));
    VLRef<zxing::Result> result(new zxing::Result("x", zxing::NewByteArrayOf(0), zxing::NewByteArrayOf(0), points, 2,
                                                  3, 10, 4, 300));
    TransformResultPoints(result, inverse.Get(), 90);
    EXPECT_EQ(30, result->GetAngle());
    EXPECT_FLOAT_EQ(5.0f, result->GetResultPoints()[0]->GetX());
    EXPECT_FLOAT_EQ(7.0f, result->GetResultPoints()[0]->GetY());
    EXPECT_FLOAT_EQ(7.0f, result->GetResultPoints()[3]->GetY() - 3.0f);
    ScaleResult(*result, 2);
    EXPECT_EQ(6, result->GetModuleSize());
    EXPECT_EQ(20, result->GetBarcodeWidth());
    EXPECT_EQ(8, result->GetBarcodeHeight());
    EXPECT_FLOAT_EQ(10.0f, result->GetResultPoints()[0]->GetX());
}

}  // namespace
