#include "maxidot/DotCodeSampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "decode/MaxiCodeDotCodeReaders.h"
#include "tests/maxidot/DotCodeRender.h"
#include "tests/maxidot/MaxiDotFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The area a locator would hand over: the symbol's corners grown by `grow` pixels, clockwise on
// screen from the corner nearest the image's top-left.
QTX_CodeArea AreaAround(const VLPoint_<int> given[4], int grow, float moduleSize, int w, int h) {
    QTX_CodeArea area(w, h);
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i) c[i] = given[i];
    const long turn = static_cast<long>(c[1].x - c[0].x) * (c[2].y - c[1].y) -
                      static_cast<long>(c[1].y - c[0].y) * (c[2].x - c[1].x);
    if (turn < 0) std::swap(c[1], c[3]);
    const int cx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4, cy = (c[0].y + c[1].y + c[2].y + c[3].y) / 4;
    VLPoint_<int> q[4];
    int first = 0;
    for (int i = 0; i < 4; ++i) {
        const float dx = static_cast<float>(c[i].x - cx), dy = static_cast<float>(c[i].y - cy);
        const float len = std::max(1.0f, std::sqrt(dx * dx + dy * dy));
        q[i] = VLPoint_<int>(c[i].x + static_cast<int>(grow * dx / len), c[i].y + static_cast<int>(grow * dy / len));
        if (c[i].x + c[i].y < c[first].x + c[first].y) first = i;
    }
    VLPoint_<int> ordered[4];
    for (int i = 0; i < 4; ++i) ordered[i] = q[(first + i) % 4];
    area.SetCorners(ordered);
    area.moduleSize = moduleSize;
    return area;
}

// One row of dots at every second column.
VLRef<zxing::BitMatrix> DotRow(int columns) {
    VLRef<zxing::BitMatrix> row(new zxing::BitMatrix(columns, 1));
    for (int x = 0; x < columns; x += 2) row->Set(x, 0);
    return row;
}

VLRef<VLMatrix> Blank(int w, int h, uint8_t value) {
    VLRef<VLMatrix> m(new VLMatrix());
    m->Mat() = cv::Mat(h, w, CV_8UC1, cv::Scalar(value));
    return m;
}

}  // namespace

TEST(DotCodeSampler, ModuleSizeNotPositiveGivesNoResult) {
    VLPoint_<int> c[4];
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, 5, 0.8f, 3, 0, 0, c);
    VLRef<VLMatrix> bin = ThresholdDots(*grey);
    for (float m : {0.0f, -3.0f}) {
        QTX_CodeArea area = AreaAround(c, 0, m, bin->Cols(), bin->Rows());
        DotCodeSmapler sampler(bin, grey, nullptr);
        EXPECT_FALSE(sampler.Sample(&area)) << m;
    }
}

TEST(DotCodeSampler, DotRowsAreRowsOfRoundDotsOnly) {
    const int m = 8;
    VLPoint_<int> c[4];
    VLRef<VLMatrix> dots = ThresholdDots(*RenderDotGrid(*DotRow(11), m, 0.8f, 2, 0, 0, c));
    // The same row as one solid bar a module thick.
    VLRef<VLMatrix> bar = Blank(dots->Cols(), dots->Rows(), 255);
    cv::rectangle(bar->Mat(), cv::Rect(2 * m, 2 * m, 11 * m, m), cv::Scalar(0), cv::FILLED);
    const int y = 2 * m + m / 2;
    struct Case {
        const char* name;
        VLRef<VLMatrix> image;
        VLPoint_<int> from, to;
        bool topLevel, row;
    };
    const Case cases[] = {
        {"dots", dots, VLPoint_<int>(m, y), VLPoint_<int>(15 * m, y), true, true},
        {"bar", bar, VLPoint_<int>(m, y), VLPoint_<int>(15 * m, y), true, false},
        // A nested probe needs its dots to span most of the line.
        {"one dot, nested", dots, VLPoint_<int>(m, y), VLPoint_<int>(40 * m, y), false, false},
    };
    for (const Case& t : cases) {
        DotCodeSmapler sampler(t.image, VLRef<VLMatrix>(), nullptr);
        VL_LineSegmentEnhanced line(t.from, t.to);
        EXPECT_EQ(t.row, sampler.ProbeDotRow(line, t.topLevel, m)) << t.name;
        if (!t.row) continue;
        // Cut to the first and last dot centre; the mean dot extents are added once.
        EXPECT_NEAR(line.start.x, 2 * m + m / 2, 1) << t.name;
        EXPECT_NEAR(line.end.x, 12 * m + m / 2, 1) << t.name;
        EXPECT_NEAR(line.start.y, y, 1) << t.name;
        EXPECT_NEAR(sampler.dotWidthSum, 0.8f * m, 1.5f) << t.name;
    }
}

TEST(DotCodeSampler, TurnsALineOverOneDotOntoItsTiltedRow) {
    const int m = 8;
    VLPoint_<int> c[4];
    VLRef<VLMatrix> bin = ThresholdDots(*RenderDotGrid(*DotRow(13), m, 0.8f, 2, 15.0f, 0, c));
    // Dot k lies at c0 + (k + 0.5) u + 0.5 v.
    const float ux = (c[1].x - c[0].x) / 13.0f, uy = (c[1].y - c[0].y) / 13.0f;
    const float vx = static_cast<float>(c[3].x - c[0].x), vy = static_cast<float>(c[3].y - c[0].y);
    auto dot = [&](int k) {
        return VLPoint_<int>(RoundHalfAway(c[0].x + (k + 0.5f) * ux + 0.5f * vx),
                             RoundHalfAway(c[0].y + (k + 0.5f) * uy + 0.5f * vy));
    };
    const VLPoint_<int> first = dot(0), last = dot(12);
    DotCodeSmapler sampler(bin, VLRef<VLMatrix>(), nullptr);
    VL_LineSegmentEnhanced line(first, VLPoint_<int>(first.x + 12 * m, first.y));
    ASSERT_TRUE(sampler.ProbeDotRow(line, true, m));
    EXPECT_NEAR(line.start.x, first.x, 2);
    EXPECT_NEAR(line.start.y, first.y, 2);
    EXPECT_NEAR(line.end.x, last.x, 2);
    EXPECT_NEAR(line.end.y, last.y, 2);

    // A lone dot still counts as a row at the top level, and the line stays as it was.
    VLRef<zxing::BitMatrix> single(new zxing::BitMatrix(1, 1));
    single->Set(0, 0);
    VLRef<VLMatrix> lone = ThresholdDots(*RenderDotGrid(*single, m, 0.8f, 4, 0, 0, c));
    DotCodeSmapler loneSampler(lone, VLRef<VLMatrix>(), nullptr);
    const VLPoint_<int> s(2 * m, 4 * m + m / 2), e(8 * m, 4 * m + m / 2);
    VL_LineSegmentEnhanced probe(s, e);
    EXPECT_TRUE(loneSampler.ProbeDotRow(probe, true, m));
    EXPECT_EQ(s, probe.start);
    EXPECT_EQ(e, probe.end);
}

TEST(DotCodeSampler, ModuleCountsFromTheScanOrTheCorners) {
    // Corners of a 105 x 100 pixel grid; module size 5.
    const VLPoint_<int> wide[4] = {VLPoint_<int>(0, 0), VLPoint_<int>(105, 0), VLPoint_<int>(105, 100),
                                   VLPoint_<int>(0, 100)};
    const VLPoint_<int> square[4] = {VLPoint_<int>(0, 0), VLPoint_<int>(100, 0), VLPoint_<int>(100, 100),
                                     VLPoint_<int>(0, 100)};
    struct Case {
        int columns, rows;
        const VLPoint_<int>* corners;
        bool ok;
        int wantColumns, wantRows;
    };
    const Case cases[] = {
        {20, 21, square, true, 20, 21},      // odd sum: kept
        {20, 20, wide, true, 21, 20},        // even sum: from the corners
        {20, 20, square, false, 0, 0},       // the corners give an even sum too
        {3, 9, wide, true, 21, 20},          // a count of 4 or less copies the other, then the corners
        {-1, -1, square, false, 0, 0},       // nothing scanned, corners of even sum
        {6849, 20, square, false, 0, 0},     // a side beyond 6848
        {500, 401, square, false, 0, 0},     // beyond 200000 modules
        {6848, 29, square, true, 6848, 29},  // 198592 modules
    };
    for (const Case& t : cases) {
        int columns = t.columns, rows = t.rows;
        EXPECT_EQ(t.ok, ResolveDotCodeCounts(t.corners, 5.0f, columns, rows)) << t.columns << "x" << t.rows;
        if (!t.ok) continue;
        EXPECT_EQ(t.wantColumns, columns) << t.columns << "x" << t.rows;
        EXPECT_EQ(t.wantRows, rows) << t.columns << "x" << t.rows;
    }
}

TEST(DotCodeSampler, FailureResultAndFallbackMatrix) {
    VLRef<VLMatrix> blank = Blank(120, 100, 255);
    QTX_CodeArea area(120, 100);
    const VLPoint_<int> q[4] = {VLPoint_<int>(10, 10), VLPoint_<int>(110, 10), VLPoint_<int>(110, 90),
                                VLPoint_<int>(10, 90)};
    area.SetCorners(q);
    area.moduleSize = 5;
    DotCodeSmapler sampler(blank, VLRef<VLMatrix>(), nullptr);
    VLRef<QTXSamplerResult> failed = sampler.Sample(&area);
    ASSERT_TRUE(failed);
    EXPECT_EQ(-1, failed->GetModuleCountX());
    EXPECT_EQ(-1, failed->GetModuleCountY());
    EXPECT_EQ(80, failed->GetConfidence());
    ASSERT_EQ(4u, failed->GetCornerPoints().size());
    EXPECT_EQ(110.0f, failed->GetCornerPoints()[2]->GetX());
    VLRef<VLMatrix> moduleGrey;
    EXPECT_FALSE(sampler.SampleBits(failed, moduleGrey));
    EXPECT_FALSE(sampler.SampleBits(VLRef<QTXSamplerResult>(), moduleGrey));

    // A grid that maps off the image: the fallback matrix takes its place with confidence 90.
    sampler.fallbackBits = new zxing::BitMatrix(21, 20);
    zxing::ResultPointList far;
    const float xy[4][2] = {{5000, 5000}, {5100, 5000}, {5100, 5100}, {5000, 5100}};
    for (const auto& p : xy) far.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p[0], p[1])));
    VLRef<QTXSamplerResult> off(new QTXSamplerResult(far, sampler.BuildTransform(far[0].Get(), far[1].Get(),
                                                                                 far[3].Get(), far[2].Get(), 21, 20),
                                                     100, 100, false, 5));
    off->SetModuleCounts(21, 20);
    EXPECT_FALSE(sampler.SampleBits(off, moduleGrey));
    EXPECT_EQ(sampler.fallbackBits.Get(), off->GetBitMatrix().Get());
    EXPECT_EQ(90, off->GetConfidence());
}

TEST(DotCodeSampler, RectifiesIntoANewMatrix) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    VLPoint_<int> c[4];
    VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, 5, 0.8f, 3, 20.0f, 0, c);
    VLRef<VLMatrix> bin = ThresholdDots(*grey);
    const VLRef<VLMatrix> before = VLMatrix::Clone(*bin);
    QTX_CodeArea area = AreaAround(c, 0, 5, bin->Cols(), bin->Rows());
    DotCodeSmapler sampler(bin, grey, nullptr);
    VLRef<QTXSamplerResult> sampled = sampler.Sample(&area);
    ASSERT_TRUE(sampled);
    ASSERT_TRUE(sampler.rectification);
    EXPECT_EQ(0, cv::norm(before->Mat(), bin->Mat(), cv::NORM_INF));
    EXPECT_EQ(25, sampled->GetModuleCountX());
    EXPECT_EQ(22, sampled->GetModuleCountY());
}

// Rendered symbols through the DotCode reader: the sampled grid, or the fallback matrix.
TEST(DotCodeSampler, ReaderDecodesRenderedSymbols) {
    struct Case {
        const char* grid;
        float module, dot, angle;
    };
    const Case cases[] = {
        {"dot-text", 3, 0.8f, 0},   {"dot-text", 4, 0.6f, 10},  {"dot-text", 5, 1.0f, 30},
        {"dot-text", 6, 0.8f, 45},  {"dot-text", 8, 0.7f, 100}, {"dot-text", 4, 0.8f, 200},
        {"dot-long", 4, 0.8f, 0},   {"dot-long", 5, 0.8f, 290}, {"dot-binary", 7, 0.9f, 3},
        // Dots of half a module are too small to scan; grown to the module size they read.
        {"dot-text", 8, 0.4f, 0},   {"dot-binary", 7, 0.4f, 20},
    };
    for (const Case& t : cases) {
        const MaxiDotGrid grid = LoadMaxiDotGrid(t.grid);
        VLPoint_<int> c[4];
        VLRef<VLMatrix> grey = RenderDotGrid(*grid.bits, t.module, t.dot, 3, t.angle, 0, c);
        VLRef<VLMatrix> bin = ThresholdDots(*grey);
        QTX_CodeArea area = AreaAround(c, static_cast<int>(t.module), t.module, grey->Cols(), grey->Rows());
        DotCodeReader reader(nullptr, nullptr, &area, nullptr);
        VLRef<VLMatrix> moduleGrey;
        VLRef<zxing::Result> r = reader.Decode(bin, grey, moduleGrey);
        ASSERT_TRUE(r) << t.grid << " m " << t.module << " angle " << t.angle;
        EXPECT_EQ(grid.text, std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                                         r->GetRawBytes()->Length()))
            << t.grid << " m " << t.module << " angle " << t.angle;
        // Corners come back in image coordinates, near the symbol's.
        ASSERT_EQ(4u, r->GetResultPoints().size());
        int near = 0;
        for (const auto& p : r->GetResultPoints())
            for (int i = 0; i < 4; ++i)
                near += std::hypot(p->GetX() - c[i].x, p->GetY() - c[i].y) < 2.5f * t.module ? 1 : 0;
        EXPECT_EQ(4, near) << t.grid << " m " << t.module << " angle " << t.angle;
    }
}


// zint renders of tests/data/maxidot (dot-images.txt): name, text (hex), module size, corners.
TEST(DotCodeSampler, ReaderReadsTheZintFixtures) {
    std::ifstream list(KORVATH_TEST_DATA "/maxidot/dot-images.txt");
    int count = 0;
    for (std::string name, hex; list >> name >> hex;) {
        SCOPED_TRACE(name);
        float module = 0;
        VLPoint_<int> c[4];
        list >> module;
        for (VLPoint_<int>& p : c) list >> p.x >> p.y;
        ++count;
        std::string text;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        int error = 0;
        const std::string path = std::string(KORVATH_TEST_DATA "/maxidot/") + name;
        VLRef<VLMatrix> grey(VLMatrix::LoadFromFile(path.c_str(), &error, 2));
        ASSERT_EQ(0, error);
        VLRef<VLMatrix> bin(new VLMatrix());
        cv::threshold(grey->Mat(), bin->Mat(), 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        QTX_CodeArea area = AreaAround(c, static_cast<int>(module), module, grey->Cols(), grey->Rows());
        DotCodeReader reader(nullptr, nullptr, &area, nullptr);
        VLRef<VLMatrix> moduleGrey;
        VLRef<zxing::Result> r = reader.Decode(bin, grey, moduleGrey);
        ASSERT_TRUE(r);
        EXPECT_EQ(text, r->GetText());
        EXPECT_EQ(name.find("mirrored") != std::string::npos, r->isMirrored);
    }
    EXPECT_EQ(7, count);
}

// A located area over the far, narrow rows of a keystoned symbol grows to the whole symbol: the
// second symbol has no dot in either near corner, and its near rows are spaced twice as wide as
// the far rows the area holds. An area that already holds the symbol gives nothing to grow.
TEST(DotCodeSampler, GrowsAnAreaOverPartOfASlantedSymbol) {
    const VLPoint_<int> symbol[4] = {{79, 13}, {203, 13}, {246, 168}, {36, 168}};
    struct Case {
        const char* file;
        VLPoint_<int> area[4];
        bool grows;
    };
    const Case cases[] = {
        {"dot-img-keystone.png", {{72, 15}, {217, 15}, {214, 79}, {66, 92}}, true},
        {"dot-img-keystone-cut.png", {{51, 48}, {103, 1}, {161, 88}, {136, 113}}, true},
        {"dot-img-keystone-cut.png", {{69, 3}, {213, 3}, {256, 178}, {26, 178}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int error = 0;
        const std::string path = std::string(KORVATH_TEST_DATA "/maxidot/") + c.file;
        VLRef<VLMatrix> grey(VLMatrix::LoadFromFile(path.c_str(), &error, 2));
        ASSERT_EQ(0, error);
        VLRef<VLMatrix> bin(new VLMatrix());
        cv::threshold(grey->Mat(), bin->Mat(), 128, 255, cv::THRESH_BINARY);
        QTX_CodeArea area(grey->Cols(), grey->Rows());
        area.SetCorners(c.area);
        area.moduleSize = 5;
        VLPoint_<int> out[4];
        float m = 0;
        ASSERT_EQ(c.grows, GrowDotCodeArea(*bin, area, out, m));
        if (!c.grows) continue;
        // The near rows' module (10 px), which the rectified symbol takes.
        EXPECT_NEAR(10.0f, m, 1.5f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(symbol[i].x, out[i].x, 10) << i;
            EXPECT_NEAR(symbol[i].y, out[i].y, 10) << i;
        }
    }
    VLRef<VLMatrix> blank(new VLMatrix());
    blank->Mat() = cv::Mat(120, 160, CV_8UC1, cv::Scalar(255));
    QTX_CodeArea area(160, 120);
    const VLPoint_<int> some[4] = {{20, 20}, {100, 20}, {100, 80}, {20, 80}};
    area.SetCorners(some);
    VLPoint_<int> out[4];
    float m = 0;
    EXPECT_FALSE(GrowDotCodeArea(*blank, area, out, m));
}

// A keystoned symbol in which the mark search finds no lattice is taken whole from its largest
// cluster of dots, beside a smaller cluster of other dots; 19 dots or a blank page give nothing.
TEST(DotCodeSampler, LocatesTheLargestClusterOfDots) {
    int error = 0;
    VLRef<VLMatrix> grey(VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/maxidot/dot-img-keystone-loose.png", &error, 2));
    ASSERT_EQ(0, error);
    VLRef<VLMatrix> bin(new VLMatrix());
    cv::threshold(grey->Mat(), bin->Mat(), 128, 255, cv::THRESH_BINARY);
    // A 5 x 5 block of other dots in the top-left corner.
    cv::copyMakeBorder(bin->Mat(), bin->Mat(), 0, 0, 60, 0, cv::BORDER_CONSTANT, cv::Scalar(255));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) cv::circle(bin->Mat(), cv::Point(5 + 8 * x, 5 + 8 * y), 2, cv::Scalar(0), -1);
    const VLPoint_<int> symbol[4] = {{139, 13}, {263, 13}, {306, 168}, {96, 168}};
    VLPoint_<int> out[4];
    float m = 0;
    ASSERT_TRUE(LocateDotCluster(*bin, out, m));
    // The near rows' module (10 px), which the rectified symbol takes.
    EXPECT_NEAR(10.0f, m, 1.5f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(symbol[i].x, out[i].x, 10) << i;
        EXPECT_NEAR(symbol[i].y, out[i].y, 10) << i;
    }

    VLRef<VLMatrix> sparse(new VLMatrix());
    sparse->Mat() = cv::Mat(120, 160, CV_8UC1, cv::Scalar(255));
    EXPECT_FALSE(LocateDotCluster(*sparse, out, m));
    for (int k = 0; k < 19; ++k) cv::circle(sparse->Mat(), cv::Point(10 + 7 * k, 10 + 4 * (k & 1)), 2, cv::Scalar(0), -1);
    EXPECT_FALSE(LocateDotCluster(*sparse, out, m));
    cv::circle(sparse->Mat(), cv::Point(10, 20), 2, cv::Scalar(0), -1);
    EXPECT_TRUE(LocateDotCluster(*sparse, out, m));
}
