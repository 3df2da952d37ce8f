// DataMatrix refinements behind a grid that does not decode: the timing-side walks and the
// revision of the module counts, and the region grid of multi-region symbols (warped fixtures).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "decode/DataMatrixReader.h"
#include "decode/DMSampler.h"
#include "matrix/DataMatrixDecoder.h"
#include "tests/decode/GridTestSupport.h"
#include "tests/matrix/Ecc000To140Encoder.h"

#include <opencv2/imgproc.hpp>

using namespace velorin;
using namespace velorin::qtx;
using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

// The VLMatrix constructor takes rows before columns, so height goes first here although the
// helper itself takes width first. A fill of 255 gives the white page that the painting helpers
// rely on.
VLRef<VLMatrix> Blank(int w, int h) {
    VLRef<VLMatrix> m(new VLMatrix(h, w, CV_8UC1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m->Ptr<uint8_t>(y)[x] = 255;
    return m;
}

// A row of `count` modules of 5 px from x = 10, dark for even modules, rows y0..y0+4.
void PaintTimingRow(VLMatrix& m, int count, int y0) {
    // Light modules are never written, so the page must already be white. With a count of 10 the
    // dark columns are 10..14, 20..24 and so on up to 50..54, and module 9 at 55..59 stays light.
    // Nothing is clipped: the image must be wider than 10 + 5 * count and reach below row y0 + 4.
    for (int k = 0; k < count; k += 2)
        for (int y = y0; y < y0 + 5; ++y)
            for (int x = 10 + 5 * k; x < 15 + 5 * k; ++x) m.Ptr<uint8_t>(y)[x] = 0;
}

// Holds one manifest row. The quad keeps the symbol's four corners as x, y pairs in image pixels,
// in fractions of a pixel where the manifest has them.
struct WarpFixture {
    std::string file, text;
    float module = 0;
    float quad[4][2] = {};
    bool needsRegions = false;  // one four-corner transform does not read it, the region grid does
};

// A manifest that cannot be opened gives an empty list and no error here. The fixture count
// asserted by the test is what turns that into a failure.
std::vector<WarpFixture> LoadWarpManifest() {
    std::vector<WarpFixture> out;
    std::ifstream in(KORVATH_TEST_DATA "/dmwarp/manifest.tsv");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        // A usable row has exactly 12 tab-separated fields: file, text, module size, eight corner
        // coordinates and the region flag. Other rows are dropped silently, while a 12-field row
        // with a non-numeric coordinate makes std::stof throw.
        if (f.size() != 12) continue;
        WarpFixture w;
        w.file = f[0];
        w.text = f[1];
        w.module = std::stof(f[2]);
        // Coordinates come as x, y pair by pair: i = 5 reads field 8 into quad[2][1], the y of the
        // third corner.
        for (int i = 0; i < 8; ++i) w.quad[i / 2][i % 2] = std::stof(f[static_cast<size_t>(3 + i)]);
        w.needsRegions = f[11] == "1";
        out.push_back(w);
    }
    return out;
}

// A load error becomes an empty reference, so callers must test the result before using it.
VLRef<VLMatrix> LoadWarp(const std::string& file) {
    int error = 0;
    VLRef<VLMatrix> m = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/dmwarp/") + file).c_str(), &error, 0);
    return error == 0 ? m : VLRef<VLMatrix>();
}

// Stands in for a located area: the upright bounding box of the warped quad, with angle 0. The box
// says nothing about the warp, so whatever reads the area has to find the bent sides in the image.
// The cols and rows arguments are the size of the image, not module counts.
VLRef<QTX_CodeArea> BoxArea(const WarpFixture& w, int cols, int rows) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(cols, rows));
    // The limits start far outside any image so that the first corner replaces all four of them.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& p : w.quad) x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
    // Corners run top left, top right, bottom right, bottom left. The casts cut fractions off, so
    // a right edge at 99.8 becomes 99.
    const VLPoint_<int> c[4] = {{static_cast<int>(x0), static_cast<int>(y0)}, {static_cast<int>(x1), static_cast<int>(y0)},
                                {static_cast<int>(x1), static_cast<int>(y1)}, {static_cast<int>(x0), static_cast<int>(y1)}};
    area->SetCorners(c);
    area->moduleSize = w.module;
    area->angle = 0;
    return area;
}

}  // namespace

// Pins how a measured pair of counts is moved to a symbol size. The distance adds both
// differences: 9 x 17 is 1 + 7 = 8 away from 10 x 10 and also 3 + 5 = 8 away from 12 x 12, so the
// order of the entries decides.
TEST(DataMatrixTimingRefinement, RevisedCountsSnapToASymbolSize) {
    struct Case {
        int cols, rows, wantCols, wantRows;
    } cases[] = {
        {17, 17, 16, 16},  // 16 and 18 equally distant: the earlier entry
        {9, 17, 10, 10},   // four square entries tie at distance 8
        {8, 18, 8, 18},    // a rectangular pair read the other way round stays
        {18, 8, 18, 8},    // the rectangle as it stands
        {31, 33, 32, 32},
        {37, 17, 36, 16},
    };
    for (const Case& c : cases) {
        // The call overwrites both arguments, so it works on copies and the failure messages can
        // still print the counts that went in.
        int cols = c.cols, rows = c.rows;
        DMSampler::SnapRevisedCounts(cols, rows);
        EXPECT_EQ(c.wantCols, cols) << c.cols << "x" << c.rows;
        EXPECT_EQ(c.wantRows, rows) << c.cols << "x" << c.rows;
    }
}

// Walks a drawn timing row whose module positions are known exactly, from either end, and then
// with a module count that does not fit the row.
TEST(DataMatrixTimingRefinement, TimingWalkGivesOnePointPerModule) {
    VLRef<VLMatrix> image = Blank(80, 30);
    PaintTimingRow(*image, 10, 10);
    DMSampler sampler(image, VLRef<VLMatrix>(), nullptr, nullptr, false);
    ResultPointList points;
    // These are the centres of the first and last module: module 0 covers 10 to 15 and module 9
    // covers 55 to 60. They lie 45 pixels apart, nine modules of 5.
    const ResultPoint from(12.5f, 12.0f, true), to(57.5f, 12.0f, true);
    ASSERT_TRUE(sampler.TraceTimingSide(from, to, 10, true, points));
    ASSERT_EQ(10u, points.size());
    EXPECT_FLOAT_EQ(12.5f, points[0]->GetX());
    // Runs 2, 5, ..., 5, 4 over 45 steps: module 1 sits 2 + 2.5 steps from the origin.
    EXPECT_FLOAT_EQ(17.0f, points[1]->GetX());
    // Module 8 sits 2 + 7 * 5 + 2.5 = 39.5 steps from the origin, and 12.5 + 39.5 = 52. The two
    // end points are the given centres themselves, not the middles of the shortened end runs.
    EXPECT_FLOAT_EQ(52.0f, points[8]->GetX());
    EXPECT_FLOAT_EQ(57.5f, points[9]->GetX());
    // Walked from the other end with the far point as origin: the same points, same order.
    ResultPointList reversed;
    // The flag says which end is the origin of the list, and only the walking direction changes.
    // Callers can therefore index the points by module whichever end the walk began from.
    ASSERT_TRUE(sampler.TraceTimingSide(to, from, 10, false, reversed));
    EXPECT_FLOAT_EQ(12.5f, reversed[0]->GetX());
    EXPECT_FLOAT_EQ(57.5f, reversed[9]->GetX());
    // Ten runs cannot satisfy a count of 11. The list still holds the ten points of the first
    // walk, so finding it empty shows that a failed walk clears old points.
    EXPECT_FALSE(sampler.TraceTimingSide(from, to, 11, true, points));
    EXPECT_TRUE(points.empty());
}

// When both timing sides confirm the counts already set, the refinement must leave counts and
// transform alone and only add the points. The grid sampled from those points then has to decode
// to the fixture's text.
TEST(DataMatrixTimingRefinement, MatchingWalksOnlySetThePointLists) {
    // An 18 x 18 symbol upright: corners at the corner modules' centres.
    for (const test::GridFixture& fx : test::LoadGridManifest()) {
        if (fx.file != "dm-10x10.png") continue;
        VLRef<VLMatrix> grey = test::LoadGrey(fx.file);
        ASSERT_TRUE(grey);
        VLRef<VLMatrix> bin = test::Binarise(*grey);
        DMSampler sampler(bin, grey, nullptr, nullptr, false);
        // The fixture's quad marks the outer corners of the symbol. Half a module inwards on both
        // axes gives the centres of the corner modules, where the timing walks start and end.
        const float h = fx.module / 2;
        ResultPointList corners = {VLRef<ResultPoint>(new ResultPoint(fx.quad[0][0] + h, fx.quad[0][1] + h, true)),
                                   VLRef<ResultPoint>(new ResultPoint(fx.quad[1][0] - h, fx.quad[1][1] + h, true)),
                                   VLRef<ResultPoint>(new ResultPoint(fx.quad[2][0] - h, fx.quad[2][1] - h, true)),
                                   VLRef<ResultPoint>(new ResultPoint(fx.quad[3][0] + h, fx.quad[3][1] - h, true))};
        // BuildTransform takes top left, top right, bottom left, bottom right, while the corner
        // list runs round the symbol. Hence index 3 comes before index 2; passing them in list
        // order would cross the lower side.
        VLRef<VLMatrix> transform = sampler.BuildTransform(corners[0].Get(), corners[1].Get(), corners[3].Get(),
                                                           corners[2].Get(), 10, 10);
        QTXSamplerResult result(corners, transform, 50, 50, false, fx.module);
        // The counts must be set before the refinement, which compares its walks with them.
        result.SetModuleCounts(10, 10);
        sampler.RefineByTimingSides(result);
        EXPECT_FALSE(result.countsRevised);
        EXPECT_EQ(10, result.moduleCountX);
        // Compares pointers, not contents: even an equal transform built anew would fail here.
        EXPECT_EQ(transform.Get(), result.transform.Get());
        ASSERT_EQ(10u, result.pointLists[0].size());
        ASSERT_EQ(10u, result.pointLists[1].size());
        VLRef<VLMatrix> moduleGrey;
        // Needs the point lists filled by the refinement above. The sampled modules end up in
        // result.bits, which the decoder reads next.
        ASSERT_TRUE(sampler.SampleGridAtLines(result, moduleGrey));
        zxing::datamatrix::Decoder decoder;
        VLRef<zxing::DecoderResult> decoded = decoder.Decode(result.bits);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(fx.text, decoded->GetText());
        // Leaves the test once the wanted fixture has been checked, so the failure below the loop
        // is reached only if the manifest does not list it.
        return;
    }
    FAIL() << "dm-10x10.png missing";
}

// Runs the region detection over the DataMatrix fixtures, then over a blank page with a given
// source result. Without a source, a symbol of one region gives an empty result; with one, the
// source's counts and the line fits decide what comes back.
TEST(DataMatrixRegionGrid, LayoutFollowsTheSymbolSize) {
    for (const test::GridFixture& fx : test::LoadGridManifest()) {
        if (fx.format != "DATAMATRIX") continue;
        SCOPED_TRACE(fx.file);
        VLRef<VLMatrix> grey = test::LoadGrey(fx.file);
        ASSERT_TRUE(grey);
        test::UprightArea up = test::CutUpright(fx, *grey);
        DMSampler sampler(up.binary, up.grey, nullptr, nullptr, false);
        VLRef<QTXSamplerResult> r = sampler.DetectRegionGrid(*up.area, nullptr, nullptr, nullptr);
        // The pitch is the symbol size over the number of regions, 32 / 2 = 16. The grid points
        // are the corners of the regions, so 2 x 2 regions need 3 x 3 = 9. Fixtures not named in
        // these branches are run without any expectation.
        if (fx.file == "dm-32x32.png") {
            ASSERT_TRUE(r);
            EXPECT_EQ(2, r->regionsX);
            EXPECT_EQ(2, r->regionsY);
            EXPECT_EQ(16, r->regionPitchX);
            EXPECT_EQ(16, r->regionPitchY);
            EXPECT_EQ(9u, r->gridPoints.size());
            ASSERT_TRUE(sampler.SampleRegionGrid(*r));
            zxing::datamatrix::Decoder decoder;
            VLRef<zxing::DecoderResult> decoded = decoder.Decode(r->bits);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(fx.text, decoded->GetText());
        } else if (fx.file == "dm-16x36.png") {
            ASSERT_TRUE(r);
            EXPECT_EQ(2, r->regionsX);
            EXPECT_EQ(1, r->regionsY);
            EXPECT_EQ(18, r->regionPitchX);
            EXPECT_EQ(16, r->regionPitchY);
            EXPECT_EQ(6u, r->gridPoints.size());  // 2 rows of 3 points
        } else if (fx.file == "dm-10x10.png" || fx.file == "dm-18x18.png" || fx.file == "dm-8x18.png") {
            EXPECT_FALSE(r);  // one data region: nothing to partition
        }
    }
    // 24 x 24 has a single region; the source counts decide before any line is fitted.
    VLRef<VLMatrix> blank = Blank(200, 200);
    DMSampler sampler(blank, VLRef<VLMatrix>(), nullptr, nullptr, false);
    ResultPointList corners = {VLRef<ResultPoint>(new ResultPoint(20, 20, true)), VLRef<ResultPoint>(new ResultPoint(180, 20, true)),
                               VLRef<ResultPoint>(new ResultPoint(180, 180, true)), VLRef<ResultPoint>(new ResultPoint(20, 180, true))};
    // The corners are 160 pixels apart, which at 5 pixels a module would make 32 modules. The
    // counts set next say 24, so the empty result shows that the counts are used and not the
    // distances.
    VLRef<QTXSamplerResult> source(new QTXSamplerResult(corners, VLRef<VLMatrix>(), 160, 160, false, 5.0f));
    source->SetModuleCounts(24, 24);
    QTX_CodeArea area(200, 200);
    area.moduleSize = 5;
    EXPECT_FALSE(sampler.DetectRegionGrid(area, nullptr, nullptr, source.Get()));
    // 32 x 32 on a blank page: the third failed line fit of nine grid points ends the search and
    // hands the source back unchanged.
    source->SetModuleCounts(32, 32);
    VLRef<QTXSamplerResult> back = sampler.DetectRegionGrid(area, nullptr, nullptr, source.Get());
    // The very same object must come back, and its regionsX still at 0 shows that the abandoned
    // search left no half-filled region layout in it.
    EXPECT_EQ(source.Get(), back.Get());
    EXPECT_EQ(0, source->regionsX);
}

// FitGridLine moves the line it is given, so each case builds a fresh one. The third argument is
// true for the alternating row and false for the solid bar.
TEST(DataMatrixRegionGrid, TimingFitNeedsElevenTransitions) {
    for (int modules : {11, 12}) {
        SCOPED_TRACE(modules);
        VLRef<VLMatrix> image = Blank(90, 40);
        PaintTimingRow(*image, modules, 15);
        DMSampler sampler(image, VLRef<VLMatrix>(), nullptr, nullptr, false);
        // From inside the first module to inside the last: 11 modules give 10 transitions, 12
        // give 11. The line starts on the row's top pixel row; the fit moves it to the middle.
        VL_LineSegmentEnhanced line(VLPoint_<int>(12, 15), VLPoint_<int>(10 + 5 * modules - 3, 15));
        const bool fitted = sampler.FitGridLine(line, true, true, 5.0f);
        EXPECT_EQ(modules == 12, fitted);
        // Checked for both counts: even the line that is refused for too few transitions must
        // still lie on the painted rows 15 to 19.
        EXPECT_GE(line.start.y, 15);
        EXPECT_LE(line.start.y, 19);
    }
    // A solid line fits from up to two module widths away; a white page fails but still moves.
    VLRef<VLMatrix> image = Blank(90, 60);
    for (int y = 30; y < 35; ++y)
        for (int x = 10; x < 80; ++x) image->Ptr<uint8_t>(y)[x] = 0;
    DMSampler sampler(image, VLRef<VLMatrix>(), nullptr, nullptr, false);
    // Starts at row 24, 6 pixels above the bar's first row and so within the 10 pixels that two
    // modules make.
    VL_LineSegmentEnhanced solid(VLPoint_<int>(10, 24), VLPoint_<int>(79, 24));
    EXPECT_TRUE(sampler.FitGridLine(solid, true, false, 5.0f));
    EXPECT_GE(solid.start.y, 30);
    EXPECT_LE(solid.start.y, 34);
    EXPECT_FLOAT_EQ(1.0f, sampler.LineColourFraction(solid, 0));
    // Start and end coincide, on a white pixel. The fraction must come out as a plain 0 for such a
    // line without length.
    EXPECT_FLOAT_EQ(0.0f, sampler.LineColourFraction(VL_LineSegmentEnhanced(VLPoint_<int>(5, 5), VLPoint_<int>(5, 5)), 0));
}

// Reads each warped fixture in up to three ways: with one transform, region by region where the
// manifest asks for it, and through the complete reader.
TEST(DataMatrixRegionGrid, WarpedSymbolsReadRegionByRegion) {
    const std::vector<WarpFixture> fixtures = LoadWarpManifest();
    ASSERT_EQ(3u, fixtures.size());
    for (const WarpFixture& w : fixtures) {
        SCOPED_TRACE(w.file);
        VLRef<VLMatrix> grey = LoadWarp(w.file);
        ASSERT_TRUE(grey);
        VLRef<VLMatrix> bin = test::Binarise(*grey);
        VLRef<QTX_CodeArea> area = BoxArea(w, bin->Cols(), bin->Rows());
        // One four-corner transform drifts off the modules in the middle.
        DMSampler plain(bin, grey, nullptr, nullptr, false);
        VLRef<QTXSamplerResult> detected = plain.Detect(*area, nullptr, nullptr, 0, 0);
        VLRef<VLMatrix> moduleGrey;
        zxing::datamatrix::Decoder decoder;
        // The order matters: detection may give nothing, and the bits are only worth decoding once
        // SampleGrid has filled them. Any step that fails counts as not read.
        const bool plainReads =
            detected && plain.SampleGrid(detected.Get(), moduleGrey) && decoder.Decode(detected->bits);
        // The plain attempt is judged only for flagged fixtures, where it has to fail; otherwise
        // the fixture would not prove that regions are needed. For the others its outcome is left
        // open.
        if (w.needsRegions) {
            EXPECT_FALSE(plainReads);
            // A sampler of its own keeps anything the plain attempt may have left behind out of
            // this one.
            DMSampler regional(bin, grey, nullptr, nullptr, false);
            VLRef<QTXSamplerResult> grid = regional.DetectRegionGrid(*area, nullptr, nullptr, nullptr);
            ASSERT_TRUE(grid);
            ASSERT_TRUE(regional.SampleRegionGrid(*grid));
            VLRef<zxing::DecoderResult> byRegions = decoder.Decode(grid->bits);
            ASSERT_TRUE(byRegions);
            EXPECT_EQ(w.text, byRegions->GetText());
        }
        // The reader reads each (falling back to the region grid where it must).
        VLRef<DataMatrixReader> reader(new DataMatrixReader(nullptr, nullptr, area.Get(), nullptr));
        VLRef<VLMatrix> readerGrey;
        VLRef<zxing::Result> result = reader->Decode(bin, grey, readerGrey);
        ASSERT_TRUE(result);
        EXPECT_EQ(w.text, result->GetText());
        EXPECT_GT(result->GetConfidence(), 30);
    }
}

TEST(DataMatrixReader, Ecc000To140SymbolsFromRenderedImages) {
    // Hand-built symbols rendered at 6 px a module, some turned, read by the DataMatrix reader
    // of an area flagged as an odd square.
    struct Case {
        const char* text;
        int format, level, size;
        double angle;
    } cases[] = {{"KORVATH 050", 3, 2, 19, 0}, {"ECC-080/TURNED", 3, 3, 23, 8}, {"Ecc 100 ascii", 5, 4, 23, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VLRef<zxing::BitMatrix> symbol = ecc000test::EncodeSymbol(c.text, c.format, c.level, c.size);
        // Four light modules surround the symbol: size 19 gives (19 + 8) * 6 = 162 pixels a side,
        // size 23 gives 186.
        const int module = 6, quiet = 4, side = (c.size + 2 * quiet) * module;
        VLRef<VLMatrix> page(new VLMatrix(side, side, CV_8UC1));
        page->Mat().setTo(255);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                if (symbol->Get(static_cast<size_t>(x), static_cast<size_t>(y)))
                    page->Mat()(cv::Rect((x + quiet) * module, (y + quiet) * module, module, module)).setTo(0);
        if (c.angle != 0) {
            // The turn is about the page centre, so the symbol stays on the page.
            // Nearest-neighbour sampling keeps the pixels at 0 or 255, which lets one page serve
            // as binary and grey image, and the border value fills the uncovered corners with
            // white.
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(side / 2.0f, side / 2.0f), c.angle, 1.0);
            cv::Mat turned;
            cv::warpAffine(page->Mat(), turned, turn, page->Mat().size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                           cv::Scalar(255));
            // warpAffine cannot write into its own source, hence the second matrix and the copy
            // back.
            turned.copyTo(page->Mat());
        }
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(side, side));
        // The box lies one module outside the unturned symbol: at size 19 the symbol covers
        // 24..137 and the box 18..143. It stays upright with angle 0 for the turned symbol too, so
        // the reader has to find the 8 degrees itself.
        const int a = quiet * module - module, b = side - quiet * module + module - 1;
        const VLPoint_<int> corners[4] = {{a, a}, {b, a}, {b, b}, {a, b}};
        area->SetCorners(corners);
        area->moduleSize = static_cast<float>(module);
        area->angle = 0;
        // No locator runs here, so the flag is set by hand, and before the reader is given the
        // area.
        area->ecc000To140Size = true;
        VLRef<DataMatrixReader> reader(new DataMatrixReader(nullptr, nullptr, area.Get(), nullptr));
        VLRef<VLMatrix> moduleGrey;
        VLRef<zxing::Result> result = reader->Decode(page, page, moduleGrey);
        ASSERT_TRUE(result);
        EXPECT_EQ(c.text, result->GetText());
        EXPECT_GT(result->GetConfidence(), 0);
    }
}
