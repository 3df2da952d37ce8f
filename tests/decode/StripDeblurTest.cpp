// The strip deblur of a long blurred Code 128 whose located ends lean against its bars, and the
// end-tilt probe's measures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "DecodeTestSupport.h"
#include "StageTestSupport.h"
#include "core/VLLogger.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/StripDeblurDecode.h"
#include "decode/StripEndTilt.h"
#include "matrix/Result.h"

using namespace stagetest;


namespace {

// One line of tests/data/decode/strip-tilt.txt.
struct TiltFixture {
    VLRef<VLMatrix> image;
    std::string text;
    float module = 0.0f;
    VLPoint_<int> corners[4];
};

TiltFixture LoadTilt(const std::string& name) {
    TiltFixture f;
    std::istringstream s;
    f.image = decodetest::LoadFixtureLine("strip-tilt.txt", name, s);
    s >> f.text >> f.module;
    for (auto& c : f.corners) s >> c.x >> c.y;
    return f;
}

VLRef<QTX_CodeArea> Area(const TiltFixture& f, const VLPoint_<int> corners[4], float module = 0.0f) {
    VLRef<QTX_CodeArea> a(new QTX_CodeArea(f.image->Cols(), f.image->Rows()));
    a->SetCorners(corners);
    a->formatContainer.locatedFormatGroup = 1;
    a->moduleSize = module > 0 ? module : f.module;
    a->angle = 0;
    return a;
}

std::string StripText(const TiltFixture& f, const VLPoint_<int> corners[4], QTX_CodeArea* refined = nullptr,
                      float module = 0.0f) {
    RegionFixture region(Template(), f.image->Cols(), f.image->Rows());
    region.SetImage(f.image);
    CodeAreaDecoder decoder(&region.region, false, region.params.Get(), "CB", "r");
    VLRef<CodeAreaDecodeUnit> unit(new CodeAreaDecodeUnit(nullptr, region.params.Get(), Area(f, corners, module), 1));
    unit->pImgAfterPrePro = f.image;
    unit->pInitImg = f.image;
    velorin::qtx::TaskFormatMasks masks;
    masks.taskFormatMasks[0] = 0x3007FF;
    VLRef<zxing::Result> r =
        velorin::qtx::StripDeblurDecode(decoder, *unit, region.params.Get(), 0, masks);
    if (refined) *refined = unit->codeArea;
    return r ? r->GetText() : std::string();
}

// Degrees between an end side and the vertical bars.
double Lean(const QTX_CodeArea& a, int edge) {
    const VLPoint_<int>& s = a.corners[edge];
    const VLPoint_<int>& e = a.corners[(edge + 1) % 4];
    return std::atan(static_cast<double>(e.x - s.x) / static_cast<double>(e.y - s.y)) * 180.0 / M_PI;
}

}  // namespace

TEST(StripEndTilt, StrongestEdgesAndSharpness) {
    // Bars at 2, 6, 10, 14; spaces at 4, 8, 12.
    const std::vector<double> profile = {0, 10, 90, 40, 10, 60, 80, 30, 20, 50, 70, 20, 0, 40, 100, 0};
    const std::vector<int> bars = {2, 6, 10, 14}, spaces = {4, 8, 12};
    int strongest[3] = {-1, -1, -1};
    velorin::qtx::PickStrongestEdges(bars, strongest, 3, profile);
    EXPECT_EQ(14, strongest[0]);
    EXPECT_EQ(2, strongest[1]);
    EXPECT_EQ(6, strongest[2]);
    int two[3] = {-1, -1, -1};
    velorin::qtx::PickStrongestEdges({6, 2}, two, 3, profile);
    EXPECT_EQ(2, two[0]);
    EXPECT_EQ(6, two[1]);
    EXPECT_EQ(0, two[2]);

    const struct {
        int references[3];
        double sharpness;
    } cases[] = {
        // 14: only a space before it, (100 - 0) / 2; 2: (90 - 10) / 2; 6: (80 - 10) / 2 and (80 - 20) / 2.
        {{14, 2, 6}, (50.0 + 40.0 + 35.0 + 30.0) / 4},
        // 12 lies as near bar 10 as bar 14: the first wins; 0 is skipped; 7 is nearest bar 6.
        {{12, 0, 7}, ((70.0 - 20.0) / 2 + (70.0 - 0.0) / 2 + 35.0 + 30.0) / 4},
        {{0, 0, 0}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.sharpness, velorin::qtx::MeasureEdgeSharpness(3, c.references, bars, spaces, profile))
            << c.references[0];
    EXPECT_DOUBLE_EQ(0.0, velorin::qtx::MeasureEdgeSharpness(3, strongest, {}, spaces, profile));
}

TEST(StripEndTilt, LeaningEndsTurnOntoTheBars) {
    const TiltFixture f = LoadTilt("strip-tilt");
    ASSERT_TRUE(f.image);
    QTX_CodeArea area = *Area(f, f.corners);
    EXPECT_NEAR(-8.0, Lean(area, 1), 0.6);
    EXPECT_NEAR(-6.0, Lean(area, 3), 0.6);
    ASSERT_TRUE(velorin::qtx::RefineStripEnds(*f.image, area, 1, 1.0f));
    // Both ends stand on the code's first and last bar edges (x 180 and 847), the long sides
    // where they were.
    const VLPoint_<int> expected[4] = {{180, 12}, {847, 12}, {847, 111}, {180, 111}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(expected[k].x, area.corners[k].x) << k;
        EXPECT_EQ(expected[k].y, area.corners[k].y) << k;
    }

    // Upright ends stay put.
    QTX_CodeArea level = *Area(f, expected);
    EXPECT_FALSE(velorin::qtx::RefineStripEnds(*f.image, level, 1, 1.0f));
}

// The same blurred code reads from its leaning area where the probe has room beyond the ends, and
// not where the image ends too close for it (70 px beside the code, the probe needing 133);
// upright ends read in both.
TEST(StripDeblur, LeaningEndsOfALongCodeReadOnlyOnceTurned) {
    const TiltFixture wide = LoadTilt("strip-tilt");
    ASSERT_TRUE(wide.image);
    TiltFixture tight = wide;
    tight.image = VLMatrix::Clone(VLMatrix(*wide.image, 110, 0, wide.image->Cols() - 220, wide.image->Rows()));
    for (auto& c : tight.corners) c.x -= 110;

    QTX_CodeArea refined(1, 1);
    const std::string logDir = std::string(KORVATH_TEST_TMP) + "/strip-deblur-log/";
    mkdir(KORVATH_TEST_TMP, 0755);
    mkdir(logDir.c_str(), 0755);
    std::remove((logDir + "Korvath.log").c_str());
    velorin::VLLogger::GetInstance().SetLogging(2, 9, logDir);
    EXPECT_EQ(wide.text, StripText(wide, wide.corners, &refined));
    velorin::VLLogger::GetInstance().SetLogging(0, 0, "");
    std::ifstream log(logDir + "Korvath.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    for (const char* line : {"DeblurDecode Begin", "location loc codeArea (180,12) (847,12) (847,111) (180,111)",
                             "deblurCost "})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    EXPECT_EQ("", StripText(tight, tight.corners, &refined));
    EXPECT_NEAR(-8.0, Lean(refined, 1), 0.6);  // no room: left as located

    const VLPoint_<int> upright[4] = {{70, 12}, {737, 12}, {737, 111}, {70, 111}};
    EXPECT_EQ(tight.text, StripText(tight, upright));
}

// Only a first long side of more than 45 modules has its ends turned: 669 px of 14.9 px modules
// (44.9) keeps them, of 14.8 px (45.2) turns them.
TEST(StripDeblur, EndsTurnOnlyBeyondFortyFiveModules) {
    const TiltFixture f = LoadTilt("strip-tilt");
    ASSERT_TRUE(f.image);
    ASSERT_EQ(669, f.corners[1].x - f.corners[0].x);
    for (const float module : {14.9f, 14.8f}) {
        QTX_CodeArea refined(1, 1);
        StripText(f, f.corners, &refined, module);
        const bool turned = refined.corners[1].x != f.corners[1].x || refined.corners[2].x != f.corners[2].x;
        EXPECT_EQ(module < 14.85f, turned) << module;
    }
}
