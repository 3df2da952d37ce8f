#include "locate/BlurredBullseyeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/BarcodeFormatContainer.h"
#include "imaging/DarkComponents.h"
#include "locate/BlurredFinderSearch.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kMaxBlobs = 16;
constexpr int kMaxComponents = 4096;
// Below this a module is not resolved even before the blur.
constexpr float kMinModule = 1.5f;
// Compact symbols score 0.3-0.4 with the full-range rings (their mode message and data lie where
// the two outer rings would be), full-range ones 0.6-0.9 up to a blur of 0.85 module.
constexpr float kFullRangeScore = 0.5f;
// Texture correlates with the rings by chance up to about 0.4 at its best scale and shift.
constexpr float kMinScore = 0.55f;
constexpr float kScaleStep = 0.04f;
// Bull's eyes under a blur up to 0.85 module score 0.58 and more at the coarse steps; most blurred
// DataMatrix and MaxiCode symbols stay under this, so the fine search is not spent on them.
constexpr float kCoarseScore = 0.5f;

// Module means from box sums: one integral image per search, four look-ups per module.
class RingScorer {
public:
    explicit RingScorer(const VLMatrix& grey) : cols(grey.Cols()), rows(grey.Rows()) {
        cv::integral(grey.Mat(), sums, CV_32S);
    }

    // Whether the rings around (x, y) lie inside the image.
    bool Fits(float x, float y, float m, int rings) const {
        if (!(m > 0) || rings < 1) return false;
        const float reach = (rings + 0.5f) * m;
        return !(x - reach < 0 || y - reach < 0 || x + reach > cols || y + reach > rows);
    }

    // The pixel spans of the modules along one axis, centred on c: lo[k] and hi[k] for module
    // k - rings.
    void Spans(float c, float m, int rings, int limit, int* lo, int* hi) const {
        const float q = 0.25f * m;
        for (int k = -rings; k <= rings; ++k) Span(c + k * m, q, limit, lo[k + rings], hi[k + rings]);
    }

    float Score(float x, float y, float m, int rings) const {
        if (!Fits(x, y, m, rings)) return -1.0f;
        // A module's pixel span along x depends only on its column, along y only on its row: each
        // is found once, not once per module.
        const int side = 2 * rings + 1;
        int inlineSpans[4 * (2 * kInlineRings + 1)];
        std::vector<int> heapSpans;
        int* x0 = inlineSpans;
        if (rings > kInlineRings) {
            heapSpans.resize(4 * static_cast<size_t>(side));
            x0 = heapSpans.data();
        }
        int* x1 = x0 + side;
        int* y0 = x1 + side;
        int* y1 = y0 + side;
        Spans(x, m, rings, cols, x0, x1);
        Spans(y, m, rings, rows, y0, y1);
        return ScoreSpans(x0, x1, y0, y1, rings);
    }

    // The score of rings whose modules span columns x0[i]..x1[i] and rows y0[j]..y1[j].
    float ScoreSpans(const int* x0, const int* x1, const int* y0, const int* y1, int rings) const {
        const int side = 2 * rings + 1;
        double sum = 0, sumSquares = 0, signedSum = 0;
        const int n = side * side;
        // The signs add up to whole numbers, exact in any order: ring k holds 8k modules.
        double signs = -1.0;
        for (int k = 1; k <= rings; ++k) signs += (k % 2 == 0 ? -8.0 : 8.0) * k;
        const SignTable& table = Signs();
        for (int j = -rings; j <= rings; ++j) {
            const int32_t* top = sums.ptr<int32_t>(y0[j + rings]);
            const int32_t* bottom = sums.ptr<int32_t>(y1[j + rings]);
            const int height = y1[j + rings] - y0[j + rings];
            const bool tabled = rings <= kInlineRings;
            const double* rowSigns = tabled ? table.s[j + kInlineRings] + kInlineRings : nullptr;
            for (int i = -rings; i <= rings; ++i) {
                // The module's mean from four look-ups in the box sums.
                const int a = x0[i + rings], b = x1[i + rings];
                const int32_t total = bottom[b] - top[b] - bottom[a] + top[a];
                const double g = static_cast<float>(total) / static_cast<float>((b - a) * height);
                const double s = tabled ? rowSigns[i] : SignAt(i, j);
                sum += g;
                sumSquares += g * g;
                signedSum += s * g;
            }
        }
        const double mean = sum / n, variance = sumSquares - n * mean * mean;
        if (!(variance > 1e-6)) return 0.0f;
        // Correlation of the means with the signs, each centred.
        const double covariance = signedSum - mean * signs;
        const double signVariance = n - signs * signs / n;
        return static_cast<float>(covariance / std::sqrt(variance * signVariance));
    }

    int Cols() const { return cols; }
    int Rows() const { return rows; }

private:
    static constexpr int kInlineRings = 16;

    // Even rings are dark.
    static double SignAt(int i, int j) { return std::max(std::abs(i), std::abs(j)) % 2 == 0 ? -1.0 : 1.0; }
    // The sign of every module up to kInlineRings rings, found once.
    struct SignTable {
        double s[2 * kInlineRings + 1][2 * kInlineRings + 1];
        SignTable() {
            for (int j = -kInlineRings; j <= kInlineRings; ++j)
                for (int i = -kInlineRings; i <= kInlineRings; ++i) s[j + kInlineRings][i + kInlineRings] = SignAt(i, j);
        }
    };
    static const SignTable& Signs() {
        static const SignTable table;
        return table;
    }

    // The middle half of a module centred on c along one axis, at least a pixel; pixel edges at
    // integers, clamped to [0, limit).
    static void Span(float c, float q, int limit, int& lo, int& hi) {
        // Coordinates are positive inside the image: truncation after adding a half rounds.
        lo = static_cast<int>(c - q + 0.5f);
        hi = static_cast<int>(c + q + 0.5f);
        if (hi <= lo) hi = lo + 1;
        lo = std::max(0, std::min(lo, limit - 1));
        hi = std::max(lo + 1, std::min(hi, limit));
    }

    cv::Mat sums;
    int cols, rows;
};

struct ScaleFit {
    float score = -1.0f, m = 0.0f, x = 0.0f, y = 0.0f;
};

// The best ring score over module sizes from m0 to m1 (log steps) and shifts of the centre up to
// `reach` modules in steps of `step` modules.
ScaleFit FitRings(const RingScorer& scorer, float x, float y, float m0, float m1, float logStep, float reach,
                  float step, int rings) {
    ScaleFit best;
    if (rings < 1) return best;
    const int shifts = static_cast<int>(std::lround(reach / step));
    const int count = 2 * shifts + 1, side = 2 * rings + 1;
    // A shift's spans along x serve every shift along y, and the reverse: each is found once a scale.
    std::vector<int> xSpans(2 * static_cast<size_t>(side) * count), ySpans(xSpans.size());
    for (float lm = std::log(m0); lm <= std::log(m1) + 1e-6f; lm += logStep) {
        const float m = std::exp(lm);
        for (int k = -shifts; k <= shifts; ++k) {
            int* xs = &xSpans[2 * static_cast<size_t>(side) * (k + shifts)];
            int* ys = &ySpans[2 * static_cast<size_t>(side) * (k + shifts)];
            scorer.Spans(x + k * step * m, m, rings, scorer.Cols(), xs, xs + side);
            scorer.Spans(y + k * step * m, m, rings, scorer.Rows(), ys, ys + side);
        }
        for (int sy = -shifts; sy <= shifts; ++sy) {
            const int* ys = &ySpans[2 * static_cast<size_t>(side) * (sy + shifts)];
            for (int sx = -shifts; sx <= shifts; ++sx) {
                const float cx = x + sx * step * m, cy = y + sy * step * m;
                const int* xs = &xSpans[2 * static_cast<size_t>(side) * (sx + shifts)];
                const float s = scorer.Fits(cx, cy, m, rings) ? scorer.ScoreSpans(xs, xs + side, ys, ys + side, rings)
                                                              : -1.0f;
                if (s > best.score) best = {s, m, cx, cy};
            }
        }
    }
    return best;
}

}  // namespace

float BullseyeRingScore(const VLMatrix& grey, float x, float y, float m, int rings) {
    if (grey.IsEmpty() || grey.Type() != CV_8UC1 || grey.Cols() < 2 || grey.Rows() < 2) return -1.0f;
    return RingScorer(grey).Score(x, y, m, rings);
}

std::vector<BlurredBullseye> FindBlurredBullseyes(const VLMatrix& grey) {
    std::vector<BlurredBullseye> found;
    if (grey.IsEmpty() || grey.Type() != CV_8UC1 || grey.Cols() < 24 || grey.Rows() < 24) return found;
    int lo = 0, hi = 255;
    if (!GreyRangeWithoutTails(grey, lo, hi)) return found;
    // The blur merges a symbol's modules into one blob darker than the light around it.
    const int level = hi - (hi - lo) / 4;
    const std::vector<DarkComponent> components = FindDarkComponents(grey, level - 1, 8);
    struct Blob {
        int x, y, w, h;
    };
    std::vector<Blob> blobs;
    const int smallest = static_cast<int>(std::ceil(15 * kMinModule));
    const size_t considered = std::min(components.size(), static_cast<size_t>(kMaxComponents));
    for (size_t c = 0; c < considered; ++c) {
        const DarkComponent& d = components[c];
        const int n = d.area, w = d.width, h = d.height;
        if (w < smallest || h < smallest || 4 * std::max(w, h) > 5 * std::min(w, h) || 10 * n < 3 * w * h) continue;
        blobs.push_back({d.left, d.top, w, h});
    }
    // The largest first: a page seldom holds more symbols than this.
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.w * a.h > b.w * b.h; });
    const RingScorer scorer(grey);
    if (blobs.size() > static_cast<size_t>(kMaxBlobs)) blobs.resize(kMaxBlobs);

    for (const Blob& b : blobs) {
        const float x = b.x + 0.5f * b.w, y = b.y + 0.5f * b.h;
        const float side = 0.5f * (b.w + b.h);
        // The blob is the symbol and a little of the blur around it: 15 to 151 modules.
        const float m0 = std::max(kMinModule, side / 160.0f), m1 = side / 13.0f;
        if (m1 < m0) continue;
        BlurredBullseye e;
        e.x = x;
        e.y = y;
        e.halfExtent = 0.5f * std::max(b.w, b.h);
        // Coarse over scales and half-module shifts with the three inner rings, which every bull's
        // eye shares; then fine around the best with the rings of each kind.
        const ScaleFit coarse = FitRings(scorer, x, y, m0, m1, kScaleStep, 0.5f, 0.5f, 3);
        if (coarse.score < kCoarseScore) continue;
        for (const int rings : {4, 6}) {
            const bool full = rings == 6;
            // Full-range rings only around a compact fit, and only where 19 modules fit the blob.
            if (full && (e.moduleSize <= 0 || 19 * coarse.m > 1.1f * side)) continue;
            const ScaleFit fine = FitRings(scorer, coarse.x, coarse.y, coarse.m * std::exp(-kScaleStep),
                                           coarse.m * std::exp(kScaleStep), kScaleStep / 3, 0.25f, 0.125f, rings);
            if (full ? fine.score < kFullRangeScore : fine.score < kMinScore) continue;
            // The full-range rings win whenever they fit: a compact template fits their middle too.
            if (full || fine.score > e.score) {
                e.x = fine.x;
                e.y = fine.y;
                e.moduleSize = fine.m;
                e.score = fine.score;
                e.fullRange = full;
            }
        }
        if (e.moduleSize > 0 && e.score >= std::min(kMinScore, kFullRangeScore)) found.push_back(e);
    }
    return found;
}

std::vector<QTX_CodeArea> AreasFromBlurredBullseyes(const std::vector<BlurredBullseye>& bullseyes, int width,
                                                    int height) {
    std::vector<QTX_CodeArea> areas;
    for (const BlurredBullseye& e : bullseyes) {
        const float h = (e.fullRange ? 6.5f : 4.5f) * e.moduleSize;
        const float H = std::max(e.halfExtent + e.moduleSize, h + 2 * e.moduleSize);
        const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
        VLPoint_<int> ring[4], corners[4];
        bool inside = true;
        for (int k = 0; k < 4; ++k) {
            ring[k] = VLPoint_<int>(static_cast<int>(std::lround(e.x + sx[k] * h)), static_cast<int>(std::lround(e.y + sy[k] * h)));
            inside = inside && ring[k].x >= 0 && ring[k].y >= 0 && ring[k].x < width && ring[k].y < height;
            corners[k] = VLPoint_<int>(std::min(std::max(static_cast<int>(std::lround(e.x + sx[k] * H)), 0), width - 1),
                                       std::min(std::max(static_cast<int>(std::lround(e.y + sy[k] * H)), 0), height - 1));
        }
        if (!inside) continue;
        QTX_CodeArea area(width, height);
        area.formatContainer.locatedFormatGroup = LFG_AZTEC;
        area.moduleSize = e.moduleSize;
        area.SetCorners(corners);
        area.aztecModuleSize = e.moduleSize;
        area.aztecCentreX = static_cast<int64_t>(e.x);
        area.aztecCentreY = static_cast<int32_t>(e.y);
        for (int k = 0; k < 4; ++k) area.aztecCorners[k] = ring[k];
        area.aztecScore = static_cast<int32_t>(std::lround(100 * e.score));
        area.aztecKind = e.fullRange ? 0 : 1;
        areas.push_back(area);
    }
    return areas;
}

}  // namespace qtx
}  // namespace velorin
