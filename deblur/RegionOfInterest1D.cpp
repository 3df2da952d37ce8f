/*
 * Reduces the strip between two edge lines of an image to a one-dimensional profile, one sum per
 * image line, and reads the module spacing from its peaks and valleys. The constructor fixes the
 * strip and runs GradientStep or IntensityStep; both smooth the profile, collect extrema and
 * average the gaps between them after trimming outliers. Extremum indices count from crossStart,
 * so adding it gives an image line. Both steps append to the peak and valley lists, so Recompute
 * clears them first, and the weight arrays are rebuilt when the lists change. Strength 0 marks an
 * extremum that was filled in, not measured.
 */
#include "deblur/RegionOfInterest1D.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "contour/VLContourImgBase.h"

namespace velorin {
namespace qtx {

namespace {

// Gives one gap fewer than there are extrema. Sorting puts the outliers at the two ends, so the
// trimming loops only have to move the ends of a range.
std::vector<int> SortedGaps(const std::vector<ProfileExtremum>& list) {
    std::vector<int> gaps;
    for (size_t i = 1; i < list.size(); ++i) gaps.push_back(list[i].index - list[i - 1].index);
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

}  // namespace

// The result is a sum, not a mean: with w = 3 the values, and so the extremum strengths taken from
// them, are on three times the scale of the profile.
std::vector<int> BoxSmooth(const int* v, int n, int w) {
    std::vector<int> S(static_cast<size_t>(std::max(0, n)));
    const int h = w / 2;
    for (int j = 0; j < n; ++j) {
        int64_t sum = 0;
        if (j >= h && j < n - h) {
            for (int k = j - h; k <= j + h; ++k) sum += v[k];
        } else {
            // The first and last w / 2 samples lack a full window. Multiplying by w keeps them on
            // the scale of their neighbours; a plain copy would look like a deep drop at both
            // ends.
            sum = static_cast<int64_t>(w) * v[j];
        }
        S[static_cast<size_t>(j)] = static_cast<int>(std::min<int64_t>(sum, INT_MAX));
    }
    return S;
}

// Drops the largest gap as long as that lowers the deviation and either the drop exceeds 5 % of it
// or the deviation exceeds 5 % of the mean. Gaps 10, 10, 10, 20 lose the 20 and give 10. An empty
// list gives -1.
float TopTrimmedSpacing(const std::vector<ProfileExtremum>& list) {
    if (list.empty()) return -1.0f;
    const std::vector<int> gaps = SortedGaps(list);
    size_t i = gaps.size();
    while (i >= 2) {
        const Spread all = SpreadOf(gaps, 0, i), fewer = SpreadOf(gaps, 0, i - 1);
        const double s = all.deviation, s1 = fewer.deviation;
        if (s1 < s && (s - s1 > 0.05 * s || s > 0.05 * all.mean))
            --i;
        else
            break;
    }
    return static_cast<float>(SpreadOf(gaps, 0, i).mean);
}

// Trims whichever end lowers the deviation more, so a false extra extremum that splits a gap is
// removed too. Gaps 4, 10, 10, 10 give 10 here, while TopTrimmedSpacing stops at once and gives
// 8.5. When both ends help equally, as in 5, 10, 15, trimming stops.
float TwoSidedTrimmedSpacing(const std::vector<ProfileExtremum>& list) {
    if (list.empty()) return -1.0f;
    const std::vector<int> gaps = SortedGaps(list);
    size_t first = 0, end = gaps.size();
    while (end - first >= 2) {
        const Spread all = SpreadOf(gaps, first, end);
        const double s = all.deviation;
        const double dL = SpreadOf(gaps, first + 1, end).deviation - s;
        const double dH = SpreadOf(gaps, first, end - 1).deviation - s;
        if (dL < 0 && std::fabs(dL) > std::fabs(dH) && (std::fabs(dL) > 0.05 * s || s > 0.05 * all.mean))
            ++first;
        else if (dH < 0 && std::fabs(dH) > std::fabs(dL) && (std::fabs(dH) > 0.05 * s || s > 0.05 * all.mean))
            --end;
        else
            break;
    }
    return static_cast<float>(SpreadOf(gaps, first, end).mean);
}

// The two-sided value wins only when it is far larger or above 20 pixels: 4 and 13 give 13, but 9
// and 10 give 9. For an empty list both inputs are -1 and so is the result.
float ChooseSpacing(float trimmed, float twoSided) {
    return (twoSided > 3.0f * trimmed || twoSided > 20.0f) ? twoSided : trimmed;
}

// Walks out from each valley in [lo, hi] while the smoothed profile stays less than a fifth of the
// valley's strength above its bottom. Both sides start at 1, so the bottom sample counts twice and
// the narrowest width is 2. A valley with a side reaching m is left out; 0 means that no valley
// counted.
float MeanValleyFloorWidth(const std::vector<int>& S, const std::vector<ProfileExtremum>& valleys, int lo, int hi,
                           float m) {
    const int n = static_cast<int>(S.size());
    int64_t total = 0;
    int counted = 0;
    for (const ProfileExtremum& e : valleys) {
        const int v = e.index;
        if (v < lo || v > hi || v < 0 || v >= n) continue;
        const float limit = std::abs(e.strength) / 5.0f;
        int left = 1, right = 1;
        for (int k = v - 1; k >= 0 && S[k] - S[v] < limit; --k) ++left;
        for (int k = v + 1; k < n && S[k] - S[v] < limit; ++k) ++right;
        if (left < m && right < m) {
            total += left + right;
            ++counted;
        }
    }
    return counted ? static_cast<float>(total) / counted : 0.0f;
}

// The edges may come in either order and direction. Along its axis the strip covers only the
// stretch both edges share; across it, it reaches from the outermost point of one to the outermost
// point of the other.
RegionOfInterest1D::RegionOfInterest1D(const VLMatrix* image_, const VL_LineSegmentEnhanced& a,
                                       const VL_LineSegmentEnhanced& b, int level_, bool gradientMode_,
                                       const VLRef<VLArray<int>>& profile_, float moduleSize_,
                                       VLContourImgBase* stopContext_)
    : image(image_),
      edgeA(a),
      edgeB(b),
      gradientMode(gradientMode_),
      level(level_),
      profile(profile_),
      stopContext(stopContext_) {
    horizontal = std::abs(a.start.x - a.end.x) >= std::abs(a.start.y - a.end.y);
    auto cross = [this](const VLPoint_<int>& p) { return horizontal ? p.y : p.x; };
    auto along = [this](const VLPoint_<int>& p) { return horizontal ? p.x : p.y; };
    VLPoint_<int> A1 = a.start, A2 = a.end, B1 = b.start, B2 = b.end;
    // Comparing the sums of both end coordinates orders the edges by their midpoints, which also
    // works for slightly tilted lines.
    if (cross(A1) + cross(A2) > cross(B1) + cross(B2)) {
        std::swap(A1, B1);
        std::swap(A2, B2);
    }
    if (along(A1) > along(A2)) std::swap(A1, A2);
    if (along(B1) > along(B2)) std::swap(B1, B2);
    alongStart = std::max(along(A1), along(B1));
    alongEnd = std::min(along(A2), along(B2));
    crossStart = std::min(cross(A1), cross(A2));
    crossEnd = std::max(cross(B1), cross(B2));
    if (image && !image->IsEmpty()) {
        // A strip reaching past the image reads only its pixels.
        const int alongExtent = horizontal ? image->Cols() : image->Rows();
        alongStart = std::max(0, alongStart);
        alongEnd = std::min(alongEnd, alongExtent - 1);
    }
    // The cross range is clipped inside these steps, because the gradient needs one more pixel of
    // margin on each side than the intensity does.
    if (gradientMode)
        GradientStep(moduleSize_);
    else
        IntensityStep(moduleSize_);
    MakeWeights();
}

RegionOfInterest1D::~RegionOfInterest1D() = default;

// The gradient form reads one line or pixel beyond each sample, so the caller must keep crossStart
// at 1 or more and crossEnd at least one short of the last line. An empty result means an empty
// range or an expired budget, and the steps then end with moduleSize 0.
std::vector<int> RegionOfInterest1D::LineSums(bool gradient) const {
    const int count = crossEnd - crossStart + 1;
    if (count <= 0) return std::vector<int>();
    std::vector<int64_t> sums(static_cast<size_t>(count), 0);
    // The strips of an enlarged image run to millions of pixels: the budget is looked at every
    // 64 image rows.
    auto expired = [this](int row) {
        return (row & 63) == 63 && stopContext && VLContourImgBase::IsNeedExiting(stopContext);
    };
    // Row by row for both orientations: a column strip read column-wise would jump a whole image
    // row per pixel.
    if (horizontal) {
        for (int line = crossStart; line <= crossEnd; ++line) {
            if (expired(line)) return std::vector<int>();
            const uint8_t* a = image->Ptr<uint8_t>(gradient ? line + 1 : line);
            const uint8_t* b = image->Ptr<uint8_t>(gradient ? line - 1 : line);
            int64_t sum = 0;
            if (gradient)
                for (int t = alongStart; t <= alongEnd; ++t) sum += std::abs(a[t] - b[t]);
            else
                for (int t = alongStart; t <= alongEnd; ++t) sum += a[t];
            sums[static_cast<size_t>(line - crossStart)] = sum;
        }
    } else {
        for (int t = alongStart; t <= alongEnd; ++t) {
            if (expired(t)) return std::vector<int>();
            const uint8_t* row = image->Ptr<uint8_t>(t) + crossStart;
            int64_t* out = sums.data();
            if (gradient)
                for (int k = 0; k < count; ++k) out[k] += std::abs(row[k + 1] - row[k - 1]);
            else
                for (int k = 0; k < count; ++k) out[k] += row[k];
        }
    }
    std::vector<int> values(sums.size());
    for (size_t i = 0; i < sums.size(); ++i) values[i] = static_cast<int>(std::min<int64_t>(sums[i], INT_MAX));
    return values;
}

// The sizes must follow the lists, so this runs after every change to their length. DefaultWeights
// takes a weight of 0 as not yet set.
void RegionOfInterest1D::MakeWeights() {
    peakWeights = VLRef<VLArray<int>>(new VLArray<int>(static_cast<int>(peaks.size())));
    valleyWeights = VLRef<VLArray<int>>(new VLArray<int>(static_cast<int>(valleys.size())));
}

// Index a is the last turning point, b the furthest point reached since then and c the scan
// position. A turn is accepted once the profile has moved at least T both into b and away from it,
// so peaks and valleys alternate and, with T at least 1, strengths are never 0. For 0, 0, 10, 20,
// 10, 0, 0 with T = 5 the peak is index 3 with strength 20. A last slope that has not turned
// yields nothing.
void RegionOfInterest1D::FindProfileExtrema(const std::vector<int>& S, int T, float m) {
    const int n = static_cast<int>(S.size());
    if (n < 4) return;
    int a = 0, b = 1;
    for (int c = 2; c <= n - 2; ++c) {
        const int64_t d1 = static_cast<int64_t>(S[b]) - S[a], d2 = static_cast<int64_t>(S[b]) - S[c];
        // The move away from a is still too small, or it continues in the same direction, so b
        // advances with the scan.
        if (std::llabs(d1) < T || (d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) {
            // The turn is still too shallow, or with a positive m closer than 0.7 modules to the
            // last one: b stays put while c goes on.
            b = c;
        } else if (std::llabs(d2) < T || (m > 0 && c - a < 0.7f * m)) {
        } else {
            if (d1 > 0) {
                int index = b, best = 0;
                for (int j = a; j < c; ++j)
                    if (S[j] > best) {
                        best = S[j];
                        index = j;
                    }
                // Peak strengths are positive and valley strengths negative; each takes the larger
                // of the two slopes in size.
                peaks.push_back({index, static_cast<int>(std::max(d1, d2))});
            } else {
                int index = a;
                for (int j = a; j < c; ++j)
                    if (S[j] < S[index]) index = j;
                valleys.push_back({index, static_cast<int>(std::min(d1, d2))});
            }
            // The next search starts at the turning point b, not at c, so the slope already walked
            // counts towards the opposite extremum.
            a = b;
            b = c;
        }
    }
}

void RegionOfInterest1D::GradientStep(float M) {
    // A profile handed in by Split, or kept from an earlier run, is used as it is; the image is
    // read only when there is none.
    if (!profile) {
        std::vector<int> values;
        if (image && !image->IsEmpty()) {
            const int E = horizontal ? image->Rows() : image->Cols();
            crossStart = std::max(1, crossStart);
            crossEnd = std::min(crossEnd, E - 2);
            values = LineSums(true);
        }
        profile = VLRef<VLArray<int>>(new VLArray<int>(static_cast<int>(values.size())));
        std::copy(values.begin(), values.end(), profile->Data());
    }
    profileLength = profile->Length();
    const int n = profileLength;
    const std::vector<int> S = BoxSmooth(profile->Data(), n, 3);
    if (n == 0) {
        moduleSize = 0.0f;
        return;
    }
    std::vector<int> sorted = S;
    std::sort(sorted.begin(), sorted.end());
    // The spread between the 10 % and 90 % values keeps a few extreme lines from setting the
    // threshold. With 50 lines these are sorted entries 5 and 45. A mostly flat profile can make
    // it 0, and then the full range is used.
    int range = sorted[static_cast<size_t>(9 * n / 10)] - sorted[static_cast<size_t>(n / 10)];
    if (range == 0) range = sorted.back() - sorted.front();
    int T = std::max(1, range / 5);
    // Without a given module size a first pass runs with no minimum distance, and its valley
    // spacing becomes the minimum distance of the second pass. The lists are emptied in between
    // because the search appends.
    if (M <= 0) {
        FindProfileExtrema(S, T, -1.0f);
        if (peaks.size() <= 1 && valleys.size() <= 1) {
            moduleSize = 0.0f;
            return;
        }
        moduleSize = ChooseSpacing(TopTrimmedSpacing(valleys), TwoSidedTrimmedSpacing(valleys));
        peaks.clear();
        valleys.clear();
    }
    const float m = M > 0 ? M : moduleSize;
    // Smoothing over three lines flattens narrow modules, so below 7 pixels the threshold falls to
    // a third: a range of 300 gives 20 instead of 60.
    if (m < 7) T = std::max(1, range / 15);
    FindProfileExtrema(S, T, m);
    if (peaks.size() <= 1 && valleys.size() <= 1) {
        moduleSize = 0.0f;
        return;
    }
    valleyFloorWidth = MeanValleyFloorWidth(S, valleys, 0, n - 1, m);
    // Narrow valley floors locate the spacing more sharply than the peaks do. With m = 10 a mean
    // width of 2 selects the valleys and 4 selects the peaks.
    const std::vector<ProfileExtremum>& list = (m > 0 && valleyFloorWidth / m < 0.3f) ? valleys : peaks;
    moduleSize = ChooseSpacing(TopTrimmedSpacing(list), TwoSidedTrimmedSpacing(list));
}

// Always reads the image anew, so a profile passed to the constructor has no effect in this mode.
void RegionOfInterest1D::IntensityStep(float M) {
    std::vector<int> values;
    if (image && !image->IsEmpty()) {
        const int E = horizontal ? image->Rows() : image->Cols();
        crossStart = std::max(0, crossStart);
        crossEnd = std::min(crossEnd, E - 1);
        values = LineSums(false);
    }
    profile = VLRef<VLArray<int>>(new VLArray<int>(static_cast<int>(values.size())));
    std::copy(values.begin(), values.end(), profile->Data());
    profileLength = profile->Length();
    const std::vector<int> S = BoxSmooth(profile->Data(), profileLength, 3);
    // Without a given size the moduleSize held so far serves as the minimum distance; unlike
    // GradientStep there is no first pass to estimate it.
    const float m = M > 0 ? M : moduleSize;
    FindProfileExtrema(S, 2, m);
    if (peaks.size() >= 2 || valleys.size() >= 2)
        moduleSize = ChooseSpacing(TopTrimmedSpacing(valleys), TwoSidedTrimmedSpacing(valleys));
    else
        moduleSize = 0.0f;
}

// In gradient mode the stored profile is reused and only the extrema and the spacing change; in
// intensity mode the lines are summed again.
void RegionOfInterest1D::Recompute(float M) {
    peaks.clear();
    valleys.clear();
    if (gradientMode)
        GradientStep(M);
    else
        IntensityStep(M);
    MakeWeights();
}

// Halves the strip along its length; both halves keep the cross range and get level + 1.
std::pair<VLRef<RegionOfInterest1D>, VLRef<RegionOfInterest1D>> RegionOfInterest1D::Split(float M) const {
    const int mid = (alongStart + alongEnd) / 2;
    auto segment = [this](int from, int to, int cross) {
        return horizontal ? VL_LineSegmentEnhanced(VLPoint_<int>(from, cross), VLPoint_<int>(to, cross))
                          : VL_LineSegmentEnhanced(VLPoint_<int>(cross, from), VLPoint_<int>(cross, to));
    };
    VLRef<RegionOfInterest1D> first(new RegionOfInterest1D(image, segment(alongStart, mid, crossStart),
                                                           segment(alongStart, mid, crossEnd), level + 1,
                                                           gradientMode, VLRef<VLArray<int>>(), M, stopContext));
    VLRef<VLArray<int>> rest;
    // Line sums add up along the strip, so the second gradient profile is the whole minus the
    // first half, without another pass over the image. If the lengths differ, for instance because
    // the first half ran out of time, rest stays null and the second half sums its own lines.
    if (profile && first->profile && first->profile->Length() == profile->Length()) {
        rest = VLRef<VLArray<int>>(new VLArray<int>(profile->Length()));
        for (int i = 0; i < profile->Length(); ++i) (*rest)[i] = (*profile)[i] - (*first->profile)[i];
    }
    VLRef<RegionOfInterest1D> second(new RegionOfInterest1D(image, segment(alongEnd, mid, crossStart),
                                                            segment(alongEnd, mid, crossEnd), level + 1,
                                                            gradientMode, rest, M, stopContext));
    return std::make_pair(first, second);
}

// Adds entries of strength 0 where the gaps in L suggest skipped extrema, keeping L in ascending
// order. O is the opposite list, and m must be the module size in the units of the indices.
void FillMissingInList(std::vector<ProfileExtremum>& L, const std::vector<ProfileExtremum>& O, float m, int d) {
    if (L.empty()) return;
    auto isFree = [&](int position) {
        // Only measured extrema of the other list block a position; filled ones have strength 0
        // and are passed over.
        for (const ProfileExtremum& e : O)
            if (e.strength != 0 && std::abs(e.index - position) < 0.25f * m) return false;
        return true;
    };
    auto insertAt = [&](size_t at, int position) {
        L.insert(L.begin() + static_cast<std::ptrdiff_t>(at), ProfileExtremum{position, 0});
    };
    if (L.size() >= 2) {
        size_t i = 0;
        while (i + 1 < L.size()) {
            const int a = L[i].index, b = L[i + 1].index, g = b - a;
            size_t added = 0;
            // About two modules wide, so one entry is missing: with m = 10, indices 5 and 25 get
            // 15 between them.
            if (g > 1.8f * m && g < 2.3f * m) {
                if (isFree((a + b) / 2)) {
                    insertAt(i + 1, (a + b) / 2);
                    added = 1;
                }
            } else if (g >= 2.3f * m && g < 3.5f * m) {
                const int t1 = (2 * a + b) / 3, t2 = (a + 2 * b) / 3;
                if (isFree(t1) && isFree(t2)) {
                    // Inserting the later position first at the same place leaves the entries in
                    // ascending order.
                    insertAt(i + 1, t2);
                    insertAt(i + 1, t1);
                    added = 2;
                }
            } else if (g >= 3.5f * m && g < 4.5f * m) {
                insertAt(i + 1, (a + 3 * b) / 4);
                insertAt(i + 1, (a + b) / 2);
                insertAt(i + 1, (3 * a + b) / 4);
                added = 3;
            }
            // Steps over the new entries, so a gap that was just filled is not examined again.
            i += 1 + added;
        }
    }
    if (L.size() >= 2) {
        for (size_t i = 0; i + 1 < L.size(); ++i) {
            const int g = L[i + 1].index - L[i].index;
            if (!(g > 1.3f * m && g <= 1.8f * m)) continue;
            int smaller = INT_MAX;
            // A gap of 1.3 to 1.8 modules is ambiguous, so it is judged with its neighbours: both
            // spans over two gaps must exceed 2.3 modules. With m = 10 and indices 0, 10, 26, 36
            // the spans are 26, and 18 is inserted. Two entries alone have no neighbour and stay
            // as they are.
            if (i > 0) smaller = std::min(smaller, L[i + 1].index - L[i - 1].index);
            if (i + 2 < L.size()) smaller = std::min(smaller, L[i + 2].index - L[i].index);
            const int mid = (L[i].index + L[i + 1].index) / 2;
            if (smaller != INT_MAX && smaller > 2.3f * m && isFree(mid)) {
                insertAt(i + 1, mid);
                ++i;
            }
        }
    }
    // An end gap between 1 and 1.7 modules gets an entry a third of the way in from the end: a
    // first index of 15 with m = 10 adds 5.
    if (L.front().index > m && L.front().index < 1.7f * m) insertAt(0, L.front().index / 3);
    const int tail = d - L.back().index;
    if (tail > m && tail < 1.7f * m) L.push_back(ProfileExtremum{(2 * d + L.back().index) / 3, 0});
}

// Peaks are filled second, against the already extended valley list; the valleys just added do not
// block them because their strength is 0.
void RegionOfInterest1D::FillMissingExtrema(float m) {
    const int d = alongEnd - alongStart;
    FillMissingInList(valleys, peaks, m, d);
    FillMissingInList(peaks, valleys, m, d);
    MakeWeights();
}

// Weights already set are kept. Filled-in extrema have strength 0, so their weight stays 0 unless
// it was set elsewhere.
void RegionOfInterest1D::DefaultWeights() {
    for (size_t i = 0; i < peaks.size() && static_cast<int>(i) < peakWeights->Length(); ++i)
        if ((*peakWeights)[i] == 0) (*peakWeights)[i] = std::abs(peaks[i].strength);
    for (size_t i = 0; i < valleys.size() && static_cast<int>(i) < valleyWeights->Length(); ++i)
        if ((*valleyWeights)[i] == 0) (*valleyWeights)[i] = std::abs(valleys[i].strength);
}

// Averages the unsmoothed profile at the extrema within [lo, hi] and returns the ratio of peak to
// valley mean, then the valley mean. Means of 300 and 100 give 3 and 100; a valley mean of 0 gives
// a ratio of 0 instead of a division by zero.
std::pair<float, float> RegionOfInterest1D::PeakValleyContrast(int lo, int hi) const {
    auto mean = [&](const std::vector<ProfileExtremum>& list) {
        double sum = 0.0;
        int count = 0;
        for (const ProfileExtremum& e : list) {
            if (e.index < lo || e.index > hi || !profile || e.index < 0 || e.index >= profile->Length()) continue;
            sum += (*profile)[e.index];
            ++count;
        }
        return count ? static_cast<float>(sum / count) : 0.0f;
    };
    const float valleyMean = mean(valleys);
    return std::make_pair(valleyMean != 0.0f ? mean(peaks) / valleyMean : 0.0f, valleyMean);
}

// Measures how many samples the profile needs to pass between neighbouring extrema. Too few
// extrema, counts differing by more than one or no profile count as blurred.
bool IsGridProfileBlurred(const RegionOfInterest1D& region, float m) {
    const std::vector<ProfileExtremum>& P = region.peaks;
    const std::vector<ProfileExtremum>& V = region.valleys;
    if (P.size() < 3 || V.size() < 3) return true;
    if (std::abs(static_cast<int>(P.size()) - static_cast<int>(V.size())) > 1) return true;
    if (!region.profile) return true;
    const int n = region.profile->Length();
    const int* profile = region.profile->Data();
    const bool peakFirst = P[0].index < V[0].index;
    int64_t sum = 0;
    int pairs = 0;
    auto countBetween = [&](int p, int v) {
        if (p < 0 || v < 0 || p >= n || v >= n) return;
        const int Pv = profile[p], Vv = profile[v];
        // Only the middle 80 % of the step counts as transition: between 0 and 100 that is 10 to
        // 90. The order of the limits is not fixed, because extrema found in the smoothed profile
        // need not keep it in the raw one.
        const int lo = (9 * Vv + Pv) / 10, hi = (9 * Pv + Vv) / 10;
        const int a = std::min(p, v), b = std::max(p, v);
        for (int k = a + 1; k < b; ++k)
            if (profile[k] >= std::min(lo, hi) && profile[k] <= std::max(lo, hi)) ++sum;
        ++pairs;
    };
    for (size_t k = 0; k < V.size(); ++k) {
        // Relies on peaks and valleys alternating: valley k lies between peaks k and k + 1 when a
        // peak comes first, otherwise between k - 1 and k.
        const long before = peakFirst ? static_cast<long>(k) : static_cast<long>(k) - 1;
        const long after = before + 1;
        if (before >= 0 && before < static_cast<long>(P.size())) countBetween(P[before].index, V[k].index);
        if (after >= 0 && after < static_cast<long>(P.size())) countBetween(P[after].index, V[k].index);
    }
    if (pairs == 0) return true;
    // The mean is a whole number: 25 samples over 10 pairs count as 2, which for m = 7 is below
    // 2.1 and so not blurred.
    return 0.3f * m <= static_cast<float>(sum / pairs);
}

// Returns the image line of the nearest peak within tolerance, or expected when there is none.
int SnapToPeak(const RegionOfInterest1D& region, int expected, float tolerance, bool skipFilled) {
    int best = expected;
    float bestDistance = tolerance;
    for (const ProfileExtremum& p : region.peaks) {
        if (skipFilled && p.strength == 0) continue;
        const int line = region.crossStart + p.index;
        const float d = static_cast<float>(std::abs(line - expected));
        // Equal distances go to the later peak: with crossStart 100, peaks at 12 and 18 and
        // expected 115, the result is 118.
        if (d <= bestDistance) {
            bestDistance = d;
            best = line;
        }
    }
    return best;
}

}  // namespace qtx
}  // namespace velorin
