// Grid lines of one axis from a grey profile of the rectified area: a valley tracker keeps the
// module columns made of ring dots (two close valleys), a peak pass places the borders of all
// other columns in the bright gaps between dot columns.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

// Larger over smaller, so the order of the arguments doesn't matter and the result is at least 1.
// A zero or negative value gives 1e30, which fails the "close enough" tests and trips the "too
// different" ones; that includes two zeros.
float Ratio(float a, float b) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo > 0.0f ? hi / lo : 1e30f;
}

// Holds either positions (singles set) or lines, not both. While runs are being collected, both
// are in profile indexes; FindGridLines adds the image offset at the end.
struct Run {
    bool singles = false;           // a stretch of single valleys: only marks where the peak pass looks
    std::vector<int> positions;     // single-valley runs
    std::vector<DPMGridLine> lines;
    // Needs a non-empty run, because front() is called unchecked. Close() and FillPeakRuns keep
    // that rule by storing nothing that is empty.
    int Start(int axis) const {
        return singles ? positions.front() : AxisCoord(lines.front().firstBorder.start, axis);
    }
    int End(int axis) const { return singles ? positions.back() : AxisCoord(lines.back().secondBorder.start, axis); }
};

// Mean spacing of consecutive lines over both borders; 0 with fewer than two lines.
float MeanLineSpacing(const std::vector<const std::vector<DPMGridLine>*>& runs, int axis) {
    // Gaps are taken within a run, not from one run to the next, so a hole between two runs
    // doesn't inflate the mean.
    double sum = 0.0;
    int n = 0;
    for (const std::vector<DPMGridLine>* run : runs)
        for (size_t i = 1; i < run->size(); ++i) {
            sum += AxisCoord((*run)[i].firstBorder.start, axis) - AxisCoord((*run)[i - 1].firstBorder.start, axis);
            sum += AxisCoord((*run)[i].secondBorder.start, axis) - AxisCoord((*run)[i - 1].secondBorder.start, axis);
            n += 2;
        }
    return n ? static_cast<float>(sum / n) : 0.0f;
}

// The position is an image coordinate, so callers working with profile indexes add the axis offset
// first.
void MeasureAt(const VLMatrix& image, int position, int from, int to, int axis, float& deviation, float& contrast) {
    float mean = 0.0f;
    MeasureScanLine(image, position, from, to, axis == 1 ? 1 : 0, deviation, contrast, mean);
}

// m turns a profile index into an image coordinate along the axis, from and to bound the scan line
// across it, and n is the profile length.
struct AxisFrame {
    int axis, m, from, to, n;
};

// The profile contrast: mean of the upper tenth minus that of the lower tenth of the trimmed
// profile, the extreme value at each end left out; false when too few values remain.
bool ProfileContrast(const std::vector<double>& f, float& contrast) {
    const int n = static_cast<int>(f.size());
    // The trim is 2% per end, at least 2 values but at most 30% of a short profile. With n = 100
    // it is 2 per end and 96 values stay; with n = 5 the cap makes it 1.
    const int t = static_cast<int>(std::min(0.3 * n, std::max(2.0, 0.02 * n)));
    if (n - 2 * t <= 0) return false;
    std::vector<double> rest(f.begin() + t, f.end() - t);
    std::sort(rest.begin(), rest.end());
    // With 96 values k is 9: the sums below take sorted entries 86 to 94 and 1 to 9, leaving out
    // 95 and 0. Fewer than 10 values make k zero, which must return before the division.
    const int np = static_cast<int>(rest.size()), k = static_cast<int>(0.1 * np);
    if (k <= 0) return false;
    double high = 0.0, low = 0.0;
    for (int i = 0; i < k; ++i) {
        high += rest[static_cast<size_t>(np - 1 - k + i)];
        low += rest[static_cast<size_t>(1 + i)];
    }
    contrast = static_cast<float>((high - low) / k);
    return true;
}

// Walks the valleys once from left to right and cuts them into runs of one kind and regular
// spacing. q_ is the latest classified valley or pair, r_ has one position per member, and pairs_
// runs parallel to r_ while the run consists of pairs. The inputs are held by reference, so they
// must outlive the tracker.
class ValleyTracker {
public:
    ValleyTracker(const std::vector<double>& f, const std::vector<int>& peaks, const std::vector<int>& valleys,
                  bool enabled, float contrast, const VLMatrix& image, const AxisFrame& frame,
                  const std::vector<int>& bounds, int pitch, std::vector<Run>& runs)
        : f_(f), peaks_(peaks), valleys_(valleys), enabled_(enabled), contrast_(contrast), image_(image),
          frame_(frame), bounds_(bounds), pitch_(pitch), runs_(runs) {}

    // Needs at least one valley, because a start that isn't a pair reads valleys_[0]. Finished
    // runs are appended to runs_ by Close().
    void Track(const DPMValleyPair& start) {
        const int nv = static_cast<int>(valleys_.size());
        q_ = start;
        int k = 1;
        if (start.isPair) {
            r_ = {start.secondIsDarker ? start.valleyB : start.valleyA};
            pairs_ = {start};
            // Both valleys of the pair are used up, so the walk resumes after the second one.
            k = start.indexB + 1;
        } else {
            r_ = {valleys_[0]};
        }
        float s = 0.0f;
        while (k < nv) {
            DPMValleyPair e;
            // A valley without the peaks needed to judge it is skipped and doesn't end the current
            // run.
            if (!ClassifyValley(f_, peaks_, valleys_, enabled_, k, e, contrast_)) {
                ++k;
                continue;
            }
            const int v = e.isPair ? (q_.secondIsDarker ? e.valleyB : e.valleyA) : valleys_[static_cast<size_t>(k)];
            const int next = e.isPair ? e.indexB + 1 : k + 1;
            const bool same = (e.isPair != 0) == (q_.isPair != 0);
            // One member gives no spacing to compare with, so the next valley is taken whatever
            // its distance. If its kind differs, it replaces the lone member instead of joining
            // it.
            if (r_.size() <= 1) {
                if (!same) {
                    r_.clear();
                    pairs_.clear();
                }
                r_.push_back(v);
                if (e.isPair) pairs_.push_back(e);
                q_ = e;
                if (r_.size() == 2) s = static_cast<float>(std::abs(r_[1] - r_[0]));
                k = next;
                continue;
            }
            if (same) {
                const int d = e.isPair ? std::abs(v - r_.back())
                                       : std::abs(valleys_[static_cast<size_t>(k)] - valleys_[static_cast<size_t>(k - 1)]);
                // The absolute limit serves small spacings, the ratio large ones. A mean of 5
                // accepts 3 to 7; a mean of 20 accepts 17 to 23, as 24 / 20 is no longer below
                // 1.2.
                if (std::fabs(static_cast<float>(d) - s) <= 2.0f || Ratio(static_cast<float>(d), s) < 1.2f) {
                    r_.push_back(v);
                    if (e.isPair) pairs_.push_back(e);
                    q_ = e;
                    const size_t c = r_.size();
                    // Running mean of the gaps: c positions have c - 1 gaps, and s covered the
                    // first c - 2. With s = 10 over two gaps and a new gap of 12, it becomes (12 +
                    // 20) / 3, about 10.7.
                    s = (static_cast<float>(std::abs(r_[c - 1] - r_[c - 2])) + s * static_cast<float>(c - 2)) /
                        static_cast<float>(c - 1);
                    k = next;
                    continue;
                }
            }
            // The spacing breaks or the kind changes: a new run starts at the previous valley.
            const int last = r_.back();
            // Must come before q_ is reset, since Close() reads q_.isPair to tell which kind of
            // run it is storing.
            Close();
            q_ = DPMValleyPair();
            ClassifyValley(f_, peaks_, valleys_, enabled_, k - 1, q_, contrast_);
            if (q_.isPair) {
                r_ = {q_.secondIsDarker ? q_.valleyB : q_.valleyA};
                pairs_ = {q_};
                // k doesn't move back, so valley k is tried again against the new run. That run
                // has a single member and accepts it, so the loop can't stall. If the pair found
                // at k - 1 already includes valley k, k steps past it.
                k = std::max(k, q_.indexB + 1);
            } else {
                r_ = {last};
            }
        }
        Close();
    }

private:
    // Stores the current run if it is long enough, three pairs or four single valleys, and drops
    // it otherwise. Either way r_ and pairs_ end up empty, ready for the next run.
    void Close() {
        if (q_.isPair && r_.size() >= 3) {
            Run run;
            for (DPMValleyPair& p : pairs_) {
                // Moves the two valleys outward in place, so the borders must be built from p
                // after this call.
                AdjustPairLine(image_, p, frame_.from, frame_.to, frame_.axis, bounds_, pitch_);
                DPMGridLine line;
                line.firstBorder = AxisBorder(frame_.axis, p.valleyA, frame_.from, frame_.to);
                line.secondBorder = AxisBorder(frame_.axis, p.valleyB, frame_.from, frame_.to);
                line.isPairLine = 1;
                run.lines.push_back(line);
            }
            runs_.push_back(run);
        } else if (!q_.isPair && r_.size() >= 4) {
            Run run;
            run.singles = true;
            run.positions = r_;
            runs_.push_back(run);
        }
        r_.clear();
        pairs_.clear();
    }

    const std::vector<double>& f_;
    const std::vector<int>& peaks_;
    const std::vector<int>& valleys_;
    bool enabled_;
    float contrast_;
    const VLMatrix& image_;
    const AxisFrame& frame_;
    const std::vector<int>& bounds_;
    int pitch_;
    std::vector<Run>& runs_;
    DPMValleyPair q_;
    std::vector<int> r_;
    std::vector<DPMValleyPair> pairs_;
};

// One pass of the peak-run fill-in over [lo, hi].
void FillPeakRuns(DPMDataMatrixDecoder& decoder, const std::vector<double>& f, const std::vector<int>& peaks, int lo,
                  int hi, const AxisFrame& fr, const VLMatrix& image, bool useGray, float flat, int radius,
                  float pairSpacing, std::vector<Run>& out) {
    DPMCodeAreaUnit& unit = *decoder.unit;
    std::vector<std::vector<int>> zs;
    SplitRegularRuns(f, peaks, lo, hi, zs);
    for (std::vector<int>& z : zs) {
        bool refined = false;
        // Long runs are checked for lying on the dots instead of in the gaps. If they do, the
        // midpoints replace them, one fewer than before. Midpoints are not profile peaks, so the
        // flag later keeps them from being widened along a plateau.
        if (z.size() >= 12) {
            std::vector<int> mids;
            RefineRunPositions(image, z, fr.m, fr.from, fr.to, fr.axis, mids);
            if (!mids.empty()) {
                z = mids;
                refined = true;
            }
        }
        std::vector<VL_LineSegmentEnhanced> borders;
        for (int p : z) borders.push_back(AxisBorder(fr.axis, p + fr.m, fr.from, fr.to));
        bool handled = false;
        const int dot = static_cast<int>(unit.dotSize);
        if (useGray) {
            handled = CheckRunLines(decoder, borders, dot, true);
        } else if (unit.retryGrayImage) {
            // CheckRunLines gets the decoder and no image, so the retry image is put into the unit
            // for this one call. The old handle must go back right after: the next run and later
            // steps expect the binary image there.
            VLRef<VLMatrix> binary = unit.binaryImage;
            unit.binaryImage = unit.retryGrayImage;
            handled = CheckRunLines(decoder, borders, dot, false);
            unit.binaryImage = binary;
        }
        // Positions are read back from the borders whether or not the run was handled, and the
        // offset added for the call is taken off again.
        for (size_t j = 0; j < z.size(); ++j) z[j] = AxisCoord(borders[j].start, fr.axis) - fr.m;
        if (!handled) {
            for (size_t j = 0; j < z.size(); ++j) {
                int p = z[j] + fr.m;
                SnapLinePosition(decoder, p, fr.from, fr.to, fr.axis, radius, 0.2f, useGray);
                const int moved = std::min(p - fr.m, hi);
                // From the fifth position on, a snap is refused if the new gap is out of line with
                // the mean of the three gaps before it, both by ratio and by more than 2. After
                // gaps of 10, a gap of 16 is refused and the old position stays, while 14 is
                // accepted.
                if (j >= 4) {
                    const float d = static_cast<float>(moved - z[j - 1]);
                    const float a = static_cast<float>(z[j - 1] - z[j - 4]) / 3.0f;
                    if (Ratio(d, a) > 1.5f && std::fabs(a - d) > 2.0f) continue;
                }
                z[j] = moved;
            }
        }
        std::vector<std::pair<int, int>> spans;
        const float meanSpacing =
            z.size() > 1 ? static_cast<float>(z.back() - z.front()) / static_cast<float>(z.size() - 1) : 0.0f;
        for (int p : z) {
            // Looks for a plateau around the peak, where the profile stays within flat of the peak
            // value. A narrow plateau counts as a point; the limit is 4 positions in gray and a
            // fifth of the mean spacing in binary.
            int left = p, right = p;
            if (!refined && p >= 0 && p < fr.n) {
                const double at = f[static_cast<size_t>(p)];
                while (left - 1 >= 0 && std::fabs(f[static_cast<size_t>(left - 1)] - at) < flat) --left;
                while (right + 1 < fr.n && std::fabs(f[static_cast<size_t>(right + 1)] - at) < flat) ++right;
                const bool wide = useGray ? right - left >= 4 : static_cast<float>(right - left) >= 0.2f * meanSpacing;
                if (!wide) left = right = p;
            }
            spans.emplace_back(left, right);
        }
        Run run;
        for (size_t i = 1; i < spans.size(); ++i) {
            DPMGridLine line;
            // A line runs from the right end of one plateau to the left end of the next, so the
            // bright gap is left out of it. In gray, plateaus 8 to 12 and 28 to 32 give a line
            // from 12 to 28.
            line.firstBorder = AxisBorder(fr.axis, spans[i - 1].second, fr.from, fr.to);
            line.secondBorder = AxisBorder(fr.axis, spans[i].first, fr.from, fr.to);
            run.lines.push_back(line);
        }
        if (run.lines.empty()) continue;
        // A negative pairSpacing switches this test off. Otherwise the run must have about the
        // spacing of the pair runs, within a factor of 1.6; a run with one line has spacing 0 and
        // is dropped.
        if (pairSpacing >= 0.0f) {
            const float own = MeanLineSpacing({&run.lines}, fr.axis);
            if (own <= 0.0f || pairSpacing <= 0.0f || Ratio(own, pairSpacing) > 1.6f) continue;
        }
        out.push_back(run);
    }
}

}  // namespace

// Decides whether the first two valleys form a pair. It may insert a peak at the front of peaks,
// which the valley tracker then relies on. When a precondition fails, start is left as it was
// passed in.
void FindStartPair(const std::vector<double>& f, std::vector<int>& peaks, const std::vector<int>& valleys,
                   bool enabled, DPMValleyPair& start, float contrast) {
    if (!enabled || peaks.empty() || valleys.empty()) return;
    // The first valley needs a peak on its left to be judged. If the profile begins with a dip,
    // the brightest of the first three samples stands in for it.
    if (valleys[0] < peaks[0]) {
        int best = 0, at = 0;
        for (int i = 0; i < 3 && i < static_cast<int>(f.size()); ++i)
            if (f[static_cast<size_t>(i)] > best) {
                best = static_cast<int>(f[static_cast<size_t>(i)]);
                at = i;
            }
        peaks.insert(peaks.begin(), at);
    }
    if (peaks.size() < 3 || valleys.size() < 2 || !(valleys[0] > peaks[0]) || !(valleys[0] < peaks[1])) return;
    // A fifth of the contrast, but at least 5: contrast 60 gives 12, contrast 20 gives 5.
    const int c = 0.2f * contrast < 5.0f ? 5 : static_cast<int>(0.2f * contrast);
    auto at = [&](int i) { return f[static_cast<size_t>(i)]; };
    start = DPMValleyPair();
    // A pair needs a middle peak at least c lower than both outer ones. With c = 12 and outer
    // peaks 200 and 190, a middle peak of 150 makes a pair, while 180 lies above 178 and leaves a
    // single valley.
    if (at(peaks[1]) > at(peaks[0]) - c || at(peaks[1]) > at(peaks[2]) - c) {
        start.valleyA = valleys[0];
        return;
    }
    start.isPair = 1;
    start.secondIsDarker = at(valleys[1]) <= at(valleys[0]) ? 1 : 0;
    start.valleyA = valleys[0];
    start.valleyB = valleys[1];
    start.indexA = 0;
    start.indexB = 1;
}

// Compares the nearest peaks on both sides of valley k. Similar heights mean a single valley;
// otherwise the lower peak may be the weak one inside a pair, and the peak beyond it must rise by
// t again to confirm this. Returns false if a needed peak or valley is absent. The peaks must be
// in ascending order.
bool ClassifyValley(const std::vector<double>& f, const std::vector<int>& peaks, const std::vector<int>& valleys,
                    bool enabled, int k, DPMValleyPair& out, float contrast) {
    const int nv = static_cast<int>(valleys.size()), np = static_cast<int>(peaks.size());
    if (k < 0 || k >= nv) return false;
    const float t = 0.16f * contrast < 5.0f ? 5.0f : 0.16f * contrast;
    const int v = valleys[static_cast<size_t>(k)];
    int s = -1, u = -1;
    for (int i = 0; i < np; ++i) {
        if (peaks[static_cast<size_t>(i)] > v && s < 0) s = i;
        if (peaks[static_cast<size_t>(i)] < v) u = i;
    }
    if (s < 0 || u < 0) return false;
    auto at = [&](int peak) { return static_cast<float>(f[static_cast<size_t>(peaks[static_cast<size_t>(peak)])]); };
    out = DPMValleyPair();
    out.valleyA = v;
    out.indexA = k;
    int a = -1;
    if (!enabled || std::fabs(at(s) - at(u)) < t) {
        // single valley
    } else if (at(s) > at(u)) {
        // The earlier peak is the weak one; with no peak before it there is nothing to pair against.
        if (u > 0 && k > 0 && !(t + at(u) > at(u - 1))) a = k - 1;
    } else {
        // The weak peak follows the valley, so a further peak and valley are needed to decide.
        // Returning false leaves the valley undecided instead of calling it single.
        if (s == np - 1 || k + 1 >= nv) return false;
        // With t = 16, a left peak of 200, a right peak of 150 and a next peak of 195, 166 is not
        // above 195, so valleys k and k + 1 are paired.
        if (!(t + at(s) > at(s + 1))) a = k;
    }
    if (a >= 0) {
        out.isPair = 1;
        out.indexA = a;
        out.indexB = a + 1;
        out.valleyA = valleys[static_cast<size_t>(a)];
        out.valleyB = valleys[static_cast<size_t>(a + 1)];
        out.secondIsDarker = f[static_cast<size_t>(out.valleyB)] > f[static_cast<size_t>(out.valleyA)] ? 0 : 1;
    }
    return true;
}

// Widens a pair from its two valley centres to the outer edges of the dots. pair stays in profile
// indexes; the offset m is added just for measuring.
void AdjustPairLine(const VLMatrix& image, DPMValleyPair& pair, int from, int to, int axis,
                    const std::vector<int>& codeBounds, int pitch) {
    if (!pair.isPair || codeBounds.size() < 4) return;
    const int m = axis == 0 ? codeBounds[0] : codeBounds[2];
    const int w = pair.valleyB - pair.valleyA;
    // Limits the walk to the pair width and to 80% of the room left in the pitch, but allows at
    // least 2 steps. Pitch 20 and width 8 give 8 steps, width 14 gives 4.
    const int z = static_cast<int>(std::max(2.0f, std::min(0.8f * static_cast<float>(pitch - w), static_cast<float>(w))));
    float da = 0, ca = 0, db = 0, cb = 0;
    MeasureAt(image, pair.valleyA + m, from, to, axis, da, ca);
    MeasureAt(image, pair.valleyB + m, from, to, axis, db, cb);
    // The stop levels are 60% of the mean measured at the two valleys, with fixed floors for faint
    // lines. They are taken before either border moves, so both sides use the same levels.
    const float sigma = std::max(25.0f, 0.6f * (da + db) / 2.0f);
    const float kappa = std::max(30.0f, 0.6f * (ca + cb) / 2.0f);
    // Each border walks away from the pair while the scan line still crosses dots.
    for (int side = 0; side < 2; ++side) {
        int& pos = side == 0 ? pair.valleyA : pair.valleyB;
        const int step = side == 0 ? -1 : 1;
        for (int i = 0; i < z; ++i) {
            pos += step;
            float d = 0, c = 0;
            MeasureAt(image, pos + m, from, to, axis, d, c);
            // The border has already moved, so it rests on the first position that falls below a
            // level, just outside the dots.
            if (d < sigma || c < kappa) break;
        }
    }
}

void SplitRegularRuns(const std::vector<double>&, const std::vector<int>& positions, int lo, int hi,
                      std::vector<std::vector<int>>& runs) {
    runs.clear();
    // A run needs 40% of the given positions, counting those outside [lo, hi] too, and at least 4.
    // With 25 positions the minimum is 10.
    const int minimum = std::max(4, RoundHalfAway(0.4f * static_cast<float>(positions.size())));
    std::vector<int> cur;
    float g = 0.0f;
    for (int h : positions) {
        if (h < lo || h > hi) continue;
        // Runs at most twice per position. If h doesn't fit, the run is closed and cur keeps its
        // last position alone, so the second try accepts h. Neighbouring runs therefore share the
        // position where the spacing changed.
        for (;;) {
            if (cur.size() < 2) {
                cur.push_back(h);
                if (cur.size() == 2) g = static_cast<float>(cur[1] - cur[0]);
                break;
            }
            const float d = static_cast<float>(h - cur.back());
            if (std::fabs(d - g) <= 2.0f || Ratio(d, g) < 1.28f) {
                cur.push_back(h);
                const size_t c = cur.size();
                g = (d + g * static_cast<float>(c - 2)) / static_cast<float>(c - 1);
                break;
            }
            if (static_cast<int>(cur.size()) >= minimum) runs.push_back(cur);
            cur = {cur.back()};
        }
    }
    if (static_cast<int>(cur.size()) >= minimum) runs.push_back(cur);
}

// Leaves out empty when the run should stay as it is; callers take that as "no change".
void RefineRunPositions(const VLMatrix& image, const std::vector<int>& run, int offset, int from, int to, int axis,
                        std::vector<int>& out) {
    out.clear();
    if (run.size() < 2) return;
    std::vector<int> mids;
    // Positions 10, 30 and 50 give midpoints 20 and 40. The size check above ensures at least one
    // midpoint, so the means don't divide by zero.
    for (size_t i = 1; i < run.size(); ++i) mids.push_back((run[i - 1] + run[i]) / 2);
    auto means = [&](const std::vector<int>& at, float& deviation, float& contrast) {
        deviation = contrast = 0.0f;
        for (int p : at) {
            float d = 0, c = 0;
            MeasureAt(image, p + offset, from, to, axis, d, c);
            deviation += d;
            contrast += c;
        }
        deviation /= static_cast<float>(at.size());
        contrast /= static_cast<float>(at.size());
    };
    float dp, cp, dm, cm;
    means(run, dp, cp);
    means(mids, dm, cm);
    // The positions lay on the dots: the gaps are halfway between them.
    if (dp > dm && cp - cm > 20.0f) out = mids;
}

// Appends the lines of one axis to out, in image coordinates. It returns without adding anything
// when the image, the bounds or the profile contrast is insufficient, or when there are fewer than
// three peaks or valleys.
void FindGridLines(DPMDataMatrixDecoder& decoder, const std::vector<double>& f, int axis,
                   std::vector<DPMGridLine>& out, bool useGray) {
    if (!decoder.unit || decoder.codeBounds.size() < 4) return;
    DPMCodeAreaUnit& unit = *decoder.unit;
    const VLMatrix* image = useGray ? unit.grayImage.Get() : unit.binaryImage.Get();
    if (!image || image->Mat().empty()) return;
    const std::vector<int>& cb = decoder.codeBounds;
    int pitch = 0;
    if (!unit.sideLines.empty()) {
        const VL_LineSegmentEnhanced& s0 = unit.sideLines[0].line;
        // The first side line tells which pitch entry belongs to this axis: entry 0 for axis 0 if
        // the line is steep, otherwise entry 2, and the reverse for the other axis. Without side
        // lines the choice is the same as for a line that isn't steep.
        const bool steep = std::abs(s0.end.x - s0.start.x) < std::abs(s0.end.y - s0.start.y);
        pitch = unit.sidePitch[(axis == 0) == steep ? 0 : 2];
    } else {
        pitch = unit.sidePitch[axis == 0 ? 2 : 0];
    }
    const AxisFrame fr{axis, axis == 0 ? cb[0] : cb[2], axis == 0 ? cb[2] : cb[0], axis == 0 ? cb[3] : cb[1],
                       static_cast<int>(f.size())};
    const int n = fr.n;

    float contrast = 0.0f;
    if (!ProfileContrast(f, contrast)) return;
    std::vector<int> peaks, valleys;
    FindProfileExtrema(f, peaks, valleys, 1, 0, std::max(0.5f, 0.05f * contrast), -1.0f);
    if (peaks.size() < 3 || valleys.size() < 3) return;
    DPMValleyPair start;
    const bool pairing = unit.valleyPairingEnabled != 0;
    FindStartPair(f, peaks, valleys, pairing, start, contrast);

    std::vector<Run> runs;
    // Uses the peaks after FindStartPair, including a peak it may have inserted. The tracker is a
    // temporary, so its references don't outlive this statement.
    ValleyTracker(f, peaks, valleys, pairing, contrast, *image, fr, cb, pitch, runs).Track(start);

    // Peak-run fill-in over the stretches the valley runs leave.
    std::vector<int> p2, v2;
    // Extracts the extrema again with a higher limit, 16% of the contrast instead of 5%; for
    // contrast 100 that is 16 instead of 5. The tracker needs the weak peaks inside pairs, while
    // here a peak stands for a border between columns.
    FindProfileExtrema(f, p2, v2, 1, 0, std::max(2.0f, static_cast<float>(RoundHalfAway(0.16f * contrast))), -1.0f);
    auto meanAt = [&](const std::vector<int>& at) {
        double sum = 0.0;
        for (int i : at) sum += f[static_cast<size_t>(i)];
        return at.empty() ? 0.0 : sum / static_cast<double>(at.size());
    };
    const float lp = static_cast<float>(meanAt(p2)), lv = static_cast<float>(meanAt(v2));
    if (p2.size() >= 2) {
        // Peaks closer to either end of the profile than 0.6 of the pitch are not used as borders.
        // With pitch 20 that means closer than 12.
        if (std::abs(p2.back() - n) < 0.6f * static_cast<float>(pitch)) p2.pop_back();
        if (!p2.empty() && p2.front() < 0.6f * static_cast<float>(pitch)) p2.erase(p2.begin());
    }
    const float flat = std::min(2.0f, std::max(1.0f, 0.1f * (lp - lv)));
    const int radius = static_cast<int>(std::max(2.0f, 0.1f * static_cast<float>(pitch)));
    bool onlyPairs = !runs.empty();
    std::vector<const std::vector<DPMGridLine>*> pairRuns;
    for (const Run& r : runs) {
        if (r.singles) onlyPairs = false;
        else pairRuns.push_back(&r.lines);
    }
    // The spacing of the pair runs is a yardstick for new runs when no single-valley run was
    // found. In the other cases -1 turns that test off.
    const float pairSpacing = onlyPairs ? MeanLineSpacing(pairRuns, axis) : -1.0f;
    std::vector<Run> filled;
    auto pass = [&](int lo, int hi) {
        FillPeakRuns(decoder, f, p2, lo, hi, fr, *image, useGray, flat, radius, pairSpacing, filled);
    };
    if (runs.empty()) {
        pass(0, n);
    } else if (onlyPairs) {
        pass(runs.back().End(axis), n - 1);
    } else {
        // Joins neighbouring single-valley runs into one stretch, reaching from the end of the run
        // before them to the start of the run after, or to the profile ends. The pass starts at
        // the next pair run or at the last run. For pair, single, single, pair, one pass covers
        // the whole space between the two pair runs.
        int lo = 10000, hi = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].singles) {
                lo = std::min(lo, i == 0 ? 0 : runs[i - 1].End(axis));
                hi = std::max(hi, i + 1 == runs.size() ? n - 1 : runs[i + 1].Start(axis));
            }
            if ((!runs[i].singles && lo < 10000 && hi > 0) || (runs[i].singles && i + 1 == runs.size())) {
                pass(lo, hi);
                // Later passes search only around the single-valley runs seen since this one.
                lo = 10000;
                hi = 0;
            }
        }
    }
    // Single-valley runs have done their job as search marks and hold no lines, so they must go
    // before lines are collected.
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.singles || r.lines.empty(); }),
               runs.end());
    runs.insert(runs.end(), filled.begin(), filled.end());
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const Run& a, const Run& b) { return a.Start(axis) < b.Start(axis); });

    std::vector<std::vector<DPMGridLine>> lineRuns;
    for (size_t r = 0; r < runs.size(); ++r) {
        for (DPMGridLine& line : runs[r].lines) {
            // The change from profile indexes to image coordinates happens here, once per border;
            // the steps after this rely on it.
            for (VL_LineSegmentEnhanced* b : {&line.firstBorder, &line.secondBorder})
                SetBorderPosition(*b, axis, AxisCoord(b->start, axis) + fr.m, AxisCoord(b->end, axis) + fr.m);
            // The index is set after sorting, so it matches the order of the runs along the axis
            // and their place in lineRuns.
            line.runIndex = static_cast<int32_t>(r);
        }
        lineRuns.push_back(runs[r].lines);
    }
    ResolvePairRuns(decoder, lineRuns, static_cast<int>(unit.dotSize), useGray);
    // Remembers where this call's lines begin, so that the cleaning leaves lines already in out
    // untouched.
    const size_t first = out.size();
    for (const std::vector<DPMGridLine>& run : lineRuns) out.insert(out.end(), run.begin(), run.end());

    CleanGridLines(out, axis, first);
}

// Works on the lines from index first on. Duplicates and reversed lines go before the width check,
// so that it compares the remaining neighbours and sees no negative widths.
void CleanGridLines(std::vector<DPMGridLine>& out, int axis, size_t first) {
    auto firstAt = [&](size_t k) { return AxisCoord(out[k].firstBorder.start, axis); };
    auto secondAt = [&](size_t k) { return AxisCoord(out[k].secondBorder.start, axis); };
    // Goes backwards so that an erase doesn't shift lines still to be visited. Of two lines whose
    // borders both differ by at most 1, the earlier one stays.
    for (size_t k = out.size(); k-- > first + 1;)
        if (std::abs(firstAt(k) - firstAt(k - 1)) <= 1 && std::abs(secondAt(k) - secondAt(k - 1)) <= 1)
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(k));
    for (size_t k = out.size(); k-- > first;)
        if (secondAt(k) < firstAt(k)) out.erase(out.begin() + static_cast<std::ptrdiff_t>(k));
    for (size_t k = first + 1; k < out.size(); ++k) {
        const float a = static_cast<float>(secondAt(k - 1) - firstAt(k - 1));
        const float b = static_cast<float>(secondAt(k) - firstAt(k));
        // One bad pair of neighbours discards every line from first on, not just the odd one.
        // Widths 20 and 10 have ratio 2 and fail, 18 and 10 pass. Two zero widths are exempted
        // because Ratio would report 1e30 for them.
        if ((a > 0.0f || b > 0.0f) && Ratio(a, b) > 1.85f) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
            break;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
