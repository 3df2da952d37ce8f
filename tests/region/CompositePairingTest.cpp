// GS1 Composite pairing in the region: the joined result, the count-keeping removal of the joined
// partner, the walk to a component over its gap (also to one at the image's edge), the row test of a candidate component and the
// thin-candidate rule.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "RegionTestSupport.h"
#include "geometry/Quad.h"
#include "matrix/BitMatrix.h"
#include "region/QtxImgROI.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

constexpr uint32_t kComposite = 0x80000000u;

VLRef<VLMatrix> White(int width, int height) {
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(255);
    m->SetBinary(true);
    return m;
}

// Bars 2 px wide every 5 px over rows [y0, y1).
void DrawBars(VLMatrix& m, int y0, int y1, int phase = 0) {
    for (int x = 10 + phase; x + 2 < m.Cols() - 10; x += 5)
        cv::rectangle(m.Mat(), cv::Rect(x, y0, 2, y1 - y0), cv::Scalar(0), cv::FILLED);
}

void SetPoints(zxing::Result& r, const VLPoint_<int> p[4]) {
    for (int i = 0; i < 4; ++i)
        r.GetResultPoints().push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p[i].x, p[i].y)));
}

VLRef<zxing::BitMatrix> Matrix(int width, int height, int row) {
    VLRef<zxing::BitMatrix> m(new zxing::BitMatrix(width, height));
    for (int x = 0; x < width; ++x) m->Set(x, row);
    return m;
}

}  // namespace

TEST(CompositePairing, ComponentColumnsByLinearFormat) {
    const struct {
        int32_t format;
        int columns;
    } cases[] = {{0x20, 4},    {0x80, 4}, {0x2, 4},     {0x800, 4}, {0x1000, 4}, {0x8000, 4},
                 {0x10000, 4}, {0x40, 3}, {0x20000, 3}, {0x100, 2}, {0x2000, 2}, {0x4000, 2}};
    for (const auto& c : cases) EXPECT_EQ(c.columns, CompositeComponentColumns(c.format)) << std::hex << c.format;
}

// The joined result: linear text, "|", component text; the linear text's bytes and then the
// component's raw bytes; EAN/UPC corners from the component's top and the linear bottom; the
// component's module rows above the linear symbol's.
TEST(CompositePairing, JoinedResult) {
    VLRef<CImageParameters> params = Template();
    QtxImgROI region = MakeRegion(params, 200, 200);
    VLRef<QTX_CodeArea> area = MakeArea(10, 50, 100, 40, 1, 200);
    area->moduleSize = 2.0f;
    area->angle = 0;
    area->formatContainer.formatConfidence[0] = 30;
    area->formatContainer.formatConfidence[5] = 70;
    VLRef<zxing::Result> linear = MakeResult(0x20, "3312345678903", 90);
    VLRef<zxing::Result> component = MakeResult(0x80000, "991234-abcd", 80);
    const VLPoint_<int> lp[4] = {{10, 50}, {110, 50}, {110, 90}, {10, 90}};
    const VLPoint_<int> cp[4] = {{12, 20}, {108, 20}, {108, 45}, {12, 45}};
    SetPoints(*linear, lp);
    SetPoints(*component, cp);
    linear->SetSamplingMatrix(Matrix(30, 1, 0));
    component->SetSamplingMatrix(Matrix(20, 3, 2));
    VLRef<QTXCodeAreaUnit> unit = DecodedUnit(area, linear);
    region.JoinCompositeResult(*unit, *linear, *component);
    const zxing::Result* r = GetUnitResult(*unit);
    ASSERT_TRUE(r);
    EXPECT_EQ(static_cast<int32_t>(kComposite), r->GetBarcodeFormat());
    EXPECT_EQ("3312345678903|991234-abcd", r->GetText());
    ASSERT_TRUE(r->GetRawBytes());
    EXPECT_EQ(13 + 11, r->GetRawBytes()->Length());
    ASSERT_EQ(4u, r->GetResultPoints().size());
    EXPECT_EQ(20.0f, r->GetResultPoints()[0]->GetY());
    EXPECT_EQ(90.0f, r->GetResultPoints()[2]->GetY());
    EXPECT_EQ(20, unit->area->corners[0].y);
    EXPECT_EQ(70, unit->area->formatContainer.formatConfidence[0]);
    ASSERT_TRUE(r->samplingMatrix);
    EXPECT_EQ(30u, r->samplingMatrix->GetWidth());
    EXPECT_EQ(4u, r->samplingMatrix->GetHeight());
    EXPECT_TRUE(r->samplingMatrix->Get(0, 2));  // the component's third row
    EXPECT_FALSE(r->samplingMatrix->Get(25, 2));
    EXPECT_TRUE(r->samplingMatrix->Get(25, 3));  // the linear row last
}

// A partner marked as joined leaves the unit list through the counting removal, so that a counted
// partner does not stay in the count; without BF_GS1_COMPOSITE nothing is touched.
TEST(CompositePairing, JoinedPartnerLeavesTheCount) {
    for (bool requested : {true, false}) {
        VLRef<CImageParameters> params = Template();
        params->SetBarcodeFormatIds(static_cast<int32_t>(requested ? 0xFFFFFFFFu : 0x7FFFFFFFu));
        QtxImgROI region = MakeRegion(params, 200, 200);
        region.m_binaryImage = White(200, 200);
        VLRef<zxing::Result> qr = MakeResult(0x4000000, "qr", 90);
        VLRef<zxing::Result> partner = MakeResult(0x80000, "component", 90);
        partner->judged = partner->counted = true;
        region.m_runTimeParameter->countedResults = 1;
        VLRef<QTXCodeAreaUnit> keep = DecodedUnit(MakeArea(10, 10, 30, 30, 8, 200), qr);
        VLRef<QTXCodeAreaUnit> joined = DecodedUnit(MakeArea(60, 10, 30, 30, 128, 200), partner);
        joined->flags |= kUnitRejected;
        region.m_codeAreaUnits = {keep, joined};
        region.HandleCompositeCandidate(region.m_codeAreaUnits.front());
        EXPECT_EQ(requested ? 1u : 2u, region.m_codeAreaUnits.size());
        // Requested, the QR result is judged and counted, and the partner's count leaves with it.
        EXPECT_EQ(1, region.m_runTimeParameter->countedResults);
    }
}

// Up from a linear symbol: a gap line with a few dark pixels, the component's lower border, its
// rows and its upper border. A perfectly clean gap is no gap: the walk gives up after 20 moves.
TEST(CompositePairing, WalkFindsTheComponentOverItsGap) {
    for (bool dotted : {true, false}) {
        VLRef<CImageParameters> params = Template();
        QtxImgROI region = MakeRegion(params, 200, 200);
        VLRef<VLMatrix> image = White(200, 200);
        DrawBars(*image, 120, 170);    // the linear symbol
        DrawBars(*image, 60, 100, 2);  // the component
        if (dotted)
            for (int y = 100; y < 120; ++y)
                for (int x = 12; x < 190; x += 30) image->Mat().at<uint8_t>(y, x) = 0;
        region.m_binaryImage = image;
        const VLPoint_<int> linear[4] = {{10, 120}, {190, 120}, {190, 170}, {10, 170}};
        VL_Quad out;
        const bool found = region.WalkToComponent(VL_Quad(linear), out, true, 2);
        EXPECT_EQ(dotted, found);
        if (!found) continue;
        // The far border line lies above the component, the near one on its lower rows.
        EXPECT_LT(out.corners[0].y, 62);
        EXPECT_GE(out.corners[3].y, 90);
        EXPECT_LE(out.corners[3].y, 100);
    }
}

// A symbol printed up to the image's edge has no far border inside the image: once the near
// border is known, the last line inside stands for it, up to a component and down to a linear
// symbol. A walk that reaches the edge over the gap alone still finds nothing.
TEST(CompositePairing, WalkTakesTheImageEdgeAsTheFarBorder) {
    const struct {
        bool above, symbol;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.above ? "above" : "below");
        VLRef<CImageParameters> params = Template();
        QtxImgROI region = MakeRegion(params, 200, 200);
        VLRef<VLMatrix> image = White(200, 200);
        // Drawn for the walk up; the walk down runs over the same picture turned upside down.
        DrawBars(*image, 120, 170);                  // where the walk starts
        if (c.symbol) DrawBars(*image, 0, 100, 2);   // the partner, up to the edge
        for (int y = c.symbol ? 100 : 0; y < 120; ++y)
            for (int x = 12; x < 190; x += 30) image->Mat().at<uint8_t>(y, x) = 0;
        if (!c.above) cv::flip(image->Mat(), image->Mat(), 0);
        region.m_binaryImage = image;
        const int top = c.above ? 120 : 200 - 170, bottom = c.above ? 170 : 200 - 120;
        const VLPoint_<int> start[4] = {{10, top}, {190, top}, {190, bottom}, {10, bottom}};
        VL_Quad out;
        const bool found = region.WalkToComponent(VL_Quad(start), out, c.above, 2);
        EXPECT_EQ(c.symbol, found);
        if (!found) continue;
        // Far border on the last line inside the image, near border on the partner's first rows.
        const int far = c.above ? out.corners[0].y : 199 - out.corners[0].y;
        const int nearRow = c.above ? out.corners[3].y : 199 - out.corners[3].y;
        EXPECT_LE(far, 2);
        EXPECT_GE(nearRow, 90);
        EXPECT_LE(nearRow, 100);
    }
}

// Three rows across a plain 1D code are alike; across a stacked code they differ, also when two
// of them meet one row of the code (a component of few rows, each a few pixels high).
TEST(CompositePairing, DistinctRowsOfAStackedCode) {
    const struct {
        const char* name;
        std::vector<int> bands;  // row borders of the code from y = 10 to 110; the lines cross 35, 60, 85
        bool distinct;
    } cases[] = {
        {"plain 1D", {10, 110}, false},
        {"four rows", {10, 35, 60, 85, 110}, true},
        {"lower two lines in one row", {10, 50, 110}, true},
    };
    VLRef<CImageParameters> params = Template();
    QtxImgROI region = MakeRegion(params, 200, 120);
    QTX_CodeArea area(200, 120);
    const VLPoint_<int> c[4] = {{5, 10}, {195, 10}, {195, 110}, {5, 110}};
    area.SetCorners(c);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        VLRef<VLMatrix> image = White(200, 120);
        cv::RNG rng(7);
        for (size_t b = 0; b + 1 < k.bands.size(); ++b)
            for (int x = 10; x < 190;) {
                const int w = 1 + static_cast<int>(rng.uniform(0, 5));
                if (rng.uniform(0, 2))
                    cv::rectangle(image->Mat(), cv::Rect(x, k.bands[b], w, k.bands[b + 1] - k.bands[b]), cv::Scalar(0),
                                  cv::FILLED);
                x += w;
            }
        region.m_binaryImage = image;
        EXPECT_EQ(k.distinct, region.HasDistinctRows(area));
    }
}

// A candidate component less than three modules (plus a half) high is not decoded, and the
// pairing ends there; one a pixel higher is handed to the decode stage as "composite".
TEST(CompositePairing, ThinCandidateIsNotDecoded) {
    for (int height : {6, 8}) {
        VLRef<CImageParameters> params = Template();
        QtxImgROI region = MakeRegion(params, 200, 200);
        VLRef<VLMatrix> image = White(200, 200);
        DrawBars(*image, 60, 100);
        region.m_binaryImage = image;
        FakeDecoder fake;
        VLRef<zxing::Result> linear = MakeResult(0x800, "20012345678909", 90);
        linear->moduleSize = 2;
        VLRef<QTXCodeAreaUnit> unit = DecodedUnit(MakeArea(10, 100 - height, 180, 60, 32, 200), linear);
        region.m_codeAreaUnits = {unit};
        VLPoint_<int> q[4] = {{10, 100 - height}, {190, 100 - height}, {190, 100}, {10, 100}};
        bool tried = false;
        const int outcome = region.TryDataBarComponent(unit, q, &tried);
        if (height == 6) {
            EXPECT_EQ(1, outcome);
            EXPECT_TRUE(fake.calls.empty());
        } else {
            ASSERT_FALSE(fake.calls.empty());
            EXPECT_EQ("composite", fake.calls.front().name);
        }
    }
}

// A decoded component joins only with a confidence of 16 or more; below it the pairing ends with
// the linear result as it was.
TEST(CompositePairing, JoinNeedsConfidenceSixteen) {
    for (int confidence : {15, 16}) {
        VLRef<CImageParameters> params = Template();
        QtxImgROI region = MakeRegion(params, 200, 200);
        VLRef<VLMatrix> image = White(200, 200);
        DrawBars(*image, 40, 100);
        region.m_binaryImage = image;
        FakeDecoder fake([confidence](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
            VLRef<zxing::Result> c = MakeResult(0x80000, "10ABC123", confidence);
            unit.result = c.Get();
            results.push_back(c);
        });
        VLRef<zxing::Result> linear = MakeResult(0x800, "20012345678909", 90);
        linear->moduleSize = 2;
        VLRef<QTXCodeAreaUnit> unit = DecodedUnit(MakeArea(10, 40, 180, 80, 32, 200), linear);
        region.m_codeAreaUnits = {unit};
        VLPoint_<int> q[4] = {{10, 40}, {190, 40}, {190, 80}, {10, 80}};
        bool tried = false;
        const int outcome = region.TryDataBarComponent(unit, q, &tried);
        EXPECT_TRUE(tried);
        ASSERT_FALSE(fake.calls.empty());
        const zxing::Result* r = GetUnitResult(*unit);
        ASSERT_TRUE(r);
        if (confidence < 16) {
            EXPECT_EQ(1, outcome);
            EXPECT_EQ("20012345678909", r->GetText());
        } else {
            EXPECT_EQ(2, outcome);
            EXPECT_EQ("20012345678909|10ABC123", r->GetText());
            EXPECT_EQ(static_cast<int32_t>(kComposite), r->GetBarcodeFormat());
        }
    }
}
