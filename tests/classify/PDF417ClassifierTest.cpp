// The PDF417 classifier: the orientation and size decisions taken from the quadrilateral, the
// start and stop pattern searches on single lines, and the verdict on rendered symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

#include "classify/PDF417Classifier.h"
#include "tests/classify/ClassifyTestSupport.h"
#include "tests/support/Pdf417AreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::MakeArea;
using velorin::test::RunsLine;
using velorin::test::TestRegion;

namespace {

VLRef<VLMatrix> Blank(int rows, int cols) {
    VLRef<VLMatrix> m(new VLMatrix(rows, cols, 0));
    m->Mat().setTo(255);
    m->SetBinary(true);
    return m;
}

}  // namespace

TEST(PDF417Classifier, RowDirectionAndModuleProbeFollowTheQuadrilateral) {
    VLRef<VLMatrix> image = Blank(300, 300);
    TestRegion region(image);
    struct Case {
        std::vector<VLPoint_<int>> corners;
        int32_t barOrientation;
        bool rowsAlong02, fineModules;
    } cases[] = {
        // Side lengths are |corner - corner| + 0: 200 along, 40 + 41 = 81 across the rows.
        {{{10, 10}, {210, 10}, {210, 50}, {10, 51}}, 0, true, true},
        {{{10, 10}, {210, 10}, {210, 51}, {10, 51}}, 0, true, false},  // 82 across
        {{{10, 10}, {110, 10}, {110, 110}, {10, 110}}, 0, false, false},  // square: the strict test says no
        {{{10, 10}, {110, 10}, {110, 110}, {10, 110}}, 1, true, false},
        {{{10, 10}, {210, 10}, {210, 51}, {10, 51}}, 2, false, false},  // rows across: 400 across them
        {{{10, 10}, {50, 10}, {50, 60}, {10, 60}}, 2, false, true},     // 40 + 40 across the rows
    };
    for (const Case& c : cases) {
        QTX_CodeArea area = MakeArea(*image, c.corners, LFG_PDF417);
        area.barOrientation = c.barOrientation;
        PDF417Classifier classifier(region.region.Get(), &area, nullptr);
        EXPECT_EQ(c.rowsAlong02, classifier.RowsAlongEdges02()) << c.corners[2].x << "," << c.corners[2].y;
        EXPECT_EQ(c.fineModules, classifier.FineModules()) << c.corners[2].x << "," << c.corners[2].y;
        EXPECT_EQ(!c.fineModules, classifier.ProbesModuleSize());
    }
}

TEST(PDF417Classifier, PatternSearchesOnOneLine) {
    VLRef<VLMatrix> image = Blank(3, 200);
    struct Case {
        std::vector<int> runs;
        int start, stop;  // hits expected
        float module;
    } cases[] = {
        // A clean start pattern scores 110; its tail also reads as a wide bar rebuilt from one run.
        {{16, 2, 2, 2, 2, 2, 2, 6, 2, 2}, 2, 0, 2.0f},
        {{2, 4, 2, 2, 2, 6, 2, 2, 14, 4, 2}, 0, 1, 2.0f},            // stop pattern 1 2 1 1 1 3 1 1 7
        {{16, 6, 2, 6, 2, 6, 2, 6}, 0, 0, 0.0f},                     // spaces too wide for the pattern
        {{5, 1, 5, 1, 5, 2, 2, 2, 2, 2, 2, 6, 2, 2}, 1, 0, 2.0f},   // wide bar rebuilt from three pieces
        {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> row = Blank(3, 200);
        const VL_BinaryImageProbeLine line = RunsLine(*row, c.runs);
        std::vector<PDF417PatternHit> hits;
        PDF417Classifier::FindStartPatternsOnLine(line, 3, true, hits, nullptr);
        PDF417Classifier::FindStopPatternsOnLine(line, 3, true, hits);
        int starts = 0, stops = 0;
        for (const PDF417PatternHit& h : hits) {
            (h.kind == 0 ? starts : stops)++;
            EXPECT_FLOAT_EQ(c.module, h.module) << c.runs.size();
            EXPECT_EQ(3, h.lineIndex);
            EXPECT_EQ(1, h.outerLine);
        }
        EXPECT_EQ(c.start, starts) << c.runs.size() << " " << c.runs[3];
        EXPECT_EQ(c.stop, stops) << c.runs.size() << " " << c.runs[3];
        if (hits.size() == 2 && c.runs[0] == 16) {
            EXPECT_EQ(1, hits[1].rebuiltWideBar);
            EXPECT_EQ(hits[0].wideBarEnd, hits[1].wideBarEnd);
            // Offsets count from the line's first run (the line starts on the first dark pixel).
            EXPECT_EQ(0, hits[0].rebuiltWideBar);
            EXPECT_EQ(0, hits[0].wideBarBegin);
            EXPECT_EQ(16, hits[0].wideBarEnd);
            EXPECT_EQ(5, hits[0].patternFirstX);
            EXPECT_EQ(5 + 34 - 1, hits[0].patternLastX);
        }
        if (c.runs[0] == 5) {
            ASSERT_EQ(1u, hits.size());
            EXPECT_EQ(1, hits[0].rebuiltWideBar);
            EXPECT_EQ(0, hits[0].wideBarBegin);
            EXPECT_EQ(17, hits[0].wideBarEnd);
        }
    }
}

TEST(PDF417Classifier, HitsOfOneColumnGroupTogether) {
    PDF417PatternHit a;
    a.kind = 0;
    a.wideBarBegin = 20;
    a.wideBarEnd = 44;
    a.module = 3.0f;
    a.lineSpan = 200;
    a.lineIndex = 0;
    std::vector<PDF417PatternHit> hits{a};
    PDF417PatternGroup g = PDF417Classifier::NewGroupFromHit(a, 0);
    struct Case {
        int kind, line, begin, end;
        bool fits;
    } cases[] = {
        {0, 1, 23, 47, true},   // within max(2, round(module)) = 3
        {0, 1, 24, 44, false},  // begin 4 off
        {1, 1, 20, 44, false},  // other pattern
        {0, 0, 20, 44, false},  // same line as the last member
    };
    for (const Case& c : cases) {
        PDF417PatternHit h = a;
        h.kind = c.kind;
        h.lineIndex = c.line;
        h.wideBarBegin = c.begin;
        h.wideBarEnd = c.end;
        EXPECT_EQ(c.fits, PDF417Classifier::HitFitsGroup(g, h, hits)) << c.begin << " " << c.line;
    }
    PDF417PatternHit b = a;
    b.lineIndex = 1;
    b.wideBarBegin = 22;
    b.module = 2.0f;
    b.rebuiltWideBar = 1;
    g.needsCheck = 1;
    PDF417Classifier::AddHitToGroup(g, b, 1);
    EXPECT_FLOAT_EQ((0.1f + 0.11f) / 2, g.relBegin);
    EXPECT_FLOAT_EQ(2.5f, g.meanModule);
    EXPECT_FLOAT_EQ(2.0f, g.minModule);
    EXPECT_FLOAT_EQ(3.0f, g.maxModule);
    EXPECT_EQ(1, g.needsCheck);
}

// Rendered symbols given with their true quadrilateral: both patterns are found, the code's
// module and codeword widths measured, and the other families dropped.
TEST(PDF417Classifier, RenderedSymbolsShowBothPatterns) {
    const std::vector<pdf417areas::Fixture> fixtures = pdf417areas::Load();
    ASSERT_EQ(5u, fixtures.size());
    const float modules[5] = {3, 2, 3, 4, 3};
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const pdf417areas::Fixture& fx = fixtures[i];
        VLRef<VLMatrix> image = pdf417areas::LoadBinary(fx.file);
        ASSERT_TRUE(image) << fx.file;
        TestRegion region(image);
        QTX_CodeArea area = MakeArea(*image, fx.corners, LFG_ONED | LFG_PDF417 | LFG_MICRO_PDF417 | LFG_QR);
        area.evidenceMode = 2;
        PDF417Classifier classifier(region.region.Get(), &area, nullptr);
        classifier.ComputeFeatures();
        ASSERT_TRUE(classifier.ApplyVerdict(area)) << fx.file;
        EXPECT_EQ(LFG_PDF417, area.formatContainer.locatedFormatGroup) << fx.file;
        EXPECT_TRUE(area.startPatternFound && area.stopPatternFound) << fx.file;
        EXPECT_TRUE(area.formatFeatureFound) << fx.file;
        EXPECT_FALSE(area.pdf417Reversed) << fx.file;
        EXPECT_EQ(1, area.barOrientation) << fx.file;
        EXPECT_NEAR(modules[i], area.moduleSize, 0.35f) << fx.file;
        EXPECT_NEAR(17 * modules[i], area.startCodewordWidth, 17 * 0.5f) << fx.file;
        EXPECT_GE(area.stopCodewordWidth, area.startCodewordWidth) << fx.file;
        EXPECT_GT(area.formatContainer.formatConfidence[1], 0) << fx.file;
        // The start pattern begins at the symbol's left side.
        const cv::Point2f a(fx.corners[3].x, fx.corners[3].y), b(fx.corners[0].x, fx.corners[0].y);
        const cv::Point2f p(area.startPatternSegment[0].x, area.startPatternSegment[0].y);
        const cv::Point2f d = b - a;
        EXPECT_LT(std::fabs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / std::hypot(d.x, d.y), 2 * modules[i] + 2)
            << fx.file;
    }
}

TEST(PDF417Classifier, TurnedSymbolReadsReversed) {
    const std::vector<pdf417areas::Fixture> fixtures = pdf417areas::Load();
    ASSERT_EQ(5u, fixtures.size());
    const pdf417areas::Fixture& fx = fixtures[3];  // turned by 180 degrees
    VLRef<VLMatrix> image = pdf417areas::LoadBinary(fx.file);
    ASSERT_TRUE(image);
    TestRegion region(image);
    // Corners in image order: the lines of the first scan meet the stop pattern first.
    const std::vector<VLPoint_<int>> corners = {fx.corners[2], fx.corners[3], fx.corners[0], fx.corners[1]};
    QTX_CodeArea area = MakeArea(*image, corners, LFG_PDF417);
    PDF417Classifier classifier(region.region.Get(), &area, nullptr);
    classifier.ComputeFeatures();
    ASSERT_TRUE(classifier.ApplyVerdict(area));
    EXPECT_TRUE(area.pdf417Reversed);
    ASSERT_FALSE(classifier.Evidences().empty());
    EXPECT_EQ(1, classifier.Evidences()[0].kind);
}

TEST(PDF417Classifier, WithoutPatternTheLinearEvidenceDecides) {
    VLRef<VLMatrix> image = Blank(200, 300);
    TestRegion region(image);
    struct Case {
        int32_t evidenceMode, elementCount;
        bool keepsPdf417;
    } cases[] = {{1, 10, true}, {1, 11, false}, {2, 0, false}, {0, 30, false}};
    for (const Case& c : cases) {
        QTX_CodeArea area = MakeArea(*image, {{20, 20}, {260, 20}, {260, 150}, {20, 150}}, LFG_ONED | LFG_PDF417);
        area.evidenceMode = c.evidenceMode;
        area.elementCount = c.elementCount;
        PDF417Classifier classifier(region.region.Get(), &area, nullptr);
        classifier.ComputeFeatures();
        EXPECT_FALSE(classifier.ApplyVerdict(area));
        EXPECT_EQ(c.keepsPdf417, (area.formatContainer.locatedFormatGroup & LFG_PDF417) != 0)
            << c.evidenceMode << " " << c.elementCount;
        EXPECT_TRUE(area.formatContainer.locatedFormatGroup & LFG_ONED);
    }
}

namespace {

// Element widths in modules (first a bar) laid after `quiet` light modules at `module` pixels a
// module, blurred with a Gaussian of `sigma` modules and sampled at pixel centres (0 bar, 200 space).
std::vector<float> BlurredProfile(const std::vector<int>& elements, float module, float sigma, int quiet = 4) {
    std::vector<std::pair<float, float>> bars;
    float x = quiet * module;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i % 2 == 0) bars.emplace_back(x, x + elements[i] * module);
        x += elements[i] * module;
    }
    const int n = static_cast<int>(x + quiet * module);
    const float k = 1.0f / (sigma * module * std::sqrt(2.0f));
    std::vector<float> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        float dark = 0.0f;
        for (const auto& b : bars) dark += 0.5f * (std::erf((i + 0.5f - b.first) * k) - std::erf((i + 0.5f - b.second) * k));
        p[static_cast<size_t>(i)] = 200.0f * (1.0f - dark);
    }
    return p;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bars and spaces of three codewords (17 modules each) beside a column pattern.
const std::vector<int> kCodewords = {3, 1, 1, 1, 4, 1, 3, 3, 2, 1, 1, 1, 2, 2, 5, 1, 1, 1, 2, 2, 1, 1, 2, 2, 5, 1};

}  // namespace

// Under a blur of most of a module the narrow elements of the column patterns fuse into grey;
// the grey search still places the pattern and its module, and turns down linear bars and
// sharp lines.
TEST(PDF417Classifier, GreyProfileFindsBlurredPatterns) {
    const std::vector<int> start = {8, 1, 1, 1, 1, 1, 1, 3};
    const std::vector<int> stopFromOutside = {1, 2, 1, 1, 1, 3, 1, 1, 7};
    // Code 128 characters: bars up to 4 modules.
    const std::vector<int> linear = {2, 1, 1, 2, 3, 2, 2, 2, 2, 1, 2, 2, 1, 4, 1, 1, 2, 2, 3, 1, 1, 2, 1, 3, 2, 1, 2};
    struct Case {
        const char* name;
        std::vector<float> profile;
        bool found;
        int kind;
        float begin, module;
    } cases[] = {
        {"start 3 px, sigma 0.8", BlurredProfile(Joined(start, kCodewords), 3.0f, 0.8f), true, 0, 12.0f, 3.0f},
        {"start 2.5 px, sigma 0.9", BlurredProfile(Joined(start, kCodewords), 2.5f, 0.9f), true, 0, 10.0f, 2.5f},
        {"start 4 px, sigma 0.4", BlurredProfile(Joined(start, kCodewords), 4.0f, 0.4f), true, 0, 16.0f, 4.0f},
        // Met from the symbol's right end: the wide bar comes last.
        {"stop 3.5 px, sigma 0.7", BlurredProfile(Joined(stopFromOutside, {1, 1, 2, 3, 1, 5, 2, 2, 1, 1, 3, 1}), 3.5f, 0.7f),
         true, 1, 14.0f, 3.5f},
        {"stop 3 px, sigma 0.9", BlurredProfile(Joined(stopFromOutside, {2, 1, 1, 3, 4, 2, 1, 1, 2, 1, 3, 1}), 3.0f, 0.9f),
         true, 1, 12.0f, 3.0f},
        // Blurred linear bars resemble a start pattern of a smaller module; their edges are too soft for it.
        {"linear bars, sigma 0.8", BlurredProfile(linear, 3.0f, 0.8f), false, 0, 0.0f, 0.0f},
        {"linear bars, sigma 0.6", BlurredProfile(linear, 4.0f, 0.6f), false, 0, 0.0f, 0.0f},
        {"linear bars, sigma 1.0", BlurredProfile(linear, 2.5f, 1.0f), false, 0, 0.0f, 0.0f},
        // Sharp edges: the binary lines already showed such a pattern, the grey search stays out.
        {"start 3 px, sharp", BlurredProfile(Joined(start, kCodewords), 3.0f, 0.1f), false, 0, 0.0f, 0.0f},
        {"stop 3 px, sharp", BlurredProfile(Joined(stopFromOutside, {2, 1, 1, 3, 4, 2, 1, 1, 2, 1, 3, 1}), 3.0f, 0.1f),
         false, 0, 0.0f, 0.0f},
        {"start below 24 grey levels", [&start] {
             std::vector<float> p = BlurredProfile(Joined(start, kCodewords), 3.0f, 0.8f);
             for (float& v : p) v = 100.0f + v * 0.1f;
             return p;
         }(), false, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDF417GreyPatternMatch m;
        const bool found = PDF417Classifier::FindPatternOnGreyProfile(c.profile, static_cast<int>(c.profile.size()) / 3, m);
        EXPECT_EQ(c.found, found) << m.match;
        if (!c.found || !found) continue;
        EXPECT_EQ(c.kind, m.kind);
        EXPECT_NEAR(c.begin, m.begin, 0.25f * c.module);
        EXPECT_NEAR(c.module, m.module, 0.05f * c.module);
        EXPECT_GE(m.match, 0.9f);
    }
}

// The search's result pinned on noisy lines of whole grey levels, as lines sample them: patterns
// and stripes like wood grain, where many dark runs pass the quick match and go on to be refined.
// Any change of the candidates tried, their order or the sums moves these values.
TEST(PDF417Classifier, GreySearchResultIsPinned) {
    uint32_t state = 12345u;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    auto noisy = [&next](std::vector<float> p, int amplitude) {
        for (float& v : p)
            v = std::min(255.0f, std::max(0.0f, std::nearbyint(v + static_cast<float>(next(2 * amplitude + 1)) - amplitude)));
        return p;
    };
    auto stripes = [&next](float module, float sigma) {
        std::vector<int> elements(30);
        for (int& e : elements) e = 1 + static_cast<int>(next(6));
        return BlurredProfile(elements, module, sigma);
    };
    struct Case {
        std::vector<float> profile;
        bool found;
        int kind;
        float begin, module, match;
    } cases[] = {
        {noisy(BlurredProfile(Joined({8, 1, 1, 1, 1, 1, 1, 3}, kCodewords), 2.8f, 0.85f), 12), true, 0, 10.8287954f, 2.69067478f, 0.989556968f},
        {noisy(BlurredProfile(Joined({1, 2, 1, 1, 1, 3, 1, 1, 7}, kCodewords), 3.3f, 0.75f), 12), true, 1, 12.9169722f, 3.28262973f, 0.99118346f},
        {noisy(stripes(2.3f, 0.8f), 8), false, 1, 41.6800804f, 2.40419722f, 0.873063207f},
        {noisy(stripes(2.6f, 0.9f), 8), false, 1, 70.602417f, 2.28888679f, 0.764349699f},
        {noisy(stripes(2.9f, 1.0f), 8), true, 1, 28.2746677f, 2.74399996f, 0.916861892f},
        {noisy(stripes(3.2f, 0.7f), 8), true, 0, 152.094391f, 1.6970849f, 0.902003646f},
        {noisy(stripes(3.5f, 0.8f), 8), false, 0, 13.5341024f, 3.27281737f, 0.776679635f},
        {noisy(stripes(3.8f, 0.9f), 8), true, 1, 52.9660797f, 2.09766817f, 0.901178956f},
    };
    for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
        SCOPED_TRACE(c);
        PDF417GreyPatternMatch m;
        const std::vector<float>& p = cases[c].profile;
        const bool found = PDF417Classifier::FindPatternOnGreyProfile(p, static_cast<int>(p.size()) / 2, m);
        EXPECT_EQ(cases[c].found, found);
        EXPECT_EQ(cases[c].kind, m.kind);
        EXPECT_FLOAT_EQ(cases[c].begin, m.begin);
        EXPECT_FLOAT_EQ(cases[c].module, m.module);
        EXPECT_FLOAT_EQ(cases[c].match, m.match);
    }
}

// A symbol blurred by 0.9 module: the binarised probe lines see no pattern, the grey lines of
// the same area see both, so the area stays PDF417 for the grey-image reading.
TEST(PDF417Classifier, BlurredSymbolKeepsThePDF417GroupFromItsGreyLines) {
    int error = 0;
    VLRef<VLMatrix> grey(VLMatrix::LoadFromFile(KORVATH_TEST_DATA "/deblur/pdf417_03.png", &error, 2));
    ASSERT_TRUE(grey && !grey->IsEmpty());
    VLRef<VLMatrix> binary(new VLMatrix());
    cv::threshold(grey->Mat(), binary->Mat(), 128, 255, cv::THRESH_BINARY);
    binary->SetBinary(true);
    cv::Mat dark;
    cv::threshold(grey->Mat(), dark, 128, 255, cv::THRESH_BINARY_INV);
    const cv::Rect box = cv::boundingRect(dark);
    const std::vector<VLPoint_<int>> corners = {{box.x, box.y}, {box.x + box.width - 1, box.y},
                                                {box.x + box.width - 1, box.y + box.height - 1},
                                                {box.x, box.y + box.height - 1}};
    for (bool withGrey : {false, true}) {
        SCOPED_TRACE(withGrey ? "grey image" : "binary image only");
        TestRegion region(binary);
        if (withGrey) region.region->m_grayImage = grey;
        QTX_CodeArea area = MakeArea(*binary, corners, LFG_ONED | LFG_PDF417 | LFG_MICRO_PDF417);
        area.evidenceMode = 2;
        PDF417Classifier classifier(region.region.Get(), &area, nullptr);
        classifier.ComputeFeatures();
        EXPECT_EQ(withGrey, classifier.ApplyVerdict(area));
        if (!withGrey) {
            EXPECT_EQ(LFG_ONED | LFG_MICRO_PDF417, area.formatContainer.locatedFormatGroup);
            continue;
        }
        EXPECT_EQ(LFG_PDF417, area.formatContainer.locatedFormatGroup);
        ASSERT_EQ(2u, classifier.Evidences().size());
        EXPECT_EQ(0, classifier.Evidences()[0].kind);
        EXPECT_EQ(1, classifier.Evidences()[1].kind);
        EXPECT_TRUE(area.startPatternFound && area.stopPatternFound);
        EXPECT_FALSE(area.pdf417Reversed);
        EXPECT_NEAR(4.0f, area.moduleSize, 0.3f);
        // The start pattern's first point lies on the symbol's left side.
        EXPECT_NEAR(box.x, area.startPatternSegment[0].x, 4);
    }
}
