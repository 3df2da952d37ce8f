/*
 * Locates the lines between modules of a rectified 2D code and measures module sizes.
 * CreateAxisRegions builds one strip per axis, TraceGridLines walks each axis and pulls predicted
 * lines towards the strip's extrema, and RegularizeGridLines forces a line count on the lists,
 * each working on what the step before produced. The remaining functions keep no state and stand
 * apart from that path: a mean without outliers, a dark line test, and a module size from run
 * lengths.
 */
#include "deblur/GridLines.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

void CreateAxisRegions(const VLMatrix* image, const int box[4], const float moduleSize[2], AxisRegions& out,
                       VLContourImgBase* stopContext) {
    const int top = box[0], bottom = box[1], left = box[2], right = box[3];
    const int mx = static_cast<int>(moduleSize[0]), my = static_cast<int>(moduleSize[1]);
    const int height = image ? image->Rows() : 0, width = image ? image->Cols() : 0;
    // Each strip reaches one whole module past the box along its own axis, clamped to the image.
    // That leaves room for an extremum outside the first and last line, which matters because
    // TraceAxis snaps only where it has an extremum on both sides.
    const int y0 = std::max(0, top - mx), y1 = std::min(bottom + mx, height - 1);
    const int x0 = std::max(0, left - my), x1 = std::min(right + my, width - 1);
    out.first = VLRef<RegionOfInterest1D>(new RegionOfInterest1D(
        image, VL_LineSegmentEnhanced(VLPoint_<int>(left, y0), VLPoint_<int>(right, y0)),
        VL_LineSegmentEnhanced(VLPoint_<int>(left, y1), VLPoint_<int>(right, y1)), 0, true, VLRef<VLArray<int>>(),
        moduleSize[0], stopContext));
    out.first->FillMissingExtrema(moduleSize[0]);
    out.second = VLRef<RegionOfInterest1D>(new RegionOfInterest1D(
        image, VL_LineSegmentEnhanced(VLPoint_<int>(x0, top), VLPoint_<int>(x0, bottom)),
        VL_LineSegmentEnhanced(VLPoint_<int>(x1, top), VLPoint_<int>(x1, bottom)), 0, true, VLRef<VLArray<int>>(),
        moduleSize[1], stopContext));
    out.second->FillMissingExtrema(moduleSize[1]);
}

namespace {

// Appends s, then steps by about one module, corrects each predicted position p by the extrema
// around it, and closes with e. A non-null expected does more than give a count: with peaks it
// also turns on the adaptive step and the centring in wide gaps.
void TraceAxis(int s, int e, float m, const RegionOfInterest1D* region, std::vector<int>& out, bool usePeaks,
               bool integerSteps, const int* expected) {
    out.push_back(s);
    // A step that cannot advance would never reach the end.
    if (!(m > 0.0f) || !std::isfinite(m) || e <= s) {
        if (e != s) out.push_back(e);
        return;
    }
    const std::vector<ProfileExtremum> none;
    const std::vector<ProfileExtremum>& list = region ? (usePeaks ? region->peaks : region->valleys) : none;
    // Extremum indices count from the start of the strip, so c turns them into image coordinates.
    const int c = region ? region->crossStart : 0;
    float p = static_cast<float>(s), acc = static_cast<float>(s);
    int counter = s;
    float step = m;
    float window[4] = {m, m, m, m};
    // Bounds the walk by the pixel length of the axis, because snapping can pull p back and a step
    // below one pixel may hardly advance.
    const size_t limit = static_cast<size_t>(e - s) + 2;
    for (size_t guard = 0; guard < limit; ++guard) {
        if (integerSteps && usePeaks) {
            // The cast drops the fraction at each step: from 10 with step 4.6 the positions are
            // 14, 18, 22. Snapping changes p but not counter, so the next prediction ignores it.
            counter = static_cast<int>(counter + step);
            p = static_cast<float>(counter);
        } else if (integerSteps) {
            // Here the fraction is kept in acc and just the result is rounded: from 10 with step
            // 4.6 the positions are 15 and 19. The last branch instead continues from the
            // corrected p, so each snap shifts the lines after it.
            acc += step;
            p = static_cast<float>(RoundHalfAway(acc));
        } else {
            p += step;
        }
        // g becomes the last extremum strictly before p and g + 1 the next one, which relies on
        // the list being in ascending order.
        int g = -1;
        for (size_t k = 0; k < list.size(); ++k)
            if (c + list[k].index < p) g = static_cast<int>(k);
        if (g >= 0 && g + 1 < static_cast<int>(list.size())) {
            const float a = static_cast<float>(c + list[g].index), b = static_cast<float>(c + list[g + 1].index);
            if (usePeaks) {
                if (b - p > p - a && p - a < 0.5f * m) {
                    p = a;
                } else if (p - a >= b - p && b - p < 0.5f * m) {
                    p = b;
                } else if (expected) {
                    // No peak lies within half a module. If the gap is wider than 1.5 modules, p
                    // moves to its middle: with m = 10, last line and peak a at 20, p = 30 and b =
                    // 44, d is 10 and p becomes 32.
                    const float d = std::min(p - a, p - static_cast<float>(out.back()));
                    if ((b - p) + d > 1.5f * m) p += ((b - p) - d) / 2.0f;
                }
            } else if (p - a < 0.9f * m && b - p < 0.9f * m && b - a < 1.3f * m) {
                // Valleys are taken as module centres, so the line goes midway between two of
                // them, provided they are about one module apart. With m = 10, c = 0 and p = 20,
                // valleys at 16 and 27 give 21.5, rounded to 22.
                p = static_cast<float>(c + RoundHalfAway((list[g].index + list[g + 1].index) / 2.0f));
            }
        }
        // Stops short of e so that the closing line does not land beside an almost equal one. For
        // e = 100 and m = 10, peaks stop at 98 and valleys at 95.
        const bool go = usePeaks ? p < e - 0.2f * m : p < e - 0.5f * m;
        if (!go) break;
        out.push_back(RoundHalfAway(p));
        if (usePeaks && expected && out.size() >= 2) {
            // The step follows the mean of the last four gaps, seeded with m: for m = 10 a first
            // gap of 12 gives 10.5. Snapping can make a gap zero or negative, hence the return to
            // m below.
            std::rotate(window, window + 1, window + 4);
            window[3] = static_cast<float>(out[out.size() - 1] - out[out.size() - 2]);
            step = (window[0] + window[1] + window[2] + window[3]) / 4.0f;
            if (!(step > 0.0f)) step = m;
        }
    }
    // The last traced line already serves as the end line when the count is reached and it lies
    // within half a module of e. The size includes lines that were in out before the call.
    if (usePeaks && expected && static_cast<int>(out.size()) >= *expected + 1 && std::abs(e - out.back()) < 0.5f * m)
        return;
    out.push_back(e);
}

}  // namespace

void TraceGridLines(const int range[4], const float moduleSize[2], const AxisRegions& regions, GridLineLists& lines,
                    bool usePeaks, bool integerSteps, const int* expectedCounts) {
    TraceAxis(range[0], range[1], moduleSize[0], regions.first.Get(), lines.first, usePeaks, integerSteps,
              expectedCounts ? &expectedCounts[0] : nullptr);
    TraceAxis(range[2], range[3], moduleSize[1], regions.second.Get(), lines.second, usePeaks, integerSteps,
              expectedCounts ? &expectedCounts[1] : nullptr);
}

void RegularizeGridLines(const int range[4], const int dimensions[2], GridLineLists& lines, int mode) {
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<int>& L = axis == 0 ? lines.first : lines.second;
        const int n = dimensions[axis];
        if (n <= 0 || static_cast<int>(L.size()) == n + 1) continue;
        if (mode == 8 && L.size() >= 16) {
            std::vector<int> out(L.begin(), L.begin() + 8);
            const int from = L[7], to = L[L.size() - 8];
            if (n > 15) {
                // The eight lines kept at each end leave n - 15 to place between them, in n - 14
                // equal steps. For n = 21 that is 6 lines, and 8 + 6 + 8 = 22 = n + 1.
                const float step = static_cast<float>(to - from) / (n - 14);
                for (int k = 1; k <= n - 15; ++k) out.push_back(RoundHalfAway(from + k * step));
            }
            out.insert(out.end(), L.end() - 8, L.end());
            L.swap(out);
            continue;
        }
        const int start = range[2 * axis], end = range[2 * axis + 1];
        const float step = static_cast<float>(end - start) / n;
        L.clear();
        // An empty or reversed range leaves this axis with no lines, since the list has just been
        // cleared.
        if (!(step > 0.0f)) continue;
        float g = static_cast<float>(start);
        // The tolerance of a tenth of a step lets the end line in despite rounding in g, yet stops
        // the one after it: for 0 to 100 and n = 20, 100 passes and 105 does not.
        for (int k = 0; k <= n + 1 && g < end + 0.1f * step; ++k, g += step) L.push_back(RoundHalfAway(g));
    }
}

// Averages the positive values after trimming outliers from the ends of the sorted list; -1 if
// none is positive. Each pass drops at least one value or returns, so the loop ends. For {4, 10,
// 10, 10, 16} the deviation 3.8 exceeds a tenth of the mean, 4 and 16 go, and the result is 10.
float RobustPositiveMean(const float* values, int count) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        if (values[i] > 0) v.push_back(values[i]);
    if (v.empty()) return -1.0f;
    if (v.size() == 1) return static_cast<float>(v[0]);
    std::sort(v.begin(), v.end());
    auto stats = [&](size_t a, size_t b, double& mean, double& dev) {
        mean = 0.0;
        for (size_t i = a; i < b; ++i) mean += v[i];
        mean /= static_cast<double>(b - a);
        double q = 0.0;
        for (size_t i = a; i < b; ++i) q += (v[i] - mean) * (v[i] - mean);
        dev = std::sqrt(q / static_cast<double>(b - a));
    };
    size_t first = 0, end = v.size();
    for (;;) {
        double m, s, mL, sL, mH, sH;
        stats(first, end, m, s);
        if (end - first < 3) return static_cast<float>(m);
        stats(first + 1, end, mL, sL);
        stats(first, end - 1, mH, sH);
        if (s > 0.1 * m) {
            if (end - first - 2 < 2) return static_cast<float>(m);
            ++first;
            // With a small spread, one end is dropped only if that lowers the deviation by over 5
            // percent and more than dropping the other end would.
            --end;
        } else if (sL < s && std::fabs(sL - s) > std::fabs(sH - s) && std::fabs(sL - s) > 0.05 * s && sL > 0.05 * m) {
            ++first;
        } else if (sH < s && std::fabs(sH - s) > std::fabs(sL - s) && std::fabs(sH - s) > 0.05 * s &&
                   std::fabs(mH - m) > 0.05 * m) {
            --end;
        } else {
            return static_cast<float>(m);
        }
    }
}

// Compares the mean of three lines around p with the midpoint between the 5th and 95th percentile
// of a wider band. For a span of 70 the band is p - 20 to p + 20 and the mean uses the middle 50
// pixels. An evenly coloured band gives false, because the comparison is strict.
bool IsDarkLine(const VLMatrix* image, int p, bool horizontal, int first, int last) {
    if (!image || image->IsEmpty()) return false;
    const int len = last - first, q = len / 7, w = 2 * q;
    const int step = std::max(1, len / 10);
    const int lines = horizontal ? image->Rows() : image->Cols();
    const int along = horizontal ? image->Cols() : image->Rows();
    auto pixel = [&](int line, int t) -> int {
        if (line < 0 || line >= lines || t < 0 || t >= along) return -1;
        return horizontal ? image->Ptr<uint8_t>(line)[t] : image->Ptr<uint8_t>(t)[line];
    };
    std::vector<int> samples;
    for (int line = p - w; line <= p + w; ++line) {
        if (line < 0 || line >= lines) continue;
        for (int t = first; t <= last; t += step) {
            const int v = pixel(line, t);
            if (v >= 0) samples.push_back(v);
        }
    }
    if (samples.empty() || len - w <= 0) return false;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const int lo = samples[std::min(n - 1, static_cast<size_t>(0.05 * n))];
    const int hi = samples[std::min(n - 1, static_cast<size_t>(0.95 * n))];
    int64_t sum = 0;
    for (int line = p - 1; line <= p + 1; ++line)
        for (int t = first + q; t <= last - q - 1; ++t) sum += std::max(0, pixel(line, t));
    // The sum loop visits len - w positions on three lines; positions outside the image add 0 and
    // so darken the mean.
    const int mean = static_cast<int>(sum / (static_cast<int64_t>(len - w) * 3));
    return lo + 0.5 * (hi - lo) > mean;
}

float ModuleSizeFromRunHistogram(const std::vector<int>& h) {
    int sum = 0, peaks = 0, empty = 0;
    bool rising = false;
    for (size_t k = 2; k < h.size(); ++k) {
        if (h[k - 1] > h[k - 2])
            rising = true;
        else if (h[k - 1] < h[k - 2])
            rising = false;
        // On a plateau rising keeps its value, so the peak is placed at the plateau's last bin.
        // This test comes before the stop at the second empty bin, so a peak that falls straight
        // to zero still counts.
        if (h[k - 1] >= h[k - 2] && rising && h[k] < h[k - 1]) {
            sum += static_cast<int>(k - 1);
            ++peaks;
        }
        if (h[k] == 0 && ++empty >= 2) break;
    }
    if (peaks == 0) return -1.0f;
    // Divides by 1 + 2 + ... + peaks: peaks at 4 and 8 give 12 / 3 = 4.
    return static_cast<float>(sum) / (peaks * (peaks + 1) / 2);
}

void EstimateModuleSizeFromRuns(const VLMatrix* binary, float* moduleX, float* moduleY) {
    if (moduleX) *moduleX = -1.0f;
    if (moduleY) *moduleY = -1.0f;
    if (!binary || binary->IsEmpty()) return;
    const int height = binary->Rows(), width = binary->Cols();
    // Keeps at most 256 samples per axis: a height of 256 gives step 1, 257 gives 2 and 1000 gives
    // 4. Run lengths count samples.
    const int sy = ((height - 1) >> 8) + 1, sx = ((width - 1) >> 8) + 1;
    std::vector<int> horizontal(static_cast<size_t>(width / sx + 2)), vertical(static_cast<size_t>(height / sy + 2));
    for (int y = 0; y < height; y += sy) {
        const uint8_t* row = binary->Ptr<uint8_t>(y);
        int run = 1;
        for (int x = sx; x < width; x += sx) {
            if (row[x] == row[x - sx]) {
                ++run;
            } else {
                // A run is recorded when the colour changes, so the one still open at the end of a
                // row or column is left out.
                ++horizontal[static_cast<size_t>(run)];
                run = 1;
            }
        }
    }
    for (int x = 0; x < width; x += sx) {
        int run = 1;
        for (int y = sy; y < height; y += sy) {
            if (binary->Ptr<uint8_t>(y)[x] == binary->Ptr<uint8_t>(y - sy)[x]) {
                ++run;
            } else {
                ++vertical[static_cast<size_t>(run)];
                run = 1;
            }
        }
    }
    if (moduleX) *moduleX = ModuleSizeFromRunHistogram(horizontal);
    if (moduleY) *moduleY = ModuleSizeFromRunHistogram(vertical);
}

}  // namespace qtx
}  // namespace velorin
