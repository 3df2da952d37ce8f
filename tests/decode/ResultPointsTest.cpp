// Result corners brought back from the decoded image to region coordinates.
#include <gtest/gtest.h>

#include "StageTestSupport.h"

using namespace stagetest;

namespace {

std::vector<std::pair<float, float>> Points(const zxing::Result& r) {
    std::vector<std::pair<float, float>> out;
    for (const VLRef<zxing::ResultPoint>& p : r.GetResultPoints()) out.push_back({p->GetX(), p->GetY()});
    return out;
}

struct PointsFixture {
    PointsFixture() : params(Template(0xFFFFFFFF)), f(params), decoder(&f.region, false, params.Get(), "CB", "r") {
        decoder.pUnit = VLRef<CodeAreaDecodeUnit>(
            new CodeAreaDecodeUnit(&f.region, params.Get(), MakeArea(100, 100, 200, 100, 1), 1));
    }
    VLRef<CImageParameters> params;
    RegionFixture f;
    CodeAreaDecoder decoder;
};

VLRef<VLMatrix> Translation(double dx, double dy) {
    VLRef<VLMatrix> m(new VLMatrix(3, 3, CV_64FC1));
    cv::setIdentity(m->Mat());
    m->Ptr<double>(0)[2] = dx;
    m->Ptr<double>(1)[2] = dy;
    return m;
}

}  // namespace

TEST(ResultPoints, NormalisedCorners) {
    // Three QR finder corners gain the fourth corner of their parallelogram.
    VLRef<zxing::Result> qr = MakeResult(0x4000000, "QR", 90, {{0, 0}, {100, 0}, {0, 100}});
    CodeAreaDecoder::NormalizeResultCorners(*qr);
    const auto pts = Points(*qr);
    ASSERT_EQ(4u, pts.size());
    EXPECT_NE(pts.end(), std::find(pts.begin(), pts.end(), std::make_pair(100.0f, 100.0f)));

    // A PDF417 result starts at its corner with the smallest x + y, keeping the cyclic order.
    VLRef<zxing::Result> pdf = MakeResult(0x2000000, "P", 90, {{100, 50}, {10, 50}, {10, 10}, {100, 10}});
    CodeAreaDecoder::NormalizeResultCorners(*pdf);
    EXPECT_EQ((std::vector<std::pair<float, float>>{{10, 10}, {100, 10}, {100, 50}, {10, 50}}), Points(*pdf));

    // Out of order corners are sorted clockwise around their centre and cut to four.
    VLRef<zxing::Result> many = MakeResult(0x2, "X", 90, {{10, 10}, {10, 50}, {100, 10}, {100, 50}, {5, 5}});
    CodeAreaDecoder::NormalizeResultCorners(*many);
    EXPECT_EQ(4u, many->GetResultPoints().size());
}

TEST(ResultPoints, MappedBackToTheRegion) {
    PointsFixture p;
    CodeAreaDecodeUnit& U = *p.decoder.pUnit;
    {
        // Identity transforms at scale 1 only truncate.
        VLRef<zxing::Result> r = MakeResult(0x2, "A", 90, {{10.7f, 20.2f}, {30.9f, 20.2f}});
        p.decoder.ProcessResultPoints(*r, 1, 1);
        EXPECT_EQ((std::vector<std::pair<float, float>>{{10, 20}, {30, 20}}), Points(*r));
    }
    {
        // A crop that moved the area by (-50, -40) at scale 2: crop (10, 10) is region (120, 100).
        U.stdWork.pTransform = Translation(-50, -40);
        VLRef<zxing::Result> r = MakeResult(0x2, "A", 90, {{10, 10}, {70, 10}});
        p.decoder.ProcessResultPoints(*r, 2, 1);
        EXPECT_EQ((std::vector<std::pair<float, float>>{{120, 100}, {240, 100}}), Points(*r));
    }
    {
        // A MaxiCode result keeps its points; a QR result takes its angle from its first edge.
        VLRef<zxing::Result> maxi = MakeResult(0x20000000, "M", 90, {{10, 10}, {70, 10}});
        p.decoder.ProcessResultPoints(*maxi, 2, 1);
        EXPECT_EQ((std::vector<std::pair<float, float>>{{10, 10}, {70, 10}}), Points(*maxi));
        U.stdWork.pTransform = Translation(0, 0);
        VLRef<zxing::Result> qr = MakeResult(0x4000000, "Q", 90, {{0, 0}, {40, 40}, {0, 80}, {-40, 40}});
        p.decoder.ProcessResultPoints(*qr, 1, 1);
        EXPECT_EQ(45, qr->GetAngle());
    }
    {
        // A 1D result of deep analysis is already in unit coordinates; a re-based unit only
        // removes the region offset.
        p.f.region.m_roiRect.x = 30;
        p.f.region.m_roiRect.y = 20;
        U.bFullImage = true;
        U.stdWork.pTransform = Translation(-50, -40);
        VLRef<zxing::Result> r = MakeResult(0x2, "A", 90, {{130, 120}, {330, 120}});
        p.decoder.ProcessResultPoints(*r, 3, 32);
        EXPECT_EQ((std::vector<std::pair<float, float>>{{100, 100}, {300, 100}}), Points(*r));
    }
    // An affine transform has two rows.
    VLRef<VLMatrix> affine(new VLMatrix(2, 3, CV_64FC1));
    const double a[6] = {0, -1, 100, 1, 0, 5};
    for (int i = 0; i < 6; ++i) affine->Ptr<double>(i / 3)[i % 3] = a[i];
    const VLPoint_<float> q = CodeAreaDecoder::MapPointByTransform(VLPoint_<float>(10, 20), affine.Get());
    EXPECT_FLOAT_EQ(80, q.x);
    EXPECT_FLOAT_EQ(15, q.y);
    const VLPoint_<float> same = CodeAreaDecoder::MapPointByTransform(VLPoint_<float>(10, 20), nullptr);
    EXPECT_FLOAT_EQ(10, same.x);
}
