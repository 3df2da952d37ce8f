// Whole-module elements placed on the grey profile, the fixed start and stop patterns, the
// bar/space bias from narrow elements and the edge shifts that blur leaves behind.
#include <algorithm>
#include <cmath>
#include <limits>

#include "deblur/OnedDebluring.h"

namespace velorin {
namespace qtx {

namespace {

// Module counts of the fixed patterns, in the order in which they are written.
const int kCode128StopBackward[7] = {2, 1, 1, 1, 3, 3, 2};
const int kCode93Start[6] = {1, 1, 1, 1, 4, 1};
const int kCode93StopBackward[7] = {1, 1, 4, 1, 1, 1, 1};
const int kCode39Star[9] = {1, 3, 1, 1, 3, 1, 3, 1, 1};
const int kCode39StarBackward[9] = {1, 1, 3, 1, 3, 1, 1, 3, 1};

}  // namespace

// Both ends belong to the range, so 3 to 5 averages three samples. A missing profile or a range
// that leaves it gives 0, the same value as a stretch of zeros.
double OneD_Debluring::MeanProfile(int first, int last) const {
    if (!profile || first < 0 || first > last || last >= profileLength) return 0;
    float sum = 0;
    for (int k = first; k <= last; ++k) sum += static_cast<float>(profile[k]);
    return sum / (last - first + 1);
}

// Slides a window of n modules over the allowed starts and returns the centre of the one with the
// smallest mean. Bars are mirrored with 255 - value, so a bar settles on the highest profile
// values and a space on the lowest.
double OneD_Debluring::FindElementWindow(int n, bool isBar, double mw, double lo, double hi) const {
    if (!profile) return -1;
    const int W = std::max(1, static_cast<int>(std::round(static_cast<float>(n * mw))));
    // The loop below excludes hi, so this step lets hi itself be tried: lo 10 and hi 12 test the
    // starts 10, 11 and 12.
    hi += 1;
    // Keeps the inner loop inside the profile: with 100 samples and W 5, hi becomes 94, the last
    // start is 93 and the last sample read is 97.
    if (W + hi >= profileLength) hi = profileLength - 1 - W;
    lo = std::max(lo, 0.0);
    if (hi < 0 || hi > profileLength || lo >= profileLength) return -1;
    int best = 0;
    float bestMean = std::numeric_limits<float>::max();
    for (int k = static_cast<int>(lo); k < hi; ++k) {
        float sum = 0;
        for (int j = k; j < k + W; ++j) sum += static_cast<float>(isBar ? 255.0 - profile[j] : profile[j]);
        const float mean = sum / W;
        if (mean < bestMean) {
            bestMean = mean;
            best = k;
        }
    }
    // The centre uses the unrounded width: start 10 with two modules of 2.6 gives 12.6, although
    // the window was 5 samples wide.
    return best + n * mw * 0.5;
}

// Works from left to right because the centre found for one element limits the search for the
// next. Even indices are bars. Excluded elements keep their old centre, which still serves as that
// limit.
void OneD_Debluring::PlaceElements(bool twoWidthCode, bool useSampled) {
    const int N = static_cast<int>(elements.size());
    for (int i = 0; i + 1 < N; ++i) {
        DeblurElement& e = elements[i];
        if (e.excluded) continue;
        const bool bar = i % 2 == 0;
        const float mw = static_cast<float>(e.moduleWidth);
        // Sampled ends are inclusive and need the + 1; fitted edges are positions, so their
        // difference is already the width.
        float w = useSampled ? static_cast<float>(e.end + 1 - e.start) : static_cast<float>(e.fitEnd - e.fitStart);
        // The bias is mean space minus mean bar, so each colour takes half of it: a bar of 4 and a
        // space of 6 give a bias of 2, and both become 5.
        w += bar ? barSpaceBias / 2 : -barSpaceBias / 2;
        e.fitCount = QuantizeModules(twoWidthCode, MaxModulesAt(elements, i), w, mw).first;
        double lo = useSampled ? e.start - mw / 2.0 : e.fitStart - mw / 2.0;
        double hi = useSampled ? e.start + mw / 2.0 : e.fitEnd + mw / 2.0;
        if (i > 0) lo = std::max(lo, elements[i - 1].centre);
        const DeblurElement& next = elements[i + 1];
        // A later start would carry this element past the middle of the next one.
        hi = std::min(hi, (next.start + next.end) / 2 - e.fitCount * static_cast<double>(mw));
        // The two limits can cross when neighbours crowd the element; lo 20 and hi 15 become 20
        // and 21, which leaves a range to search.
        hi = std::max(hi, lo + 1);
        e.centre = FindElementWindow(e.fitCount, bar, mw, lo, hi);
        if (e.centre > 0) {
            const double A = static_cast<double>(mw) * e.fitCount - w;
            // When the whole-module width misses the measured one by more than 0.4 module, the
            // edges go half a module towards the measurement. With mw 10, count 2 and w 15, A is
            // 5, so 1.5 modules are used and half is 7.5.
            const double modules = std::fabs(A) > 0.4 * mw ? (A > 0 ? e.fitCount - 0.5 : e.fitCount + 0.5) : e.fitCount;
            const double half = mw * modules * 0.5;
            e.fitStart = e.centre - half;
            e.fitEnd = e.centre + half;
            e.fitMean = static_cast<float>(MeanProfile(static_cast<int>(e.fitStart), static_cast<int>(e.fitEnd)));
        }
    }
    if (N >= 1) elements[N - 1].fitCount = 5;
}

// Overwrites measured counts with the known patterns at both ends. The Backward tables list a
// pattern from its far end: written from the end, 2 1 1 1 3 3 2 reads 2 3 3 1 1 1 2 from left to
// right.
void OneD_Debluring::FixStartStopPatterns() {
    if (mode == 0 || (format != 1 && format != 2 && format != 4) || direction == 0) return;
    const int N = static_cast<int>(elements.size());
    const int last = N - 2;  // last code element
    // Element of pattern entry k, written forwards from element 0 or backwards from the end.
    auto at = [&](bool fromEnd, int k) { return fromEnd ? last - k : k; };
    auto misses = [&](bool fromEnd, const int* p, int len) {
        int m = 0;
        for (int k = 0; k < len; ++k) {
            const int i = at(fromEnd, k);
            if (i < 0 || i > last) {
                ++m;
                continue;
            }
            const DeblurElement& e = elements[i];
            // An entry is a miss when the fitted count and both candidates disagree with it; one
            // match among the three is enough. Positions outside the code count as misses too.
            if (e.fitCount != p[k] && e.count != p[k] && e.altCount != p[k]) ++m;
        }
        return m;
    };
    auto write = [&](bool fromEnd, const int* p, int len) {
        for (int k = 0; k < len; ++k) {
            const int i = at(fromEnd, k);
            if (i < 0 || i > last) continue;
            DeblurElement& e = elements[i];
            e.fitCount = e.count = p[k];
            e.altCount = 0;
            e.fixed = 1;
        }
    };
    auto writeChecked = [&](bool fromEnd, const int* p, int len) {
        // Four misses are tolerated whatever the length, so a 9-entry star needs five matches and
        // the 6-entry start needs two.
        if (misses(fromEnd, p, len) <= 4) write(fromEnd, p, len);
    };
    if (format == 2) {
        if (direction > 0) {
            for (int i = 0; i < 6 && i <= last; ++i) elements[i].fixed = 1;
            // The three Code 128 start characters share 2 1 1 and differ afterwards, so the other
            // three elements are marked fixed but keep their measured counts.
            const int start[3] = {2, 1, 1};
            for (int i = 0; i < 3 && i <= last; ++i) elements[i].fitCount = start[i];
            write(true, kCode128StopBackward, 7);
        } else {
            int differences = 0;
            for (int k = 0; k < 7; ++k)
                if (k > last || elements[k].fitCount != kCode128StopBackward[k]) ++differences;
            if (differences <= 3) write(false, kCode128StopBackward, 7);
            // Read backwards, the start character lies at the end; its elements are marked without
            // choosing among the start characters.
            for (int k = 0; k < 6 && last - k >= 0; ++k) elements[last - k].fixed = 1;
        }
    } else if (format == 4) {
        if (direction > 0) {
            writeChecked(false, kCode93Start, 6);
            writeChecked(true, kCode93StopBackward, 7);
        } else {
            writeChecked(false, kCode93StopBackward, 7);
            writeChecked(true, kCode93Start, 6);
        }
    } else {
        // Both calls lay down the star in the same reading direction, since the second one writes
        // the opposite table from the end.
        writeChecked(false, direction > 0 ? kCode39Star : kCode39StarBackward, 9);
        writeChecked(true, direction > 0 ? kCode39StarBackward : kCode39Star, 9);
    }
}

// Compares the typical narrow space with the typical narrow bar; a positive result means that
// spaces measure wider. PlaceElements uses it to correct widths.
void OneD_Debluring::EstimateBiasFromNarrowElements(std::vector<DeblurElement>& list, bool useFitted) {
    const int N = static_cast<int>(list.size());
    auto widthOf = [&](const DeblurElement& e) {
        return useFitted ? static_cast<float>(e.fitEnd - e.fitStart) : static_cast<float>(e.end + 1 - e.start);
    };
    std::vector<float> narrow[2];
    for (int i = 0; i < N; ++i)
        if (list[i].fitCount == 1) narrow[i % 2].push_back(widthOf(list[i]));
    // Asks for a tenth of the elements but at least three: 45 elements need 4, 20 need 3.
    const size_t k = static_cast<size_t>(std::max(3, static_cast<int>(0.1 * N)));
    float mean[2];
    for (int colour = 0; colour < 2; ++colour) {
        std::vector<float>& v = narrow[colour];
        std::sort(v.begin(), v.end());
        if (v.size() < k && N >= 2) {
            // Too few single modules: the narrowest elements of the colour stand in for them.
            std::vector<float> all;
            for (int i = colour; i + 1 < N; i += 2) all.push_back(widthOf(list[i]));
            std::sort(all.begin(), all.end());
            v.assign(all.begin(), all.begin() + std::min(k, all.size()));
        }
        mean[colour] = 0;
        if (!v.empty()) {
            // Averages the lower middle of the sorted widths so that outliers count less: of ten
            // values, indices 2 to 6 are used.
            const size_t a = static_cast<size_t>(0.2 * v.size()), b = static_cast<size_t>(0.6 * v.size());
            float sum = 0;
            for (size_t j = a; j <= b && j < v.size(); ++j) sum += v[j];
            mean[colour] = sum / static_cast<float>(std::min(b, v.size() - 1) - a + 1);
        }
    }
    barSpaceBias = mean[1] - mean[0];
}

// Moves both edges of a dirty element by the same amount, so its width stays as it was. The move
// grows with the grey difference between its two flanks.
void OneD_Debluring::ShiftElementsByContrast(std::vector<DeblurElement>& list) {
    const int N = static_cast<int>(list.size());
    if (!profile) return;
    const double g = (100.0 - edgeSteepness) / 100.0 + 0.4;
    // Steepness 100 gives g 0.4 and gain 0.24; at steepness 50, g is 0.9 and the gain hits its cap
    // of 0.9.
    const double gain = std::min(0.9, 1.5 * g * g);
    const double range = std::fabs(spaceLevel - barLevel);
    for (int i = 0; i + 1 < N; ++i) {
        DeblurElement& e = list[i];
        if (!e.dirty) continue;
        const double s = e.fitStart, f = e.fitEnd, mw = e.moduleWidth;
        double L = 0, R = 0;
        int nL = 0, nR = 0;
        // Each flank is averaged outwards from its edge over about one module, stopping at the
        // ends of the profile.
        for (int p = static_cast<int>(s); p >= 0 && p >= s - mw && p < profileLength; --p, ++nL) L += profile[p];
        for (int q = static_cast<int>(f); q >= 0 && q < profileLength && q <= f + mw; ++q, ++nR) R += profile[q];
        if (nL) L /= nL;
        if (nR) R /= nR;
        const double d = std::fabs(R - L);
        if (d > 8) {
            double avg = 1;
            if (e.count > 0 && e.altCount > 0)
                avg = (e.count + e.altCount) / 2.0;
            else if (e.count > 0)
                avg = e.count;
            else if (e.altCount > 0)
                avg = e.altCount;
            double t = 1;
            // An inner element that stands out little from a neighbour moves more: a smallest
            // level difference of 40 in a range of 100 gives 0.66. The first and last code
            // elements keep 1.
            if (i > 0 && i < N - 2 && range > 0)
                t = (1 - std::min(std::fabs(e.level - list[i - 1].level), std::fabs(e.level - list[i + 1].level)) /
                             range) *
                    1.1;
            const bool bar = i % 2 == 0;
            const double u = bar ? std::min(L, R) : std::max(L, R);
            const double v = std::fabs(u - (bar ? barLevel : spaceLevel));
            if (v > 0) {
                // With t 1, d 40, v 80, gain 0.24, avg 2 and mw 10 the shift is 0.6 samples;
                // dividing by avg moves wide elements less.
                double shift = t * (d / v * gain / avg) * mw;
                // A bar leans towards the lighter side, a space towards the darker one.
                if (bar == (L <= R)) shift = -shift;
                e.fitStart += shift;
                e.fitEnd += shift;
            }
        }
        // Cleared even if no shift was applied, so a second call leaves the element alone until it
        // is marked again.
        e.dirty = false;
    }
}

// Closes gaps and overlaps by giving two neighbours their midpoint as common edge: 20 and 23 both
// become 21.5. The last element is not touched.
void OneD_Debluring::JoinNeighbourEdges(std::vector<DeblurElement>& list) {
    const int N = static_cast<int>(list.size());
    for (int i = 0; i + 2 < N; ++i) {
        DeblurElement& a = list[i];
        DeblurElement& b = list[i + 1];
        if (a.end + 1 - a.start == 0) continue;
        if (a.fitEnd != b.fitStart) a.fitEnd = b.fitStart = (a.fitEnd + b.fitStart) / 2;
    }
}

}  // namespace qtx
}  // namespace velorin
