// The row address patterns of a blurred Micro PDF417 symbol against their drawings: every RAP
// of a layout is known once its row count is, so the layout whose RAP columns fit best gives the
// row count, and its best blur is the blur the codeword cells are matched through.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/SamePixels.h"
#include "pdf417/MicroPDF417Deblur.h"
#include "pdf417/MicroPdf417Layouts.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kSteps = PDF417PatternBank::kSteps;
// A RAP with the module before it and the bar after it (the next codeword's first bar, or the
// termination bar after the right RAP).
constexpr int kRapModules = 12;
constexpr int kBlurCount = 11;  // sigmas 0.3 .. 1.3 modules
constexpr int kCoarseRows = 6;  // rows a side that compare the layouts

float BlurAt(int k) { return 0.3f + 0.1f * static_cast<float>(k); }

// The six element widths of a 10-module pattern (first module in bit 9) and a closing one-module
// bar.
void RapElements(int32_t pattern, int elements[7]) {
    int e = 0, run = 0;
    bool dark = true;
    for (int bit = 9; bit >= 0; --bit) {
        const bool on = ((pattern >> bit) & 1) != 0;
        if (on != dark) {
            if (e < 6) elements[e++] = run;
            run = 0;
            dark = on;
        }
        ++run;
    }
    if (e < 6) elements[e++] = run;
    while (e < 6) elements[e++] = 0;
    elements[6] = 1;
}

// Every RAP of both sets drawn through every blur of the search, built once per thread.
class RapDrawings {
public:
    static const RapDrawings& Get() {
        thread_local const RapDrawings drawings;
        return drawings;
    }
    // Null for a flat drawing.
    const float* At(int set, int number, int blur) const {
        const size_t k = Index(set, number, blur);
        return m_drawn[k] ? m_samples.data() + k * kSamples : nullptr;
    }

private:
    static constexpr int kSamples = kRapModules * kSteps;
    static size_t Index(int set, int number, int blur) {
        return (static_cast<size_t>(set) * 52 + static_cast<size_t>(number - 1)) * kBlurCount + blur;
    }
    RapDrawings() : m_samples(2 * 52 * kBlurCount * kSamples, 0.0f), m_drawn(2 * 52 * kBlurCount, 0) {
        // A kernel a blur, not one a drawing: its taps cost more than the drawing.
        for (int k = 0; k < kBlurCount; ++k) {
            const PDF417BlurKernel kernel(BlurAt(k));
            for (int set = 0; set < 2; ++set)
                for (int number = 1; number <= 52; ++number) {
                    int elements[7];
                    RapElements(set == 0 ? zxing::pdf417::SideRapPattern(number)
                                         : zxing::pdf417::CentreRapPattern(number),
                                elements);
                    const size_t i = Index(set, number, k);
                    m_drawn[i] = kernel.Draw(elements, 7, 1, kRapModules, m_samples.data() + i * kSamples);
                }
        }
    }
    std::vector<float> m_samples;
    std::vector<uint8_t> m_drawn;
};

}  // namespace

bool MicroPDF417_Deblur::FitLayoutByRaps(const VLMatrix& image, const VLPoint_<float> c[4],
                                         const std::vector<int>& b, float m, MicroRapFit* out) const {
    // A fit cut short by a stop is no answer to keep.
    if (!m_rapFits || !out || CheapStop() || NeedExit()) return MeasureLayoutByRaps(image, c, b, m, out);
    std::vector<int64_t> words;
    words.reserve(11 + b.size());
    auto bits = [&words](float v) {
        int32_t w;
        std::memcpy(&w, &v, sizeof(w));
        words.push_back(w);
    };
    for (int k = 0; k < 4; ++k) {
        bits(c[k].x);
        bits(c[k].y);
    }
    bits(m);
    words.push_back(composite);
    words.push_back(static_cast<int64_t>(b.size()));
    words.insert(words.end(), b.begin(), b.end());
    if (const std::pair<bool, MicroRapFit>* kept = m_rapFits->fits.Find(image, words)) {
        if (kept->first) *out = kept->second;
        return kept->first;
    }
    MicroRapFit fit;
    const bool measured = MeasureLayoutByRaps(image, c, b, m, &fit);
    if (measured) *out = fit;
    if (CheapStop() || NeedExit()) return measured;
    if (!m_rapFitImage || !SamePixels(m_rapFitImage->Mat(), image.Mat())) m_rapFitImage = VLMatrix::Clone(image);
    m_rapFits->fits.Keep(m_rapFitImage, std::move(words), std::make_pair(measured, fit));
    return measured;
}

bool MicroPDF417_Deblur::MeasureLayoutByRaps(const VLMatrix& image, const VLPoint_<float> c[4],
                                             const std::vector<int>& b, float m, MicroRapFit* out) const {
    const int n = static_cast<int>(b.size()) - 1;
    const int dataColumnCount = n == 3 ? 1 : n == 4 ? 2 : n == 6 ? 3 : n == 7 ? 4 : 0;
    if (!out || dataColumnCount == 0 || image.IsEmpty() || !(m > 0.0f)) return false;
    const std::vector<zxing::pdf417::MicroPdf417Layout> layouts =
        zxing::pdf417::MicroPdf417Layouts(dataColumnCount, composite != 0);
    if (layouts.empty()) return false;
    // Elements read: the left RAP, the centre RAP (3 and 4 data columns) and the right RAP.
    struct Side {
        int element;
        int set;  // 0 left and right set, 1 centre set
    };
    Side sides[3];
    int sideCount = 0;
    sides[sideCount++] = {0, 0};
    if (n >= 6) sides[sideCount++] = {n == 6 ? 2 : 3, 1};
    sides[sideCount++] = {n - 1, 0};
    const float dx = c[1].x - c[0].x;
    std::vector<float> profile;
    PDF417ProfileWindows windows;
    const RapDrawings& drawings = RapDrawings::Get();
    // The mean fit of a layout's RAPs at each of the given blurs, over at most rowLimit rows
    // spread down the symbol, each RAP sought up to rangeSteps samples either way; false when it
    // has none.
    auto measure = [&](const zxing::pdf417::MicroPdf417Layout& layout, const int* blurs, int blurCount, int rowLimit,
                       int rangeSteps, float* means) {
        const int R = layout.rows;
        // Rows under two pixels leave no middle to read: no such layout.
        if ((std::min(c[3].y - c[0].y, c[2].y - c[1].y)) / static_cast<float>(R) < 2.0f) return false;
        std::fill(means, means + blurCount, 0.0f);
        int fits = 0;
        for (int s = 0; s < sideCount; ++s) {
            const int e = sides[s].element;
            const int start = s == 0 ? layout.left : s + 1 == sideCount ? layout.right : layout.centre;
            if (start < 1) continue;
            const float x = static_cast<float>(b[e]) - m;
            const float t = std::fabs(dx) > 1.0f ? std::min(std::max((x - c[0].x) / dx, 0.0f), 1.0f) : 0.0f;
            const float top = c[0].y + t * (c[1].y - c[0].y), bottom = c[3].y + t * (c[2].y - c[3].y);
            const float h = (bottom - top) / static_cast<float>(R);
            const int x0 = static_cast<int>(x - 2.0f * m), x1 = static_cast<int>(x + (kRapModules + 2) * m) + 1;
            const int K = std::min(R, rowLimit);
            for (int i = 0; i < K; ++i) {
                const int r = i * R / K;
                if (CheapStop()) return false;
                const int y0 = static_cast<int>(top + (static_cast<float>(r) + 0.25f) * h + 0.5f);
                const int y1 = std::max(y0 + 1, static_cast<int>(top + (static_cast<float>(r) + 0.75f) * h + 0.5f));
                ColumnDarkness(image, y0, y1, x0, x1, profile);
                ++fits;
                if (!windows.Build(profile.data(), static_cast<int>(profile.size()), x - static_cast<float>(x0), m,
                                   kRapModules, rangeSteps))
                    continue;
                const int number = (r + start - 1) % 52 + 1;
                for (int k = 0; k < blurCount; ++k)
                    means[k] += std::max(windows.BestFit(drawings.At(sides[s].set, number, blurs[k])), 0.0f);
            }
        }
        if (fits == 0) return false;
        for (int k = 0; k < blurCount; ++k) means[k] /= static_cast<float>(fits);
        return true;
    };
    // Every layout at a few blurs over a few rows; the best of them at every blur over every row.
    static const int kCoarse[] = {2, 5, 8};
    constexpr int kCoarseCount = sizeof(kCoarse) / sizeof(kCoarse[0]);
    const zxing::pdf417::MicroPdf417Layout* chosen = nullptr;
    float chosenFit = -2.0f;
    for (const zxing::pdf417::MicroPdf417Layout& layout : layouts) {
        if (NeedExit()) return false;
        float means[kCoarseCount];
        if (!measure(layout, kCoarse, kCoarseCount, kCoarseRows, kSteps, means)) continue;
        for (float mean : means)
            if (mean > chosenFit) {
                chosenFit = mean;
                chosen = &layout;
            }
    }
    if (!chosen) return false;
    int all[kBlurCount];
    for (int k = 0; k < kBlurCount; ++k) all[k] = k;
    float means[kBlurCount];
    if (!measure(*chosen, all, kBlurCount, chosen->rows, 3 * kSteps / 2, means)) return false;
    MicroRapFit best;
    for (int k = 0; k < kBlurCount; ++k)
        if (means[k] > best.fit) {
            best.fit = means[k];
            best.rows = chosen->rows;
            best.blur = BlurAt(k);
        }
    if (best.rows < 1) return false;
    *out = best;
    return true;
}

bool MicroPDF417_Deblur::SymbolExtent(const VLMatrix& image, const VLPoint_<float> c[4], int* left, int* right) {
    if (image.IsEmpty() || !left || !right) return false;
    const float top = std::max(c[0].y, c[1].y), bottom = std::min(c[2].y, c[3].y);
    const float inset = (bottom - top) / 10.0f;
    std::vector<float> profile;
    ColumnDarkness(image, static_cast<int>(top + inset), static_cast<int>(bottom - inset) + 1, 0, image.Cols() - 1,
                   profile);
    const int n = static_cast<int>(profile.size());
    if (n < 8) return false;
    const auto range = std::minmax_element(profile.begin(), profile.end());
    const float lo = *range.first, hi = *range.second;
    if (hi - lo < 20.0f) return false;
    // A third of the way up: the termination bar, one module, keeps less than half its darkness
    // under a blur of most of a module.
    const float threshold = lo + (hi - lo) / 3.0f;
    int first = 0, last = n - 1;
    while (first < n && profile[first] < threshold) ++first;
    while (last > first && profile[last] < threshold) --last;
    if (last - first < 8) return false;
    // The steepest rise and fall near the crossings are the edges.
    const int reach = std::max(2, (last - first) / 60);
    int rise = first, fall = last;
    float steepest = 0.0f;
    for (int x = std::max(0, first - reach); x < std::min(n - 1, first + reach); ++x)
        if (profile[x + 1] - profile[x] > steepest) {
            steepest = profile[x + 1] - profile[x];
            rise = x + 1;
        }
    steepest = 0.0f;
    for (int x = std::max(0, last - reach); x < std::min(n - 1, last + reach); ++x)
        if (profile[x] - profile[x + 1] > steepest) {
            steepest = profile[x] - profile[x + 1];
            fall = x + 1;
        }
    if (fall <= rise) return false;
    *left = rise;
    *right = fall;
    return true;
}

bool MicroPDF417_Deblur::SplitByRapFit(const VLMatrix& image, const VLPoint_<float> c[4], int left, float right,
                                       std::vector<int>& boundaries, MicroRapFit* out) const {
    // Element widths in modules of the plain layouts of 1 to 4 data columns; the termination bar
    // follows the right RAP.
    static const int kWidths[4][8] = {{3, 10, 17, 10},
                                      {4, 10, 17, 17, 10},
                                      {6, 10, 17, 10, 17, 17, 10},
                                      {7, 10, 17, 17, 10, 17, 17, 10}};
    if (!out || right <= static_cast<float>(left)) return false;
    MicroRapFit best;
    std::vector<int> split;
    for (const int* widths : kWidths) {
        const int n = widths[0];
        int modules = 1;
        for (int e = 1; e <= n; ++e) modules += widths[e];
        const float m = (right - static_cast<float>(left)) / static_cast<float>(modules);
        if (m < 1.0f) continue;
        split.assign(1, left);
        int at = 0;
        for (int e = 1; e <= n; ++e) {
            at += widths[e];
            split.push_back(left + static_cast<int>(static_cast<float>(at) * m + 0.5f));
        }
        MicroRapFit fit;
        if (!FitLayoutByRaps(image, c, split, m, &fit)) {
            if (NeedExit()) return false;
            continue;
        }
        if (fit.fit > best.fit) {
            best = fit;
            boundaries = split;
        }
    }
    if (best.rows < 1) return false;
    *out = best;
    return true;
}

}  // namespace qtx
}  // namespace velorin
