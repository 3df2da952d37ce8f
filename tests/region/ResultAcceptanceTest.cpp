/*
 * Checks how decoded results are judged, counted towards a run and used to end the search. A
 * result's confidence, text, format and zone shape decide whether it counts, is kept uncounted or
 * is rejected. Counted results raise countedResults in the run record, which the stop check
 * compares with the template's expected count before setting stopFlag. Judging leaves its mark on
 * the result itself, so the same result is not counted twice, and removing it later lowers the
 * count only if it had been counted. The remaining-count query works from the units' results
 * instead of the run record.
 */
#include <gtest/gtest.h>

#include "RegionTestSupport.h"

using namespace regiontest;
using velorin::qtx::CRunTimeParameter;
using velorin::qtx::GetFormatMinResultConfidence;

namespace {

// Replaces the template's list with a single specification, so no other entry can affect the
// minimum.
VLRef<CImageParameters> WithSpecification(int formats, int minConfidence) {
    VLRef<CImageParameters> p = Template();
    CFormatParameters spec(formats);
    spec.SetMinResultConfidence(minConfidence);
    p->SetFormatParametersList({spec});
    return p;
}

}  // namespace

// 15 acts as a floor as well as the default: a specification asking for 10 still gives 15, while
// one asking for 40 gives 40. A null template gets the default too.
TEST(ResultAcceptance, MinimumConfidence) {
    EXPECT_EQ(15, GetFormatMinResultConfidence(Template().Get(), BF_QR_CODE, 0));
    EXPECT_EQ(15, GetFormatMinResultConfidence(nullptr, 0, 0));
    EXPECT_EQ(15, GetFormatMinResultConfidence(WithSpecification(BF_QR_CODE, 10).Get(), BF_QR_CODE, 0));
    EXPECT_EQ(40, GetFormatMinResultConfidence(WithSpecification(BF_QR_CODE, 40).Get(), BF_QR_CODE, 0));
    // A specification of another format does not apply.
    EXPECT_EQ(15, GetFormatMinResultConfidence(WithSpecification(BF_QR_CODE, 40).Get(), BF_CODE_39, 0));
}

TEST(ResultAcceptance, JudgingOneResult) {
    VLRef<CImageParameters> regexTemplate = Template();
    {
        CFormatParameters spec(BF_QR_CODE);
        // The pattern has to cover the whole text: "12a" contains digits but is rejected.
        spec.SetBarcodeTextRegExPattern("[0-9]+");
        spec.SetMinResultConfidence(0);
        regexTemplate->SetFormatParametersList({spec});
    }
    VLRef<CImageParameters> ratioTemplate = Template();
    {
        CFormatParameters spec(BF_CODE_128);
        // The ratio is in percent: a zone 290 wide and 100 high gives 290 and fails, while 300 by
        // 100 gives exactly 300 and passes.
        spec.SetMinRatioOfBarcodeZoneWidthToHeight(300);
        ratioTemplate->SetFormatParametersList({spec});
    }
    VLRef<CImageParameters> upcOnly = Template();
    upcOnly->SetBarcodeFormatIds(BF_UPC_A);
    VLRef<CImageParameters> qrOnly = Template();
    qrOnly->SetBarcodeFormatIds(BF_QR_CODE);

    struct Case {
        const char* what;
        VLRef<CImageParameters> params;
        int format, format2;
        std::string text, candidate;
        int confidence, width, height;
        // 1 counts the result towards the run, 0 keeps it without counting, and -1 rejects it.
        int answer;
    } cases[] = {
        {"no specification, 15 counts", Template(), BF_QR_CODE, 0, "q", "", 15, 0, 0, 1},
        {"no specification, 14 kept", Template(), BF_QR_CODE, 0, "q", "", 14, 0, 0, 0},
        {"short Code 39", Template(), BF_CODE_39, 0, "AB", "", 80, 0, 0, 0},
        {"Code 39 of four", Template(), BF_CODE_39, 0, "ABCD", "", 80, 0, 0, 1},
        // A weak 1D read is kept but does not end the search: another mode may read it better.
        {"weak Code 128 kept", Template(), BF_CODE_128, 0, "ABCD", "", 49, 0, 0, 0},
        {"firm Code 128 counts", Template(), BF_CODE_128, 0, "ABCD", "", 50, 0, 0, 1},
        {"weak QR counts", Template(), BF_QR_CODE, 0, "q", "", 20, 0, 0, 1},
        {"flat Industrial 2 of 5", Template(), BF_INDUSTRIAL_25, 0, "1234", "", 80, 100, 20, -1},
        {"Industrial 2 of 5 of five", Template(), BF_INDUSTRIAL_25, 0, "12345", "", 80, 100, 20, 1},
        {"text off the pattern", regexTemplate, BF_QR_CODE, 0, "12a", "", 80, 0, 0, -1},
        {"candidate bytes on the pattern", regexTemplate, BF_QR_CODE, 0, "12a", "129", 80, 0, 0, 1},
        {"zone too narrow", ratioTemplate, BF_CODE_128, 0, "1234", "", 80, 290, 100, -1},
        {"zone wide enough", ratioTemplate, BF_CODE_128, 0, "1234", "", 80, 300, 100, 1},
        {"EAN-13 when only UPC-A is asked", upcOnly, BF_EAN_13, 0, "1234567890128", "", 80, 0, 0, -1},
        {"format in neither mask", qrOnly, 0, BF2_USPSINTELLIGENTMAIL, "12345", "", 80, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new record for each case, so the count afterwards can only be 0 or 1.
        CRunTimeParameter run;
        VLRef<zxing::Result> r = MakeResult(c.format, c.text, c.confidence, c.format2);
        r->barcodeWidth = c.width;
        r->barcodeHeight = c.height;
        r->rawBytes = zxing::NewByteArrayOf(c.text.size(), c.text.data());
        // Candidate bytes are set only where a case gives them. With them, "12a" passes the digit
        // pattern because "129" is matched.
        if (!c.candidate.empty())
            r->candidateBytes = zxing::NewByteArrayOf(c.candidate.size(), c.candidate.data());
        EXPECT_EQ(c.answer, QtxImgROI::IsResultCounted(*r, c.params.Get(), &run)) << c.what;
        EXPECT_EQ(c.answer == 1 ? 1 : 0, run.countedResults) << c.what;
        // Judged once: a second look changes nothing.
        EXPECT_EQ(0, QtxImgROI::IsResultCounted(*r, c.params.Get(), &run)) << c.what;
        // The repeat answers 0 for results first counted or rejected as well, so a caller must act
        // on the first answer; asking again does not recover it.
        EXPECT_EQ(c.answer == 1 ? 1 : 0, run.countedResults) << c.what;
    }
}

TEST(ResultAcceptance, StopLimits) {
    struct Case {
        // With expected at 0, one counted result ends the search if atLeastOne is set; otherwise
        // even 1000 do not. With expected at 3, the third ends it whatever the flag says.
        int expected, counted;
        bool atLeastOne, finished;
    } cases[] = {
        {0, 1, true, true},   {0, 0, true, false},  {0, 1000, false, false},
        {3, 2, false, false}, {3, 3, false, true},  {3, 3, true, true},
    };
    for (const Case& c : cases) {
        CRunTimeParameter run;
        run.countedResults = c.counted;
        EXPECT_EQ(c.finished, QtxImgROI::IsDecodingFinished(Template(c.expected).Get(), &run, c.atLeastOne))
            << c.expected << " " << c.counted << " " << c.atLeastOne;
        // The check also records its answer in the run, which is how later checks come to stop at
        // once.
        EXPECT_EQ(c.finished, run.stopFlag);
    }
    // Once set, the stop flag answers at once.
    CRunTimeParameter stopped;
    // Nothing is counted against an expected 5, so only the flag can make the answer true.
    stopped.stopFlag = true;
    EXPECT_TRUE(QtxImgROI::IsDecodingFinished(Template(5).Get(), &stopped, false));
}

TEST(ResultAcceptance, RemainingExpectedCount) {
    VLRef<CImageParameters> params = Template(0);
    velorin::qtx::CodeAreaUnitList units = {DecodedUnit(MakeArea(0, 0, 9, 9, 8), MakeResult(BF_QR_CODE, "a", 80)),
                                            DecodedUnit(MakeArea(20, 0, 9, 9, 8), MakeResult(BF_QR_CODE, "b", 80)),
                                            // At the minimum: counted, but not taken off here.
                                            DecodedUnit(MakeArea(40, 0, 9, 9, 8), MakeResult(BF_QR_CODE, "c", 15)),
                                            MakeUnit(MakeArea(60, 0, 9, 9, 8))};
    // With no expected count the start is the largest int: 2147483647 less the two results of
    // confidence 80. The one at 15 and the unit without a result take nothing off.
    EXPECT_EQ(2147483645, QtxImgROI::GetRemainingExpectedCount(params.Get(), units));
    EXPECT_EQ(1, QtxImgROI::GetRemainingExpectedCount(Template(3).Get(), units));
    // A weak 1D read leaves the count as it is.
    units.push_back(DecodedUnit(MakeArea(80, 0, 9, 9, 1), MakeResult(BF_EAN_13, "1234567890128", 49)));
    EXPECT_EQ(1, QtxImgROI::GetRemainingExpectedCount(Template(3).Get(), units));
    // 50 is where a 1D read starts to be taken off, the same bound at which Code 128 starts to
    // count above. Three are now off the expected 3, leaving 0.
    units.push_back(DecodedUnit(MakeArea(100, 0, 9, 9, 1), MakeResult(BF_EAN_13, "1234567890128", 50)));
    EXPECT_EQ(0, QtxImgROI::GetRemainingExpectedCount(Template(3).Get(), units));
}

TEST(ResultAcceptance, RegionFilterRemovesOrMarks) {
    // Both ways of rejecting run on the same two units: removal shrinks the list, while marking
    // keeps both and sets a flag on the rejected one.
    for (bool markOnly : {false, true}) {
        QtxImgROI region = MakeRegion(Template(0));
        // Four digits in a 100 by 20 zone is the Industrial 2 of 5 case that judging rejects with
        // -1.
        VLRef<zxing::Result> flat = MakeResult(BF_INDUSTRIAL_25, "1234", 80);
        flat->barcodeWidth = 100;
        flat->barcodeHeight = 20;
        region.m_codeAreaUnits = {DecodedUnit(MakeArea(0, 0, 9, 9, 1), flat),
                                  DecodedUnit(MakeArea(20, 0, 9, 9, 8), MakeResult(BF_QR_CODE, "kept", 80))};
        CRunTimeParameter* run = region.m_runTimeParameter.Get();
        // Inside a driver there is no limit; between modes one counted result stops.
        EXPECT_FALSE(QtxImgROI::FilterResultsAndCheckStop(region, region.GetTemplate(), run, false, markOnly));
        // Only the QR result is counted; the rejected one adds nothing even when its unit stays in
        // the list.
        EXPECT_EQ(1, run->countedResults);
        ASSERT_EQ(markOnly ? 2u : 1u, region.m_codeAreaUnits.size());
        if (markOnly) {
            EXPECT_NE(0, region.m_codeAreaUnits[0]->flags & velorin::qtx::kUnitRejected);
        }
        // The QR result was judged in the first pass and is not counted again. The count of 1 left
        // from that pass is what meets the limit now.
        EXPECT_TRUE(QtxImgROI::FilterResultsAndCheckStop(region, region.GetTemplate(), run, true, markOnly));
        EXPECT_TRUE(run->stopFlag);
    }
}

TEST(ResultAcceptance, RemovalKeepsTheCountInStep) {
    VLRef<CImageParameters> params = Template(0);
    CRunTimeParameter run;
    VLRef<zxing::Result> counted = MakeResult(BF_QR_CODE, "counted", 80);
    // Confidence 5 is below the floor of 15, so this result is judged and kept but not counted.
    VLRef<zxing::Result> uncounted = MakeResult(BF_QR_CODE, "weak", 5);
    // Both results are judged before any removal, because removal depends on the mark judging
    // leaves on them.
    ASSERT_EQ(1, QtxImgROI::IsResultCounted(*counted, params.Get(), &run));
    ASSERT_EQ(0, QtxImgROI::IsResultCounted(*uncounted, params.Get(), &run));
    ASSERT_EQ(1, run.countedResults);

    velorin::qtx::CodeAreaUnitList units = {MakeUnit(MakeArea(0, 0, 9, 9, 8)),
                                            DecodedUnit(MakeArea(20, 0, 9, 9, 8), uncounted),
                                            DecodedUnit(MakeArea(40, 0, 9, 9, 8), counted)};
    velorin::qtx::RemoveCodeAreaUnit(units, &run, 0);  // no result: stays
    ASSERT_EQ(3u, units.size());
    velorin::qtx::RemoveCodeAreaUnit(units, &run, 1);  // judged but never counted
    EXPECT_EQ(1, run.countedResults);
    // The earlier removal moved the counted unit down to index 1, so the same index now takes the
    // count back to 0.
    velorin::qtx::RemoveCodeAreaUnit(units, &run, 1);
    EXPECT_EQ(0, run.countedResults);
    EXPECT_EQ(1u, units.size());

    zxing::ResultList results = {uncounted, counted};
    // Removing the unit took the count to 0, but the result still carries its counted mark. The
    // count is put back by hand so that the list version can be checked with the same two results.
    run.countedResults = 1;
    velorin::qtx::RemoveResultAt(results, &run, 0);
    EXPECT_EQ(1, run.countedResults);
    // The uncounted result is gone, so index 0 is now the counted one and its removal lowers the
    // count.
    velorin::qtx::RemoveResultAt(results, &run, 0);
    EXPECT_EQ(0, run.countedResults);
    EXPECT_TRUE(results.empty());
}
