// One-track Pharmacode (bar weights, row votes, the reverse reading) and Patch
// Code (classification, names, the margin search) on drawn images.
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "matrix/BitMatrix.h"
#include "oned/OnedEntries.h"
#include "oned/PatchCodeDecoder.h"
#include "oned/PharmacodeDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A binary image of bars (1 narrow, 3 wide, leftmost first, spaces of 2) at px per module.
VLRef<VLMatrix> DrawBars(const std::vector<int>& bars, int px, int height, int margin = 20) {
    int width = 2 * margin;
    for (int b : bars) width += (b + 2) * px;
    VLRef<VLMatrix> m(new VLMatrix(height, width, CV_8UC1));
    m->Mat().setTo(255);
    int x = margin;
    for (int b : bars) {
        cv::rectangle(m->Mat(), cv::Rect(x, 0, b * px, height), cv::Scalar(0), cv::FILLED);
        x += (b + 2) * px;
    }
    m->SetBinary(true);
    return m;
}

VLRef<QTX_CodeArea> WholeImage(const VLMatrix& image, float moduleSize) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(image.Cols(), image.Rows()));
    const VLPoint_<int> p[4] = {{0, 0}, {image.Cols() - 1, 0}, {image.Cols() - 1, image.Rows() - 1}, {0, image.Rows() - 1}};
    area->SetCorners(p);
    area->moduleSize = moduleSize;
    return area;
}

CImageParameters PharmacodeRequested() {
    CImageParameters p;
    p.ApplyBarcodeFormatIds_2({"BF2_PHARMACODE_ONE_TRACK"});
    return p;
}

std::vector<ProbeLineRun> RunsOf(const std::vector<int>& lengths, bool barFirst = false) {
    std::vector<ProbeLineRun> runs;
    int x = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        ProbeLineRun r{};
        r.length = lengths[i];
        r.firstX = x;
        r.colour = (i % 2 == 0) != barFirst ? 255 : 0;
        x += lengths[i];
        runs.push_back(r);
    }
    return runs;
}

}  // namespace

TEST(Pharmacode, BarWeightsAndHelpers) {
    EXPECT_EQ((std::vector<int>{3, 1, 1}), EncodePharmacodeBars(8));  // 2 + 2 + 4 from the right
    EXPECT_EQ((std::vector<int>{1}), EncodePharmacodeBars(1));
    EXPECT_TRUE(EncodePharmacodeBars(0).empty());
    EXPECT_EQ(100, PharmacodeWidthSimilarity(10, 10));
    EXPECT_EQ(64, PharmacodeWidthSimilarity(8, 10));   // x = 0.8
    EXPECT_EQ(100, PharmacodeWidthSimilarity(30, 10));  // x = -1 still squares to 1
    EXPECT_EQ(0, PharmacodeWidthSimilarity(5, 0));     // no reference: nothing to compare
    EXPECT_EQ(0, CombineRowScores({}));
    EXPECT_EQ(int(int(60) * 0.3 + 40 * 0.7), CombineRowScores({40, 80}));
}

TEST(Pharmacode, RowValueReadsFromTheRightAndSkipsStrayRuns) {
    std::vector<int> scores;
    // Margin, wide, space, narrow, space, narrow, margin: from the right narrow, narrow, wide = 1 + 2 + 8.
    EXPECT_EQ(11, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({40, 18, 12, 6, 12, 6, 40}), -1, -1, scores));
    EXPECT_EQ(5u, scores.size());
    // A speck under a quarter of the mean space (18) a margin away from the code is skipped
    // without shifting the weights.
    EXPECT_EQ(11, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({40, 1, 30, 18, 12, 6, 12, 6, 40}), -1, -1, scores));
    // So is a bar longer than three mean spaces.
    EXPECT_EQ(11, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({40, 60, 30, 18, 12, 6, 12, 6, 40}), -1, -1, scores));
    // Fewer than three runs: no bars, value 0.
    EXPECT_EQ(0, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({40, 9}), -1, -1, scores));
    EXPECT_TRUE(scores.empty());
}

// A run between two of the code's bars that fails the bar-length test hides a bar: skipping it
// would read another value, and with no check digit nothing would catch it.
TEST(Pharmacode, RowLosingABarBetweenReadBarsGivesNoValue) {
    const struct {
        const char* what;
        std::vector<int> runs;
    } cases[] = {
        // From the right: wide, narrow, then a 1 px bar under a quarter of the 12 px spaces.
        {"bar too short", {40, 6, 12, 1, 12, 6, 12, 18, 40}},
        {"bar too long", {40, 6, 12, 40, 12, 6, 12, 18, 40}},
        // A bar at a row end behind a space of the code's own width may be the code's first
        // bar, cut by the row's end (dropping it read 10282 for 36950 from a symbol that filled
        // its image).
        {"row ends in a bar behind a code space", {40, 6, 12, 6, 12, 18, 12, 18}},
        // A bar too short one code space beyond the code's end is its end bar, faded.
        {"end bar too short", {40, 1, 12, 18, 12, 6, 12, 6, 40}},
    };
    std::vector<int> scores;
    for (const auto& c : cases) {
        EXPECT_EQ(QTXPharmaCodeDecoder::kNoRowValue, QTXPharmaCodeDecoder::ReadRowValue(RunsOf(c.runs), -1, -1, scores))
            << c.what;
        EXPECT_TRUE(scores.empty()) << c.what;
    }
    EXPECT_EQ(QTXPharmaCodeDecoder::kNoRowValue,
              QTXPharmaCodeDecoder::ReadRowValue(RunsOf({18, 12, 6, 12, 6, 12, 18, 40}, true), -1, -1, scores))
        << "row begins in a bar behind a code space";
    // The same run a margin beyond either outermost read bar stays ignored: narrow, narrow,
    // wide = 1 + 2 + 8.
    EXPECT_EQ(11, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({40, 1, 36, 18, 12, 6, 12, 6, 40}), -1, -1, scores));
    EXPECT_EQ(11, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({40, 18, 12, 6, 12, 6, 36, 1, 40}), -1, -1, scores));
}

// Rows sampled from generated codes that read another value, bar widths judged one by one.
// Each bar with half of each space beside it spans 3 modules when narrow and 5 when wide, and
// the code's spaces are equal: rows that break either give no value.
TEST(Pharmacode, RowWhoseBarsDoNotFitOneCodeGivesNoValue) {
    const struct {
        const char* what;
        std::vector<int> runs;  // a space first
        float narrowWidth, wideWidth;
    } cases[] = {
        // Blurred: the middle of three narrow bars binarised 4 px between 2 px ones, split at
        // 3.7 px (120484 for 120356).
        {"narrow bar grown between narrow bars",
         {13, 6, 4, 6, 4, 2, 4, 6, 4, 2, 4, 6, 4, 6, 4, 2, 3, 4, 3, 2, 4, 6, 4, 2, 4, 2, 3, 7, 4, 2, 3, 7, 12},
         2.0f, 6.15f},
        // The top of a keystoned code: 3 px against a split of 2.9 px (45142 for 36950).
        {"narrow bar grown on a slanted code",
         {10, 2, 2, 3, 2, 5, 2, 1, 3, 2, 2, 2, 2, 2, 3, 2, 2, 5, 2, 2, 2, 5, 2, 2, 3, 4, 3, 4, 2, 5, 11}, 2.0f, 4.49f},
        // 1.5 px modules: 2 px bars under the split scored nothing as narrow against a 1 px
        // reference and went wide (3932 for 2636).
        {"narrow bars scored wide",
         {7, 2, 2, 5, 3, 2, 3, 1, 3, 5, 3, 1, 3, 2, 3, 4, 3, 5, 3, 1, 3, 5, 6}, 1.29f, 5.0f},
        // Blurred away, a narrow bar left a space of 10 px among 4 px ones (62063 for 124111).
        {"narrow bar lost",
         {24, 6, 4, 6, 4, 6, 4, 2, 4, 2, 4, 6, 4, 2, 4, 2, 4, 6, 4, 6, 10, 6, 4, 2, 4, 2, 4, 3, 3, 2, 24}, 2.0f, 6.0f},
        // A crop ending inside the code: margins of 3 and 2 px beside 4 px spaces (2821 for 44057).
        {"row cut inside the code", {3, 2, 4, 6, 4, 6, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 6, 4, 6, 4, 2, 2}, 2.0f, 6.0f},
        // The last narrow bar faded to 1 px, under a quarter of the mean space (55750 for 111501).
        {"end bar faded",
         {33, 8, 5, 2, 3, 7, 5, 7, 4, 2, 4, 2, 4, 7, 5, 6, 5, 7, 4, 3, 3, 3, 4, 3, 3, 7, 5, 6, 5, 7, 4, 1, 35},
         2.45f, 7.05f},
    };
    std::vector<int> scores;
    for (const auto& c : cases) {
        EXPECT_EQ(QTXPharmaCodeDecoder::kNoRowValue,
                  QTXPharmaCodeDecoder::ReadRowValue(RunsOf(c.runs), c.narrowWidth, c.wideWidth, scores))
            << c.what;
        EXPECT_TRUE(scores.empty()) << c.what;
    }
    const struct {
        const char* what;
        std::vector<int> runs;
        float narrowWidth, wideWidth;
        int value;
    } reading[] = {
        // Another row of the keystoned code, every bar where its span puts it.
        {"slanted code", {10, 2, 3, 2, 2, 5, 2, 2, 2, 2, 3, 1, 3, 1, 3, 2, 2, 5, 2, 2, 2, 5, 3, 1, 3, 4, 3, 4, 3, 5, 10},
         2.0f, 4.49f, 36950},
        // Heavy blur narrows the spaces between wide bars to half those between narrow ones:
        // no bar is lost for that.
        {"spaces of 2 and 4 px", {14, 2, 4, 2, 3, 3, 3, 8, 2, 8, 3, 3, 2, 8, 2, 8, 3, 2, 3, 8, 2, 8, 3, 2, 4, 2, 13},
         2.21f, 8.0f, 9067},
    };
    for (const auto& c : reading)
        EXPECT_EQ(c.value, QTXPharmaCodeDecoder::ReadRowValue(RunsOf(c.runs), c.narrowWidth, c.wideWidth, scores))
            << c.what;
}

TEST(Pharmacode, RowsSampledFromTurnedAndSmallCodesReadTheirValue) {
    // Rows as sampled from generated codes that read a wrong value before.
    const struct {
        const char* what;
        bool barFirst;
        std::vector<int> runs;
        float narrowWidth, wideWidth;
        int value;
    } cases[] = {
        // Turned 30 degrees: a bar cut at each row end outside the margins; counted as code,
        // the margins raised the mean space so far that every narrow bar dropped out (126).
        {"cut bars beside the margins", true,
         {2, 64, 2, 4, 2, 4, 6, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 6, 4, 2, 4, 6, 4, 2, 4, 6, 4, 6, 4, 6, 45, 23},
         -1, -1, 36950},
        // The row's width estimates came from the cut end bars (5.9 and 16.3 px against 4 px
        // spaces): the split lay above every wide bar and all bars read narrow (8191).
        {"width estimates that fit no bar", true,
         {2, 66, 6, 4, 6, 4, 2, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 2, 4, 2, 4, 6, 46, 23},
         5.9f, 16.3f, 15352},
        // 1.5 px modules: a narrow reference of 1.5 px cut to 1 scored the 2 px narrow bars as
        // wide (16380).
        {"narrow bars of 2 px", false,
         {9, 5, 3, 4, 3, 2, 3, 4, 3, 5, 3, 4, 3, 5, 3, 4, 3, 5, 3, 4, 3, 2, 3, 1, 3, 5, 8},
         3.1f, 5.0f, 15352},
    };
    std::vector<int> scores;
    for (const auto& c : cases)
        EXPECT_EQ(c.value, QTXPharmaCodeDecoder::ReadRowValue(RunsOf(c.runs, c.barFirst), c.narrowWidth,
                                                              c.wideWidth, scores))
            << c.what;
    // Only bars and no space between margins: nothing to read.
    EXPECT_EQ(0, QTXPharmaCodeDecoder::ReadRowValue(RunsOf({5, 9, 5}, true), -1, -1, scores));
}

TEST(Pharmacode, AreaVotesForItsValueWithTheReverseAsPartial) {
    const int value = 1234;
    std::vector<int> bars = EncodePharmacodeBars(value);
    std::reverse(bars.begin(), bars.end());  // drawn left to right
    VLRef<VLMatrix> image = DrawBars(bars, 3, 60);
    VLRef<QTX_CodeArea> area = WholeImage(*image, 3.0f);
    CImageParameters params = PharmacodeRequested();
    QTXPharmaCodeDecoder decoder(nullptr, area.Get(), &params);
    decoder.binaryImage = image;
    VLRef<zxing::Result> r = decoder.FinishCode(false, false);
    ASSERT_TRUE(r);
    EXPECT_EQ("1234", r->GetText());
    EXPECT_EQ(0, r->GetBarcodeFormat());
    EXPECT_EQ(4, r->GetBarcodeFormat2());
    EXPECT_EQ(EncodePharmacodeBars(value), std::vector<int>(r->elementWidths.begin(), r->elementWidths.end()));
    ASSERT_TRUE(r->samplingMatrix);
    EXPECT_EQ(32 * bars.size(), r->samplingMatrix->GetWidth());
    ASSERT_EQ(1u, r->GetPartialResults().size());
    long reverse = 0;
    const std::vector<int> forward = EncodePharmacodeBars(value);
    for (size_t k = 0; k < forward.size(); ++k) reverse += (forward[forward.size() - 1 - k] == 3 ? 2L : 1L) << k;
    EXPECT_EQ(std::to_string(reverse), r->GetPartialResults()[0]->GetText());
    EXPECT_EQ(r->GetConfidence(), r->GetPartialResults()[0]->GetConfidence());
    // One value among the rows: the score less 2.
    EXPECT_LE(r->GetConfidence(), 98);
}

TEST(Pharmacode, NothingWithoutTheRequestFewRowsOrTooManyModules) {
    std::vector<int> bars = EncodePharmacodeBars(77);
    VLRef<VLMatrix> image = DrawBars(bars, 3, 60);
    VLRef<QTX_CodeArea> area = WholeImage(*image, 3.0f);
    CImageParameters plain;
    QTXPharmaCodeDecoder notAsked(nullptr, area.Get(), &plain);
    notAsked.binaryImage = image;
    EXPECT_FALSE(notAsked.FinishCode(false, false));

    CImageParameters params = PharmacodeRequested();
    // 60 rows at a module of 0.5 px is 120 modules across: more than 80.
    VLRef<QTX_CodeArea> tiny = WholeImage(*image, 0.5f);
    QTXPharmaCodeDecoder tooMany(nullptr, tiny.Get(), &params);
    tooMany.binaryImage = image;
    EXPECT_FALSE(tooMany.FinishCode(false, false));

    // Four rows agree at most: five votes are needed.
    VLRef<VLMatrix> flat = DrawBars(bars, 3, 4);
    VLRef<QTX_CodeArea> flatArea = WholeImage(*flat, 3.0f);
    QTXPharmaCodeDecoder fourRows(nullptr, flatArea.Get(), &params);
    fourRows.binaryImage = flat;
    EXPECT_FALSE(fourRows.FinishCode(false, false));
}

// Half the rows show one value and half another: both have the five votes, and nothing tells
// which one is right.
TEST(Pharmacode, TwoValuesWithEqualVotesGiveNothing) {
    std::vector<int> top = EncodePharmacodeBars(1234), bottom = EncodePharmacodeBars(1226);
    std::reverse(top.begin(), top.end());
    std::reverse(bottom.begin(), bottom.end());
    VLRef<VLMatrix> upper = DrawBars(top, 3, 30), lower = DrawBars(bottom, 3, 30);
    ASSERT_EQ(upper->Cols(), lower->Cols());
    VLRef<VLMatrix> image(new VLMatrix(60, upper->Cols(), CV_8UC1));
    cv::vconcat(upper->Mat(), lower->Mat(), image->Mat());
    image->SetBinary(true);
    VLRef<QTX_CodeArea> area = WholeImage(*image, 3.0f);
    CImageParameters params = PharmacodeRequested();
    QTXPharmaCodeDecoder split(nullptr, area.Get(), &params);
    split.binaryImage = image;
    EXPECT_FALSE(split.FinishCode(false, false));

    // Shifted down, the upper value holds more rows and wins.
    VLRef<VLMatrix> shifted(new VLMatrix(60, upper->Cols(), CV_8UC1));
    cv::vconcat(DrawBars(top, 3, 40)->Mat(), DrawBars(bottom, 3, 20)->Mat(), shifted->Mat());
    shifted->SetBinary(true);
    QTXPharmaCodeDecoder more(nullptr, area.Get(), &params);
    more.binaryImage = shifted;
    VLRef<zxing::Result> r = more.FinishCode(false, false);
    ASSERT_TRUE(r);
    EXPECT_EQ("1234", r->GetText());
}

// An area over two rows of one code shifted against each other ends where one row does and
// cuts the other: its rows read a shorter code, itself a valid value. Whatever the votes, the
// cut reading is never the answer; the whole code wins only with five votes of its own.
TEST(Pharmacode, ACutReadingGivesWayToTheWholeCode) {
    EXPECT_TRUE(IsCutPharmacode(52645, 105291));   // the rightmost (narrow) bar lost
    EXPECT_TRUE(IsCutPharmacode(39755, 105291));   // the leftmost (wide) bar lost
    EXPECT_TRUE(IsCutPharmacode(26322, 105291));   // two bars lost on the right
    EXPECT_FALSE(IsCutPharmacode(105291, 105291));
    EXPECT_FALSE(IsCutPharmacode(105291, 52645));  // the longer is never cut from the shorter
    EXPECT_FALSE(IsCutPharmacode(1226, 1234));     // a bar changed, none lost
    EXPECT_FALSE(IsCutPharmacode(610, 1234));      // a bar lost inside

    std::vector<int> bars = EncodePharmacodeBars(1234);  // from the left 1 1 3 3 1 3 1 1 3 3
    std::reverse(bars.begin(), bars.end());
    const int px = 3;
    // The whole code with 20 px margins; the same bars moved by `shift` px, cut by the image's
    // side one code space past their last kept bar.
    const VLRef<VLMatrix> whole = DrawBars(bars, px, 1);
    const int width = whole->Cols();
    const auto rowsOf = [&](int shift, int height) {
        cv::Mat m(height, width, CV_8UC1, cv::Scalar(255));
        int x = 20 + shift;
        for (int b : bars) {
            const int from = std::max(0, x), to = std::min(width, x + b * px);
            if (from < to) m.colRange(from, to).setTo(0);
            x += (b + 2) * px;
        }
        return m;
    };
    // The image is 160 px wide and the rightmost (wide) bar starts at 125: moved 35 px it lies
    // beyond the side, a 6 px code space after the bar before it (616 left). The leftmost
    // (narrow) bar ends at 22: moved -23 px it is gone, a code space before the next (722 left).
    const struct {
        const char* what;
        int cutShift, cutRows, wholeRows;
        const char* text;  // nullptr: nothing
    } cases[] = {
        {"more rows cut on the right than whole", 35, 36, 24, nullptr},
        {"more rows cut on the left than whole", -23, 36, 24, nullptr},
        {"as many rows cut as whole", 35, 30, 30, "1234"},
        {"fewer rows cut than whole", 35, 24, 36, "1234"},
    };
    CImageParameters params = PharmacodeRequested();
    for (const auto& c : cases) {
        VLRef<VLMatrix> image(new VLMatrix(c.cutRows + c.wholeRows, width, CV_8UC1));
        cv::vconcat(rowsOf(c.cutShift, c.cutRows), rowsOf(0, c.wholeRows), image->Mat());
        image->SetBinary(true);
        VLRef<QTX_CodeArea> area = WholeImage(*image, 3.0f);
        QTXPharmaCodeDecoder decoder(nullptr, area.Get(), &params);
        decoder.binaryImage = image;
        VLRef<zxing::Result> r = decoder.FinishCode(false, false);
        if (!c.text) {
            EXPECT_FALSE(r) << c.what << " read " << r->GetText();
        } else {
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(c.text, r->GetText()) << c.what;
        }
    }
}

TEST(PatchCode, ClassesNamesAndModules) {
    const struct {
        int widths[7];
        int patchClass;
        const char* name;
    } cases[] = {
        {{500, 200, 500, 200, 200, 200, 200}, 0, "Patch 1"}, {{500, 200, 200, 200, 200, 200, 500}, 1, "Patch 2"},
        {{500, 200, 200, 200, 500, 200, 200}, 2, "Patch 3"}, {{200, 200, 500, 200, 500, 200, 200}, 3, "Patch 4"},
        {{200, 200, 500, 200, 200, 200, 500}, 4, "Patch T"}, {{200, 200, 200, 200, 500, 200, 500}, 5, "Patch 6"},
    };
    for (const auto& c : cases) {
        int cls = -1, score = 0;
        ASSERT_TRUE(ClassifyPatchPattern(c.widths, &cls, &score)) << c.name;
        EXPECT_EQ(c.patchClass, cls);
        EXPECT_GT(score, 65);
        std::vector<int> modules;
        EXPECT_EQ(c.name, GetPatchName(cls, &modules));
        int bars[4] = {c.widths[0] / 100, c.widths[2] / 100, c.widths[4] / 100, c.widths[6] / 100};
        EXPECT_EQ((std::vector<int>{bars[0], 2, bars[1], 2, bars[2], 2, bars[3]}), modules);
    }
    // A wide space is no Patch pattern; neither is a class outside 0..5.
    const int wideSpace[7] = {500, 500, 500, 200, 200, 200, 200};
    int cls = -1, score = 0;
    EXPECT_FALSE(ClassifyPatchPattern(wideSpace, &cls, &score));
    EXPECT_EQ("", GetPatchName(6, nullptr));
}

namespace {

// "Patch T" (2 5 2 5) at 3 px per module (or the given module), 12 px from the left edge of a
// page 300 px tall; end receives the x just past its last bar's following narrow space.
VLRef<VLMatrix> PatchTPage(int width, int* end, int left = 12, int top = 15, int height = 270, int module = 3) {
    VLRef<VLMatrix> page(new VLMatrix(300, width, CV_8UC1));
    page->Mat().setTo(255);
    int x = left;
    for (int b : {2, 5, 2, 5}) {
        cv::rectangle(page->Mat(), cv::Rect(x, top, module * b, height), cv::Scalar(0), cv::FILLED);
        x += module * (b + 2);
    }
    page->SetBinary(true);
    *end = x;
    return page;
}

}  // namespace

TEST(PatchCode, MarginSearchFindsThePatchSideAndCorners) {
    // In the left margin of a 450 x 300 page.
    int x = 0;
    VLRef<VLMatrix> page = PatchTPage(450, &x);
    VLRef<zxing::Result> r = DecodePatchCode(nullptr, nullptr, page.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ("Patch T", r->GetText());
    EXPECT_EQ(0x40000, r->GetBarcodeFormat());
    // One side with four accepted detections: four times the quarter score sum.
    EXPECT_EQ(0, r->GetConfidence() % 4);
    const zxing::ResultPointList& p = r->GetResultPoints();
    ASSERT_EQ(4u, p.size());
    EXPECT_NEAR(12, p[0]->GetX(), 1);
    EXPECT_NEAR(x - 6 - 1, p[1]->GetX(), 1);
    // Along the bars the edges are found in steps of W / 64 = 7 pixels.
    EXPECT_NEAR(15, p[0]->GetY(), 7);
    EXPECT_NEAR(284, p[2]->GetY(), 7);
    EXPECT_EQ((std::vector<int32_t>{2, 2, 5, 2, 2, 2, 5}), r->elementWidths);
    // The result carries the patch of the one side that had detections: it gives way
    // to another code that covers it.
    ASSERT_EQ(1u, r->partPointLists.size());
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(p[k]->GetX(), r->partPointLists[0][k]->GetX());
        EXPECT_EQ(p[k]->GetY(), r->partPointLists[0][k]->GetY());
    }

    // The same patch on both side margins: the image corners and the plain quarter sum.
    cv::Mat mirrored;
    cv::flip(page->Mat(), mirrored, 1);
    cv::min(page->Mat(), mirrored, page->Mat());
    VLRef<zxing::Result> both = DecodePatchCode(nullptr, nullptr, page.Get());
    ASSERT_TRUE(both);
    EXPECT_EQ("Patch T", both->GetText());
    EXPECT_EQ(449, both->GetResultPoints()[1]->GetX());
    EXPECT_EQ(299, both->GetResultPoints()[2]->GetY());
    ASSERT_EQ(2u, both->partPointLists.size());
    EXPECT_GT(both->partPointLists[1][0]->GetX(), 300);  // the right-hand patch

    // A blank page and no image give nothing.
    page->Mat().setTo(255);
    EXPECT_FALSE(DecodePatchCode(nullptr, nullptr, page.Get()));
    EXPECT_FALSE(DecodePatchCode(nullptr, nullptr, nullptr));
}

// A patch stands alone in its margin: a bar closer than ten modules (five narrow widths) after
// its four bars makes them part of something else, an add-on's end say.
TEST(PatchCode, BarsWithoutQuietZonesAreNoPatch) {
    const struct {
        int gapModules;
        bool found;
    } cases[] = {{4, false}, {9, false}, {10, true}};
    for (const auto& c : cases) {
        // The patch in the left margin (120 px) of a 600 x 300 page, then a 2-module bar inside
        // the margin.
        int x = 0;
        VLRef<VLMatrix> page = PatchTPage(600, &x);
        x += 3 * (c.gapModules - 2);
        cv::rectangle(page->Mat(), cv::Rect(x, 15, 6, 270), cv::Scalar(0), cv::FILLED);
        VLRef<zxing::Result> r = DecodePatchCode(nullptr, nullptr, page.Get());
        EXPECT_EQ(c.found, static_cast<bool>(r)) << c.gapModules;
        if (r) {
            EXPECT_EQ("Patch T", r->GetText());
        }
    }
}

// A turned page moves its patch: across the margin's inner end, or short enough to meet fewer
// than four of the margin positions. Denser lines reaching twice as far find it, as long as its
// first bar starts inside the margin (90 px of this 450 px page).
TEST(PatchCode, TurnedPatchFoundFromTheMarginOnly) {
    const struct {
        int left, top, height;
        bool found;
    } cases[] = {
        {80, 15, 270, true},    // bars from 80 to 140 px
        {95, 15, 270, false},   // first bar beyond the margin
        {12, 120, 60, true},    // between two of the margin positions
        {12, 140, 20, false},   // too short for four lines
    };
    for (const auto& c : cases) {
        int x = 0;
        VLRef<VLMatrix> page = PatchTPage(450, &x, c.left, c.top, c.height);
        VLRef<zxing::Result> r = DecodePatchCode(nullptr, nullptr, page.Get());
        EXPECT_EQ(c.found, static_cast<bool>(r)) << c.left << " " << c.top;
        if (r) {
            EXPECT_EQ("Patch T", r->GetText());
            EXPECT_NEAR(c.left, r->GetResultPoints()[0]->GetX(), 1);
        }
    }
}

// Bars that start in the margin and go on past it are the edge of a code, not a patch, even when
// their first seven runs look like one: the turned search sees what follows them. On this 250 px
// page (margin 50 px) the 2 px module bars run from 48 to 88 px; the margin lines see none of them
// whole, and a patch needs a quiet zone of 20 px after them.
TEST(PatchCode, BarsGoingOnPastTheMarginAreNoTurnedPatch) {
    const struct {
        int nextBarAt;  // -1: none
        bool found;
    } cases[] = {{-1, true}, {96, false}, {104, false}, {112, true}};
    for (const auto& c : cases) {
        int x = 0;
        VLRef<VLMatrix> page = PatchTPage(250, &x, 48, 15, 270, 2);
        if (c.nextBarAt >= 0) cv::rectangle(page->Mat(), cv::Rect(c.nextBarAt, 15, 4, 270), cv::Scalar(0), cv::FILLED);
        VLRef<zxing::Result> r = DecodePatchCode(nullptr, nullptr, page.Get());
        EXPECT_EQ(c.found, static_cast<bool>(r)) << c.nextBarAt;
        if (r) {
            EXPECT_EQ("Patch T", r->GetText());
        }
    }
}
