// The cylinder parser through its three module-table positions, and its steps on made-up sides.
#include <gtest/gtest.h>

#include "DeformTestSupport.h"
#include "Korvath.h"
#include "deform/CylinderDeformationParser.h"
#include "modules/QTXModuleLoader.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// What one parser run leaves behind: its success flag, the straightened image and the corner
// points as they stand after the run. On failure the result stays empty while the corners are
// still filled in, so a test can check that they did not move.
struct ParserRun {
    bool ok = false;
    VLRef<VLMatrix> result;
    VLPoint_<int> corners[4];
    VLPoint_<int> aztecCorners[4];
};

// Create, run and get the result through the loader's positions 11 to 13.
ParserRun ThroughSlots(const VLRef<VLMatrix>& image, QTX_CodeArea area, int scale, int mode) {
    // The area arrives by value and the parser gets a pointer to this local copy. Moved corners
    // are therefore read back from here, while the caller's area keeps its starting values and can
    // feed a second run.
    QTXModuleLoader loader;
    loader.BindModuleFunctions();
    ModuleObjectRef parser;
    loader.CreateCylinderDeformationParser(&parser, image.Get(), &area, nullptr, nullptr, scale, mode);
    ParserRun run;
    run.ok = loader.RunCylinderDeformationParser(parser);
    ModuleObjectRef out;
    loader.GetCylinderDeformationResult(parser, &out);
    // The loader hands out a generic module object. A null object, or one that is not a matrix,
    // casts to null and leaves the result empty.
    run.result = VLRef<VLMatrix>(dynamic_cast<VLMatrix*>(out.Get()));
    for (int i = 0; i < 4; ++i) {
        run.corners[i] = area.corners[i];
        run.aztecCorners[i] = area.aztecCorners[i];
    }
    return run;
}

// Returns the text only when the reader finds exactly one barcode. A decode error, no barcode or
// several barcodes all give an empty string, which the tests read as "not readable".
std::string DecodeText(const VLMatrix& image) {
    CBarcodeReader reader;
    std::string text;
    // The row stride is passed separately from the width because a matrix row may take more bytes
    // than it has pixels.
    if (reader.DecodeBuffer(image.Data(), image.Cols(), image.Rows(), static_cast<int>(image.Mat().step[0]),
                            IPF_GRAYSCALE, "") != 0)
        return text;
    tagTextResultArray* results = nullptr;
    reader.GetAllTextResults(&results);
    // The text is copied into the string before the results are freed; the pointer must not be
    // used after that.
    if (results && results->resultsCount == 1 && results->results[0]->barcodeText) text = results->results[0]->barcodeText;
    CBarcodeReader::FreeTextResults(&results);
    return text;
}

}  // namespace

TEST(CylinderParser, BottleLabelsComeOutReadableAndTheSameEveryRun) {
    for (const char* name : {"qr-cyl-r30.png", "dm-cyl-r40.png", "dm-bend.png"}) {
        SCOPED_TRACE(name);
        const deformtest::BentCase c = deformtest::BentCaseNamed(name);
        const VLRef<VLMatrix> image = deformtest::Load(c.file);
        // The bent image must not decode by itself, otherwise the successful decode below would
        // prove nothing about the straightening.
        EXPECT_TRUE(DecodeText(*image).empty());
        QTX_CodeArea area = deformtest::Area(c.corners, c.symbology == "QR" ? 8 : 4);
        area.moduleSize = static_cast<float>(c.module);
        const ParserRun first = ThroughSlots(image, area, 1, 0);
        ASSERT_TRUE(first.ok);
        ASSERT_TRUE(first.result);
        EXPECT_EQ(first.result->Cols(), first.result->Rows());
        EXPECT_EQ(DecodeText(*first.result), c.text);
        // The corners now lie in the straightened image, about ten pixels in from its sides.
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(first.corners[i].x, 0);
            EXPECT_LT(first.corners[i].x, first.result->Cols());
            EXPECT_GE(first.corners[i].y, 0);
            EXPECT_LT(first.corners[i].y, first.result->Rows());
        }
        // Mode 0 is stored as mode 3, so this run must repeat the first one although the argument
        // differs.
        const ParserRun second = ThroughSlots(image, area, 1, 3);
        ASSERT_TRUE(second.result);
        // The infinity norm is the largest difference at any pixel, so 0 means that the images are
        // identical. The curve fit draws random samples, so this also requires each parser to draw
        // the same sequence.
        EXPECT_EQ(cv::norm(first.result->Mat(), second.result->Mat(), cv::NORM_INF), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(first.corners[i], second.corners[i]);
    }
}

TEST(CylinderParser, AztecOnABottleComesOutReadable) {
    for (const deformtest::BentCase& c : deformtest::BentCases("aztec-cases.tsv")) {
        // Cases with radius 0 are left out, so the loop covers just the files that have a bend
        // radius.
        if (c.radius == 0) continue;
        SCOPED_TRACE(c.file);
        const VLRef<VLMatrix> image = deformtest::Load(c.file);
        EXPECT_TRUE(DecodeText(*image).empty());
        QTX_CodeArea area = deformtest::Area(c.corners, 16);
        area.moduleSize = static_cast<float>(c.module);
        // The reference points start equal to the code corners, so they have to be carried through
        // the same unrolling to end up inside the result.
        for (int i = 0; i < 4; ++i) area.aztecCorners[i] = c.corners[i];
        const ParserRun run = ThroughSlots(image, area, 1, 0);
        ASSERT_TRUE(run.ok);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(DecodeText(*run.result), c.text);
        // The reference points moved with the code into the straightened image.
        for (const VLPoint_<int>& p : run.aztecCorners) {
            EXPECT_GE(p.x, 0);
            EXPECT_LT(p.x, run.result->Cols());
            EXPECT_GE(p.y, 0);
            EXPECT_LT(p.y, run.result->Rows());
        }
    }
}

TEST(CylinderParser, WorkingSizeBelowFourIsUnusable) {
    const deformtest::BentCase c = deformtest::BentCaseNamed("qr-cyl-r30.png");
    const VLRef<VLMatrix> image = deformtest::Load(c.file);
    QTX_CodeArea area = deformtest::Area(c.corners, 8);
    area.moduleSize = 1.3f;  // z = 3.9 at scale 3
    const ParserRun run = ThroughSlots(image, area, 3, 0);
    EXPECT_FALSE(run.ok);
    EXPECT_FALSE(run.result);
    // A refused run must leave the caller's corners in the coordinates of the source image.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run.corners[i], c.corners[i]);
    // One scale step more gives z = 1.3 * 4 = 5.2, which passes the limit of 4. The parser is
    // built directly here because the test reads its fields, among them the mode, where 0 has
    // become 3.
    CylinderDeformationParser usable(image.Get(), &area, nullptr, nullptr, 4, 0);
    EXPECT_TRUE(usable.usable);
    EXPECT_EQ(usable.mode, 3);
}

TEST(CylinderParser, ASideNeedsTwentyEdgePoints) {
    // A dark block; at z = 6 the top side is sampled every 2 px from x0 to x1.
    for (int x1 : {48, 46}) {
        VLRef<VLMatrix> image = deformtest::Grey(120, 120, 230);
        // The block reaches from x = 5 to 114 and y = 40 to 79, wider than the corners, so every
        // sampled column crosses a real edge and the count depends on x1 alone.
        image->Mat()(cv::Rect(5, 40, 110, 40)).setTo(20);
        const VLPoint_<int> corners[4] = {{10, 40}, {x1, 40}, {x1, 79}, {10, 79}};
        QTX_CodeArea area = deformtest::Area(corners, 8);
        area.moduleSize = 6;
        CylinderDeformationParser parser(image.Get(), &area, nullptr, nullptr, 1, 1);
        ASSERT_TRUE(parser.usable);
        parser.SampleEdges();
        // Both ends count: (48 - 10) / 2 + 1 = 20 points, and (46 - 10) / 2 + 1 = 19. The 19
        // points stay in the list although the side is rejected.
        EXPECT_EQ(parser.edgePoints[CylinderDeformationParser::kTop].size(), x1 == 48 ? 20u : 19u);
        // The bottom is sampled only after the top passed.
        EXPECT_EQ(parser.edgePoints[CylinderDeformationParser::kBottom].empty(), x1 == 46) << x1;
    }
}

TEST(CylinderParser, BestScoreOfMinusThirtyIsKeptWithoutRetry) {
    // Twenty top points on y = 40, so every trial fits that line; the binarized pixels just
    // outside and inside it score -1 (both white) or -2 (both black) per point. A retry draws
    // another ten samples, which shows in the generator's state.
    struct Case {
        // Number of top points with black on both sides. With n of them the score is -(20 - n) -
        // 2n = -20 - n, so 10 gives -30 and 11 gives -31.
        int bothBlack;
        int score;
        bool retried;
    } cases[] = {{0, -20, false}, {10, -30, false}, {11, -31, true}};
    // Filled by the first case, whose score is well above the limit, and compared with in the
    // later ones. The -20 case must therefore stay first.
    std::mt19937 unretried;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        VLRef<VLMatrix> image = deformtest::Grey(120, 120, 230);
        const VLPoint_<int> corners[4] = {{10, 40}, {48, 40}, {48, 79}, {10, 79}};
        QTX_CodeArea area = deformtest::Area(corners, 8);
        area.moduleSize = 6;
        CylinderDeformationParser parser(image.Get(), &area, nullptr, nullptr, 1, 1);
        ASSERT_TRUE(parser.usable);
        // This has to come before the overwriting below, so that the fit scores only the made-up
        // pixels and points.
        parser.ComputeSideLines();
        parser.binary.Mat().setTo(255);
        parser.edgePoints[CylinderDeformationParser::kTop].clear();
        parser.edgePoints[CylinderDeformationParser::kBottom].clear();
        for (int i = 0; i < 20; ++i) {
            const int x = 10 + 2 * i;
            parser.edgePoints[CylinderDeformationParser::kTop].push_back({x, 40});
            // Rows 39 to 41 turn black, which covers the pixel outside the line, the line itself
            // and the pixel inside.
            if (i < c.bothBlack) parser.binary.Mat()(cv::Rect(x, 39, 1, 3)).setTo(0);
            // The bottom scores +2 everywhere: white below y = 79, black above.
            parser.edgePoints[CylinderDeformationParser::kBottom].push_back({x, 79});
            // The bottom total is 20 * 2 = 40, far from the retry limit, so a difference in the
            // generator's state can come only from the top.
            parser.binary.Mat().at<uint8_t>(78, x) = 0;
        }
        ASSERT_TRUE(parser.FitSideCurves());
        EXPECT_NEAR(parser.CurveAt(CylinderDeformationParser::kTop, 30), 40.0, 1e-6);
        if (c.score == -20) unretried = parser.random;
        // Comparing generators compares their whole state, so even one additional draw would make
        // them unequal.
        EXPECT_EQ(parser.random == unretried, !c.retried);
    }
}

TEST(CylinderParser, FlatTopGivesSegmentsOfTheStepAndTwoBreakpointsFail) {
    VLRef<VLMatrix> image = deformtest::Grey(200, 100, 230);
    // A straight top: the slope test ends every segment at once, each moved out to J.
    struct Case {
        // The extent sets the step J = extent / 10. In the second case 300 has nothing to do with
        // the corners, which are 5 px apart; it is picked to make J = 30 longer than the whole
        // width of 25.
        int rightX, extent;
        std::vector<int> breakpoints;
        bool unrolled;
    } cases[] = {
        // left = 20 - 10, right = 120 + 10, J = 100 / 10.
        {120, 100, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, true},
        // right = 25 + 10, J = 30: one segment, so the right edge list stays empty.
        {25, 300, {0, 25}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rightX);
        const VLPoint_<int> corners[4] = {{20, 20}, {c.rightX, 20}, {c.rightX, 60}, {20, 60}};
        QTX_CodeArea area = deformtest::Area(corners, 8);
        area.moduleSize = 6;
        CylinderDeformationParser parser(image.Get(), &area, nullptr, nullptr, 1, 3);
        ASSERT_TRUE(parser.usable);
        // The constant term comes first and the other two are zero, so each side is a straight
        // line through its corners: the top at y = 20, the left at x = 20.
        const double top[3] = {20, 0, 0}, bottom[3] = {60, 0, 0}, left[3] = {20, 0, 0};
        const double right[3] = {static_cast<double>(c.rightX), 0, 0};
        std::copy(top, top + 3, parser.curves[CylinderDeformationParser::kTop]);
        std::copy(bottom, bottom + 3, parser.curves[CylinderDeformationParser::kBottom]);
        std::copy(left, left + 3, parser.curves[CylinderDeformationParser::kLeft]);
        std::copy(right, right + 3, parser.curves[CylinderDeformationParser::kRight]);
        for (int i = 0; i < 4; ++i) parser.fittedCorners[i] = VLPoint_<double>(corners[i].x, corners[i].y);
        parser.extents[0] = parser.extents[1] = c.extent;
        parser.extents[2] = parser.extents[3] = 40;
        ASSERT_TRUE(parser.PlanUnrollGrid(10, 10));
        EXPECT_EQ(parser.breakpoints, c.breakpoints);
        // Planning succeeds in both cases. The grid with only two breakpoints is turned down here,
        // when the image is unrolled.
        EXPECT_EQ(parser.UnrollImage(), c.unrolled);
    }
}
