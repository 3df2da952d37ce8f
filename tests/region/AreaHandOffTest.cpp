/*
 * Exercises the step in which a region hands located code areas to the decode stage. A FakeDecoder
 * records each call's group, name, deblur list and remaining count, and a callback may supply the
 * result, so the tests check who is called, in what order and with what. The early tests cover one
 * area: its split into attempts by format group, the DataBar retry, the deblur lists and the
 * coverage check. The later ones run lists of areas through the region, where size order, repeats,
 * composites and the stop flag decide what is decoded and what joins m_codeAreaUnits.
 */
#include <gtest/gtest.h>

#include "RegionTestSupport.h"
#include "imaging/GeometricTransforms.h"

using namespace regiontest;
using velorin::qtx::CodeAreaUnitList;
using velorin::qtx::DecodeAttempt;

namespace {

// Keeps the order of the calls, so one vector comparison checks both which groups were tried and
// when.
std::vector<int> Groups(const std::vector<DecodeCall>& calls) {
    std::vector<int> out;
    for (const DecodeCall& c : calls) out.push_back(c.group);
    return out;
}

// Decodes every attempt of the group as a QR result of confidence 80.
FakeDecoder::Decide DecodeGroup(int group) {
    // The group must match exactly, not by bit: with group 32 an attempt for 33 (1 | 32) returns
    // without a result and counts as failed. The unit and the result list get the same object, as
    // both are read after the call.
    return [group](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
        if (unit.area->formatContainer.locatedFormatGroup != group) return;
        VLRef<zxing::Result> r = MakeResult(BF_QR_CODE, "found", 80);
        unit.result = r.Get();
        results.push_back(r);
    };
}

}  // namespace

// Each bit of the located group becomes an attempt of its own, except that 1 and 32 share one: 35
// gives 2 and then 33. The order is fixed and not numeric, with 512 before 32 and 128 before 4. A
// lowConfidenceClass of 1 moves the 1D attempt behind the QR one, and an empty group gives no
// attempt.
TEST(AreaHandOff, AttemptOrder) {
    QtxImgROI region = MakeRegion(Template());
    struct Case {
        int group, lowConfidenceClass;
        std::vector<int> expected;
    } cases[] = {
        {1 | 32 | 2, 0, {2, 33}},
        {1 | 8, 1, {8, 1}},
        {1 | 8, 0, {1, 8}},
        {32 | 512, 0, {512, 32}},
        {2048 | 256 | 64 | 16 | 8 | 4 | 128, 0, {128, 4, 8, 16, 64, 256, 2048}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        VLRef<QTXCodeAreaUnit> unit = MakeUnit(MakeArea(0, 0, 40, 40, c.group));
        unit->area->lowConfidenceClass = c.lowConfidenceClass;
        std::vector<DecodeAttempt> attempts;
        region.BuildDecodeAttempts(*unit, attempts);
        std::vector<int> groups;
        for (const DecodeAttempt& a : attempts) {
            groups.push_back(a.group);
            // A freshly built attempt asks for no deblur list; the weak decodes that call for one
            // are looked at in DecodeCodeArea, tested further down.
            EXPECT_FALSE(a.useDeblurList);
        }
        EXPECT_EQ(c.expected, groups) << c.group;
    }
}

// When the joint attempt 33 fails, the area is tried once more with group 32 alone, and
// retriedAsDataBar records that this was done. Group 2 has its own attempt before that and takes
// no part in the retry.
TEST(AreaHandOff, OneDAndDataBarRetriedAsDataBarOnce) {
    QtxImgROI region = MakeRegion(Template());
    // The decoder is not passed to the region: constructing it puts it in place, so it must exist
    // before DecodeCodeArea runs.
    FakeDecoder decoder;
    VLRef<QTXCodeAreaUnit> unit = MakeUnit(MakeArea(0, 0, 40, 40, 1 | 32 | 2));
    EXPECT_FALSE(region.DecodeCodeArea(unit, region.m_undecodedResults, "Line"));
    EXPECT_EQ((std::vector<int>{2, 33, 32}), Groups(decoder.calls));
    EXPECT_EQ("Line", decoder.calls[0].name);
    EXPECT_TRUE(unit->area->retriedAsDataBar);
    // A failed area gets its groups back.
    EXPECT_EQ(1 | 32 | 2, unit->area->formatContainer.locatedFormatGroup);

    // The retry that decodes keeps its group.
    FakeDecoder dataBar(DecodeGroup(32));
    VLRef<QTXCodeAreaUnit> second = MakeUnit(MakeArea(0, 0, 40, 40, 1 | 32));
    EXPECT_TRUE(region.DecodeCodeArea(second, region.m_undecodedResults, "ConnBox"));
    EXPECT_EQ((std::vector<int>{33, 32}), Groups(dataBar.calls));
    // After a success the group stays narrowed to the one that decoded, 32 here, while the failed
    // area above went back to the full 35.
    EXPECT_EQ(32, second->area->formatContainer.locatedFormatGroup);
}

// A weak result of the same family over the candidate makes the attempt carry an explicit list of
// deblur modes. The list depends on the pass the weak result came from: the earlier pass gives
// DataBar the modes 128 and 32, the same pass gives QR only 32.
TEST(AreaHandOff, WeakDecodesAskForDeblurLists) {
    QtxImgROI region = MakeRegion(Template());
    // Two weakly decoded QR areas over the candidate: one of this binarization pass, one of an
    // earlier one; the DataBar area of the earlier pass only.
    region.m_codeAreaUnits = {DecodedUnit(MakeArea(100, 100, 60, 60, 8), MakeResult(BF_QR_CODE, "weak", 15), 1),
                              DecodedUnit(MakeArea(101, 101, 60, 60, 32),
                                          MakeResult(BF_GS1_DATABAR_OMNIDIRECTIONAL, "weak", 10), 0)};
    FakeDecoder decoder;
    VLRef<QTXCodeAreaUnit> unit = MakeUnit(MakeArea(100, 100, 60, 60, 8 | 32), 1);
    EXPECT_FALSE(region.DecodeCodeArea(unit, region.m_undecodedResults, "Line"));
    ASSERT_EQ(2u, decoder.calls.size());
    EXPECT_EQ(32, decoder.calls[0].group);
    EXPECT_EQ((std::vector<int>{128, 32}), decoder.calls[0].deblurModes);
    EXPECT_EQ(8, decoder.calls[1].group);
    EXPECT_EQ((std::vector<int>{32}), decoder.calls[1].deblurModes);

    // Without weak decodes nearby no list is handed over.
    QtxImgROI clean = MakeRegion(Template());
    // This decoder is built while the first one still exists, and from here on the calls arrive at
    // the newer one.
    FakeDecoder plain;
    clean.DecodeCodeArea(MakeUnit(MakeArea(0, 0, 30, 30, 8)), clean.m_undecodedResults, "Line");
    ASSERT_EQ(1u, plain.calls.size());
    EXPECT_FALSE(plain.calls[0].deblurListGiven);
}

// The candidate at (40,40) to (70,70) lies inside the decoded QR area, and its family, 4, differs
// from the decoded 8. It is still dropped before any attempt, so coverage goes by position and not
// by family.
TEST(AreaHandOff, CoveredAreasGetNoAttempt) {
    QtxImgROI region = MakeRegion(Template());
    region.m_codeAreaUnits = {DecodedUnit(MakeArea(0, 0, 100, 100, 8), MakeResult(BF_QR_CODE, "done", 80))};
    FakeDecoder decoder;
    EXPECT_FALSE(region.DecodeCodeArea(MakeUnit(MakeArea(40, 40, 30, 30, 4)), region.m_undecodedResults, "Line"));
    EXPECT_TRUE(decoder.calls.empty());

    // A result of an earlier region, in image coordinates, covers it as well.
    QtxImgROI shifted("s", velorin::VLRect{50, 50, 200, 200}, Template());
    zxing::ResultList imageResults = {MakeResult(BF_QR_CODE, "image", 80)};
    for (auto p : {std::make_pair(60.f, 60.f), {120.f, 60.f}, {120.f, 120.f}, {60.f, 120.f}})
        imageResults[0]->resultPoints.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(p.first, p.second)));
    // At scale 1 only the region's offset of 50 matters: the image quadrilateral 60..120 becomes
    // 10..70 in the region. The area at 20..40 is then inside and the one at 100..120 outside. If
    // the offset were ignored, both answers would turn round.
    shifted.m_scale = 1;
    shifted.SetImageResults(&imageResults);
    EXPECT_TRUE(shifted.IsCodeAreaCoveredByDecodedCode(MakeUnit(MakeArea(20, 20, 20, 20, 8)).Get()));
    EXPECT_FALSE(shifted.IsCodeAreaCoveredByDecodedCode(MakeUnit(MakeArea(100, 100, 20, 20, 8)).Get()));
}

// The two areas lie far apart, at 0..50 and 200..250, so only the finder centres can make the
// candidate count as covered. Each centre is off by 3 pixels in x and y against a module of 4. All
// three have to agree, since moving a single one is enough to lose the match.
TEST(AreaHandOff, QrFindersWithinAModuleCountAsCovered) {
    QtxImgROI region = MakeRegion(Template());
    VLRef<QTX_CodeArea> decoded = MakeArea(0, 0, 50, 50, 8);
    VLRef<QTX_CodeArea> candidate = MakeArea(200, 200, 50, 50, 8);
    const int finders[3][2] = {{300, 300}, {340, 300}, {300, 340}};
    for (int i = 0; i < 3; ++i) {
        decoded->cornerEvidence[i].moduleSize = 4.0f;
        decoded->cornerEvidence[i].centreX = finders[i][0];
        decoded->cornerEvidence[i].centreY = finders[i][1];
        candidate->cornerEvidence[i].moduleSize = 4.0f;
        candidate->cornerEvidence[i].centreX = finders[i][0] + 3;
        candidate->cornerEvidence[i].centreY = finders[i][1] - 3;
    }
    region.m_codeAreaUnits = {DecodedUnit(decoded, MakeResult(BF_QR_CODE, "qr", 80))};
    EXPECT_TRUE(region.IsCodeAreaCoveredByDecodedCode(MakeUnit(candidate).Get()));
    candidate->cornerEvidence[2].centreX += 10;  // one finder more than a module away
    EXPECT_FALSE(region.IsCodeAreaCoveredByDecodedCode(MakeUnit(candidate).Get()));
}

// FindSameLocatedArea returns true when it finds no match. The corner shift has to be strictly
// below the tolerance, so at side 1000 a shift of 38 matches and 39 does not.
TEST(AreaHandOff, RepeatedAreasAndTheirTolerance) {
    struct Case {
        int side, offset;
        bool matches;
    } cases[] = {
        // max edge 1000: trunc(1000 x 0.0078125 x 5) = 39
        {1000, 38, true}, {1000, 39, false},
        // small areas: at least 5
        {100, 4, true},   {100, 5, false},
        // large areas: at most 50
        {3000, 49, true}, {3000, 50, false},
    };
    for (const Case& c : cases) {
        QtxImgROI region = MakeRegion(Template());
        region.m_codeAreaUnits = {MakeUnit(MakeArea(10, 10, c.side, c.side, 8))};
        // Both outputs start with values that no case expects, which shows that the call writes
        // them either way: the index becomes 0 or -1, and the flag for identical corners becomes
        // false because every case shifts the area.
        int index = -2;
        bool same = true;
        const bool none =
            region.FindSameLocatedArea(*MakeUnit(MakeArea(10 + c.offset, 10, c.side, c.side, 8)), index, same);
        EXPECT_EQ(!c.matches, none) << c.side << " " << c.offset;
        EXPECT_EQ(c.matches ? 0 : -1, index);
        EXPECT_FALSE(same);
    }
}

// The smaller area is listed first, 100 x 20 against 300 x 80, yet the larger is decoded first.
// Areas that fail to decode are still added to m_codeAreaUnits, and that is what lets a later
// identical area be recognised.
TEST(AreaHandOff, LocatedAreasLargestFirstWithoutRepeats) {
    QtxImgROI region = MakeRegion(Template(0));
    FakeDecoder decoder;
    CodeAreaUnitList units = {MakeUnit(MakeArea(0, 0, 100, 20, 1)), MakeUnit(MakeArea(500, 0, 300, 80, 8))};
    region.DecodeLocatedAreas(units);
    ASSERT_EQ(2u, decoder.calls.size());
    EXPECT_EQ(8, decoder.calls[0].group);
    EXPECT_EQ(1, decoder.calls[1].group);
    EXPECT_EQ(2u, region.m_codeAreaUnits.size());

    // Exactly the same corners again: skipped.
    CodeAreaUnitList again = {MakeUnit(MakeArea(0, 0, 100, 20, 1))};
    region.DecodeLocatedAreas(again);
    EXPECT_EQ(2u, decoder.calls.size());
    EXPECT_EQ(2u, region.m_codeAreaUnits.size());
}

// A shift of 2 pixels is within the tolerance, 15 for a side of 400, but the corners are not
// identical. Such a near repeat is skipped only if the earlier area has localisation mode 8 and
// the edge product is large enough: 400 x 400 = 160000 passes, 255 x 255 = 65025 falls just short
// of 65536.
TEST(AreaHandOff, LargeRepeatsOfLinesAreasAreSkipped) {
    for (int locatingMode : {8, 2}) {
        QtxImgROI region = MakeRegion(Template(0));
        VLRef<QTX_CodeArea> earlier = MakeArea(0, 0, 400, 400, 4);
        earlier->localisationMode = locatingMode;
        region.m_codeAreaUnits = {MakeUnit(earlier)};
        FakeDecoder decoder;
        CodeAreaUnitList units = {MakeUnit(MakeArea(2, 0, 400, 400, 4))};
        region.DecodeLocatedAreas(units);
        EXPECT_EQ(locatingMode == 8 ? 0u : 1u, decoder.calls.size()) << locatingMode;
        EXPECT_EQ(locatingMode == 8 ? 1u : 2u, region.m_codeAreaUnits.size());
    }
    // Below an edge product of 65536 a repeat is decoded again whatever located it.
    QtxImgROI region = MakeRegion(Template(0));
    VLRef<QTX_CodeArea> earlier = MakeArea(0, 0, 255, 255, 4);
    earlier->localisationMode = 8;
    region.m_codeAreaUnits = {MakeUnit(earlier)};
    FakeDecoder decoder;
    CodeAreaUnitList units = {MakeUnit(MakeArea(2, 0, 255, 255, 4))};
    region.DecodeLocatedAreas(units);
    EXPECT_EQ(1u, decoder.calls.size());
}

TEST(AreaHandOff, DecoderIsToldWhatRemains) {
    QtxImgROI region = MakeRegion(Template(0));
    region.m_codeAreaUnits = {DecodedUnit(MakeArea(0, 0, 10, 10, 8), MakeResult(BF_QR_CODE, "a", 80)),
                              DecodedUnit(MakeArea(20, 0, 10, 10, 8), MakeResult(BF_QR_CODE, "b", 80))};
    FakeDecoder decoder;
    region.DecodeCodeArea(MakeUnit(MakeArea(100, 100, 30, 30, 4)), region.m_undecodedResults, "Line");
    ASSERT_EQ(1u, decoder.calls.size());
    // The two decoded units are taken off the largest 32-bit int: 2147483647 - 2.
    EXPECT_EQ(2147483645, decoder.calls[0].remaining);
}

TEST(AreaHandOff, PostalAreasAreEnlargedAndRetried) {
    QtxImgROI region = MakeRegion(Template());
    // Counts the decoder calls and is captured by reference, so it has to outlive the decoder.
    int call = 0;
    FakeDecoder decoder([&call](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
        // The first two calls fail; the third (second enlargement) reads a small-module code.
        if (++call < 3) return;
        VLRef<zxing::Result> r = MakeResult(0, "postal", 60, BF2_USPSINTELLIGENTMAIL);
        r->moduleSize = 3;
        unit.result = r.Get();
        results.push_back(r);
    });
    VLRef<QTXCodeAreaUnit> unit = MakeUnit(MakeArea(1000, 1000, 200, 20, 512));
    EXPECT_TRUE(region.DecodeCodeArea(unit, region.m_undecodedResults, "Statistic"));
    ASSERT_EQ(3u, decoder.calls.size());
    EXPECT_EQ("", decoder.calls[1].name);
    // The callback reported a confidence of 60; the result kept for this small-module code is
    // lowered to 45.
    EXPECT_EQ(45, velorin::qtx::GetUnitResult(*unit)->GetConfidence());
    // Edge 2 moved out by 1.1 x 20, edges 1 and 3 by half of 200.
    EXPECT_GT(unit->area->GetMaxEdgeLength(), 390);
}

// Areas held back in m_lowConfidenceUnits are decoded under the name LowConf, then move to
// m_codeAreaUnits, and the waiting list is emptied.
TEST(AreaHandOff, LowConfidenceAreasDecodeLast) {
    QtxImgROI region = MakeRegion(Template(0));
    region.m_lowConfidenceUnits = {MakeUnit(MakeArea(0, 0, 100, 20, 1)), MakeUnit(MakeArea(0, 50, 100, 20, 1))};
    FakeDecoder decoder(DecodeGroup(1));
    region.HandleLowConf1dCodeArea();
    ASSERT_EQ(2u, decoder.calls.size());
    EXPECT_EQ("LowConf", decoder.calls[0].name);
    EXPECT_EQ(2u, region.m_codeAreaUnits.size());
    EXPECT_TRUE(region.m_lowConfidenceUnits.empty());

    // A finished region leaves its list alone.
    QtxImgROI finished = MakeRegion(Template(0));
    // With the stop flag set the call returns before decoding, and the waiting unit is neither
    // moved nor dropped.
    finished.m_runTimeParameter->stopFlag = true;
    finished.m_lowConfidenceUnits = {MakeUnit(MakeArea(0, 0, 100, 20, 1))};
    FakeDecoder none;
    finished.HandleLowConf1dCodeArea();
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(1u, finished.m_lowConfidenceUnits.size());
}

// The first area, at (100,20) to (150,70), lies inside the composite at (0,0) to (300,100), so it
// is neither decoded nor added. The second starts at x = 400, beyond it, and becomes unit 1 behind
// the composite.
TEST(AreaHandOff, AreasInsideACompositeAreSkipped) {
    QtxImgROI region = MakeRegion(Template(0));
    region.m_codeAreaUnits = {
        DecodedUnit(MakeArea(0, 0, 300, 100, 1), MakeResult(static_cast<int>(BF_GS1_COMPOSITE), "composite", 90))};
    FakeDecoder decoder;
    CodeAreaUnitList units = {MakeUnit(MakeArea(100, 20, 50, 50, 2)), MakeUnit(MakeArea(400, 20, 50, 50, 2))};
    region.DecodeLocatedAreas(units);
    ASSERT_EQ(1u, decoder.calls.size());
    EXPECT_EQ(2u, region.m_codeAreaUnits.size());
    EXPECT_EQ(400, region.m_codeAreaUnits[1]->area->corners[0].x);
}

// A zone found in the turned image comes back to the image's own coordinates.
TEST(AreaHandOff, ZoneOfATurnedImageMapsBack) {
    QtxImgROI region = MakeRegion(Template(), 100, 100);
    VLRef<velorin::VLMatrix> rotation;
    velorin::GetRotationMatrix(&rotation, VLPoint_<float>(50.0f, 50.0f), 90.0, 1.0);
    region.m_rotationMatrix = rotation;
    region.m_rotationAngle = 90;
    velorin::qtx::QTX_CodeArea area(100, 100);
    const VLPoint_<int> turned[4] = {{60, 20}, {80, 20}, {80, 40}, {60, 40}};
    area.SetCorners(turned);
    region.MapCodeAreaToUnrotatedImage(area);
    // The region is given only the forward matrix; the mapping itself leaves the inverse behind in
    // the region.
    ASSERT_TRUE(region.m_inverseRotationMatrix);
    // Turning the mapped corners forward again gives the found ones (within rounding).
    for (int i = 0; i < 4; ++i) {
        VLPoint_<int> forward;
        velorin::TransformPointsAffine(&area.corners[i], &forward, 1, rotation.Get());
        EXPECT_NEAR(forward.x, turned[i].x, 1) << i;
        EXPECT_NEAR(forward.y, turned[i].y, 1) << i;
    }
}
