// The module decisions of a fitted grid: the candidate windows, the quick pass, and whole symbols
// decided and decoded from dot renders cut by hand-made grid lines.
#include <gtest/gtest.h>

#include "dpm/DPMModuleSteps.h"
#include "tests/dpm/DPMModuleTestSupport.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

// A rectified render of the pattern with its grid lines, ready for the module decisions.
struct RenderedSymbol {
    // The image is rendered and the grid lines are set with the same pitch and margin, so each
    // cell frames exactly one module. Without marks the unit is flagged as having none, which is
    // what lets the quick pass run.
    RenderedSymbol(const Pattern& p, int pitch, int dot, bool withMarks)
        : unit(MakeUnit(Grey(RenderDots(p, pitch, kMargin, dot)), kNoCorners, pitch, pitch, dot)), decoder(&unit) {
        const int rows = static_cast<int>(p.size()), cols = static_cast<int>(p[0].size());
        SetGridLines(decoder, rows, cols, pitch, kMargin, unit.grayImage->Cols(), unit.grayImage->Rows());
        area.dotSizes[0] = area.dotSizes[1] = dot;
        unit.codeAreaHasNoMarks = withMarks ? 0 : 1;
    }
    static constexpr int kMargin = 20;
    static const VLPoint_<int> kNoCorners[4];
    // Must stay declared before the decoder: members are built in declaration order, and the
    // decoder is constructed with this unit's address.
    DPMCodeAreaUnit unit;
    DPMDataMatrixDecoder decoder;
    DPMRectifiedArea area;
};
// The corners are only a placeholder, since these tests cut the image by grid lines.
const VLPoint_<int> RenderedSymbol::kNoCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

TEST(DPMModuleDecision, CandidateWindowsOfOddGrids) {
    struct Case {
        int rows, cols;
        // An odd count is cut to the even number below it, and the window may start at 0 or 1.
        // With both counts odd that gives four windows, the column start changing fastest.
        std::vector<std::vector<int>> windows;  // first row, rows, first column, columns
    } cases[] = {
        {14, 14, {{0, 14, 0, 14}}},
        {15, 14, {{0, 14, 0, 14}, {1, 14, 0, 14}}},
        {15, 15, {{0, 14, 0, 14}, {0, 14, 1, 14}, {1, 14, 0, 14}, {1, 14, 1, 14}}},
        {1, 12, {{0, 0, 0, 12}, {1, 0, 0, 12}}},  // a single row leaves no row in either window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        std::vector<DPMGridWindow> windows;
        BuildGridWindows(c.rows, c.cols, windows);
        ASSERT_EQ(c.windows.size(), windows.size());
        for (size_t k = 0; k < windows.size(); ++k) {
            const DPMGridWindow& w = windows[k];
            // This has to stop the test on a mismatch, because the lines below index into the
            // window.
            ASSERT_EQ(c.windows[k][1], static_cast<int>(w.size()));
            // A window without rows has no first cell to read its start from.
            if (w.empty()) continue;
            EXPECT_EQ(c.windows[k][0], w[0][0].second);
            EXPECT_EQ(c.windows[k][2], w[0][0].first);
            EXPECT_EQ(c.windows[k][3], static_cast<int>(w[0].size()));
        }
    }
}

TEST(DPMModuleDecision, QuickPassDarknessBands) {
    // Both edges of each band are tested: below 190 is dark (0), 190 to 199 is uncertain (127),
    // and from 200 on it is light (255).
    const std::pair<int, uint8_t> cases[] = {{0, 0}, {189, 0}, {190, 127}, {199, 127}, {200, 255}, {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(c.second, QuickPassModule(c.first)) << c.first;
}

TEST(DPMModuleDecision, QuickPassMakesManyUncertainModulesDark) {
    // The symbol upright; k of its dark interior modules only partly dark (darkness 195).
    const Pattern& p = Dpm2026();
    const int n = static_cast<int>(p.size());
    std::vector<DPMGridWindow> windows;
    BuildGridWindows(n, n, windows);
    for (int k : {6, 7}) {
        SCOPED_TRACE(k);
        std::vector<std::vector<int>> darkness(n, std::vector<int>(n, 0));
        int grey = 0;
        // Only the interior gets values; the border stays at 0, fully dark. That the matrix can
        // still equal the pattern shows that the alternating sides are not taken from these
        // values.
        for (int r = 1; r < n - 1; ++r)
            for (int c = 1; c < n - 1; ++c) {
                if (p[r][c] != '#') darkness[r][c] = 255;
                else if (grey < k) darkness[r][c] = 195, ++grey;
            }
        VLMatrix m;
        BuildQuickPassMatrix(darkness, windows[0], m);
        // Six uncertain modules keep their 127, while a seventh turns them all dark, leaving a
        // count of 0.
        EXPECT_EQ(k == 6 ? 6 : 0, CountUncertainModules(m));
        // The grey modules are dark in the pattern, so the matrix matches it exactly only once
        // they have been turned dark.
        EXPECT_TRUE(SameModules(ModuleMatrix(p), m) == (k == 7));
        std::string text;
        VLRef<zxing::DecoderResult> result;
        VLRef<zxing::BitMatrix> bits;
        // Both matrices must decode, so up to six modules left uncertain may not prevent reading
        // the text.
        ASSERT_TRUE(DecodeModuleMatrix(m, text, result, bits));
        EXPECT_EQ("DPM 2026", text);
    }
}

TEST(DPMModuleDecision, DotRendersDecodeThroughEveryPass) {
    struct Case {
        const Pattern* pattern;
        int pitch, dot;
        bool marks;
        const char* text;
    } cases[] = {
        {&Dpm2026(), 10, 8, false, "DPM 2026"},  // the quick pass
        {&Dpm2026(), 10, 8, true, "DPM 2026"},   // learnt features
        {&Dpm2026(), 12, 6, true, "DPM 2026"},   // small dots
        {&RectangularA1(), 10, 7, true, "A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " pitch " << c.pitch << " dot " << c.dot << " marks " << c.marks);
        // Built anew for each case, because deciding the modules writes sides into the unit and
        // results into the decoder.
        RenderedSymbol s(*c.pattern, c.pitch, c.dot, c.marks);
        ASSERT_TRUE(DecideModulesAndDecode(s.decoder, s.area));
        EXPECT_EQ(c.text, s.decoder.decodedText);
        ASSERT_TRUE(s.decoder.decoderResult);
        ASSERT_TRUE(s.decoder.sampledGrid);
        // The rectangular pattern would reveal rows and columns being swapped, which a square one
        // cannot.
        EXPECT_EQ(static_cast<int>(c.pattern->size()), s.decoder.symbolRows);
        EXPECT_EQ(static_cast<int>((*c.pattern)[0].size()), s.decoder.symbolColumns);
        if (c.marks) {
            // The renders are upright, so the solid sides are bottom (2) and left (3), and the
            // clock sides top (0) and right (1).
            EXPECT_EQ((std::vector<int>{2, 3}), s.unit.solidSides);
            EXPECT_EQ((std::vector<int>{0, 1}), s.unit.clockSides);
        }
    }
}

TEST(DPMModuleDecision, BlankAreaDecodesNothing) {
    // The grid is a valid even 14 x 14 and its lines fit the image, so the failure comes from the
    // missing dots alone. Setting the marks flag keeps this off the quick pass.
    RenderedSymbol s(Pattern(14, std::string(14, '.')), 10, 8, true);
    EXPECT_FALSE(DecideModulesAndDecode(s.decoder, s.area));
    EXPECT_TRUE(s.decoder.decodedText.empty());
}
