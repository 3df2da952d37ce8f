/*
 * Draws MaxiCode symbols pixel by pixel from stored module grids and runs the sampler's
 * grid-reading steps on them one at a time. A fixture supplies both the module bits and the text,
 * so a sampling can be compared module by module or through the decoder. Three ways of placing the
 * grid are covered: evenly over the symbol, outwards from one known module, and along detected row
 * and column lines. The last two tests feed the line filling and the confidence score with small
 * hand-made inputs instead.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "maxidot/MXSampler.h"
#include "maxidot/MaxiCodeDecoder.h"
#include "tests/maxidot/MaxiDotFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The grid drawn upright: module (c, r) a pc x pr block, odd rows half a column to the right,
// with a quiet margin.
VLRef<VLMatrix> Draw(const zxing::BitMatrix& grid, int pc, int pr, int margin) {
    // Only the 30 columns and two margins are counted, so the half-column shift of odd rows eats
    // into the right margin. With 4-pixel columns and a margin of 2, a block in column 29 of an
    // odd row ends at 124, exactly the image width.
    const int w = 30 * pc + 2 * margin, h = 33 * pr + 2 * margin;
    const double white = 255;
    VLRef<VLMatrix> m(new VLMatrix(h, w, CV_8UC1, &white, true));
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 30; ++c)
            if (grid.Get(c, r))
                cv::rectangle(m->Mat(), cv::Rect(margin + c * pc + (r % 2 ? pc / 2 : 0), margin + r * pr, pc, pr),
                              cv::Scalar(0), cv::FILLED);
    m->SetBinary(true);
    return m;
}

// One drawing serves as both the binary and the grey image. The source pair stays null, as these
// tests call single sampling steps and not SampleHexGrid.
VLRef<MXSampler> Sampler(const VLRef<VLMatrix>& image) {
    return VLRef<MXSampler>(new MXSampler(VLRef<VLMatrix>(), VLRef<VLMatrix>(), image, image, nullptr, nullptr, nullptr));
}

// The data modules of a sampling equal the grid's.
int DataDifferences(const zxing::BitMatrix& a, const zxing::BitMatrix& b) {
    int n = 0;
    // The module map is indexed by row first, while Get takes the column first. Modules with a
    // negative map entry carry no data and are skipped.
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 30; ++c)
            if (zxing::maxicode::kMaxiCodeModuleMap[r][c] >= 0 && a.Get(c, r) != b.Get(c, r)) ++n;
    return n;
}

// A missing sampling, a missing bit matrix and a failed decode all give an empty string, so a
// failure shows up as a text mismatch and not as a null dereference.
std::string DecodedText(const VLRef<QTXSamplerResult>& sampled) {
    if (!sampled || !sampled->GetBitMatrix()) return "";
    VLRef<zxing::DecoderResult> r = DecodeMaxiCodeBitMatrix(sampled->GetBitMatrix());
    return r ? r->GetText() : "";
}

}  // namespace

TEST(MXSamplerGrid, UniformGridReadsAnUprightSymbolAsPrintedAndMirrored) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("maxi-mode4");
    for (bool mirror : {false, true}) {
        VLRef<VLMatrix> image = Draw(*grid.bits, 6, 5, 7);
        if (mirror) cv::flip(image->Mat(), image->Mat(), 1);
        VLRef<MXSampler> sampler = Sampler(image);
        // Set by hand because no orientation search runs here. The result is compared with the
        // unflipped grid, so the sampler itself has to undo the flip.
        sampler->mirrored = mirror;
        VLRef<QTXSamplerResult> sampled;
        sampler->SampleUniformGrid(*image, &sampled);
        ASSERT_TRUE(sampled) << mirror;
        EXPECT_EQ(0, DataDifferences(*grid.bits, *sampled->GetBitMatrix())) << mirror;
        EXPECT_EQ(grid.text, DecodedText(sampled)) << mirror;
        EXPECT_EQ(100, sampled->GetConfidence());
        // The drawn row height, not the 6-pixel column width. The full image height with its
        // margins would give 179 / 33 = 5.42.
        EXPECT_FLOAT_EQ(5.0f, sampled->GetModuleSize());
    }
}

TEST(MXSamplerGrid, OddRowsNeverSetTheLastColumn) {
    const double black = 0;
    // 33 rows and 30 columns of 3 x 3 pixels, dark to the edge, so a clear bit can only come from
    // the sampler's own rule for odd rows.
    VLRef<VLMatrix> dark(new VLMatrix(99, 90, CV_8UC1, &black, true));
    VLRef<MXSampler> sampler = Sampler(dark);
    VLRef<QTXSamplerResult> sampled;
    sampler->SampleUniformGrid(*dark, &sampled);
    ASSERT_TRUE(sampled);
    for (int r = 0; r < 33; ++r) {
        EXPECT_TRUE(sampled->GetBitMatrix()->Get(28, r)) << r;
        EXPECT_EQ(r % 2 == 0, sampled->GetBitMatrix()->Get(29, r)) << r;
    }
}

TEST(MXSamplerGrid, AnchorGridStepsFromTheFirstChosenGroupAndReportsACutSymbol) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("maxi-mode4");
    const int pc = 6, pr = 5, margin = 8;
    VLRef<VLMatrix> image = Draw(*grid.bits, pc, pr, margin);
    VLRef<MXSampler> sampler = Sampler(image);
    sampler->columnPitch = pc;
    sampler->rowPitch = pr;
    sampler->chosenGroups[0] = 2;  // anchor module (20, 16)
    // The pixel centre of that module: x = 8 + 120 + 3 = 131, y = 8 + 80 + 2 = 90. Row 16 is even,
    // so no half-column shift is added.
    sampler->orientationPoints[2] = VLPoint_<int>(margin + 20 * pc + pc / 2, margin + 16 * pr + pr / 2);
    VLRef<QTXSamplerResult> sampled;
    // The return value reports a cut symbol, not success: false goes with a complete one.
    EXPECT_FALSE(sampler->SampleFromAnchor(*image, &sampled));
    EXPECT_EQ(grid.text, DecodedText(sampled));
    // The same symbol with its right part cut away.
    VLRef<VLMatrix> cut(new VLMatrix(*image, 0, 0, image->Cols() - 4 * pc, image->Rows()));
    // The width drops from 196 to 172, which cuts through column 27 (pixels 170 to 175). The
    // anchor at x = 131 is still inside.
    EXPECT_TRUE(sampler->SampleFromAnchor(*cut, &sampled));
}

TEST(MXSamplerGrid, GridLinesAreFoundAndSampled) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("maxi-mode2");
    // One pitch for each row detector: 3 takes the row centres, 6 the row boundaries.
    for (int pr : {3, 6}) {
        const int pc = pr + 1;
        VLRef<VLMatrix> image = Draw(*grid.bits, pc, pr, 2);
        VLRef<MXSampler> sampler = Sampler(image);
        sampler->columnPitch = static_cast<float>(pc);
        sampler->rowPitch = static_cast<float>(pr);
        std::vector<int> rows, even, odd;
        const bool found = pr <= 4 ? sampler->DetectMaxiCodeRowCentres(*image, *image, pc, pr, 33, rows)
                                   : sampler->DetectMaxiCodeRowBoundaries(*image, *image, pc, pr, rows);
        std::string list;
        for (int y : rows) list += std::to_string(y) + " ";
        ASSERT_TRUE(found) << pr << " rows " << rows.size() << ": " << list;
        sampler->DetectMaxiCodeColumnEdges(*image, rows, pc, pr, even, odd);
        // Edges number one more than the modules between them: 31 for the 30 of an even row, 30
        // for the 29 of an odd row.
        ASSERT_EQ(31u, even.size()) << pr;
        ASSERT_EQ(30u, odd.size()) << pr;
        VLRef<VLMatrix> moduleGrey;
        VLRef<QTXSamplerResult> sampled;
        sampler->SampleByGridLines(*image, image.Get(), &moduleGrey, &sampled, rows, even, odd);
        EXPECT_EQ(grid.text, DecodedText(sampled)) << pr;
        ASSERT_TRUE(moduleGrey);
        EXPECT_EQ(33, moduleGrey->Rows());
        EXPECT_GT(sampled->GetConfidence(), 90);
    }
}

TEST(MXSamplerGrid, FillSplitsTheWidestGapsAtTheUsualPitch) {
    struct Case {
        std::vector<int> lines;
        int target;
        float pitch;
        std::vector<int> expected;
    };
    // The target limits how many lines are added. In the second case two are missing, so the gap
    // of 30 becomes three steps of 10.
    const Case cases[] = {
        {{0, 10, 20, 40, 50}, 6, 10, {0, 10, 20, 30, 40, 50}},
        {{0, 10, 20, 30, 60}, 7, 10, {0, 10, 20, 30, 40, 50, 60}},
        {{0, 10, 20, 30, 60}, 6, 10, {0, 10, 20, 30, 45, 60}},  // one line short: the gap halves
        {{0, 10, 40}, 5, 10, {0, 10, 40}},                      // too few lines to measure
    };
    for (const Case& c : cases) {
        // The lines are filled in place, so each constant case is copied first.
        std::vector<int> lines = c.lines;
        FillMaxiCodeLines(lines, c.target, c.pitch);
        EXPECT_EQ(c.expected, lines);
    }
}

TEST(MXSamplerGrid, ConfidenceScoresContrastToDifferentNeighbours) {
    zxing::BitMatrix bits(30, 33);
    const double grey = 128;
    VLMatrix uniform(33, 30, CV_8UC1, &grey, true);
    EXPECT_EQ(100, ScoreMaxiCodeGrid(bits, &uniform));  // no module has a different neighbour
    EXPECT_EQ(100, ScoreMaxiCodeGrid(bits, nullptr));
    // Alternate columns dark at 0 and light at 255: full contrast everywhere.
    VLMatrix stripes(33, 30, CV_8UC1, &grey, true);
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 30; ++c) {
            if (c % 2 == 0) bits.Set(c, r);
            stripes.Mat().at<uint8_t>(r, c) = c % 2 == 0 ? 0 : 255;
        }
    EXPECT_EQ(100, ScoreMaxiCodeGrid(bits, &stripes));
    // Dark modules lighter than their light neighbours score nothing.
    VLMatrix inverted(33, 30, CV_8UC1, &grey, true);
    // Only the greys are swapped and the bits stay as they were. The contrast is therefore signed:
    // a difference of 255 the wrong way round counts as nothing.
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 30; ++c) inverted.Mat().at<uint8_t>(r, c) = c % 2 == 0 ? 255 : 0;
    EXPECT_EQ(0, ScoreMaxiCodeGrid(bits, &inverted));
}
