#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/core.hpp>

#include "contour/QuadWarp.h"
#include "deblur/DeblurStripShare.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/SamePixels.h"

using namespace velorin;
using namespace velorin::qtx;

// A share that keyed its entries loosely would hand one band's profile or rescaled strip to
// another band: each answer must be what the band's own computation gives, in any order of asking.
TEST(DeblurStripShare, EveryAnswerIsTheBandsOwn) {
    VLMatrix band(12, 40, CV_8UC1);
    cv::randu(band.Mat(), 0, 256);
    VLMatrix changed(12, 40, CV_8UC1);
    band.Mat().copyTo(changed.Mat());
    changed.Mat().at<uint8_t>(11, 39) ^= 1;  // the last byte only
    VLMatrix binary(12, 40, CV_8UC1);
    band.Mat().copyTo(binary.Mat());
    binary.SetBinary(true);  // the same bytes, rescaled by nearest
    const VLMatrix* bands[] = {&band, &changed, &binary, &band};
    const double factors[][2] = {{3, 3}, {3, 3}, {3, 3}, {2, 2}, {0.5, 0.5}, {3, 2}};

    DeblurStripShare share;
    for (int pass = 0; pass < 2; ++pass) {
        for (const VLMatrix* b : bands) {
            const VLRef<VLArray<double>> own = ComputeColumnDarknessProfile(b, 0, b->Cols() - 1, 0, b->Rows() - 1, true);
            const VLRef<VLArray<double>> shared = share.Profile(*b);
            ASSERT_TRUE(own && shared);
            ASSERT_EQ(own->Length(), shared->Length());
            EXPECT_EQ(0, std::memcmp(own->Data(), shared->Data(), sizeof(double) * own->Length()));
            for (const auto& f : factors) {
                VLMatrix scaled;
                scale(b, &scaled, b->IsBinary() ? 0 : 1, f[0], f[1]);
                const VLRef<VLMatrix> sharedScaled = share.Rescaled(*b, f[0], f[1]);
                EXPECT_TRUE(SamePixels(scaled.Mat(), sharedScaled->Mat())) << f[0] << " " << f[1] << " " << pass;
                EXPECT_EQ(scaled.IsBinary(), sharedScaled->IsBinary());
            }
        }
    }
}
