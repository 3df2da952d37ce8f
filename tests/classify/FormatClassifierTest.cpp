/*
 * Checks how BarcodeFormatClassifier narrows the family bits of an area, using images drawn in
 * memory. The classification tests wrap an image in a TestRegion, give an area its starting bits
 * through MakeArea, call Classify with a requested group and read the bits left in that area.
 * Separate tests cover the factory for single-family classifiers and the thin-cluster helper. The
 * last test runs random areas for stability, not for a particular verdict.
 */
#include <gtest/gtest.h>

#include <random>

#include "classify/AztecCodeClassifier.h"
#include "classify/DataBarClassifier.h"
#include "classify/BarcodeFormatClassifier.h"
#include "classify/OneDBarcodeClassifier.h"
#include "classify/PDF417Classifier.h"
#include "tests/classify/ClassifyTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::DrawBars;
using velorin::test::MakeArea;
using velorin::test::TestRegion;
using velorin::test::WhiteImage;

namespace {

struct ShapeCase {
    const char* name;
    std::vector<VLPoint_<int>> corners;
    bool rejected;
};

BarcodeFormatContainer Requested(int32_t group) {
    BarcodeFormatContainer c;
    c.locatedFormatGroup = group;
    return c;
}

}  // namespace

// Quadrilaterals that cannot be a code lose every family before any classifier runs.
TEST(FormatClassifier, ShapeTestRejectsImpossibleQuads) {
    // The two trapezoids pin the limit for opposite sides: the bottom runs from 10 to 211 or 210,
    // so 201 against 100 is rejected while exactly twice the length still passes.
    const std::vector<ShapeCase> cases = {
        {"rectangle 300x40", {{10, 10}, {310, 10}, {310, 50}, {10, 50}}, false},
        {"top 100, bottom 201", {{60, 10}, {160, 10}, {211, 60}, {10, 60}}, true},
        {"top 100, bottom 200", {{60, 10}, {160, 10}, {210, 60}, {10, 60}}, false},
        {"two corners coincide", {{10, 10}, {10, 10}, {100, 60}, {10, 60}}, true},
        {"self-crossing", {{10, 10}, {100, 60}, {100, 10}, {10, 60}}, true},
        {"three corners on a line", {{10, 10}, {60, 10}, {110, 10}, {60, 60}}, true},
    };
    VLRef<VLMatrix> img = WhiteImage(100, 400);
    TestRegion tr(img);
    for (const ShapeCase& c : cases) {
        QTX_CodeArea a = MakeArea(*img, c.corners, 0x2A);  // PDF417, QR, DataBar: no pixels looked at
        BarcodeFormatClassifier classifier(tr.region.Get(), &a, tr.params.Get());
        // 0x4 shares no bit with the area's 0x2A, so only the shape test can change the group: it
        // ends as 0 when rejected and untouched otherwise.
        classifier.Classify(Requested(0x4));  // nothing requested that has a classifier here
        EXPECT_EQ(c.rejected ? 0 : 0x2A, a.formatContainer.locatedFormatGroup) << c.name;
    }
}

// The linear verdict runs first: strong bars remove QR, so the QR classifier never runs,
// and families that were not requested keep their bits.
TEST(FormatClassifier, EarlierVerdictNarrowsLaterFamilies) {
    VLRef<VLMatrix> img = WhiteImage(120, 400);
    std::vector<int> widths;
    // The widths cycle through 1, 4, 3, 2 (i = 1 gives 1 + 7 % 4 = 4). The variation matters,
    // because bars of a single width are judged a grating and not a linear code.
    for (int i = 0; i < 30; ++i) widths.push_back(1 + (i * 7) % 4);
    const int right = DrawBars(*img, 40, 10, 110, 3, widths);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{30, 10}, {right + 10, 10}, {right + 10, 110}, {30, 110}}, 0x10F);
    // Orientation 1 means vertical bars, matching what DrawBars lays down here.
    a.barOrientation = 1;
    BarcodeFormatClassifier classifier(tr.region.Get(), &a, tr.params.Get());
    classifier.Classify(Requested(0x109));
    const int32_t g = a.formatContainer.locatedFormatGroup;
    EXPECT_TRUE(g & LFG_ONED);
    EXPECT_FALSE(g & LFG_QR);
    EXPECT_FALSE(g & LFG_DATAMATRIX);  // cleared by the linear verdict
    // Eleven is the count at which weaker linear evidence (mode 1) starts to rule out PDF417; with
    // ten elements that family would be kept.
    EXPECT_GE(a.elementCount, 11);
    EXPECT_FALSE(g & LFG_PDF417);      // many bars: no PDF417 rows
    EXPECT_TRUE(g & LFG_MICRO_QR);     // not requested, not judged
    EXPECT_NE(nullptr, classifier.GetClassifier(LFG_ONED));
    // A null here shows that QR was dropped by the earlier verdict and not by a classifier of its
    // own.
    EXPECT_EQ(nullptr, classifier.GetClassifier(LFG_QR));
}

TEST(FormatClassifier, FactoryGivesNullForFamiliesWithoutClassifier) {
    VLRef<VLMatrix> img = WhiteImage(50, 50);
    TestRegion tr(img);
    QTX_CodeArea a = MakeArea(*img, {{5, 5}, {45, 5}, {45, 45}, {5, 45}}, 0x3F);
    // 64 is a single bit without a classifier, 0 has no bit set, and 3 joins two bits; the factory
    // expects exactly one family per call.
    for (int32_t f : {64, 0, 3}) {
        VLRef<SingleFormatClassifier> c = CreateSingleFormatClassifier(f, tr.region.Get(), &a, tr.params.Get());
        EXPECT_EQ(nullptr, c.Get()) << f;
    }
    VLRef<SingleFormatClassifier> oned = CreateSingleFormatClassifier(LFG_ONED, tr.region.Get(), &a, nullptr);
    EXPECT_NE(nullptr, oned.Get());
    VLRef<SingleFormatClassifier> aztec = CreateSingleFormatClassifier(LFG_AZTEC, tr.region.Get(), &a, nullptr);
    // dynamic_cast gives null for a null pointer and for the wrong class alike, so this one check
    // covers both existence and type.
    EXPECT_NE(nullptr, dynamic_cast<AztecCodeClassifier*>(aztec.Get()));
    VLRef<SingleFormatClassifier> pdf417 = CreateSingleFormatClassifier(LFG_PDF417, tr.region.Get(), &a, nullptr);
    EXPECT_NE(nullptr, dynamic_cast<PDF417Classifier*>(pdf417.Get()));
    VLRef<SingleFormatClassifier> dataBar = CreateSingleFormatClassifier(LFG_GS1_DATABAR, tr.region.Get(), &a, nullptr);
    EXPECT_NE(nullptr, dynamic_cast<DataBarClassifier*>(dataBar.Get()));
}

TEST(FormatClassifier, ThinPixelCluster) {
    VLRef<VLMatrix> img = WhiteImage(40, 40);
    // The square covers pixels 5 to 9 both ways, so the seed (7, 7) has dark pixels on all eight
    // sides, unlike the seeds on the two lines.
    cv::rectangle(img->Mat(), cv::Rect(5, 5, 5, 5), cv::Scalar(0), cv::FILLED);  // filled 5 x 5
    cv::line(img->Mat(), cv::Point(20, 5), cv::Point(20, 30), cv::Scalar(0));     // one pixel wide
    cv::line(img->Mat(), cv::Point(25, 5), cv::Point(35, 15), cv::Scalar(0));     // diagonal
    EXPECT_FALSE(IsThinPixelCluster(*img, VLPoint_<int>(7, 7)));
    EXPECT_TRUE(IsThinPixelCluster(*img, VLPoint_<int>(20, 15)));
    EXPECT_TRUE(IsThinPixelCluster(*img, VLPoint_<int>(30, 10)));
    img->Ptr<uint8_t>(0)[0] = 0;
    EXPECT_TRUE(IsThinPixelCluster(*img, VLPoint_<int>(0, 0)));    // corner: neighbours outside are skipped
    EXPECT_FALSE(IsThinPixelCluster(*img, VLPoint_<int>(-1, 3)));  // seed outside
}

// Random quadrilaterals, inside and partly outside random images, with random corner
// evidence: every classifier ends and the sanitizers stay quiet.
TEST(FormatClassifier, RandomQuadsOverRandomImages) {
    // The fixed seed makes a failing round repeatable. All rounds share one generator, so adding,
    // removing or moving a draw changes every case after it.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 60; ++round) {
        const int w = 40 + static_cast<int>(rng() % 200), h = 40 + static_cast<int>(rng() % 200);
        VLRef<VLMatrix> img = WhiteImage(h, w);
        const int blobs = static_cast<int>(rng() % 40);
        for (int b = 0; b < blobs; ++b)
            cv::rectangle(img->Mat(), cv::Rect(static_cast<int>(rng() % w), static_cast<int>(rng() % h),
                                               1 + static_cast<int>(rng() % 20), 1 + static_cast<int>(rng() % 20)),
                          cv::Scalar(0), cv::FILLED);
        TestRegion tr(img);
        VLRef<CImageParameters> params(new CImageParameters());
        // Every third round, 20 of the 60, runs with a deformation mode set; the others use
        // default parameters.
        if (round % 3 == 0) {
            std::vector<DeformationResistingModeEntry> modes(1);
            modes[0].Mode = 2;
            params->SetDeformationResistingModes(modes);
        }
        std::vector<VLPoint_<int>> c;
        for (int k = 0; k < 4; ++k)
            c.emplace_back(static_cast<int>(rng() % (w + 40)) - 20, static_cast<int>(rng() % (h + 40)) - 20);
        // Free corners may cross or coincide and be dropped by the shape test, so even rounds use
        // a near-square with sides of about 30 pixels to get past it. It hangs on the first random
        // corner and can still lie partly outside the image.
        if (round % 2 == 0) c = {{c[0].x, c[0].y}, {c[0].x + 30, c[0].y + 2}, {c[0].x + 28, c[0].y + 31}, {c[0].x - 1, c[0].y + 29}};
        QTX_CodeArea a = MakeArea(*img, c, 0x1FF);
        // Gives -1 to 6, so negative and zero module sizes are tried as well.
        a.moduleSize = static_cast<float>(rng() % 8) - 1.0f;
        a.localisationMode = std::vector<int>{-1, 2, 4, 8}[rng() % 4];
        a.barOrientation = static_cast<int>(rng() % 3);
        for (int k = 0; k < 4; ++k) {
            // A skipped corner keeps its default evidence, which mixes corners with and without
            // evidence in one area.
            if (rng() % 2) continue;
            a.cornerEvidence[k].score = static_cast<int>(rng() % 101);
            a.cornerEvidence[k].centreX = static_cast<float>(rng() % w);
            a.cornerEvidence[k].centreY = static_cast<float>(rng() % h);
            a.cornerEvidence[k].moduleSize = static_cast<float>(rng() % 5);
            a.cornerEvidence[k].anchorIndex = static_cast<int>(rng() % 4);
        }
        BarcodeFormatClassifier classifier(tr.region.Get(), &a, params.Get());
        BarcodeFormatContainer requested;
        requested.locatedFormatGroup = 0x1FF;
        classifier.Classify(requested);
        // The area starts with 0x1FF, and 0x5FF adds only 0x400 to that. Classification may
        // therefore clear any starting bit, but 0x400 is the one new bit it may set.
        EXPECT_EQ(0, a.formatContainer.locatedFormatGroup & ~0x5FF) << round;
    }
}
