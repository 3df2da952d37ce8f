// The DataMatrix corner search narrows its window from run and dark-pixel counts of whole lines;
// the window must be the one a plain pixel-by-pixel walk of every line gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "decode/DMSampler.h"
#include "tests/decode/GridTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Sides are pixel row and column indices, compared exactly, so a difference of one pixel on one
// side fails a trial. Nothing keeps left below right or top above bottom: crossed corners give a
// crossed box.
struct Box {
    int left, right, top, bottom;
    bool operator==(const Box& o) const {
        return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
    }
};

// Every line walked pixel by pixel, every column read down the image.
Box PlainSearchBox(DMSampler& sampler, const VLMatrix& img, int S, const QTX_CodeArea& area) {
    const int W = img.Cols(), H = img.Rows();
    const VLPoint_<int>* c = area.corners;
    Box b;
    // The top averages corners 0 and 1, while the bottom takes corner 2 alone. Sides are clamped
    // to the image: y values of -10 and 4 average to -3 and give row 0.
    b.top = std::min(std::max((c[0].y + c[1].y) / 2, 0), H - 1);
    b.bottom = std::min(std::max(c[2].y, 0), H - 1);
    b.left = std::min(std::max((c[0].x + c[3].x) / 2, 0), W - 1);
    b.right = std::min(std::max((c[1].x + c[2].x) / 2, 0), W - 1);
    // The scans read their origins and spans from this copy, so a side already moved in b does not
    // change how the next one is searched.
    const Box o = b;
    // A NaN or infinite module size becomes 0 and a huge one is capped at W + H, which keeps the
    // cast to int defined. T is then at least 5: 7.5 gives 7, and -1 or NaN gives 5.
    const float module = std::isfinite(area.moduleSize) ? std::min(area.moduleSize, static_cast<float>(W + H)) : 0.0f;
    const int T = static_cast<int>(std::max(module, 5.0f));
    // Declared outside the side loop, so the value left after the top side is still there when the
    // right side starts.
    float est = 0.0f;
    std::vector<int> runs;
    auto pixel = [&](bool horizontal, int fixed, int i) {
        return horizontal ? img.Ptr<uint8_t>(fixed)[i] : img.Ptr<uint8_t>(i)[fixed];
    };
    // Keeps the full length of a run that ends in (lo, hi] or starts in [lo, hi], but counts dark
    // pixels over the whole line. With lo = 10 and hi = 20, run 5..11 is kept with length 7, while
    // 5..10 and 5..25 are dropped. Returns the colour of the first kept run, or 255 when none is
    // kept.
    auto lineRuns = [&](bool horizontal, int fixed, int from, int to, int lo, int hi, int& dark) {
        runs.clear();
        dark = 0;
        int colour = -1, start = from, first = 255;
        auto flush = [&](int end) {
            if ((end > lo && end <= hi) || (start >= lo && start <= hi)) {
                if (runs.empty()) first = colour;
                runs.push_back(end - start + 1);
            }
        };
        for (int i = from; i <= to; ++i) {
            const int col = pixel(horizontal, fixed, i) == 0 ? 0 : 255;
            if (col == 0) ++dark;
            if (col != colour) {
                if (colour >= 0) flush(i - 1);
                colour = col;
                start = i;
            }
        }
        // The last run has no colour change after it, so it must be flushed here.
        if (colour >= 0) flush(to);
        return first;
    };
    auto countDark = [&](bool horizontal, int fixed, int from, int to) {
        int dark = 0;
        for (int i = from; i <= to; ++i) dark += pixel(horizontal, fixed, i) == 0;
        return dark;
    };
    // Timing sides: top (rows upward) and right (columns rightward).
    for (const bool horizontal : {true, false}) {
        bool armed = true, set = false;
        // 0 stands for no timing line found yet, so a match on row or column 0 counts as none.
        int t = 0;
        const int origin = horizontal ? o.top : o.right, limit = horizontal ? H : W;
        const int from = horizontal ? o.left : o.top, to = horizontal ? o.right : o.bottom;
        int& out = horizontal ? b.top : b.right;
        // Scans go from S inside the box to S outside it. With the origin at 50 and S = 10, the
        // top reads rows 60 down to 40 and the right side columns 40 up to 60.
        const int first = horizontal ? std::min(limit - 1, origin + S) : std::max(0, origin - S);
        const int last = horizontal ? std::max(0, origin - S) : std::min(limit - 1, origin + S);
        for (int k = first; horizontal ? k >= last : k <= last; k += horizontal ? -1 : 1) {
            int dark = 0;
            // When the side is shorter than 2 * S the window is empty, so no run is kept, yet dark
            // still covers the whole line.
            const int colour = lineRuns(horizontal, k, from, to, from + S, to - S, dark);
            if (sampler.IsTimingRunPattern(runs, 0, colour, sampler.noiseRunLength, est)) t = k;
            if (dark < T) {
                // Only the first line of a sparse stretch is taken; a line with at least T dark
                // pixels arms the search again. A later stretch replaces an earlier one until a
                // line is taken at or beyond the origin.
                if (armed) {
                    // A gap far from the last timing line is not trusted as the edge. With est = 6
                    // and t = 40, a gap at row 30 puts the top at 40 - 2 = 38, while one at row 36
                    // is used as it is.
                    if (horizontal)
                        out = (t > 0 && std::abs(t - k) > est) ? std::max(0, static_cast<int>(t - est / 3)) : k;
                    else
                        out = (t > 0 && std::abs(k - t) > est) ? std::min(W - 1, static_cast<int>(t + est / 3)) : k;
                    set = true;
                    armed = false;
                    if (horizontal ? k <= origin : k >= origin) break;
                }
            } else {
                armed = true;
            }
        }
        // Without any sparse line, the last timing line alone sets the side; without that too, the
        // starting side stays.
        if (!set && t > 0)
            out = horizontal ? std::max(0, static_cast<int>(t - est / 3)) : std::min(W - 1, static_cast<int>(t + est / 3));
    }
    // Solid sides: bottom (rows downward) and left (columns leftward).
    for (const bool horizontal : {true, false}) {
        bool armed = true;
        int threshold = T;
        const int origin = horizontal ? o.bottom : o.left, limit = horizontal ? H : W;
        const int from = horizontal ? o.left : o.top, to = horizontal ? o.right : o.bottom;
        const int span = to - from;
        int& out = horizontal ? b.bottom : b.left;
        const int first = horizontal ? std::max(0, origin - S) : std::min(limit - 1, origin + S);
        const int last = horizontal ? std::min(limit - 1, origin + S) : std::max(0, origin - S);
        for (int k = first; horizontal ? k <= last : k >= last; k += horizontal ? 1 : -1) {
            const int dark = countDark(horizontal, k, from, to);
            // Once a line is over 90% dark, the new threshold holds for the lines after it as
            // well. A span of 20 gives 2 * max(4, 3) = 8 for the bottom but max(4, 6) = 6 for the
            // left, so the two formulas are not interchangeable.
            if (static_cast<float>(dark) > 0.9f * static_cast<float>(span))
                threshold = horizontal ? 2 * std::max(4, static_cast<int>(0.15f * static_cast<float>(span) + 0.5f))
                                       : std::max(4, static_cast<int>(0.3f * static_cast<float>(span) + 0.5f));
            if (dark < threshold) {
                if (armed) {
                    out = k;
                    armed = false;
                    if (horizontal ? k >= origin : k <= origin) break;
                }
            } else {
                armed = true;
            }
        }
    }
    return b;
}

VLRef<VLMatrix> White(int w, int h) {
    const double v = 255;
    return VLRef<VLMatrix>(new VLMatrix(h, w, CV_8UC1, &v, true));
}

// A DataMatrix-like square at (x0, y0) with n modules of m pixels, cut by the image's border.
void DrawSymbol(VLMatrix& img, int x0, int y0, int n, int m, std::mt19937& rng) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (!test::DataMatrixLikeModule(r, c, n, rng)) continue;
            for (int y = y0 + r * m; y < y0 + (r + 1) * m; ++y)
                for (int x = x0 + c * m; x < x0 + (c + 1) * m; ++x)
                    if (x >= 0 && y >= 0 && x < img.Cols() && y < img.Rows()) img.Ptr<uint8_t>(y)[x] = 0;
        }
}

}  // namespace

TEST(DMSampler, SearchBoxIsThePixelWalksBox) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 240; ++trial) {
        const int W = 40 + static_cast<int>(rng() % 260), H = 40 + static_cast<int>(rng() % 220);
        VLRef<VLMatrix> img = White(W, H);
        // Doubles as the number of symbols drawn: 0 means noise, 1 or 2 that many symbols.
        const int kind = trial % 3;
        if (kind == 0) {  // binary noise of random density
            const unsigned density = 1 + rng() % 9;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) img->Ptr<uint8_t>(y)[x] = rng() % 10 < density ? 0 : 255;
        } else {  // one or two symbols, some cut by the border
            for (int s = 0; s < kind; ++s)
                DrawSymbol(*img, static_cast<int>(rng() % W) - W / 4, static_cast<int>(rng() % H) - H / 4,
                           8 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 5), rng);
        }
        QTX_CodeArea area(W, H);
        // Corners fall up to 20 pixels outside the image and in any order, which exercises the
        // clamping and crossed boxes.
        for (VLPoint_<int>& p : area.corners)
            p = VLPoint_<int>(static_cast<int>(rng() % (W + 40)) - 20, static_cast<int>(rng() % (H + 40)) - 20);
        if (trial % 4 == 0) {  // an upright quad, the usual case
            const int x0 = static_cast<int>(rng() % W), y0 = static_cast<int>(rng() % H);
            const int x1 = x0 + static_cast<int>(rng() % W), y1 = y0 + static_cast<int>(rng() % H);
            area.corners[0] = VLPoint_<int>(x0, y0);
            area.corners[1] = VLPoint_<int>(x1, y0);
            area.corners[2] = VLPoint_<int>(x1, y1);
            area.corners[3] = VLPoint_<int>(x0, y1);
        }
        // With 1e9 the limit becomes W + H, more dark pixels than a line can hold, so each timing
        // scan takes its first line.
        const float modules[] = {-1.0f, 3.0f, 7.5f, std::numeric_limits<float>::quiet_NaN(), 1e9f};
        area.moduleSize = modules[trial % 5];
        // Search sizes from a few pixels to nearly half the image: the run window inside the box
        // may be wide, narrow or empty.
        const int sizes[] = {3, 10, static_cast<int>(0.2f * static_cast<float>(std::min(W, H))), std::min(W, H) / 2};
        // Dividing by 5 first holds one size while trial % 5 steps through the module sizes, so 20
        // trials cover all 20 pairs.
        const int S = sizes[(trial / 5) % 4];
        DMSampler sampler(img, img, nullptr, nullptr, false);
        sampler.noiseRunLength = static_cast<int>(trial % 3);
        sampler.expectedModuleSize = 2.0f + static_cast<float>(trial % 4);

        SCOPED_TRACE(testing::Message() << "trial " << trial << " " << W << "x" << H << " S " << S);
        // A second sampler with the same settings keeps anything the plain walk's calls might
        // change away from the sampler under test.
        DMSampler reference(img, img, nullptr, nullptr, false);
        reference.noiseRunLength = sampler.noiseRunLength;
        reference.expectedModuleSize = sampler.expectedModuleSize;
        const Box want = PlainSearchBox(reference, *img, S, area);
        Box got{};
        sampler.RefineSearchBox(got.left, got.right, got.top, got.bottom, S, area);
        EXPECT_TRUE(got == want) << "got " << got.left << " " << got.right << " " << got.top << " " << got.bottom
                                 << ", want " << want.left << " " << want.right << " " << want.top << " "
                                 << want.bottom;
    }
}
