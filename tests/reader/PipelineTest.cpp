// The per-image pipeline: sizes, passes, regions, merging of overlapping results, format
// filtering and the mapping back into the input image.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "ReaderTestSupport.h"
#include "imaging/PixelImport.h"
#include "reader/QTXImage.h"

using namespace readertest;
using velorin::VLMatrix;
using velorin::qtx::QTXImage;
using velorin::qtx::ColourConversionModeEntry;
using velorin::qtx::GrayscaleTransformationModeEntry;
using velorin::qtx::RegionPredetectionModeEntry;

namespace {

// Runs the pipeline on a grey image of the given size with the template.
zxing::ResultList RunPipeline(QTXImage& image, int width, int height, const VLRef<CImageParameters>& params) {
    // The buffer is a local that lives until the return, so it outlasts both the import and the
    // read. Grey pixels take one byte each, so the width also serves as the row stride.
    const std::vector<unsigned char> pixels = GreyImage(width, height);
    int error = 0;
    // The tests run one image object several times in a row, so each run clears it before loading
    // new pixels. The template is set after the load and before the read.
    image.Reset();
    image.ResetQTXImageFromBuffer(pixels.data(), width, height, width, IPF_GRAYSCALE, &error, velorin::kImportAuto);
    EXPECT_EQ(0, error);
    image.SetRuntimeTemplate(params);
    return image.ReadBarcodes(0, 1);
}

// The default of 9 is more than any script below puts into one region, so neither the stop rule
// nor the trimming to the expected count can hide a result. Tests of those two rules pass 0 or 1
// instead.
VLRef<CImageParameters> Template(int expected = 9) {
    VLRef<CImageParameters> p(new CImageParameters());
    p->SetExpectedBarcodesCount(expected);
    return p;
}

CRegionDefinition Region(const std::string& name, int left, int top, int right, int bottom, int formats) {
    CRegionDefinition d;
    d.SetName(name);
    d.SetLeft(left);
    d.SetTop(top);
    d.SetRight(right);
    d.SetBottom(bottom);
    d.SetBarcodeFormatIds(formats);
    // With the second format group cleared, what a region asks for rests on the first group alone.
    d.SetBarcodeFormatIds_2(0);
    // The region's own count stays at 9 even when the template expects 1, so a trimmed list in the
    // region test comes from the template's count.
    d.SetExpectedBarcodesCount(9);
    return d;
}

}  // namespace

TEST(Pipeline, SizeRules) {
    int calls = 0;
    RegionScript script([&calls](QtxImgROI&) { ++calls; });
    QTXImage image;
    RunPipeline(image, 7, 100, Template());
    EXPECT_EQ(0, calls);  // a side of 7 pixels is too small
    // An image that is too small is not a failure: the run makes no region and still reports code
    // 0.
    EXPECT_EQ(0, image.GetErrorCode());
    RunPipeline(image, 8, 100, Template());
    // The counter is not reset between the two runs. It was still 0 after the first, so 1 means
    // that the 8-pixel side gave exactly one region.
    EXPECT_EQ(1, calls);

    // Working copy: the shorter side halves until it is at most the threshold.
    VLRef<CImageParameters> small = Template();
    small->SetScaleDownThreshold(100);
    // The shorter side goes 300, 150, 75, which is two halvings and a scale of 4. The longer side
    // is then 125, still above the threshold, which shows that it does not count.
    RunPipeline(image, 500, 300, small);
    EXPECT_EQ(4, image.GetWorkingScale());
    // A side equal to the threshold is not halved, so the limit is inclusive.
    RunPipeline(image, 100, 100, small);
    EXPECT_EQ(1, image.GetWorkingScale());
}

TEST(Pipeline, PassesFollowTheModeLists) {
    int calls = 0;
    RegionScript script([&calls](QtxImgROI&) { ++calls; });
    QTXImage image;

    VLRef<CImageParameters> noColour = Template();
    // The skip entry stands alone in the list, so there is no colour pass to read from. That ends
    // the run without regions and without an error.
    noColour->SetColourConversionModes({ColourConversionModeEntry(CICM_SKIP, -1, -1, -1)});
    RunPipeline(image, 32, 32, noColour);
    EXPECT_EQ(0, calls);
    EXPECT_EQ(0, image.GetErrorCode());

    // Two grayscale passes times (skip + general) predetection entries: four whole-image regions.
    VLRef<CImageParameters> passes = Template();
    passes->SetGrayscaleTransformationModes(
        {GrayscaleTransformationModeEntry(GTM_ORIGINAL), GrayscaleTransformationModeEntry(GTM_INVERTED)});
    passes->SetRegionPredetectionModes(
        {RegionPredetectionModeEntry(RPM_SKIP, 1, 0, 5, 0), RegionPredetectionModeEntry(RPM_GENERAL, 1, 0, 5, 0)});
    calls = 0;
    RunPipeline(image, 32, 32, passes);
    EXPECT_EQ(4, calls);

    // Predetection phase only: regions are made, none is decoded.
    passes->SetTerminatePhase(TP_REGION_PREDETECTED);
    // The template is the one that just gave four calls, with the end phase as its only change, so
    // a count of 0 is due to that phase.
    calls = 0;
    RunPipeline(image, 32, 32, passes);
    EXPECT_EQ(0, calls);
}

// A page without a code whose marks run into every side is read once more inside a white frame
// only while one symbol could fill it: up to 2048 of the caller's pixels a side, whatever the
// size of the reduced working copy (1200 for the 2400-pixel page).
TEST(Pipeline, FrameRetryOnlyForAnImageOneSymbolCanFill) {
    int calls = 0;
    RegionScript script([&calls](QtxImgROI&) { ++calls; });
    // Both pages end up with a working copy of 1200 pixels a side, so only the caller's size can
    // explain the different outcome. Two passes are the plain read and the framed one; 2400 is
    // above 2048 and gets the plain read only.
    const struct {
        int side, scale, passes;
    } cases[] = {{1200, 1, 2}, {2400, 2, 1}};
    for (const auto& c : cases) {
        cv::Mat noise(c.side, c.side, CV_8UC1);
        // The fixed seed gives the same page on each run. The upper bound is exclusive for
        // integers, so the fill yields 0 or 1, and the multiplication turns that into pure black
        // or white with marks along every side.
        cv::RNG(11).fill(noise, cv::RNG::UNIFORM, 0, 2);
        noise *= 255;
        QTXImage image;
        int error = 0;
        // The stride comes from the matrix itself, in bytes per row.
        image.ResetQTXImageFromBuffer(noise.data, c.side, c.side, static_cast<int>(noise.step[0]), IPF_GRAYSCALE,
                                      &error, velorin::kImportAuto);
        ASSERT_EQ(0, error);
        image.SetRuntimeTemplate(Template());
        // The script adds no result, so the page counts as one without a code, which is the
        // condition for the retry.
        calls = 0;
        image.ReadBarcodes(0, 1);
        EXPECT_EQ(c.scale, image.GetWorkingScale()) << c.side;
        EXPECT_EQ(c.passes, calls) << c.side;
    }
}

TEST(Pipeline, StopRuleAndTheCallersTemplate) {
    int calls = 0;
    // Every region yields one barcode, so each grayscale pass would add a call if the reading went
    // on.
    RegionScript script([&calls](QtxImgROI& region) {
        ++calls;
        AddResult(region, MakeResult(BF_QR_CODE, 0, "q", 80, Square(1, 1, 5)));
    });
    VLRef<CImageParameters> params = Template(0);
    params->SetGrayscaleTransformationModes(
        {GrayscaleTransformationModeEntry(GTM_ORIGINAL), GrayscaleTransformationModeEntry(GTM_INVERTED)});
    QTXImage image;
    // An expected count of 0 stops after the first counted barcode.
    EXPECT_EQ(1u, RunPipeline(image, 32, 32, params).size());
    // Two grayscale passes are listed; a second call would mean that the first barcode did not
    // stop the run.
    EXPECT_EQ(1, calls);
    // The run forces its own thread count to 1, but never in the caller's template.
    EXPECT_EQ(4, params->GetMaxAlgorithmThreadCount());
    // The caller's format set is likewise still the full default after the run.
    EXPECT_EQ(static_cast<uint32_t>(BF_ALL), params->GetBarcodeFormatIds());
}

TEST(Pipeline, RegionsShiftTrimAndFilterTheirResults) {
    RegionScript script([](QtxImgROI& region) {
        if (region.GetName() == "left") {
            // Positions are relative to the region. The squares are 10 wide and start 20 apart, so
            // none overlap and merging cannot remove one. The best score is in the middle, so
            // keeping simply the first or the last result would fail the test.
            AddResult(region, MakeResult(BF_QR_CODE, 0, "40", 40, Square(10, 20, 10)));
            AddResult(region, MakeResult(BF_QR_CODE, 0, "90", 90, Square(30, 20, 10)));
            AddResult(region, MakeResult(BF_QR_CODE, 0, "70", 70, Square(50, 20, 10)));
        } else {
            // Found in the region that asks only for DataMatrix.
            AddResult(region, MakeResult(BF_QR_CODE, 0, "qr", 90, Square(5, 5, 10)));
            AddResult(region, MakeResult(BF_DATAMATRIX, 0, "dm", 90, Square(25, 5, 10)));
        }
        // This runs after either branch, so each unit in the region carries its name whichever
        // results were added.
        for (VLRef<velorin::qtx::QTXCodeAreaUnit>& u : region.m_codeAreaUnits)
            velorin::qtx::GetUnitResult(*u)->regionName = region.GetName();
    });
    QTXImage image;
    // An expected count of 1: the region keeps its most confident result, moved by its offset.
    VLRef<CImageParameters> one = Template(1);
    // The template keeps its default formats here, and the region narrows them to QR codes.
    one->SetRegionDefinitions({Region("left", 100, 50, 200, 150, BF_QR_CODE)});
    zxing::ResultList results = RunPipeline(image, 500, 200, one);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ("90", results[0]->GetText());
    EXPECT_EQ(130.0f, results[0]->GetResultPoints()[0]->GetX());  // 30 + left 100
    EXPECT_EQ(70.0f, results[0]->GetResultPoints()[0]->GetY());   // 20 + top 50

    // Each region's own formats decide what stays.
    VLRef<CImageParameters> two = Template(9);
    // The right region drops "qr" because it asks for DataMatrix alone, although the left region
    // would accept that format. With 9 expected, nothing is trimmed.
    two->SetRegionDefinitions(
        {Region("left", 100, 50, 200, 150, BF_QR_CODE), Region("right", 300, 50, 400, 150, BF_DATAMATRIX)});
    results = RunPipeline(image, 500, 200, two);
    std::vector<std::string> texts;
    for (const VLRef<zxing::Result>& r : results) texts.push_back(r->GetText());
    // The three left results keep the order in which they were added, 40, 90, 70, and are not
    // sorted by confidence. The right region's result follows them.
    EXPECT_EQ((std::vector<std::string>{"40", "90", "70", "dm"}), texts);
}

TEST(Pipeline, OverlappingResultsAreMerged) {
    // The order of the found results matters, since the later one wins a tie; the kept texts are
    // compared in output order as well.
    struct Case {
        const char* name;
        std::vector<VLRef<zxing::Result>> found;
        std::vector<std::string> kept;
    };
    // The score of 99 is higher than any rival's in the table, so a patch code that loses does so
    // by its format and not by its confidence. Its outline is also stored as its single part.
    auto patch = [](float x, float y) {
        VLRef<zxing::Result> r = MakeResult(BF_PATCHCODE, 0, "patch", 99, Square(x, y, 40));
        r->partPointLists.push_back(r->GetResultPoints());
        return r;
    };
    // The scores sit around the limits. A rival at 29 is ignored, while one at 30 already
    // displaces a Pharmacode at 95. Disagreeing 1D reads at 39 and 54 cancel each other, but 86
    // against 47 leaves the better one. Strips with a gap of 2 pixels (16 to 18) count as one
    // place, those with a gap of 6 (16 to 22) do not. EAN-13 "0801006309568" is the UPC-A text
    // with a leading zero, so the two agree and the higher score stays.
    std::vector<Case> cases = {
        {"equal scores: the later stays",
         {MakeResult(BF_QR_CODE, 0, "first", 50, Square(10, 10, 40)),
          MakeResult(BF_QR_CODE, 0, "second", 50, Square(10, 10, 40))},
         {"second"}},
        {"higher score stays though smaller",
         {MakeResult(BF_QR_CODE, 0, "outer", 40, Square(10, 10, 60)),
          MakeResult(BF_QR_CODE, 0, "inner", 90, Square(20, 20, 20))},
         {"inner"}},
        {"apart: both stay",
         {MakeResult(BF_QR_CODE, 0, "a", 50, Square(0, 0, 20)), MakeResult(BF_QR_CODE, 0, "b", 50, Square(60, 60, 20))},
         {"a", "b"}},
        {"patch code gives way", {patch(10, 10), MakeResult(BF_CODE_128, 0, "code128", 31, Square(10, 10, 40))},
         {"code128"}},
        // A patch's bars read as a one-track Pharmacode too: there the Pharmacode is the wrong one.
        {"pharmacode gives way to a patch code",
         {patch(10, 10), MakeResult(0, BF2_PHARMACODE_ONE_TRACK, "20", 95, Square(10, 10, 40))},
         {"patch"}},
        {"pharmacode found first gives way to a patch code",
         {MakeResult(0, BF2_PHARMACODE_ONE_TRACK, "20", 95, Square(10, 10, 40)), patch(10, 10)},
         {"patch"}},
        {"one-track pharmacode gives way to a confident two-track",
         {MakeResult(0, BF2_PHARMACODE_TWO_TRACK, "two", 30, Square(10, 10, 40)),
          MakeResult(0, BF2_PHARMACODE_ONE_TRACK, "one", 95, Square(10, 10, 40))},
         {"two"}},
        {"pharmacode gives way to a confident other code",
         {MakeResult(BF_CODE_39, 0, "code39", 30, Square(10, 10, 40)),
          MakeResult(0, BF2_PHARMACODE_ONE_TRACK, "pharma", 95, Square(10, 10, 40))},
         {"code39"}},
        // Two 1D reads of one place: one of them is wrong.
        {"1D reads that disagree at close confidence: neither",
         {MakeResult(BF_CODE_128, 0, "ABCD", 39, Square(10, 10, 40)),
          MakeResult(BF_CODE_128, 0, "ABXD", 54, Square(12, 10, 40))},
         {}},
        // Neighbouring strips of one code, their corners rounded 2 px apart.
        {"1D reads of touching strips that disagree at close confidence: neither",
         {MakeResult(BF_EAN_13, 0, "2145022182490", 40, {10, 10, 150, 10, 150, 16, 10, 16}),
          MakeResult(BF_EAN_13, 0, "6135029182490", 45, {10, 18, 150, 18, 150, 24, 10, 24})},
         {}},
        {"1D reads of strips set apart: both",
         {MakeResult(BF_EAN_13, 0, "2145022182490", 40, {10, 10, 150, 10, 150, 16, 10, 16}),
          MakeResult(BF_EAN_13, 0, "6135029182490", 45, {10, 22, 150, 22, 150, 28, 10, 28})},
         {"2145022182490", "6135029182490"}},
        {"a 1D read far better than the other stays",
         {MakeResult(BF_EAN_8, 0, "10063095", 47, Square(20, 10, 20)),
          MakeResult(BF_UPC_A, 0, "801006309568", 86, Square(10, 10, 40))},
         {"801006309568"}},
        {"a rival under the minimum confidence does not count",
         {MakeResult(BF_CODE_128, 0, "ABCD", 35, Square(10, 10, 40)),
          MakeResult(BF_CODE_128, 0, "ABXD", 29, Square(10, 10, 40))},
         {"ABCD"}},
        {"UPC-A and its EAN-13 form agree",
         {MakeResult(BF_EAN_13, 0, "0801006309568", 40, Square(10, 10, 40)),
          MakeResult(BF_UPC_A, 0, "801006309568", 45, Square(10, 10, 40))},
         {"801006309568"}},
        {"a 1D text too short to count never displaces one that counts",
         {MakeResult(BF_CODE_39, 0, "01AZ", 38, Square(10, 10, 40)),
          MakeResult(BF_INDUSTRIAL_25, 0, "41", 81, Square(10, 10, 40))},
         {"01AZ"}},
    };
    VLRef<CImageParameters> params = Template();
    // The Pharmacode cases need their second-group formats requested, or the format filter could
    // remove them before the merging rules show.
    params->SetBarcodeFormatIds_2(BF2_PHARMACODE);
    for (Case& c : cases) {
        // The script is rebuilt for each case and adds the results in table order, all into the
        // same region, so they compete with each other.
        RegionScript script([&c](QtxImgROI& region) {
            for (VLRef<zxing::Result>& r : c.found) AddResult(region, r);
        });
        QTXImage image;
        const zxing::ResultList results = RunPipeline(image, 200, 200, params);
        std::vector<std::string> texts;
        for (const VLRef<zxing::Result>& r : results) texts.push_back(r->GetText());
        EXPECT_EQ(c.kept, texts) << c.name;
    }
}

TEST(Pipeline, LocalisedOnlyAreasAndTheFinalMapping) {
    RegionScript script([](QtxImgROI& region) {
        AddResult(region, MakeResult(BF_QR_CODE, 0, "decoded", 80, Square(10, 10, 40)));
        // Outside the left and right edges before the mapping.
        AddResult(region, MakeResult(BF_QR_CODE, 0, "edge", 80, {-3, 150, 250, 150, 250, 190, -3, 190}));
        // Requested neither by the template.
        AddResult(region, MakeResult(BF_CODE_39, 0, "unwanted", 80, Square(100, 100, 10)));
        // The first area spans 12 to 42 on both axes and lies inside "decoded", which spans 10 to
        // 50. The second starts at x 150 and ends at y 42, well above "edge", which begins at y
        // 150.
        for (float x : {12.0f, 150.0f}) {
            VLRef<zxing::Result> area = MakeResult(BF_QR_CODE, 0, "", 0, Square(x, 12, 30));
            // Such an area has a place but no text, and goes into the region's separate undecoded
            // list instead of among its results.
            area->localizedOnly = true;
            region.GetUndecodedResults().push_back(area);
        }
    });
    VLRef<CImageParameters> params = Template();
    // Asking for QR codes alone is what removes the Code 39 result.
    params->SetBarcodeFormatIds(BF_QR_CODE);
    QTXImage image;
    const zxing::ResultList results = RunPipeline(image, 200, 200, params);
    // Five entries went in besides the unwanted one's format: two decoded results stay, and one of
    // the two areas follows them.
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ("decoded", results[0]->GetText());
    EXPECT_EQ("edge", results[1]->GetText());
    // Corners are clamped to the image: x -3 becomes 0, and x 250 becomes 199, the last column of
    // a 200-pixel image.
    EXPECT_EQ(0.0f, results[1]->GetResultPoints()[0]->GetX());
    EXPECT_EQ(199.0f, results[1]->GetResultPoints()[1]->GetX());
    // Only the area no decoded result covers is appended.
    EXPECT_TRUE(results[2]->IsLocalizedOnly());
    EXPECT_EQ(150.0f, results[2]->GetResultPoints()[0]->GetX());
}

TEST(Pipeline, PositionTests) {
    // A result is built only to turn the flat x, y list into a point list; its other values play
    // no part.
    auto pts = [](std::vector<float> c) { return MakeResult(BF_QR_CODE, 0, "", 0, c)->GetResultPoints(); };
    EXPECT_TRUE(QTXImage::IsResultPositionDuplicated(pts(Square(0, 0, 50)), pts(Square(10, 10, 10))));
    EXPECT_TRUE(QTXImage::IsResultPositionDuplicated(pts(Square(0, 0, 50)), pts(Square(35, 35, 20))));  // centre inside
    // The squares still overlap from 45 to 50, but the second one's centre is at 55, outside the
    // first, so overlap alone is not enough.
    EXPECT_FALSE(QTXImage::IsResultPositionDuplicated(pts(Square(0, 0, 50)), pts(Square(45, 45, 20))));
    // Two points do not make a four-cornered area, so the pair is no duplicate even though both
    // points lie within the square.
    EXPECT_FALSE(QTXImage::IsResultPositionDuplicated(pts(Square(0, 0, 50)), pts({0, 0, 1, 1})));

    VLRef<zxing::Result> composite = MakeResult(static_cast<int>(BF_GS1_COMPOSITE), 0, "", 0, Square(0, 0, 50));
    // This code sticks out of the composite by 1 pixel on the left and right, which is tolerated;
    // the next one sticks out by 9 on the left, which is not.
    VLRef<zxing::Result> inside = MakeResult(BF_EAN_13, 0, "", 0, {-1, 5, 51, 5, 51, 20, -1, 20});
    VLRef<zxing::Result> beyond = MakeResult(BF_EAN_13, 0, "", 0, {-9, 5, 51, 5, 51, 20, -9, 20});
    // The call hands back one of the two pointers it was given, or null when the pair does not
    // merge, so identity is compared and not content.
    EXPECT_EQ(inside.Get(), QTXImage::MergeDuplicatedResults(composite.Get(), inside.Get()));
    EXPECT_EQ(nullptr, QTXImage::MergeDuplicatedResults(composite.Get(), beyond.Get()));
}
