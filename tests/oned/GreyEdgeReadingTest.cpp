#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oned/FragmentDecoder.h"
#include "oned/GreyEdgeReading.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// One image row of the given grey levels, and its runs thresholded at 128 (pixel x is sample x).
struct GreyRow {
    VLMatrix image;
    std::vector<ProbeLineRun> runs;
    explicit GreyRow(const std::vector<int>& levels) : image(1, static_cast<int>(levels.size()), CV_8UC1) {
        for (size_t x = 0; x < levels.size(); ++x) image.Ptr<uint8_t>(0)[x] = static_cast<uint8_t>(levels[x]);
        for (int x = 0; x < static_cast<int>(levels.size()); ++x) {
            const int colour = levels[static_cast<size_t>(x)] < 128 ? 0 : 255;
            if (runs.empty() || runs.back().colour != colour) {
                ProbeLineRun r{};
                r.colour = colour;
                r.startSample = x;
                r.firstX = x;
                runs.push_back(r);
            }
            ProbeLineRun& r = runs.back();
            r.length = x - r.startSample + 1;
            r.lastX = x;
        }
    }
};

}  // namespace

// The edge lies where the grey crosses halfway between the bar's darkest and the space's
// lightest pixel, from the centre of the last pixel of one run to the first of the next.
TEST(GreyEdgeReading, EdgeWithinThePixel) {
    const struct {
        std::vector<int> levels;
        double edge;  // between runs 0 and 1
    } cases[] = {
        {{200, 200, 20, 20}, 1.5},     // a sharp step: where the binary edge lies
        {{200, 200, 80, 20}, 1.75},    // the bar's first pixel partly light: the bar begins later
        {{200, 170, 20, 20}, 1.4},     // the space's last pixel partly dark: the bar begins earlier
        {{200, 100, 100, 200}, 0.5},   // a bar no darker inside than at its edge: halfway between the pixels
    };
    for (const auto& c : cases) {
        GreyRow row(c.levels);
        ASSERT_GE(row.runs.size(), 2u);
        EXPECT_NEAR(c.edge, GreyEdgeBetweenRuns(row.image, row.runs, 1), 1e-9) << c.levels[1] << ' ' << c.levels[2];
    }
}

// Widths in thousandths of a sample, as the grey edges give them: a distance near halfway
// between two module counts still reads, one exactly halfway tells nothing.
TEST(GreyEdgeReading, SimilarEdgeNearHalfway) {
    const struct {
        int widths[4];
        int value;
    } cases[] = {
        {{100, 230, 100, 270}, 8},   // T1 and T2 3.3 modules: set A 8
        {{100, 245, 100, 255}, 8},   // T1 and T2 3.45
        {{100, 250, 100, 250}, -1},  // exactly halfway
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, SimilarEdgeEanCharacter(c.widths, false)) << c.widths[1];
}

// A Code 128 character from its four similar-edge distances over eleven modules, widths in code
// order as the grey edges give them (thousandths of a sample) or as whole-pixel runs.
TEST(GreyEdgeReading, Code128SimilarEdgeCharacter) {
    const struct {
        int widths[6];
        int value;
    } cases[] = {
        {{2000, 1000, 2000, 2000, 2000, 2000}, 0},     // 2 1 2 2 2 2 exactly
        {{3310, 3270, 7720, 3010, 3630, 2000}, 90},    // a blurred 'z' (2 1 4 1 2 1) whose runs were read as '2'
        {{3, 4, 7, 4, 3, 2}, 90},                      // the same in whole pixels: the distances still tell it
        {{2000, 1500, 2000, 2000, 2000, 1500}, -1},    // the first distance exactly halfway (3.5 modules)
        {{500, 500, 4000, 2000, 2000, 2000}, -1},      // a distance of one module
        {{1000, 4000, 1000, 4000, 1000, 1000}, -1},    // 5 5 5 5: no value has these distances
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, SimilarEdgeCode128Character(c.widths)) << c.widths[0] << ' ' << c.widths[1];
}
