#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "classify/CodeAreaBoundDetector.h"
#include "classify/CodeAreaBoundFinder.h"
#include "tests/classify/ClassifyTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::MakeArea;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

const uint32_t kAllFormats = 0xFE3FFFFFu;
// 1D, PDF417, QR, DataMatrix and Aztec: the families whose classifiers are in the engine.
const uint32_t kBuiltFamilies = 0x3007FFu | 0x2000000u | 0x4000000u | 0x8000000u | 0x10000000u;

void Request(CImageParameters& params, uint32_t formats, uint32_t formats2 = 0) {
    params.SetBarcodeFormatIds(formats);
    params.SetBarcodeFormatIds_2(formats2);
}

VLRef<VLMatrix> LoadBinary(const std::string& name) {
    int error = 0;
    VLRef<VLMatrix> m = VLMatrix::LoadFromFile((KORVATH_TEST_DATA "/bounds/" + name + ".png").c_str(), &error, 0);
    EXPECT_EQ(0, error) << name;
    cv::threshold(m->Mat(), m->Mat(), 127, 255, cv::THRESH_BINARY);
    return m;
}

struct Fixture {
    std::string name;
    int32_t group = 0;
    float module = 0.0f;
    float corners[4][2] = {};
};

std::vector<Fixture> ReadManifest() {
    std::vector<Fixture> out;
    std::ifstream in(KORVATH_TEST_DATA "/bounds/manifest.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        Fixture f;
        s >> f.name >> f.group >> f.module;
        for (auto& c : f.corners) s >> c[0] >> c[1];
        if (s) out.push_back(f);
    }
    return out;
}

// Distance of point p from the infinite line through a and b.
float LineDistance(const float a[2], const float b[2], const float p[2]) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return std::fabs(dy * (p[0] - a[0]) - dx * (p[1] - a[1])) / std::hypot(dx, dy);
}

}  // namespace

// Nothing the template asks for is possible: the detector declines and keeps the status.
TEST(CodeAreaBoundDetector, DeclinesWithoutARequestedFamily) {
    VLRef<VLMatrix> img = WhiteImage(200, 300);
    TestRegion tr(img);
    Request(*tr.params, 0x7FF);  // 1D formats only
    QTX_CodeArea a = MakeArea(*img, {{50, 50}, {250, 50}, {250, 150}, {50, 150}}, LFG_QR);
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    int32_t status = 77;
    EXPECT_FALSE(detector.DetectBound(status));
    EXPECT_EQ(77, status);
    EXPECT_EQ(0, a.formatContainer.locatedFormatGroup);

    // A requested family on a self-crossing quadrilateral: declined as well.
    Request(*tr.params, kAllFormats);
    QTX_CodeArea crossed = MakeArea(*img, {{50, 50}, {250, 150}, {250, 50}, {50, 150}}, LFG_QR);
    CodeAreaBoundDetector crossedDetector(&crossed, img.Get(), tr.params.Get(), tr.region.Get());
    EXPECT_FALSE(crossedDetector.DetectBound(status));
    EXPECT_EQ(77, status);
}

// The sides start out unjudged whatever the locator left in them.
TEST(CodeAreaBoundDetector, ConstructionResetsSideStates) {
    VLRef<VLMatrix> img = WhiteImage(200, 300);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{50, 50}, {250, 50}, {250, 150}, {50, 150}}, LFG_QR);
    for (int k = 0; k < 4; ++k) {
        a.sideStates[k] = 1;
        a.sideScores[k] = 300;
    }
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(0, a.sideStates[k]);
        EXPECT_EQ(-1, a.sideScores[k]);
    }
}

// Nothing dark anywhere: every side steps inward until opposite sides nearly
// meet, and the detector reports a broken area.
TEST(CodeAreaBoundDetector, CollapsedSidesBreakTheArea) {
    VLRef<VLMatrix> img = WhiteImage(120, 200);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{40, 50}, {160, 50}, {160, 58}, {40, 58}}, LFG_QR);
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    int32_t status = 77;
    EXPECT_FALSE(detector.DetectBound(status));
    EXPECT_EQ(kBoundBroken, status);
}

namespace {

// A loose quadrilateral: per corner, its offset from the symbol's corner pixel,
// found by rounding the true corner to its pixel centre or by truncating it.
struct LooseStart {
    int offsets[4][2];
    bool truncate;
};

struct BoundOutcome {
    bool ok = false;
    int32_t status = -1;
    int32_t group = 0;
    float mid[4] = {};  // per side, its midpoint's distance from the nearest true side
    float end[4] = {};  // per side, its larger distance from that true side's two corners
    VL_LineSegmentEnhanced edges[4];
};

BoundOutcome BoundFromStart(const Fixture& f, VLMatrix& img, TestRegion& tr, const LooseStart& start) {
    std::vector<VLPoint_<int>> loose;
    for (int k = 0; k < 4; ++k) {
        const float x = f.corners[k][0], y = f.corners[k][1];
        const int px = start.truncate ? static_cast<int>(x) : RoundHalfAway(x + 0.5f);
        const int py = start.truncate ? static_cast<int>(y) : RoundHalfAway(y + 0.5f);
        loose.emplace_back(px + start.offsets[k][0], py + start.offsets[k][1]);
    }
    QTX_CodeArea a = MakeArea(img, loose, f.group == LFG_ONED ? (LFG_ONED | LFG_PDF417 | LFG_GS1_DATABAR)
                                                            : (LFG_DATAMATRIX | LFG_QR | LFG_AZTEC));
    a.localisationMode = kLocalisedByConnectedBlocks;
    CodeAreaBoundFinder finder(tr.region.Get());
    VLRef<QTX_CodeArea> bounded = a.Clone();
    BoundInfo info(bounded.Get());
    bool allGood = false;
    BoundOutcome out;
    out.ok = finder.DetectCodeAreaBound(info, allGood, tr.params.Get(), out.status);
    const QTX_CodeArea& r = *info.m_codeArea;
    out.group = r.formatContainer.locatedFormatGroup;
    // Measured in exact coordinates: a rounded midpoint alone moves up to half
    // a pixel. The ends are measured where the code's corners lie, since a
    // side's end points need not sit on them.
    for (int k = 0; k < 4; ++k) {
        const VL_LineSegmentEnhanced& e = r.edges[k];
        out.edges[k] = e;
        out.mid[k] = out.end[k] = 1e9f;
        const float s[2] = {static_cast<float>(e.start.x), static_cast<float>(e.start.y)};
        const float t[2] = {static_cast<float>(e.end.x), static_cast<float>(e.end.y)};
        const float m[2] = {0.5f * (s[0] + t[0]), 0.5f * (s[1] + t[1])};
        for (int c = 0; c < 4; ++c) {
            const float* a0 = f.corners[c];
            const float* a1 = f.corners[(c + 1) % 4];
            const float mid = LineDistance(a0, a1, m);
            if (mid < out.mid[k]) {
                out.mid[k] = mid;
                out.end[k] = std::max(LineDistance(s, t, a0), LineDistance(s, t, a1));
            }
        }
    }
    return out;
}

// Each side lies on the true border: its midpoint within 1 px (1D) or half a
// module (2D). A side stays on whole pixels, on the last dark or the first light
// row, so up to a pixel of that is the pixel grid. At the corners a 1D side may
// lie up to 1.5 px off: a side counts as level until one half of its outer
// neighbour is darker than 1.5 x the other + 0.08, which a neighbour one pixel
// out does not reach while a 200-px side leans 2 px across; a turn moves each
// end by whole pixels (up to 5 on a long side), and the corners are rounded to
// whole pixels.
void ExpectOnBorder(const Fixture& f, const BoundOutcome& r) {
    EXPECT_TRUE(r.ok);
    EXPECT_GE(r.status, kBoundDone);
    EXPECT_EQ(f.group, r.group);
    const float tolerance = f.group == LFG_ONED ? 1.0f : 0.5f * f.module;
    const float endTolerance = f.group == LFG_ONED ? 1.5f : tolerance;
    for (int k = 0; k < 4; ++k) {
        const VL_LineSegmentEnhanced& e = r.edges[k];
        EXPECT_LE(r.mid[k], tolerance) << "side " << k;
        EXPECT_LE(r.end[k], endTolerance) << "side " << k << " " << e.start.x << "," << e.start.y << " " << e.end.x
                                          << "," << e.end.y;
    }
}

// Seeded loose starts: every corner 2 to 10 px off in x and y, either sign.
std::vector<LooseStart> RandomStarts(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(2, 10), coin(0, 1);
    std::vector<LooseStart> out(count);
    for (LooseStart& s : out) {
        for (auto& o : s.offsets) {
            for (int& v : o) v = coin(rng) ? size(rng) : -size(rng);
        }
        s.truncate = coin(rng) != 0;
    }
    return out;
}

}  // namespace

// The warped zint symbols, each handed in with several loose quadrilaterals:
// the sides land on the true border and the family is the true one, wherever
// the search starts.
TEST(CodeAreaBoundDetector, WarpedSymbolsBoundOnTheirBorder) {
    const std::vector<Fixture> fixtures = ReadManifest();
    ASSERT_EQ(4u, fixtures.size());
    const LooseStart starts[] = {
        {{{-6, 4}, {3, -8}, {9, 5}, {-2, -10}}, false},
        {{{-6, 3}, {3, -9}, {9, 4}, {-2, -11}}, false},
        {{{-5, 3}, {4, -9}, {10, 4}, {-1, -11}}, true},
        {{{-5, 4}, {4, -8}, {10, 5}, {-1, -10}}, true},
        {{{-5, 5}, {4, -7}, {10, 6}, {-1, -9}}, true},
        // The EAN-13 right end side starts upright while the code leans 6 degrees.
        {{{-7, -10}, {3, -6}, {10, 9}, {-8, 9}}, true},
    };
    for (const Fixture& f : fixtures) {
        VLRef<VLMatrix> img = LoadBinary(f.name);
        TestRegion tr(img);
        Request(*tr.params, kBuiltFamilies);
        for (const LooseStart& start : starts) {
            SCOPED_TRACE(f.name + ", start " + std::to_string(&start - starts));
            ExpectOnBorder(f, BoundFromStart(f, *img, tr, start));
        }
    }
}

// Survey, run by hand: seeded random loose starts over every fixture, counting
// the serious misses (1D: a side's midpoint over 1.5 px or an end over 3 px
// off; 2D: over half a module or a module), and the starts with a side off by
// more than the border tolerance (1D: 1 px; 2D: half a module) at its middle
// or at a corner, with the worst figures seen.
TEST(CodeAreaBoundDetector, DISABLED_RandomStartsSurvey) {
    const std::vector<LooseStart> starts = RandomStarts(21u, 200);
    for (const Fixture& f : ReadManifest()) {
        VLRef<VLMatrix> img = LoadBinary(f.name);
        TestRegion tr(img);
        Request(*tr.params, kBuiltFamilies);
        const float midLimit = f.group == LFG_ONED ? 1.5f : 0.5f * f.module;
        const float endLimit = f.group == LFG_ONED ? 3.0f : f.module;
        const float tolerance = f.group == LFG_ONED ? 1.0f : 0.5f * f.module;
        int serious = 0, overMid = 0, overEnd = 0;
        float worstMid = 0.0f, worstEnd = 0.0f;
        for (size_t i = 0; i < starts.size(); ++i) {
            const BoundOutcome r = BoundFromStart(f, *img, tr, starts[i]);
            float mid = 0.0f, end = 0.0f;
            int side = 0;
            for (int k = 0; k < 4; ++k) {
                if (r.mid[k] > mid) side = k;
                mid = std::max(mid, r.mid[k]);
                end = std::max(end, r.end[k]);
            }
            if (r.group == f.group) {
                overMid += mid > tolerance;
                overEnd += end > tolerance;
                worstMid = std::max(worstMid, mid);
                worstEnd = std::max(worstEnd, end);
            }
            if (mid > midLimit || end > endLimit || r.group != f.group) {
                ++serious;
                const LooseStart& s = starts[i];
                std::printf("%s start %zu: side %d mid %.1f end %.1f group %d status %d; as a case: "
                            "{{{%d, %d}, {%d, %d}, {%d, %d}, {%d, %d}}, %s}\n",
                            f.name.c_str(), i, side, mid, end, r.group, r.status, s.offsets[0][0], s.offsets[0][1],
                            s.offsets[1][0], s.offsets[1][1], s.offsets[2][0], s.offsets[2][1], s.offsets[3][0],
                            s.offsets[3][1], s.truncate ? "true" : "false");
            }
        }
        std::printf("%s: %d serious misses of %zu; over %.1f px: %d at a midpoint, %d at a corner; worst %.2f / %.2f\n",
                    f.name.c_str(), serious, starts.size(), tolerance, overMid, overEnd, worstMid, worstEnd);
    }
}

// Loose starts, drawn at random, on which a long 1D side used to stay tilted (an
// end 7 to 12 px off): a side inside the code is turned about its clear end, and
// the next steps must start from the turned line, with the side's ends kept in
// their order. The long sides now lie level on the border.
TEST(CodeAreaBoundDetector, TurnedLinearSidesStayTurned) {
    const struct {
        const char* fixture;
        LooseStart start;
    } cases[] = {
        {"code128", {{{7, -2}, {-9, -3}, {3, -6}, {-9, 8}}, false}},
        {"code128", {{{-4, -9}, {5, -5}, {-8, -4}, {-4, 9}}, true}},
        {"code128", {{{-10, 2}, {9, 5}, {-4, -10}, {5, 3}}, false}},
        {"code128", {{{-6, 10}, {-5, -3}, {-9, 4}, {-6, -6}}, false}},
        {"code128", {{{-10, -6}, {2, 4}, {-10, 5}, {-3, -10}}, true}},
        {"code128", {{{4, -4}, {6, 3}, {5, -10}, {2, 2}}, false}},
        {"code128", {{{8, 3}, {-5, -7}, {-3, 8}, {-8, 4}}, true}},
        {"code128", {{{2, 6}, {10, -8}, {-9, -2}, {-5, 9}}, true}},
        {"code128", {{{-4, 8}, {-4, 10}, {-2, -4}, {-7, 8}}, true}},
        {"code128", {{{9, 8}, {-4, -3}, {5, -8}, {-7, -10}}, true}},
        {"code128", {{{3, -10}, {-7, -6}, {-8, -3}, {-10, 10}}, true}},
        {"ean13", {{{10, -3}, {5, 8}, {5, -2}, {-2, 10}}, true}},
        {"ean13", {{{7, 3}, {-5, 7}, {6, -3}, {-6, 10}}, true}},
        {"ean13", {{{8, -7}, {-5, 3}, {-5, -8}, {-7, -10}}, true}},
    };
    for (const Fixture& f : ReadManifest()) {
        if (f.group != LFG_ONED) continue;
        VLRef<VLMatrix> img = LoadBinary(f.name);
        TestRegion tr(img);
        Request(*tr.params, kBuiltFamilies);
        for (const auto& c : cases) {
            if (f.name != c.fixture) continue;
            SCOPED_TRACE(f.name + ", case " + std::to_string(&c - cases));
            const BoundOutcome r = BoundFromStart(f, *img, tr, c.start);
            EXPECT_GE(r.status, kBoundDone);
            EXPECT_EQ(f.group, r.group);
            for (int k : {0, 2}) {
                EXPECT_LE(r.mid[k], 1.0f) << "side " << k;
                EXPECT_LE(r.end[k], 2.0f) << "side " << k;
            }
        }
    }
}

// Loose starts, drawn at random, on which an EAN-13 end side used to stay on a
// wide space 10 to 30 px inside the code: the small steps carry it there, and
// the extension must measure from where it lies, not from its first place
// outside the code. Every side now lies on the border.
TEST(CodeAreaBoundDetector, CollapsedEndSideExtendsToTheBorder) {
    const LooseStart starts[] = {
        {{{-10, 2}, {-6, 9}, {9, -7}, {8, -2}}, false},
        {{{-4, 4}, {7, -4}, {-7, -4}, {8, -6}}, false},
        {{{-3, -9}, {9, 9}, {-7, 5}, {10, 8}}, true},
        {{{5, 10}, {-3, 3}, {-2, 8}, {-8, -5}}, false},
        {{{10, -8}, {-10, -4}, {5, 10}, {-10, 2}}, true},
        {{{-8, 6}, {-10, -10}, {4, 5}, {-8, -7}}, true},
    };
    for (const Fixture& f : ReadManifest()) {
        if (f.name != "ean13") continue;
        VLRef<VLMatrix> img = LoadBinary(f.name);
        TestRegion tr(img);
        Request(*tr.params, kBuiltFamilies);
        for (const LooseStart& start : starts) {
            SCOPED_TRACE("start " + std::to_string(&start - starts));
            const BoundOutcome r = BoundFromStart(f, *img, tr, start);
            EXPECT_GE(r.status, kBoundDone);
            EXPECT_EQ(f.group, r.group);
            for (int k = 0; k < 4; ++k) {
                EXPECT_LE(r.mid[k], 1.5f) << "side " << k;
                EXPECT_LE(r.end[k], 2.0f) << "side " << k;
            }
        }
    }
}

TEST(CodeAreaBoundFinder, BoundsGoodFlagCollectsOverAreas) {
    VLRef<VLMatrix> img = WhiteImage(200, 300);
    TestRegion tr(img);
    Request(*tr.params, 0x7FF);
    CodeAreaBoundFinder finder(tr.region.Get());
    bool allGood = true;  // set by an earlier area
    int32_t status = 5;
    VLRef<QTX_CodeArea> located = MakeArea(*img, {{50, 50}, {250, 50}, {250, 150}, {50, 150}}, LFG_QR).Clone();
    BoundInfo info(located.Get());
    EXPECT_FALSE(finder.DetectCodeAreaBound(info, allGood, tr.params.Get(), status));
    EXPECT_TRUE(allGood);
    EXPECT_EQ(5, status);

    // No area, or a finder over an empty image: nothing to bound.
    BoundInfo empty(nullptr);
    EXPECT_FALSE(finder.DetectCodeAreaBound(empty, allGood, tr.params.Get(), status));
    VLMatrix none;
    CodeAreaBoundFinder blind(&none);
    EXPECT_FALSE(blind.DetectCodeAreaBound(info, allGood, tr.params.Get(), status));
    EXPECT_EQ(5, status);
}

// Random quadrilaterals over random images: the detector ends, and whatever it
// answers, the area stays inside sane coordinates.
TEST(CodeAreaBoundDetector, RandomAreasOverRandomImagesStaySafe) {
    std::mt19937 rng(20261213);
    for (int round = 0; round < 40; ++round) {
        const int w = 60 + static_cast<int>(rng() % 200), h = 60 + static_cast<int>(rng() % 200);
        VLRef<VLMatrix> img = WhiteImage(h, w);
        cv::Mat noise(h, w, CV_8UC1);
        cv::randu(noise, 0, 256);
        const int density = static_cast<int>(rng() % 200) + 28;
        cv::threshold(noise, img->Mat(), density, 255, cv::THRESH_BINARY);
        TestRegion tr(img);
        Request(*tr.params, kAllFormats);
        std::vector<VLPoint_<int>> c;
        for (int k = 0; k < 4; ++k)
            c.emplace_back(static_cast<int>(rng() % static_cast<unsigned>(w + 40)) - 20,
                           static_cast<int>(rng() % static_cast<unsigned>(h + 40)) - 20);
        static const int32_t kGroups[] = {1, 2, 4, 8, 12, 33, 64, 256, 0x1FF};
        QTX_CodeArea a = MakeArea(*img, c, kGroups[round % 9]);
        a.localisationMode = (round % 3 == 0) ? kLocalisedByStatistics : kLocalisedByConnectedBlocks;
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        int32_t status = -1;
        detector.DetectBound(status);
        EXPECT_GE(status, -1);
        EXPECT_LE(status, kBoundAllGood);
    }
}

namespace {

void SetFinder(QTX_CodeArea& a, int corner, int x, int y, int size, int score) {
    CodeAreaSideRecord& e = a.cornerEvidence[corner];
    e.score = score;
    e.moduleSize = size / 7.0f;
    e.centreX = x + size / 2.0f;
    e.centreY = y + size / 2.0f;
    const VLPoint_<int> c[4] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
    for (int k = 0; k < 4; ++k) e.corners[k] = c[k];
    e.anchorIndex = (corner + 2) % 4;  // the finder corner pointing into the code
}

}  // namespace

// A QR-family area holding little more than one finder is Micro QR; three finder
// sizes across is a full QR code.
TEST(CodeAreaBoundDetector, VerifyTellsQRFromMicroQRBySize) {
    VLRef<VLMatrix> img = WhiteImage(400, 400);
    TestRegion tr(img);
    Request(*tr.params, kAllFormats);
    const struct {
        int side;
        int finders;
        int32_t group;
        bool rotatedToFinder;
    } cases[] = {
        {150, 1, LFG_QR, false},       // 3 finder sizes: keeps QR, loses Micro QR
        {100, 1, LFG_MICRO_QR, true},  // 2 finder sizes: Micro QR, turned to its finder
        {55, 1, 0, false},             // hardly more than the finder itself: neither
    };
    for (const auto& c : cases) {
        QTX_CodeArea a = MakeArea(*img, {{100, 100}, {100 + c.side, 100}, {100 + c.side, 100 + c.side},
                                         {100, 100 + c.side}}, LFG_QR | LFG_MICRO_QR);
        SetFinder(a, 2, 100 + c.side - 50, 100 + c.side - 50, 50, 90);  // the finder sits at corner 2
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        detector.VerifyFormatAfterBounding();
        EXPECT_EQ(c.group, a.formatContainer.locatedFormatGroup) << c.side;
        if (c.rotatedToFinder) {
            EXPECT_TRUE(a.formatFeatureFound);
            EXPECT_EQ(90, a.cornerEvidence[0].score);
            EXPECT_EQ(VLPoint_<int>(200, 200), a.corners[0]);
        }
    }
}

TEST(CodeAreaBoundDetector, VerifyChecksDataMatrixAspectAgainstMirrorMode) {
    VLRef<VLMatrix> img = WhiteImage(400, 400);
    TestRegion tr(img);
    Request(*tr.params, kAllFormats);
    for (int mirror : {1, 4}) {
        CFormatParameters dataMatrixFormat;
        dataMatrixFormat.SetBarcodeFormatIds(0x8000000);
        dataMatrixFormat.SetMirrorMode(mirror);
        tr.params->SetFormatParametersList(std::vector<CFormatParameters>{dataMatrixFormat});
        // Edge means 100 and 260: r = 0.38, 1 / r = 2.6.
        QTX_CodeArea a = MakeArea(*img, {{50, 50}, {150, 50}, {150, 310}, {50, 310}}, LFG_DATAMATRIX);
        a.sideBorders[0].type = 1;  // a clock track
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        EXPECT_EQ(mirror != 1, detector.VerifyFormatAfterBounding()) << mirror;
    }
}

TEST(CodeAreaBoundDetector, VerifyNeedsEnoughElementsForLinearCodes) {
    VLRef<VLMatrix> img = WhiteImage(200, 400);
    TestRegion tr(img);
    const struct {
        uint32_t formats2;
        int elements;
        int32_t group;
    } cases[] = {{0, 14, 0}, {0, 15, LFG_ONED}, {0x4, 1, 0}, {0x4, 2, LFG_ONED}};
    for (const auto& c : cases) {
        Request(*tr.params, kAllFormats, c.formats2);
        QTX_CodeArea a = MakeArea(*img, {{50, 50}, {350, 50}, {350, 110}, {50, 110}}, LFG_ONED);
        a.elementCount = c.elements;
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        EXPECT_EQ(c.group != 0, detector.VerifyFormatAfterBounding());
        EXPECT_EQ(c.group, a.formatContainer.locatedFormatGroup) << c.elements;
    }
}

// The lines and connected-blocks modes want a clock track on side 0 or 1. Blur merges the
// tracks' modules, so a solid L with both tracks undecided is kept when the region's grey image
// has no sharp edge, and only then.
TEST(CodeAreaBoundDetector, VerifyKeepsBlurredDataMatrixWithUndecidedTracks) {
    VLRef<VLMatrix> img = WhiteImage(200, 200);
    TestRegion tr(img);
    Request(*tr.params, kAllFormats);
    VLRef<VLMatrix> sharp = WhiteImage(200, 200), blurred = WhiteImage(200, 200);
    sharp->Mat()(cv::Rect(50, 50, 100, 100)).setTo(0);
    cv::GaussianBlur(sharp->Mat(), blurred->Mat(), cv::Size(0, 0), 3.0);
    const int kUndecided = 5, kPattern = 3;
    const struct {
        const char* name;
        bool blurredGrey;
        int mode;
        int sides[4];
        bool kept;
    } cases[] = {
        {"blurred, tracks undecided", true, kLocalisedByConnectedBlocks, {kUndecided, kUndecided, 0, 0}, true},
        {"lines mode", true, kLocalisedByLines, {kUndecided, kUndecided, 0, 0}, true},
        {"sharp grey", false, kLocalisedByConnectedBlocks, {kUndecided, kUndecided, 0, 0}, false},
        {"a track pattern contradicts", true, kLocalisedByConnectedBlocks, {kPattern, kUndecided, 0, 0}, false},
        {"no solid L", true, kLocalisedByConnectedBlocks, {kUndecided, kUndecided, 0, kUndecided}, false},
        {"statistics mode still needs a track", true, kLocalisedByStatistics, {kUndecided, kUndecided, 0, 0}, false},
    };
    for (const auto& c : cases) {
        tr.region->m_binarizationSource = c.blurredGrey ? blurred : sharp;
        QTX_CodeArea a = MakeArea(*img, {{50, 50}, {150, 50}, {150, 150}, {50, 150}}, LFG_DATAMATRIX);
        a.localisationMode = c.mode;
        for (int k = 0; k < 4; ++k) a.sideBorders[k].type = c.sides[k];
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        EXPECT_EQ(c.kept, detector.VerifyFormatAfterBounding()) << c.name;
        if (c.mode != kLocalisedByStatistics) {
            EXPECT_EQ(c.kept ? LFG_DATAMATRIX : 0, a.formatContainer.locatedFormatGroup) << c.name;
        }
    }
}

// A degenerate DataMatrix area (zero-length sides) is rejected instead of dividing by zero.
TEST(CodeAreaBoundDetector, VerifyRejectsDegenerateDataMatrixArea) {
    VLRef<VLMatrix> img = WhiteImage(200, 200);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{50, 50}, {50, 50}, {50, 50}, {50, 50}}, LFG_DATAMATRIX);
    a.sideBorders[0].type = 1;
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    EXPECT_FALSE(detector.VerifyFormatAfterBounding());
}

// Four finders leave no corner to place: the area stays as it is (no write
// through a missing corner index).
TEST(CodeAreaBoundDetector, QRFinderAdjustmentWithFourFindersLeavesTheArea) {
    VLRef<VLMatrix> img = WhiteImage(300, 300);
    TestRegion tr(img);
    Request(*tr.params, kAllFormats);
    QTX_CodeArea a = MakeArea(*img, {{50, 50}, {250, 50}, {250, 250}, {50, 250}}, LFG_QR);
    SetFinder(a, 0, 50, 50, 49, 90);
    SetFinder(a, 1, 201, 50, 49, 90);
    SetFinder(a, 2, 201, 201, 49, 90);
    SetFinder(a, 3, 50, 201, 49, 90);
    const QTX_CodeArea before = a;
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    detector.AdjustBoundsByBarcodeFormatFeature(nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(before.corners[k], a.corners[k]);
}

// The colour share of a segment, the best of it and its two neighbours, with the
// shares of its halves; lines off the image do not count.
TEST(CodeAreaBoundDetector, LineColourRatioTakesTheBestNeighbour) {
    VLRef<VLMatrix> img = WhiteImage(100, 100);
    cv::rectangle(img->Mat(), cv::Rect(10, 20, 30, 1), cv::Scalar(0), cv::FILLED);  // row 20, x 10..39
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{10, 10}, {90, 10}, {90, 90}, {10, 90}}, LFG_ONED);
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    const VL_LineSegmentEnhanced row21(VLPoint_<int>(10, 21), VLPoint_<int>(69, 21));  // 60 pixels
    float halves[2] = {-1.0f, -1.0f};
    EXPECT_FLOAT_EQ(0.0f, detector.CalcLineColourRatio(row21, 0, false, 1, halves));
    EXPECT_FLOAT_EQ(-1.0f, halves[0]);  // no line beat 0
    // With neighbours one pixel to either side, row 20 counts: 30 of 60 black,
    // all in the first half (31 pixels with index <= 30 of a half of 30).
    EXPECT_FLOAT_EQ(0.5f, detector.CalcLineColourRatio(row21, 0, true, 1, halves));
    EXPECT_FLOAT_EQ(1.0f, halves[0]);
    EXPECT_FLOAT_EQ(0.0f, halves[1]);
    // A single-pixel segment has no halves; its share still counts.
    const VL_LineSegmentEnhanced dot(VLPoint_<int>(15, 20), VLPoint_<int>(15, 20));
    EXPECT_FLOAT_EQ(1.0f, detector.CalcLineColourRatio(dot, 0, false, 1, halves));
    EXPECT_FLOAT_EQ(0.0f, halves[0]);
    // An end off the image: nothing counts.
    const VL_LineSegmentEnhanced off(VLPoint_<int>(-5, 20), VLPoint_<int>(30, 20));
    EXPECT_FLOAT_EQ(0.0f, detector.CalcLineColourRatio(off, 0, false, 1, nullptr));
}

TEST(CodeAreaBoundDetector, TrimToBlackExtentKeepsTheDarkStretch) {
    VLRef<VLMatrix> img = WhiteImage(50, 100);
    cv::rectangle(img->Mat(), cv::Rect(20, 10, 10, 5), cv::Scalar(0), cv::FILLED);  // x 20..29
    cv::rectangle(img->Mat(), cv::Rect(40, 10, 15, 5), cv::Scalar(0), cv::FILLED);  // x 40..54
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{10, 5}, {90, 5}, {90, 40}, {10, 40}}, LFG_ONED);
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    VL_LineSegmentEnhanced seg;
    detector.TrimToBlackExtent(seg, VLPoint_<int>(5, 12), VLPoint_<int>(80, 12));
    EXPECT_EQ(VLPoint_<int>(20, 12), seg.start);
    EXPECT_EQ(VLPoint_<int>(55, 12), seg.end);  // the first pixel of the closing white run
    // No dark pixel between the points: the segment is the two points.
    detector.TrimToBlackExtent(seg, VLPoint_<int>(60, 30), VLPoint_<int>(80, 30));
    EXPECT_EQ(VLPoint_<int>(60, 30), seg.start);
    EXPECT_EQ(VLPoint_<int>(80, 30), seg.end);
}

// A MaxiCode area holds only its bull's eye: each side moves out by 0.85 of the extent across
// it, taken from the measured bull's eye, else twice the radius, else the area itself.
TEST(CodeAreaBoundDetector, MaxiCodeSidesMoveOutByTheBullsEyeExtent) {
    struct Case {
        int width, height;
        float radius;
        int top, right, bottom, left;  // pixels each side moves out
    } cases[] = {
        {-1, -1, 0.0f, 51, 85, 51, 85},  // the area's own 100 x 60
        {30, 40, 0.0f, 26, 34, 26, 34},  // sides 1 and 3 take the larger size
        {40, 30, 0.0f, 26, 34, 26, 34},
        {-1, -1, 20.0f, 34, 34, 34, 34},  // twice the radius on every side
    };
    VLRef<VLMatrix> img = WhiteImage(600, 600);
    TestRegion tr(img);
    for (const Case& c : cases) {
        QTX_CodeArea a = MakeArea(*img, {{250, 270}, {350, 270}, {350, 330}, {250, 330}}, LFG_MAXICODE);
        a.bullsEyeWidth = c.width;
        a.bullsEyeHeight = c.height;
        a.bullsEyeRadius = c.radius;
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        detector.PrepareMaxiCodeBounds();
        SCOPED_TRACE(c.width);
        EXPECT_EQ(VLPoint_<int>(250 - c.left, 270 - c.top), a.corners[0]);
        EXPECT_EQ(VLPoint_<int>(350 + c.right, 330 + c.bottom), a.corners[2]);
    }
}

// The pushed-out sides turn with a symbol printed at an angle, and only then. The search stops
// at the first 5-degree step whose side ends are half dark overall: 35 degrees for this diamond.
TEST(CodeAreaBoundDetector, MaxiCodeSidesTurnWithATurnedSymbol) {
    struct Case {
        const char* name;
        bool diamond;
        int expectedAngle;
    } cases[] = {{"upright square", false, 0}, {"diamond", true, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLRef<VLMatrix> img = WhiteImage(400, 400);
        if (c.diamond) {
            const cv::Point pts[4] = {{200, 82}, {318, 200}, {200, 318}, {82, 200}};
            cv::fillConvexPoly(img->Mat(), pts, 4, cv::Scalar(0));
        } else {
            cv::rectangle(img->Mat(), cv::Rect(110, 110, 181, 181), cv::Scalar(0), cv::FILLED);
        }
        TestRegion tr(img);
        QTX_CodeArea a = MakeArea(*img, {{170, 170}, {230, 170}, {230, 230}, {170, 230}}, LFG_MAXICODE);
        a.bullsEyeRadius = 30.0f;
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        detector.PrepareMaxiCodeBounds();
        EXPECT_EQ(c.expectedAngle, (a.edges[0].GetDirectionAngle() + 360) % 90);
        EXPECT_EQ(VLPoint_<int>(200, 200), a.GetCenter());
    }
}

// A DataBar side is halved towards the part the symbol lies along: a long side keeps the
// half beside which a line crosses bars, an end side the part beyond which black goes on
// outward, growing back into the halves it cut while the same half stays the empty one.
TEST(CodeAreaBoundDetector, DataBarSideStretchHalvesTowardsTheSymbol) {
    VLRef<VLMatrix> img = WhiteImage(100, 220);
    // Bars two pixels wide on the left half only, reaching above the long side at y 40.
    for (int x = 20; x < 100; x += 4) cv::rectangle(img->Mat(), cv::Rect(x, 20, 2, 25), cv::Scalar(0), cv::FILLED);
    // Black beyond the end side at x 180, from y 43 down.
    cv::rectangle(img->Mat(), cv::Rect(181, 43, 30, 40), cv::Scalar(0), cv::FILLED);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{20, 40}, {180, 40}, {180, 80}, {20, 80}}, LFG_GS1_DATABAR);
    a.moduleSize = 1.0f;
    CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
    const struct {
        const char* what;
        VL_LineSegmentEnhanced side, opposite;
        bool longSide, cut;
        VLPoint_<int> start, end;
    } cases[] = {
        // Q (x 100..180) sees no bar 10 pixels above: cut at the first white pixel after the last bar.
        {"long side, bars on one half", {{20, 40}, {180, 40}}, {{180, 80}, {20, 80}}, true, true, {20, 40}, {98, 40}},
        {"long side, bars on neither half", {{20, 90}, {180, 90}}, {{180, 60}, {20, 60}}, true, false, {20, 90}, {180, 90}},
        // An end point off the image: no offset is tried.
        {"long side off the image", {{-4, 40}, {180, 40}}, {{180, 80}, {-4, 80}}, true, false, {-4, 40}, {180, 40}},
        // First cycle cuts the upper half (nothing outside at y 30), the second gives back
        // y 35..50, whose outside is black again from y 43.
        {"end side, black outward below", {{180, 20}, {180, 80}}, {{20, 80}, {20, 20}}, false, true, {180, 35}, {180, 80}},
    };
    for (const auto& c : cases) {
        VL_LineSegmentEnhanced out;
        EXPECT_EQ(c.cut, detector.StretchDataBarSide(c.side, c.opposite, c.longSide, out)) << c.what;
        EXPECT_EQ(c.start, out.start) << c.what;
        EXPECT_EQ(c.end, out.end) << c.what;
    }
}

// A DataBar area whose end sides stand off the 20 modules from the outer finders is put
// right by them: side 1 moves out, side 3 in, both become good; only the DataBar group does so,
// and only when its rows hold both end finders.
TEST(CodeAreaBoundDetector, DataBarEndSidesMoveToTwentyModulesFromTheFinders) {
    VLRef<VLMatrix> img = WhiteImage(70, 300);
    for (int x = 80; x < 256; x += 4) cv::rectangle(img->Mat(), cv::Rect(x, 10, 2, 41), cv::Scalar(0), cv::FILLED);
    TestRegion tr(img);
    const struct {
        int32_t group, endFinders;
    } cases[] = {{LFG_GS1_DATABAR, 3}, {LFG_GS1_DATABAR, 1}, {LFG_GS1_DATABAR | LFG_ONED, 3}, {LFG_GS1_DATABAR, 0}};
    for (const auto& c : cases) {
        const int32_t group = c.group;
        SCOPED_TRACE(c.endFinders);
        QTX_CodeArea a = MakeArea(*img, {{60, 10}, {240, 10}, {240, 50}, {60, 50}}, group);
        a.moduleSize = 2.0f;
        a.onedInfo.sequenceFlags = c.endFinders;
        OnedInfoGroup& row = a.onedInfo.groups[0];
        row.cellCount = 2;
        row.cells[0].positions = 0;
        // Read from the far end: its outer edge, 25 px = 12.5 modules inside side 1, is its end.
        row.cells[0].startPoint = VLPoint_<int>(185, 30);
        row.cells[0].endPoint = VLPoint_<int>(215, 30);
        row.cells[1].positions = 1;
        row.cells[1].startPoint = VLPoint_<int>(120, 30);  // 60 px = 30 modules inside side 3
        row.cells[1].endPoint = VLPoint_<int>(150, 30);
        a.onedInfo.rowCount = 1;
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        detector.AdjustBoundsByBarcodeFormatFeature(nullptr);
        if (group != LFG_GS1_DATABAR || c.endFinders != 3) {
            EXPECT_EQ(VLPoint_<int>(240, 10), a.corners[1]);
            EXPECT_EQ(VLPoint_<int>(60, 50), a.corners[3]);
            continue;
        }
        EXPECT_EQ(255, a.edges[1].start.x);
        EXPECT_EQ(255, a.edges[1].end.x);
        EXPECT_EQ(80, a.edges[3].start.x);
        EXPECT_EQ(80, a.edges[3].end.x);
        EXPECT_EQ(1, a.sideStates[1]);
        EXPECT_EQ(1, a.sideStates[3]);
        EXPECT_NEAR(10, a.edges[0].GetMidPoint().y, 3);
        EXPECT_NEAR(50, a.edges[2].GetMidPoint().y, 3);
    }
}

// A row of the same stacked symbol found beyond a long side carries that side out to the middle
// of the row's first finder, when it lies outside by more than two modules; only with the
// stacked-rows flag.
TEST(CodeAreaBoundDetector, DataBarLongSidesMoveOverTheRowsBeyond) {
    VLRef<VLMatrix> img = WhiteImage(120, 300);
    TestRegion tr(img);
    const struct {
        const char* what;
        uint8_t stackedFound;
        int aboveY, belowY;  // finder rows' y; 0 none
        int top, bottom;     // y of edges 0 and 2 afterwards
    } cases[] = {
        {"row above", 1, 20, 0, 20, 80},
        {"row below, within two modules", 1, 0, 83, 40, 80},
        {"row below", 1, 0, 95, 40, 95},
        {"finder inside the area", 1, 50, 70, 40, 80},
        {"no stacked rows", 0, 20, 95, 40, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTX_CodeArea a = MakeArea(*img, {{60, 40}, {240, 40}, {240, 80}, {60, 80}}, LFG_GS1_DATABAR);
        a.moduleSize = 2.0f;
        a.onedInfo.stackedFound = c.stackedFound;
        if (c.aboveY) {
            a.onedInfo.hasRecordB = 1;
            a.onedInfo.recordB.startPoint = VLPoint_<int>(120, c.aboveY);
            a.onedInfo.recordB.endPoint = VLPoint_<int>(150, c.aboveY);
        }
        if (c.belowY) {
            a.onedInfo.hasRecordA = 1;
            a.onedInfo.recordA.startPoint = VLPoint_<int>(120, c.belowY);
            a.onedInfo.recordA.endPoint = VLPoint_<int>(150, c.belowY);
        }
        CodeAreaBoundDetector detector(&a, img.Get(), tr.params.Get(), tr.region.Get());
        detector.AdjustBoundsByBarcodeFormatFeature(nullptr);
        EXPECT_EQ(VLPoint_<int>(60, c.top), a.corners[0]);
        EXPECT_EQ(VLPoint_<int>(240, c.top), a.corners[1]);
        EXPECT_EQ(VLPoint_<int>(240, c.bottom), a.corners[2]);
        EXPECT_EQ(VLPoint_<int>(60, c.bottom), a.corners[3]);
    }
}
