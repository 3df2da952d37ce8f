#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/QTXModuleLoader.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"
#include "rectify/OnedStandardLization.h"
#include "scan/CodeAreaCrop.h"
#include "imaging/GeometricTransforms.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;

// A 1D code turned and tilted on a page (tests/data/onedwarp, made by
// scripts/make-oned-warp-fixtures.sh), with the area and the bar segments the lines mode would give.
struct WarpedCode {
    VLRef<VLMatrix> image;
    OnedSegmentArray segments;
    QTX_CodeArea area{0, 0};
    std::string name;
    std::string text;
    std::string symbology;
    double angle = 0;
};

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, separator);) fields.push_back(f);
    return fields;
}

// Every fixture of the manifest, in its order; read once.
const std::vector<WarpedCode>& WarpedCodes() {
    static const std::vector<WarpedCode> codes = [] {
        std::vector<WarpedCode> out;
        std::ifstream in(KORVATH_TEST_DATA "/onedwarp/manifest.txt");
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> f = Split(line, '\t');
            if (f.size() != 5) continue;
            WarpedCode code;
            int error = 0;
            code.name = f[0];
            code.image = VLMatrix::LoadFromFile((KORVATH_TEST_DATA "/onedwarp/" + f[0] + ".png").c_str(), &error, 0);
            code.symbology = f[1];
            code.text = onedtest::FromHex(f[2]);
            code.angle = std::stod(f[3]);
            std::istringstream numbers(f[4]);
            P corners[4];
            for (P& c : corners) numbers >> c.x >> c.y;
            size_t count = 0;
            numbers >> count;
            for (size_t i = 0; i < count; ++i) {
                int x0, y0, x1, y1;
                numbers >> x0 >> y0 >> x1 >> y1;
                VL_ContourLine l;
                l.SetEndPoints(P(x0, y0), P(x1, y1));
                code.segments.push_back(l);
            }
            int extra = 0;
            if (code.image.IsNull() || !numbers || numbers >> extra) continue;
            code.area = QTX_CodeArea(code.image->Cols(), code.image->Rows());
            code.area.SetCorners(corners);
            code.area.angle = static_cast<int>(std::lround(code.angle));
            // Some bars bound the area; a regular bar is the reference.
            for (int i = 0; i < static_cast<int>(code.segments.size()); i += 7) code.area.memberList.push_back(i);
            code.area.memberList.push_back(2);
            code.area.formatContainer.locatedFormatGroup = 1;
            out.push_back(code);
        }
        return out;
    }();
    return codes;
}

WarpedCode LoadWarpedCode(const std::string& name) {
    for (const WarpedCode& code : WarpedCodes())
        if (code.name == name) return code;
    ADD_FAILURE() << "no fixture " << name;
    return WarpedCode();
}

// Text read along the middle row of a standard image, or "" when nothing reads.
std::string ReadMiddleRow(const VLMatrix& image, int64_t format) {
    if (image.IsEmpty()) return "";
    const cv::Mat row = image.Mat().row(image.Rows() / 2);
    double lo, hi;
    cv::minMaxLoc(row, &lo, &hi);
    const double threshold = (lo + hi) / 2;
    std::vector<double> px;
    bool white = true;
    double run = 0;
    for (int c = 0; c < row.cols; ++c) {
        const bool w = row.at<uint8_t>(0, c) > threshold;
        if (w != white) {
            px.push_back(run);
            run = 0;
            white = w;
        }
        ++run;
    }
    px.push_back(run);
    if (!white) px.push_back(0);
    // A dark run at the border is a frame line's edge, not a bar.
    if (px.front() == 0 && px.size() > 2) {
        px[2] += px[1];
        px.erase(px.begin(), px.begin() + 2);
    }
    if (px.back() == 0 && px.size() > 2) {
        px[px.size() - 3] += px[px.size() - 2];
        px.resize(px.size() - 2);
    }
    if (px.size() < 8) return "";
    // Pixels per module from the narrow elements.
    std::vector<double> inner(px.begin() + 1, px.end() - 1);
    std::sort(inner.begin(), inner.end());
    const double p25 = inner[inner.size() / 4];
    double sum = 0;
    int n = 0;
    for (double v : inner)
        if (v < 1.5 * p25) {
            sum += v;
            ++n;
        }
    const double ppm = sum / n;
    // Quiet zones as the decoder expects them.
    px.front() = std::max(px.front(), 10 * ppm);
    px.back() = std::max(px.back(), 10 * ppm);
    for (int pass = 0; pass < 2; ++pass) {
        int length = 0;
        const std::vector<ProbeLineRun> runs = onedtest::RunsFromPixels(px, ppm, &length);
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        OnedLineResult result;
        OnedRegionRecord region;
        if (decoder.DecodeRegion(result, runs, {}, false, length, format, 0, &region, true, 10)) return result.text;
        std::reverse(px.begin(), px.end());
    }
    return "";
}

cv::Point2d MapPoint(const cv::Mat& h, double x, double y) {
    const double w = h.at<double>(2, 0) * x + h.at<double>(2, 1) * y + h.at<double>(2, 2);
    return {(h.at<double>(0, 0) * x + h.at<double>(0, 1) * y + h.at<double>(0, 2)) / w,
            (h.at<double>(1, 0) * x + h.at<double>(1, 1) * y + h.at<double>(1, 2)) / w};
}

int64_t FormatOf(const std::string& symbology) {
    return symbology == "code128" ? oned::kCode128 : symbology == "ean13" ? oned::kEan13 : oned::kItf;
}

}  // namespace

// Each warped code's standard image reads along its middle row; the area's angle ends in 0..180.
TEST(OnedStandardLization, WarpedCodesReadAlongTheMiddleRow) {
    ASSERT_EQ(29u, WarpedCodes().size());
    for (WarpedCode code : WarpedCodes()) {
        SCOPED_TRACE(code.name);
        double factor = -1;
        VLRef<VLMatrix> out = OneD_StandardLization().Standardize(*code.image, code.segments, code.area, 1, factor);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(code.text, ReadMiddleRow(*out, FormatOf(code.symbology)));
        EXPECT_EQ(static_cast<int>(std::lround(code.angle)), code.area.angle);
    }
}

namespace {

VL_ContourLine Seg(int x0, int y0, int x1, int y1) {
    VL_ContourLine s;
    s.SetEndPoints(x0, y0, x1, y1);
    return s;
}

// Upright area (100,100)-(300,160), angle 0; its reference bar is segment 0, 60 long.
QTX_CodeArea UprightArea() {
    QTX_CodeArea a(1000, 1000);
    const P c[4] = {P(100, 100), P(300, 100), P(300, 160), P(100, 160)};
    a.SetCorners(c);
    a.angle = 0;
    a.memberList.push_back(0);
    return a;
}

}  // namespace

TEST(OnedBarEnds, WhichBarsAreListed) {
    struct Case {
        const char* what;
        VL_ContourLine bar;
        bool all, regular;
    };
    const double r35 = std::tan(35 * CV_PI / 180) * 30, r25 = std::tan(25 * CV_PI / 180) * 30;
    const Case cases[] = {
        {"plain bar", Seg(200, 100, 200, 160), true, true},
        {"just inside the 24 px allowance", Seg(323, 100, 323, 160), true, true},
        {"25 px beyond the box end", Seg(325, 100, 325, 160), false, false},
        {"35 degrees from perpendicular", Seg(200 - static_cast<int>(r35), 100, 200 + static_cast<int>(r35), 160),
         false, false},
        {"25 degrees from perpendicular", Seg(200 - static_cast<int>(r25), 100, 200 + static_cast<int>(r25), 160),
         true, true},
        {"1.6 times the reference", Seg(200, 82, 200, 178), true, false},
        {"too short", Seg(200, 115, 200, 145), false, false},
        {"misses the centre line", Seg(200, 40, 200, 100), false, false},
    };
    const OneD_StandardLization s;
    for (const Case& c : cases) {
        const OnedSegmentArray segs = {Seg(150, 100, 150, 160), c.bar};
        QTX_CodeArea area = UprightArea();
        std::vector<P> rs, re, as, ae;
        s.CollectCrossingBars(1000, 1000, segs, area, rs, re, as, ae);
        EXPECT_EQ(c.all ? 2u : 1u, as.size()) << c.what;
        EXPECT_EQ(c.regular ? 2u : 1u, rs.size()) << c.what;
        EXPECT_EQ(as.size(), ae.size()) << c.what;
    }
}

TEST(OnedBarEnds, StartsAreTopEndsWhicheverWayTheBarWasTraced) {
    const OneD_StandardLization s;
    const OnedSegmentArray segs = {Seg(150, 100, 150, 160), Seg(160, 160, 160, 100)};
    QTX_CodeArea area = UprightArea();
    std::vector<P> rs, re, as, ae;
    s.CollectCrossingBars(1000, 1000, segs, area, rs, re, as, ae);
    ASSERT_EQ(2u, rs.size());
    EXPECT_EQ(P(150, 100), rs[0]);
    EXPECT_EQ(P(150, 160), re[0]);
    EXPECT_EQ(P(160, 100), rs[1]);
    EXPECT_EQ(P(160, 160), re[1]);
}

TEST(OnedBarEnds, ChainsFollowRowsOfEnds) {
    const OneD_StandardLization s;
    const cv::Mat identity = cv::Mat::eye(2, 3, CV_64F);
    // Tops of two rows of bars at clearly different heights, interleaved in x.
    std::vector<P> regular = {P(10, 50), P(15, 80), P(20, 51), P(25, 80), P(30, 50),
                              P(35, 81), P(40, 50), P(50, 51), P(60, 50)};
    std::vector<P> all = regular;
    BarEndChains chains;
    s.ChainBarEnds(regular, all, 0, 0, identity, 1, 60.0f, chains);
    ASSERT_EQ(2u, chains.chains.size());
    EXPECT_EQ(6u, chains.chains[0].size());
    EXPECT_EQ(3u, chains.chains[1].size());
    EXPECT_EQ(0, chains.longest);

    // Points are moved by scale and origin, rounded, and sorted by x; one point, one chain.
    std::vector<P> one = {P(10, 10)}, none;
    s.ChainBarEnds(one, none, 5, 7, identity, 2, 60.0f, chains);
    EXPECT_EQ(P(15, 13), one[0]);
    ASSERT_EQ(1u, chains.chains.size());
    EXPECT_EQ(0, chains.longest);
}

TEST(OnedCodeEdges, AnglesOfTheFirstAndLastBar) {
    // Bars 3 px wide, 3 px apart, as a code band; sheared by the given slope (x per row).
    auto band = [](int bars, double slope, int rows) {
        cv::Mat m(rows, 30 + bars * 6 + 30, CV_8UC1, cv::Scalar(230));
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < bars; ++b) {
                const double x0 = 30 + b * 6 + slope * (r - rows / 2.0);
                for (int c = 0; c < m.cols; ++c) {
                    const double cover = std::max(0.0, std::min(c + 1.0, x0 + 3) - std::max<double>(c, x0));
                    if (cover > 0) m.at<uint8_t>(r, c) = static_cast<uint8_t>(230 - 200 * cover);
                }
            }
        return VLMatrix::FromRawMatrix(m);
    };
    const OneD_StandardLization s;
    CodeEdgeRecord rec;
    EXPECT_FALSE(s.EstimateCodeEdges(*band(3, 0, 80), rec, 45));

    VLRef<VLMatrix> upright = band(20, 0, 80);
    ASSERT_TRUE(s.EstimateCodeEdges(*upright, rec, upright->Cols() / 2));
    EXPECT_DOUBLE_EQ(90.0, rec.leftAngle);
    EXPECT_DOUBLE_EQ(90.0, rec.rightAngle);
    EXPECT_EQ(40, rec.left.y);
    // Middle of the window around the first and the last bar.
    EXPECT_EQ(38, rec.left.x);
    EXPECT_EQ(140, rec.right.x);

    // Bars leaning by atan(0.1) = 5.7 degrees.
    VLRef<VLMatrix> leaning = band(20, 0.1, 81);
    ASSERT_TRUE(s.EstimateCodeEdges(*leaning, rec, leaning->Cols() / 2));
    const double expected = 90.0 - std::atan(0.1) * 180 / CV_PI;
    EXPECT_NEAR(expected, rec.leftAngle, 0.5);
    EXPECT_NEAR(expected, rec.rightAngle, 0.5);
}

TEST(OnedCodeEdges, RowsSampledByBandHeight) {
    // Vertical bars drawn only on rows 0..top and bottom..rows-1, the middle left light: when no
    // sampled row (nor its neighbour) holds a bar, every tilt projects alike and the first, 30
    // degrees, wins (edge angle 120); a sampled bar row gives 90.
    struct Case {
        int rows, top, bottom;
        double angle;
    };
    const Case cases[] = {
        {81, 9, 71, 120.0},   // rows 12..67 sampled
        {81, 10, 70, 120.0},
        {80, 9, 70, 90.0},    // rows 8..71 sampled
        {80, 5, 74, 120.0},
    };
    const OneD_StandardLization s;
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.rows << " rows, bars to " << t.top << " and from " << t.bottom);
        cv::Mat m(t.rows, 30 + 20 * 6 + 30, CV_8UC1, cv::Scalar(230));
        for (int r = 0; r < t.rows; ++r)
            if (r <= t.top || r >= t.bottom)
                for (int b = 0; b < 20; ++b) m(cv::Rect(30 + b * 6, r, 3, 1)).setTo(30);
        const VLRef<VLMatrix> band = VLMatrix::FromRawMatrix(m);
        CodeEdgeRecord rec;
        ASSERT_TRUE(s.EstimateCodeEdges(*band, rec, band->Cols() / 2));
        EXPECT_DOUBLE_EQ(t.angle, rec.leftAngle);
        EXPECT_DOUBLE_EQ(t.angle, rec.rightAngle);
    }
}

TEST(OnedStraightening, MapsTheQuadrilateralOntoAnUprightRectangle) {
    const VL_LineSegment a(P(10, 10), P(10, 50)), b(P(110, 20), P(110, 60));
    auto check = [](const cv::Mat& m, const P& from, double x, double y) {
        const cv::Point2d p = MapPoint(m, from.x, from.y);
        EXPECT_NEAR(x, p.x, 1e-6);
        EXPECT_NEAR(y, p.y, 1e-6);
    };
    // Whichever order and direction the segments come in; D = |(10,30)(110,40)| = 100.5 -> 100.
    const VL_LineSegment ar(a.end, a.start), br(b.end, b.start);
    for (const cv::Mat& m : {OneD_StandardLization::GetStraighteningTransform(a, b, 3, 4),
                             OneD_StandardLization::GetStraighteningTransform(b, a, 3, 4),
                             OneD_StandardLization::GetStraighteningTransform(ar, br, 3, 4)}) {
        check(m, a.start, 3, 4);
        check(m, a.end, 3, 44);
        check(m, b.start, 103, 4);
        check(m, b.end, 103, 44);
    }
}

// The resize before the bar analysis, at the size limits: the factor is written before the
// bar search fails.
TEST(OnedStandardLization, ScaleFactorAtTheSizeLimits) {
    struct Case {
        int w, h, scale;
        double factor;
    };
    const Case cases[] = {{299, 400, 1, 0.5}, {300, 400, 1, 1.0}, {150, 200, 2, 1.0},
                          {600, 800, 1, 1.0}, {601, 800, 1, 2.0}};
    VLRef<VLMatrix> image(new VLMatrix(2000, 2000, CV_8UC1));
    image->Mat().setTo(200);
    const OnedSegmentArray segs = {Seg(10, 10, 10, 50)};
    for (const Case& c : cases) {
        QTX_CodeArea area(2000, 2000);
        const P corners[4] = {P(50, 50), P(50 + c.w - 1, 50), P(50 + c.w - 1, 50 + c.h - 1), P(50, 50 + c.h - 1)};
        area.SetCorners(corners);
        area.angle = 0;
        area.memberList.push_back(0);
        double factor = -1;
        VLMatrix out;
        EXPECT_FALSE(OneD_StandardLization().RectifyByBarEnds(*image, out, segs, area, c.scale, factor));
        EXPECT_EQ(c.factor, factor) << c.w << "x" << c.h;
    }
}

// Corners only: the code plus 16 x scale on each side, the reference point in the middle.
TEST(OnedStandardLization, ByPointsThroughTheModuleTable) {
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    loader.BindModuleFunctions();
    for (int scale : {1, 2}) {
        VLRef<VLMatrix> image(new VLMatrix(300 * scale, 400 * scale, CV_8UC1));
        for (int y = 0; y < image->Rows(); ++y)
            for (int x = 0; x < image->Cols(); ++x) image->Mat().at<uint8_t>(y, x) = static_cast<uint8_t>(x * 7 + y * 3);
        QTX_CodeArea area = UprightArea();
        double factor = -1;
        VLRef<VLMatrix> out = loader.StandardizeOnedAreaByPoints(image.Get(), &area, scale, &factor);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(1.0, factor);
        const int m = 16 * scale;
        ASSERT_EQ(200 * scale + 2 * m + 1, out->Cols()) << scale;
        ASSERT_EQ(60 * scale + 2 * m + 1, out->Rows()) << scale;
        const cv::Rect expected(100 * scale - m, 100 * scale - m, out->Cols(), out->Rows());
        EXPECT_EQ(0, cv::norm(out->Mat(), image->Mat()(expected), cv::NORM_INF)) << scale;
        EXPECT_EQ(out->Cols() / 2, area.onedReferencePoint[0]);
        EXPECT_EQ(out->Rows() / 2, area.onedReferencePoint[1]);
    }
    double factor = -1;
    EXPECT_TRUE(loader.StandardizeOnedAreaByPoints(nullptr, nullptr, 1, &factor).IsNull());
}

// What a failed rectification hands back: the middle band of the plain crop, a third of the
// code high and ending at the middle row, with the angle as it came.
TEST(OnedStandardLization, FailuresGiveTheFallbackBand) {
    struct Case {
        const char* what;
        const char* fixture;
        std::function<void(WarpedCode&)> spoil;
    };
    const Case cases[] = {
        {"fewer than 10 regular bars", "code128-a120-p0-m3",
         [](WarpedCode& c) { c.segments.resize(9); }},
        {"no bound segments", "code128-a30-p0-m3", [](WarpedCode& c) { c.area.memberList.clear(); }},
        {"reference index past the segments", "code128-a0-p0-m3", [](WarpedCode& c) { c.area.memberList.push_back(100000); }},
        {"bar ends at four heights, three bars each: no chain reaches 4", "code128-a0-p0-m3",
         [](WarpedCode& c) {
             c.segments.resize(12);
             for (size_t i = 0; i < c.segments.size(); ++i) {
                 VL_ContourLine& s = c.segments[i];
                 const int dy = static_cast<int>(i % 4) * 12 - 18;
                 s.SetEndPoints(s.start.x, s.start.y + dy, s.end.x, s.end.y + dy);
             }
         }},
        {"every bar on one column: the fitted edges run along y", "code128-a0-p0-m3",
         [](WarpedCode& c) {
             const P* k = c.area.corners;
             const int x = (k[0].x + k[1].x) / 2;
             for (size_t i = 0; i < c.segments.size(); ++i) {
                 const int dy = static_cast<int>(i);
                 c.segments[i].SetEndPoints(x, k[0].y + dy, x, k[3].y + dy);
             }
         }},
        {"bottom ends on a line that crosses the top ends", "ean13-a0-p0-m3",
         [](WarpedCode& c) {
             // Bottoms climb towards the tops' line, meeting it just right of the code.
             const int left = c.area.corners[0].x, right = c.area.corners[1].x;
             const double top = c.area.corners[0].y, bottom = c.area.corners[3].y;
             const double meet = right + 0.04 * (right - left);
             for (VL_ContourLine& s : c.segments) {
                 VLPoint_<int>& b = s.start.y > s.end.y ? s.start : s.end;
                 b.y = static_cast<int>(bottom - (bottom - top) * (b.x - left) / (meet - left));
                 s.ResetCache();
             }
         }},
    };
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    loader.BindModuleFunctions();
    for (const Case& c : cases) {
        WarpedCode code = LoadWarpedCode(c.fixture);
        const int angle = code.area.angle;
        c.spoil(code);
        QTX_CodeArea plain = code.area;
        VLMatrix crop;
        ASSERT_TRUE(CropCodeAreaImage(code.image.Get(), &plain, 1, &crop, -1, 0, nullptr, nullptr, 1, false));
        cv::RotatedRect box;
        InitRotatedBoxFromQuad(box, code.area.corners, code.area.angle);
        const int h3 = static_cast<int>(box.size.height) / 3;

        double factor = -1;
        VLRef<VLMatrix> out = loader.StandardizeOnedArea(code.image.Get(), &code.segments, &code.area, 1, &factor);
        ASSERT_FALSE(out.IsNull()) << c.what;
        EXPECT_EQ(1.0, factor) << c.what;
        EXPECT_EQ(angle, code.area.angle) << c.what;
        ASSERT_EQ(h3, out->Rows()) << c.what;
        ASSERT_EQ(crop.Cols(), out->Cols()) << c.what;
        EXPECT_EQ(0, cv::norm(out->Mat(), crop.Mat()(cv::Rect(0, crop.Rows() / 2 - h3, crop.Cols(), h3)),
                              cv::NORM_INF))
            << c.what;
    }
}

// A long straight line just left of the code, longer than twice the code's height: the standard
// image starts 2 px right of it instead of at the code's own margin.
TEST(OnedStandardLization, FrameLineBoundsTheCut) {
    for (const char* s : {"code128", "ean13", "itf"}) {
        WarpedCode plain = LoadWarpedCode(std::string(s) + "-a0-p0-m3"),
                   framed = LoadWarpedCode(std::string(s) + "-a0-p0-m3-frame");
        double e1 = 0, e2 = 0;
        VLRef<VLMatrix> a = OneD_StandardLization().Standardize(*plain.image, plain.segments, plain.area, 1, e1);
        VLRef<VLMatrix> b = OneD_StandardLization().Standardize(*framed.image, framed.segments, framed.area, 1, e2);
        ASSERT_EQ(e1, e2) << s;
        ASSERT_EQ(0.5, e1) << s;  // these small codes are doubled
        // The first bar's left edge in the plain image, and the frame's centre line 5 px (10 doubled)
        // left of it.
        const cv::Mat row = a->Mat().row(a->Rows() / 2);
        int firstBar = 0;
        while (firstBar < row.cols && row.at<uint8_t>(0, firstBar) > 130) ++firstBar;
        const int frameCentre = firstBar - 10;
        // The same code point lies further right by as much as the cut moved left.
        EXPECT_NEAR(-(frameCentre + 2), framed.area.onedReferencePoint[0] - plain.area.onedReferencePoint[0], 1)
            << s;
        EXPECT_EQ(b->Cols() - a->Cols(), framed.area.onedReferencePoint[0] - plain.area.onedReferencePoint[0])
            << s;
        EXPECT_EQ(framed.text, ReadMiddleRow(*b, FormatOf(s))) << s;
    }
}

TEST(OnedCodeExtent, ConsensusOfRowDistances) {
    struct Case {
        int values[5];
        bool flags[5];
        int expected;
    };
    const Case cases[] = {
        {{40, 42, 41, 80, 81}, {true, true, true, true, true}, 40},   // the larger group wins
        {{80, 81, 40, 42, 90}, {true, true, true, true, true}, 40},   // equal groups: the first in order
        {{40, 43, 46, 49, 0}, {true, true, true, true, false}, 40},   // joins through the largest member
        {{40, 42, 41, 80, 81}, {true, true, false, false, false}, 0}, // more than half unflagged
        {{50, 0, 0, 0, 0}, {true, false, false, false, false}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, OneD_StandardLization::ConsensusDistance(c.values, c.flags, 5));
}

TEST(OnedCodeExtent, LineClippedToTheImage) {
    VLMatrix image(100, 200, CV_8UC1);
    struct Case {
        double a, b, c;
        P from, to;
    };
    const Case cases[] = {
        {0, 1, -30, P(0, 30), P(199, 30)},      // horizontal
        {1, 0, -50, P(50, 0), P(50, 99)},       // vertical
        {1, -1, 0, P(0, 0), P(99, 99)},         // diagonal through the origin
        {1, -0.1, -250, P(199, -510), P(199, -510)},  // crosses beyond the right side: clamped there
    };
    for (const Case& c : cases) {
        VL_LineSegment s;
        OneD_StandardLization::ClipLineToImage(image, c.a, c.b, c.c, s);
        EXPECT_EQ(c.from, s.start) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(c.to, s.end) << c.a << " " << c.b << " " << c.c;
    }
}

// A binary code of bars 4 px wide on white: the extent is the code's columns widened by 2 s / 5
// and its rows trimmed by s / 6; rows of ratio and likeness of the middle row.
TEST(OnedCodeExtent, FindsTheCodeAroundAPoint) {
    cv::Mat m(120, 300, CV_8UC1, cv::Scalar(255));
    for (int x = 100; x < 200; x += 8) m(cv::Rect(x, 30, 4, 60)).setTo(0);
    VLRef<VLMatrix> binary = VLMatrix::FromRawMatrix(m);
    EXPECT_DOUBLE_EQ(48.0 / 52.0, OneD_StandardLization::RowWhiteBlackRatio(*binary, 100, 199, 60));
    EXPECT_DOUBLE_EQ(0.0, OneD_StandardLization::RowWhiteBlackRatio(*binary, 100, 199, 10));
    EXPECT_DOUBLE_EQ(0.48, OneD_StandardLization::RowSimilarity(*binary, 10, 60, 100, 199));

    cv::Rect r;
    ASSERT_TRUE(OneD_StandardLization().FindCodeExtentInBinary(*binary, r, P(150, 60), 24));
    EXPECT_EQ(100 - 9, r.x);
    EXPECT_EQ(199 + 9, r.x + r.width - 1);
    EXPECT_EQ(30 + 4, r.y) << r.y << " " << r.height;
    EXPECT_EQ(89 - 4, r.y + r.height - 1);
    // Inside a white page nothing is found.
    EXPECT_FALSE(OneD_StandardLization().FindCodeExtentInBinary(*binary, r, P(250, 60), 24));
}

TEST(OnedCodeExtent, CropAroundSegmentPair) {
    VLRef<VLMatrix> image(new VLMatrix(400, 600, CV_8UC1));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) image->Mat().at<uint8_t>(y, x) = static_cast<uint8_t>(x + y);
    VL_LineSegment pair[2] = {VL_LineSegment(P(290, 190), P(290, 200)), VL_LineSegment(P(310, 190), P(310, 200))};
    std::vector<P> points = {P(300, 195)};
    VLMatrix out;
    OneD_StandardLization().CropAroundSegmentPair(*image, out, pair, &points);
    // A 200 x 20 box around (300, 195), level with the pair.
    ASSERT_EQ(201, out.Cols());
    ASSERT_EQ(21, out.Rows());
    EXPECT_EQ(P(300 - 200, 195 - 185), points[0]);
    EXPECT_EQ(P(290 - 200, 190 - 185), pair[0].start);
    EXPECT_EQ(image->Mat().at<uint8_t>(185, 200), out.Mat().at<uint8_t>(0, 0));
}
