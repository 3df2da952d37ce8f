// The Micro PDF417 deblur: what it takes from earlier attempts, how it counts and places the
// element columns, the cell reading's rules, and whole runs over blurred zint symbols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "MicroPdf417Fixture.h"
#include "geometry/CodeArea.h"
#include "matrix/Result.h"
#include "pdf417/MicroPDF417Deblur.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

VLRef<VLObjectBase> Attempt(int rows, int columns, int ec, float codewordWidth = -1.0f, uint8_t sides = 3,
                            uint8_t layout = 0) {
    VLRef<zxing::PDF417DecodeInfo> info(new zxing::PDF417DecodeInfo());
    info->rowCount = rows;
    info->columnCount = columns;
    info->ecLevel = ec;
    info->codewordWidth = codewordWidth;
    info->rowIndicatorSides = sides;
    info->compositeLayout = layout;
    return VLRef<VLObjectBase>(info.Get());
}

// One layout drawn at `module` px, rows two modules high, blurred by sigma modules.
struct BlurredSymbol {
    micropdf417test::LayoutFixture fixture;
    VLRef<VLMatrix> image;
    QTX_CodeArea area{0, 0};
    int module = 4;
    int quiet = 0;
};

BlurredSymbol Blur(const micropdf417test::LayoutFixture& f, int module, float sigma) {
    BlurredSymbol s;
    s.fixture = f;
    s.module = module;
    s.quiet = 8 * module;
    s.image = micropdf417test::Draw(f.modules, module, 2 * module, s.quiet);
    cv::GaussianBlur(s.image->Mat(), s.image->Mat(), cv::Size(), sigma * module);
    const int W = s.image->Cols(), H = s.image->Rows();
    s.area = QTX_CodeArea(W, H);
    const int x0 = s.quiet, y0 = s.quiet, x1 = W - s.quiet - 1, y1 = H - s.quiet - 1;
    VLPoint_<int> corners[4] = {VLPoint_<int>(x0, y0), VLPoint_<int>(x1, y0), VLPoint_<int>(x1, y1),
                                VLPoint_<int>(x0, y1)};
    s.area.SetCorners(corners);
    s.area.angle = 0;
    s.area.formatContainer.locatedFormatGroup = 128;
    return s;
}

// An earlier attempt that saw the symbol's size and both RAP columns.
VLRef<VLObjectBase> AttemptOf(const BlurredSymbol& s) {
    const int detectionColumns = s.fixture.columns > 2 ? s.fixture.columns + 1 : s.fixture.columns;
    int ec = -1;
    for (const zxing::pdf417::MicroPdf417Layout& l : zxing::pdf417::MicroPdf417Layouts(s.fixture.columns, false))
        if (l.rows == s.fixture.rows) ec = l.ecCodewords;
    VLRef<VLObjectBase> ref = Attempt(s.fixture.rows, detectionColumns, ec, 17.0f * s.module);
    auto* info = static_cast<zxing::PDF417DecodeInfo*>(ref.Get());
    const int W = s.image->Cols(), H = s.image->Rows();
    const int x0 = s.quiet, y0 = s.quiet, x1 = W - s.quiet - 1, y1 = H - s.quiet - 1;
    const int points[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int k = 0; k < 4; ++k) {
        info->cornerPoints[k][0] = points[k][0];
        info->cornerPoints[k][1] = points[k][1];
    }
    return ref;
}

std::string Deblur(BlurredSymbol& s, const PDF417DeblurCandidateList& list) {
    VLRef<zxing::DecoderResult> out;
    VLRef<zxing::PDF417DecodeInfo> info(new zxing::PDF417DecodeInfo());
    zxing::pdf417::CodewordList codewords;
    DeblurDecodeMicroPDF417Entry(&out, nullptr, nullptr, nullptr, const_cast<PDF417DeblurCandidateList*>(&list),
                                 s.image.Get(), &s.area, 1, VLRef<VLObjectBase>(info.Get()), VLRef<VLObjectBase>(),
                                 &codewords);
    return out ? out->GetText() : std::string();
}

}  // namespace

// Across the layouts of up to 20 rows, drawn 4 px a module and blurred: with the attempt's
// row count (row lines tracked) and with the area's side patterns alone (rows from profiles).
TEST(MicroPDF417Deblur, BlurredLayoutsGiveTheirText) {
    struct Case {
        float sigma;
        bool learnt;
        int atLeast;  // of the 22 layouts
    };
    const Case cases[] = {{0.5f, true, 22}, {0.6f, true, 22}, {0.5f, false, 18}, {0.6f, false, 14}};
    for (const Case& c : cases) {
        int read = 0, tried = 0;
        for (const micropdf417test::LayoutFixture& f : micropdf417test::ReadLayouts()) {
            if (f.rows > 20) continue;
            SCOPED_TRACE(f.name + (c.learnt ? " learnt" : " profiles") + " sigma " + std::to_string(c.sigma));
            BlurredSymbol s = Blur(f, 4, c.sigma);
            PDF417DeblurCandidateList list;
            if (c.learnt) {
                list.push_back(AttemptOf(s));
            } else {
                s.area.startPatternFound = s.area.stopPatternFound = true;
                s.area.startCodewordWidth = s.area.stopCodewordWidth = 17.0f * s.module;
            }
            const std::string text = Deblur(s, list);
            if (!text.empty()) {
                EXPECT_EQ(f.text, text);
            }
            read += text == f.text;
            ++tried;
        }
        EXPECT_EQ(22, tried);
        EXPECT_GE(read, c.atLeast);
    }
}

// A blur of a whole module leaves cells no reading settles: nothing, never another text.
TEST(MicroPDF417Deblur, HeavyBlurGivesNoWrongText) {
    for (const char* name : {"c1-r11", "c2-r8", "c3-r10", "c4-r12"}) {
        SCOPED_TRACE(name);
        for (const micropdf417test::LayoutFixture& f : micropdf417test::ReadLayouts()) {
            if (f.name != name) continue;
            BlurredSymbol s = Blur(f, 4, 1.0f);
            PDF417DeblurCandidateList list = {AttemptOf(s)};
            const std::string text = Deblur(s, list);
            if (!text.empty()) {
                EXPECT_EQ(f.text, text);
            }
        }
    }
}

// Blurred by 0.8 module, an attempt that learnt the wrong row count (the next layout's), or
// that and a codeword width 40 % too wide, or nothing but the side widths, or nothing at all:
// the RAP columns give the layout and the blur, and the cells matched through it give the text.
TEST(MicroPDF417Deblur, RapColumnsOverruleWhatTheAttemptsLearnt) {
    const std::vector<micropdf417test::LayoutFixture> layouts = micropdf417test::ReadLayouts();
    for (const char* name : {"c1-r17", "c2-r17", "c3-r10", "c4-r6"}) {
        for (const micropdf417test::LayoutFixture& f : layouts) {
            if (f.name != name) continue;
            int wrongRows = -1;
            for (const zxing::pdf417::MicroPdf417Layout& l : zxing::pdf417::MicroPdf417Layouts(f.columns, false))
                if (wrongRows < 0 && l.rows > f.rows) wrongRows = l.rows;
            for (int variant = 0; variant < 4; ++variant) {
                SCOPED_TRACE(f.name + " variant " + std::to_string(variant));
                BlurredSymbol s = Blur(f, 4, 0.8f);
                PDF417DeblurCandidateList list;
                if (variant < 2) {
                    list.push_back(AttemptOf(s));
                    auto* info = static_cast<zxing::PDF417DecodeInfo*>(list.back().Get());
                    info->rowCount = wrongRows;
                    if (variant == 1) info->codewordWidth *= 1.4f;
                } else if (variant == 2) {
                    s.area.startPatternFound = s.area.stopPatternFound = true;
                    s.area.startCodewordWidth = s.area.stopCodewordWidth = 17.0f * s.module;
                }
                EXPECT_EQ(f.text, Deblur(s, list));
            }
        }
    }
}

// Every layout of the symbol's element count drawn through blurs of 0.3 to 1.3 module against its
// RAP columns: the symbol's own layout fits, at about its blur (rows mix at their edges, so the
// blur measured across a row's middle is a little less); an even split of the symbol's extent
// finds the element columns alone. A flat image fits nothing; five elements have no plain list.
TEST(MicroPDF417Deblur, RapColumnsGiveTheLayoutAndTheBlur) {
    for (const micropdf417test::LayoutFixture& f : micropdf417test::ReadLayouts()) {
        if (f.name != "c1-r24" && f.name != "c2-r8" && f.name != "c3-r26" && f.name != "c4-r12") continue;
        SCOPED_TRACE(f.name);
        const int module = 4;
        BlurredSymbol s = Blur(f, module, 0.7f);
        const int W = s.image->Cols(), H = s.image->Rows();
        const VLPoint_<float> corners[4] = {{static_cast<float>(s.quiet), static_cast<float>(s.quiet)},
                                            {static_cast<float>(W - s.quiet - 1), static_cast<float>(s.quiet)},
                                            {static_cast<float>(W - s.quiet - 1), static_cast<float>(H - s.quiet - 1)},
                                            {static_cast<float>(s.quiet), static_cast<float>(H - s.quiet - 1)}};
        // Left RAP, codewords, centre RAP after the first (3 columns) or second (4), right RAP.
        std::vector<int> widths = {10};
        for (int c = 0; c < f.columns; ++c) {
            if ((f.columns == 3 && c == 1) || (f.columns == 4 && c == 2)) widths.push_back(10);
            widths.push_back(17);
        }
        widths.push_back(10);
        std::vector<int> b = {s.quiet};
        for (int w : widths) b.push_back(b.back() + w * module);
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        MicroRapFit fit;
        ASSERT_TRUE(d.FitLayoutByRaps(*s.image, corners, b, static_cast<float>(module), &fit));
        EXPECT_EQ(f.rows, fit.rows);
        EXPECT_GT(fit.fit, 0.9f);
        EXPECT_NEAR(0.65f, fit.blur, 0.151f);
        // The extent is the symbol's, termination bar included, within a pixel or two.
        int left = -1, right = -1;
        ASSERT_TRUE(MicroPDF417_Deblur::SymbolExtent(*s.image, corners, &left, &right));
        EXPECT_NEAR(s.quiet, left, 1);
        EXPECT_NEAR(W - s.quiet, right, 2);
        std::vector<int> split;
        MicroRapFit splitFit;
        ASSERT_TRUE(d.SplitByRapFit(*s.image, corners, s.quiet, static_cast<float>(W - s.quiet - 1), split, &splitFit));
        EXPECT_EQ(f.rows, splitFit.rows);
        ASSERT_EQ(b.size(), split.size());
        for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], split[i], 1) << i;
        // The area alone, on the grey image: its RAP columns show.
        EXPECT_TRUE(d.ShowsRapColumns(*s.image, s.area, 1));
        // Nothing drawn: every layout fits poorly.
        VLMatrix flat(H, W, CV_8UC1);
        flat.Mat().setTo(200);
        MicroRapFit none;
        d.FitLayoutByRaps(flat, corners, b, static_cast<float>(module), &none);
        EXPECT_LT(none.fit, 0.5f);
        EXPECT_FALSE(d.ShowsRapColumns(flat, s.area, 1));
    }
    MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
    VLMatrix image(100, 300, CV_8UC1);
    image.Mat().setTo(255);
    const VLPoint_<float> corners[4] = {{10, 10}, {290, 10}, {290, 90}, {10, 90}};
    MicroRapFit fit;
    EXPECT_FALSE(d.FitLayoutByRaps(image, corners, {10, 50, 118, 186, 226, 280}, 4.0f, &fit));
    EXPECT_FALSE(d.FitLayoutByRaps(image, corners, {10, 50, 118, 160}, 0.0f, &fit));
}

// Fits kept in a memo shared by several runs answer exactly what a fresh measurement gives,
// whichever of the pixels, boundaries, module width or composite flag differs from a kept one.
TEST(MicroPDF417Deblur, RememberedFitsEqualFreshOnes) {
    for (const micropdf417test::LayoutFixture& f : micropdf417test::ReadLayouts()) {
        if (f.name != "c2-r8" && f.name != "c3-r26") continue;
        SCOPED_TRACE(f.name);
        const int module = 4;
        BlurredSymbol s = Blur(f, module, 0.7f);
        const int W = s.image->Cols(), H = s.image->Rows();
        const float q = static_cast<float>(s.quiet);
        const VLPoint_<float> corners[4] = {{q, q},
                                            {static_cast<float>(W - s.quiet - 1), q},
                                            {static_cast<float>(W - s.quiet - 1), static_cast<float>(H - s.quiet - 1)},
                                            {q, static_cast<float>(H - s.quiet - 1)}};
        std::vector<int> b;
        MicroRapFit split;
        ASSERT_TRUE(MicroPDF417_Deblur(nullptr, nullptr, nullptr)
                        .SplitByRapFit(*s.image, corners, s.quiet, static_cast<float>(W - s.quiet - 1), b, &split));
        std::vector<int> shifted = b;
        for (int& x : shifted) x += 6;
        const VLRef<VLMatrix> copy = VLMatrix::Clone(*s.image), touched = VLMatrix::Clone(*s.image);
        touched->Mat().at<uint8_t>(H / 2, s.quiet + 2 * module) ^= 0x40;
        VLMatrix flat(H, W, CV_8UC1);
        flat.Mat().setTo(200);
        struct Case {
            const VLMatrix* image;
            const std::vector<int>* boundaries;
            float module;
            uint8_t composite;
        };
        const float m = static_cast<float>(module);
        const Case cases[] = {{s.image.Get(), &b, m, 0},       {copy.Get(), &b, m, 0},   {&flat, &b, m, 0},
                              {touched.Get(), &b, m, 0},       {copy.Get(), &shifted, m, 0},
                              {copy.Get(), &b, m + 0.25f, 0},  {copy.Get(), &b, m, 1},   {&flat, &b, m, 0},
                              {s.image.Get(), &shifted, m, 0}, {copy.Get(), &b, m, 0}};
        MicroRapFitMemo memo;
        int k = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << k++);
            MicroPDF417_Deblur fresh(nullptr, nullptr, nullptr), kept(nullptr, nullptr, nullptr);
            fresh.composite = kept.composite = c.composite;
            kept.SetRapFitMemo(&memo);
            MicroRapFit want, got;
            const bool measured = fresh.FitLayoutByRaps(*c.image, corners, *c.boundaries, c.module, &want);
            ASSERT_EQ(measured, kept.FitLayoutByRaps(*c.image, corners, *c.boundaries, c.module, &got));
            EXPECT_EQ(want.rows, got.rows);
            EXPECT_EQ(want.blur, got.blur);
            EXPECT_EQ(want.fit, got.fit);
        }
    }
}

TEST(MicroPDF417Deblur, ElementCountFromWidthInCodewords) {
    struct Case {
        bool composite;
        float ratio;
        int elements;
    };
    const Case cases[] = {{false, 2.59f, 3}, {false, 2.6f, 4}, {false, 3.59f, 4}, {true, 4.3f, 5},
                          {false, 4.3f, 6}, {true, 4.6f, 6},   {false, 5.19f, 6}, {false, 5.2f, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(c.elements, MicroPDF417_Deblur::ElementCountFromRatio(c.composite, c.ratio))
            << c.composite << " " << c.ratio;
}

TEST(MicroPDF417Deblur, StatisticsOfTheEarlierAttempts) {
    struct Case {
        std::vector<int> rows;
        std::vector<int> columns;
        uint8_t sides;
        std::vector<uint8_t> layouts;
        int rowCount, elements, inner, composite;
    };
    const Case cases[] = {
        {{8, 10, 10}, {2, 2, 2}, 3, {0, 0, 0}, 10, 4, 2, 0},
        {{8, 10}, {4, 4}, 3, {0, 0}, 8, 6, 4, 0},
        {{11}, {2}, 1, {0}, 11, 3, 2, 0},          // one RAP side seen: + 1
        {{5, 5, 6}, {2, 2, 2}, 3, {1, 1, 0}, 5, 4, 2, 1},  // composite layout by majority
        {{0, -1}, {3}, 3, {1}, -1, 5, 3, 0},       // no row count: the layout flag is not taken
    };
    for (const Case& c : cases) {
        PDF417DeblurCandidateList list;
        for (size_t i = 0; i < c.rows.size(); ++i)
            list.push_back(Attempt(c.rows[i], i < c.columns.size() ? c.columns[i] : -1, 7, -1.0f, c.sides,
                                   i < c.layouts.size() ? c.layouts[i] : 0));
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.CollectCandidateStatistics(&list);
        EXPECT_EQ(c.rowCount, d.rows);
        EXPECT_EQ(c.elements, d.columns);
        EXPECT_EQ(c.inner, d.dataColumns);
        EXPECT_EQ(c.composite, d.composite);
        EXPECT_EQ(7, d.ecLevel);
    }
    // Nothing learnt: row count and EC stay unknown, the element count is the empty mode + 1.
    MicroPDF417_Deblur empty(nullptr, nullptr, nullptr);
    PDF417DeblurCandidateList none;
    empty.CollectCandidateStatistics(&none);
    EXPECT_EQ(-1, empty.rows);
    EXPECT_EQ(-1, empty.ecLevel);
    EXPECT_EQ(0, empty.columns);
    EXPECT_EQ(-1, empty.dataColumns);
    EXPECT_EQ(0, empty.composite);
    EXPECT_FLOAT_EQ(-1.0f, empty.codewordWidth);
    // The most frequent codeword width, the smaller on ties.
    PDF417DeblurCandidateList widths = {Attempt(8, 2, 8, 50.0f), Attempt(8, 2, 8, 40.0f), Attempt(8, 2, 8, 50.0f),
                                        Attempt(8, 2, 8, 30.0f)};
    MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
    d.CollectCandidateStatistics(&widths);
    EXPECT_FLOAT_EQ(50.0f, d.codewordWidth);
}

// With both RAP sides seen the symbol width and the attempts' column counts settle the count.
TEST(MicroPDF417Deblur, ElementCountRefinedByWidthAndVotes) {
    MicroDeblurWork work;  // no side-pattern widths: the codeword width measures
    {
        PDF417DeblurCandidateList list = {Attempt(11, 1, 7, 68.0f), Attempt(11, 1, 7, 68.0f), Attempt(8, 2, 8, 68.0f)};
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.CollectCandidateStatistics(&list);
        ASSERT_EQ(3, d.columns);
        d.leftBoundary = 16.0f;
        d.rightBoundary = 235.0f;  // 219 px: 3.2 codewords, 3.7 with the half: six elements
        d.RefineElementCount(work);
        // Six elements clear the votes for one column and strengthen those for two, which win.
        EXPECT_EQ(4, d.columns);
        EXPECT_EQ(2, d.dataColumns);
        EXPECT_EQ(0, d.columnVotes[1]);
        EXPECT_EQ(2, d.columnVotes[2]);
    }
    {
        PDF417DeblurCandidateList list = {Attempt(6, 4, 12, 68.0f)};
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.CollectCandidateStatistics(&list);
        d.leftBoundary = 10.0f;
        d.rightBoundary = 150.0f;  // 2.06 codewords: three elements, far from every vote
        d.RefineElementCount(work);
        EXPECT_EQ(3, d.columns);
        EXPECT_EQ(1, d.dataColumns);
        EXPECT_EQ(0, d.columnVotes[4]);
    }
    {
        PDF417DeblurCandidateList list = {Attempt(6, 4, 12, 68.0f, 1)};  // one side: left as counted
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.CollectCandidateStatistics(&list);
        d.leftBoundary = 10.0f;
        d.rightBoundary = 150.0f;
        d.RefineElementCount(work);
        EXPECT_EQ(5, d.columns);
    }
}

// Element columns of a sharp synthetic row: every element starts with a dark run; 2 px a module.
TEST(MicroPDF417Deblur, ElementBoundariesAtTheStartOfEachElement) {
    auto image = [](const std::vector<int>& starts) {
        const double white = 255;
        VLMatrix m(40, 180, CV_8UC1, &white, true);
        for (int s : starts)
            for (int y = 10; y < 30; ++y)
                for (int x = s; x < s + 4; ++x) m.Ptr<uint8_t>(y)[x] = 0;
        return m;
    };
    const std::vector<int> starts = {20, 40, 74, 108, 128};  // RAP, two codewords, RAP, stop bar
    const VLMatrix m = image(starts);
    const VLPoint_<float> corners[4] = {VLPoint_<float>(20, 10), VLPoint_<float>(129, 10), VLPoint_<float>(129, 29),
                                        VLPoint_<float>(20, 29)};
    MicroDeblurWork work;
    work.w0 = work.w1 = 34.0f;
    {
        // Rightward from a known left edge, counting four elements.
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.columns = 4;
        d.leftBoundary = 20.0f;
        d.codewordWidth = 34.0f;
        std::vector<int> b;
        ASSERT_TRUE(d.FindElementBoundaries(m, corners, work, b));
        EXPECT_EQ(starts, b);
        EXPECT_EQ(34, d.profileLength);  // the widest element
        EXPECT_EQ(-1, d.centreElement);
        // Five boundaries: four elements, codeword (b3 - b1) / 2, module (b4 - b0) / 54.
        ASSERT_TRUE(d.ApplyElementBoundaries(b, work));
        EXPECT_EQ(4, d.columns);
        EXPECT_EQ(3, d.dataColumns);
        EXPECT_FLOAT_EQ(34.0f, d.codewordWidth);
        EXPECT_FLOAT_EQ(108.0f / 54.0f, d.moduleWidth);
    }
    {
        // Without a codeword width to step by there is no scan.
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.columns = 4;
        d.leftBoundary = 20.0f;
        MicroDeblurWork narrow;
        narrow.w0 = narrow.w1 = 16.0f;
        std::vector<int> b;
        EXPECT_FALSE(d.FindElementBoundaries(m, corners, narrow, b));
        // A flat band: corners on one row give no rows to average.
        const VLPoint_<float> flat[4] = {VLPoint_<float>(20, 10), VLPoint_<float>(129, 10), VLPoint_<float>(129, 10),
                                         VLPoint_<float>(20, 10)};
        d.codewordWidth = 34.0f;
        const VLMatrix one(1, 180, CV_8UC1);
        EXPECT_FALSE(d.FindElementBoundaries(one, flat, work, b));
    }
    {
        // Seven elements put the centre RAP at element 3, six at 2.
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.columns = 7;
        d.leftBoundary = 20.0f;
        std::vector<int> b;
        d.FindElementBoundaries(m, corners, work, b);
        EXPECT_EQ(3, d.centreElement);
        d.columns = 6;
        d.FindElementBoundaries(m, corners, work, b);
        EXPECT_EQ(2, d.centreElement);
    }
}

TEST(MicroPDF417Deblur, ModuleCountByElementCount) {
    struct Case {
        std::vector<int> b;
        bool composite;
        bool ok;
        float codeword, module;
    };
    const Case cases[] = {
        {{0, 20, 54, 76}, false, true, 34.0f, 76.0f / 37.0f},
        {{0, 20, 54, 88, 108}, false, true, 34.0f, 108.0f / 54.0f},
        {{0, 20, 54, 74, 108, 142, 162}, false, true, 122.0f / 4.5882354f, 162.0f / 81.0f},
        {{0, 20, 54, 74, 108, 142, 162}, true, true, 122.0f / 4.5882354f, 162.0f / 71.0f},
        {{0, 20, 54, 88, 108, 142, 176, 196}, false, true, 34.0f, 196.0f / 98.0f},  // codeword width kept
        {{0, 20, 54, 88, 122, 142}, true, false, 34.0f, -1.0f},                     // five elements
        {{0, 20, 54, 88, 108, 142, 176, 196, 230}, false, false, 34.0f, -1.0f},     // eight
    };
    for (const Case& c : cases) {
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.codewordWidth = 34.0f;
        d.composite = c.composite;
        MicroDeblurWork work;
        EXPECT_EQ(c.ok, d.ApplyElementBoundaries(c.b, work)) << c.b.size();
        EXPECT_FLOAT_EQ(c.codeword, d.codewordWidth) << c.b.size();
        EXPECT_FLOAT_EQ(c.module, d.moduleWidth) << c.b.size();
    }
    // Side codeword widths the run enlarges by: 40 + 40 by 3 (capped), 70 + 80 by 2, 130 + 120 not.
    EXPECT_EQ(3, RunUpscaleFactor(40.0f, 40.0f, 300.0f));
    EXPECT_EQ(2, RunUpscaleFactor(70.0f, 80.0f, 300.0f));
    EXPECT_EQ(1, RunUpscaleFactor(130.0f, 120.0f, 300.0f));
}

TEST(MicroPDF417Deblur, ConfidenceFromEcShareAndWidthFit) {
    float u = -1.0f;
    // 20 codewords, 12 data, none corrected, measured widths above the nominal module: q only.
    // q = ((8 / 20) - 0.28) / -0.36 x 20 + 100 = 93.3; weight 0.4 x 93.3 / 70 = 0.533 -> 50.
    EXPECT_FLOAT_EQ(50.0f, MicroDeblurConfidence(20, 12, 0, {1.2f, 1.4f}, 17.0f, &u));
    EXPECT_FLOAT_EQ(0.0f, u);
    // Widths 15 % under one module: e = 15, 50 + int(0.467 x 15 + 0.5) = 57, and 15 x 10000.
    EXPECT_FLOAT_EQ(150057.0f, MicroDeblurConfidence(20, 12, 0, {0.8f, 0.9f}, 17.0f, &u));
    EXPECT_NEAR(15.0f, u, 1e-3f);
    // No measured width is no misfit, not 0 / 0.
    EXPECT_FLOAT_EQ(50.0f, MicroDeblurConfidence(20, 12, 0, {}, 17.0f, &u));
    EXPECT_FLOAT_EQ(0.0f, u);
    EXPECT_FLOAT_EQ(0.0f, MicroDeblurConfidence(0, 0, 0, {1.0f}, 17.0f, &u));
}

TEST(MicroPDF417Deblur, WidthCorrectionOfTheSecondPass) {
    struct Case {
        std::vector<float> bars, spaces;
        float m, correction;
    };
    const Case cases[] = {
        {{2.4f, 2.6f}, {3.8f}, 4.0f, 1.5f},   // bars narrow: m - mean of bars
        {{4.5f}, {3.0f}, 4.0f, -1.0f},        // spaces narrow: mean of spaces - m
        {{3.9f}, {4.1f}, 4.0f, 0.0f},         // within a fifth of a module
        {{}, {3.0f}, 4.0f, 0.0f},             // no bar measured
        {{2.0f}, {}, 4.0f, 2.0f},             // no space: 99999 stands for it
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.correction, MicroDeblurWidthCorrection(c.bars, c.spaces, c.m));
}

TEST(MicroPDF417Deblur, CellReadingDoublesANarrowModuleAndRefusesTheImageEdge) {
    const double grey = 200;
    PDF417RowGrid grid;
    grid.Reset(5, 4);
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 4; ++c) grid.Line(k)[c] = RowCell(10 + 6 * k, 0);
    MicroDeblurWork work;
    work.left = work.right = 1;
    struct Case {
        float module;
        std::vector<int> boundaries;
        int width;  // of the image after the call
        std::vector<int> after;
        float moduleAfter;
    };
    const Case cases[] = {
        // 3.5 px: image and boundaries twice as wide before any cell is read.
        {3.5f, {10, 45, 105, 165, 200}, 400, {20, 90, 210, 330, 400}, 7.0f},
        // The first cell read starts less than a module from the left edge: nothing is read.
        {6.0f, {0, 5, 105, 165, 200}, 200, {0, 5, 105, 165, 200}, 6.0f},
    };
    for (const Case& c : cases) {
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.moduleWidth = c.module;
        d.rows = d.rowsInUse = 4;
        d.columns = 4;
        d.dataColumns = 2;
        d.profileLength = 60;
        VLMatrix image(40, 200, CV_8UC1, &grey, true);
        std::vector<int> b = c.boundaries;
        PDF417DecodeSlots slots;
        EXPECT_FALSE(d.ReadCellsAndDecode(image, b, grid, work, slots));
        EXPECT_EQ(c.width, image.Cols());
        EXPECT_EQ(40, image.Rows());
        EXPECT_EQ(c.after, b);
        EXPECT_FLOAT_EQ(c.moduleAfter, d.moduleWidth);
        // The cell profiles span the widest element plus a module each side.
        EXPECT_EQ(60 * c.width / 200 + 2 * static_cast<int>(c.moduleAfter) + 1, d.profileLength);
    }
}

// The earlier attempts' cells alone decode once the sizes are settled; failing, they stay for the
// cell reading.
TEST(MicroPDF417Deblur, CandidateGridOfTheEarlierAttempts) {
    for (const micropdf417test::LayoutFixture& f : micropdf417test::ReadLayouts()) {
        if (f.name != "c2-r8" && f.name != "c4-r12") continue;
        SCOPED_TRACE(f.name);
        micropdf417test::CandidateGrid cells(f);
        zxing::pdf417::CodewordList codewords;
        ASSERT_TRUE(cells.Assemble(codewords));
        VLRef<zxing::PDF417DecodeInfo> info(new zxing::PDF417DecodeInfo());
        info->rowCount = f.rows;
        info->candidateRows = cells.candidateRows;
        info->candidateTable = cells.candidateTable;
        PDF417DeblurCandidateList list = {VLRef<VLObjectBase>(info.Get())};
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.SetCandidateList(&list);
        PDF417DecodeSlots slots;
        VLRef<zxing::DecoderResult> r = d.DecodeWithCandidateGrid(slots, f.rows, cells.width, cells.ec);
        ASSERT_TRUE(r);
        EXPECT_EQ(f.text, r->GetText());
        EXPECT_EQ(static_cast<int>(cells.values.size()), static_cast<int>(slots.codewords.size()));
        // An EC count learnt from a smaller layout: its check still passes on this symbol's
        // codewords, so the layout of these rows must settle the count, or EC codewords read as text.
        PDF417DecodeSlots fewer;
        VLRef<zxing::DecoderResult> same = d.DecodeWithCandidateGrid(fewer, f.rows, cells.width, 4);
        ASSERT_TRUE(same);
        EXPECT_EQ(f.text, same->GetText());
        // A grid of another row count finds no attempt to take cells from.
        PDF417DecodeSlots other;
        EXPECT_FALSE(d.DecodeWithCandidateGrid(other, f.rows + 1, cells.width, cells.ec));
    }
}

TEST(MicroPDF417Deblur, EcCountOfAGrid) {
    struct Case {
        int elements, rows, learnt;
        uint8_t composite;
        int ec;
    };
    const Case cases[] = {
        {7, 8, 8, 0, 14},   // the 8-row layout of four columns, whatever was learnt
        {4, 9, 5, 0, 5},    // no 9-row layout of two columns: the learnt count
        {4, 9, -1, 0, 8},   // nothing learnt: the nearest layout, 8 rows
        {4, 6, -1, 1, 4},   // the composite table
        {5, 8, 6, 0, 6},    // five elements have no layout list
        {5, 8, -1, 0, -1},
    };
    for (const Case& c : cases) {
        MicroPDF417_Deblur d(nullptr, nullptr, nullptr);
        d.composite = c.composite;
        EXPECT_EQ(c.ec, d.EcCountFor(c.elements, c.rows, c.learnt)) << c.elements << " " << c.rows;
    }
}

TEST(MicroPDF417Deblur, EntryRefusesWhatItCannotRead) {
    VLRef<zxing::DecoderResult> out(new zxing::DecoderResult(zxing::ByteArrayRef(), "old"));
    const double white = 255;
    VLMatrix image(60, 200, CV_8UC1, &white, true);
    QTX_CodeArea area(200, 60);
    PDF417DeblurCandidateList none;
    // No attempt, no side pattern: nothing to measure by.
    EXPECT_FALSE(DeblurDecodeMicroPDF417Entry(&out, nullptr, nullptr, nullptr, &none, &image, &area, 1,
                                              VLRef<VLObjectBase>(), VLRef<VLObjectBase>(), nullptr));
    EXPECT_FALSE(out);
    EXPECT_FALSE(DeblurDecodeMicroPDF417Entry(&out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                              VLRef<VLObjectBase>(), VLRef<VLObjectBase>(), nullptr));
    EXPECT_FALSE(DeblurDecodeMicroPDF417Entry(nullptr, nullptr, nullptr, nullptr, &none, &image, &area, 1,
                                              VLRef<VLObjectBase>(), VLRef<VLObjectBase>(), nullptr));
    // A composite attempt reports its layout even when nothing decodes.
    PDF417DeblurCandidateList composite = {Attempt(5, 2, 4, 30.0f, 3, 1)};
    EXPECT_TRUE(DeblurDecodeMicroPDF417Entry(&out, nullptr, nullptr, nullptr, &composite, &image, &area, 0,
                                             VLRef<VLObjectBase>(), VLRef<VLObjectBase>(), nullptr));
    EXPECT_FALSE(out);
}
