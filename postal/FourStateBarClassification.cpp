// How the four-state decoder gives every bar of an area its state: from probe rows, from the
// contours of the rescaled area, from three reference lines or from a stored list.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "imaging/Contours.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/ProfileAnalyzer.h"
#include "postal/FourStateBarcodeDecoder.h"

namespace velorin {
namespace qtx {
namespace {

// Rows: previous state; columns: signs of (top shift, bottom shift) as (-,-) (-,0) (-,+) (0,-) ...
const int kNextState[4][9] = {
    {-1, -1, -1, -1, 0, 1, -1, 2, 3},
    {-1, -1, -1, 0, 1, -1, 2, 3, -1},
    {-1, 0, 1, -1, 2, 3, -1, -1, -1},
    {0, 1, -1, 2, 3, -1, -1, -1, -1},
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The state of a bar from its matches in the upper and lower lines, with the match score.
void StateFromMatches(BarStateRecord& bar, bool up, bool down, int su, int sd, int* matchScore) {
    // State 0 reaches both lines, 1 only the upper, 2 only the lower and 3 neither. When both
    // scores are nonzero they are averaged, otherwise the larger counts: 80 and 60 give 70, 80 and
    // 0 give 80.
    bar.state = up ? (down ? 0 : 1) : (down ? 2 : 3);
    bar.hasAscender = up ? 1 : 0;
    bar.hasDescender = down ? 1 : 0;
    *matchScore = (su != 0 && sd != 0) ? (su + sd) >> 1 : std::max(su, sd);
}

// Bars of line 1 classified against an upper and a lower line.
BarStateList MatchMiddleLine(const PostalRunList& middle, const PostalRunList& upper, const PostalRunList& lower,
                             int m, bool halveAlways) {
    BarStateList bars;
    // The cursors live outside the loop and are handed on from bar to bar, so the runs must be
    // visited in line order.
    int cursorUp = 0, cursorDown = 0;
    for (const ProbeLineRun& run : middle) {
        if (run.colour != 0) continue;
        int su = 0, sd = 0;
        const bool up = QTXMultiStateBarcodeDecoderBase::MatchBarInLine(run.start, run.start + run.width, upper,
                                                                        cursorUp, su);
        const bool down = QTXMultiStateBarcodeDecoderBase::MatchBarInLine(run.start, run.start + run.width, lower,
                                                                          cursorDown, sd);
        // A score left behind by a failed match must not count towards the bar.
        if (!up) su = 0;
        if (!down) sd = 0;
        BarStateRecord bar{};
        int f = 0;
        StateFromMatches(bar, up, down, su, sd, &f);
        const int x = WidthScore(m, run.width, 1);
        // A tracker matches neither line, so f is 0. With a width score of 90 it keeps 90 here, or
        // drops to 45 when halveAlways is set.
        bar.confidence = (halveAlways || f > 0) ? (f + x) >> 1 : x;
        bars.push_back(bar);
    }
    return bars;
}

std::string DigitsOf(const BarStateList& bars, int BarStateRecord::*field) {
    std::string s;
    for (const BarStateRecord& b : bars) s += std::to_string(b.*field);
    return s;
}

}  // namespace

VLRef<zxing::Result> QTXFourStateBarcodeDecoder::Decode() {
    // Lends a local set of probe lines when the caller supplied none, and clears the pointer again
    // before that local goes out of scope. The contour pass runs only if the probe rows gave no
    // result, and it still sees the lines they filled.
    PostalProbeLines own;
    if (!probeLines) probeLines = &own;
    VLRef<zxing::Result> result = ClassifyByProbeLines();
    if (!result) result = ClassifyBarStates();
    if (probeLines == &own) probeLines = nullptr;
    return result;
}

// Reads the middle row and one row on each side of it, then classifies the middle bars by which
// outer lines they also cross. Here index 0 is the upper line, 1 the middle and 3 the lower.
VLRef<zxing::Result> QTXFourStateBarcodeDecoder::ClassifyByProbeLines() {
    const int h = ImageRows();
    if (!probeLines || h <= 0) return VLRef<zxing::Result>();
    PostalRunList& middle = Line(1);
    ProbeRow(h >> 1, middle);
    const int b = MiddleBarRunWidth(middle);
    // For 64 rows these are 16 and 48. A line that already has more than 10 runs is kept;
    // otherwise the probe moves inward by 4, to rows 20 and 44.
    int u = (h >> 1) - (h >> 2), l = (h >> 1) + (h >> 2);
    if (Line(0).size() <= 10) {
        u += h >> 4;
        ProbeRow(u, Line(0));
    }
    if (Line(3).size() <= 10) {
        l -= h >> 4;
        ProbeRow(l, Line(3));
    }
    // Many thin runs on an outer line: it cuts the bars' rounded ends; move it inward.
    auto manyThin = [b](const PostalRunList& runs) {
        int count = 0;
        // The first and last runs are left out, and i + 1 < size() also holds off the unsigned
        // wrap on an empty list. With b = 6 a run of width 1 is thin and one of width 2 is not.
        for (size_t i = 1; i + 1 < runs.size(); ++i)
            if (3 * runs[i].width < b) ++count;
        return count >= 3;
    };
    // u already holds the row probed last, so this step goes further inward: from 20 to 24 for 64
    // rows.
    if (manyThin(Line(0))) {
        u += h >> 4;
        ProbeRow(u, Line(0));
    }
    if (manyThin(Line(3))) {
        l -= h >> 4;
        ProbeRow(l, Line(3));
    }
    const int m = MeanBarRunWidth(middle);
    if (middle.empty() || m <= 0) return VLRef<zxing::Result>();
    BarStateList bars = MatchMiddleLine(middle, Line(0), Line(3), m, false);
    DropStrayEndBars(middle, bars, m);
    return DecodeBarStates(bars, false, false, probeLines);
}

double QTXFourStateBarcodeDecoder::ContourScaleFactor(int rows) {
    // Brings the rows into 40 to 60, so that bar heights fit the 61-bin histogram: 20 rows give
    // 2.0 and 120 rows give 0.5.
    if (rows <= 0) return 1.0;
    if (rows <= 39) return 40.0 / rows;
    if (rows <= 60) return 1.0;
    return 60.0 / rows;
}

int QTXFourStateBarcodeDecoder::ContourCentreTolerance(int paddedRows, size_t contourCount) {
    // With 64 padded rows the centre may be off by 16, or by 22 once there are more than 64
    // contours.
    return static_cast<int>(static_cast<double>(paddedRows) * (contourCount > 64 ? 0.35 : 0.25));
}

VLRef<VLMatrix> QTXFourStateBarcodeDecoder::PadImageRows(const VLMatrix& src, int above, int below, int left,
                                                          int right, int fill) {
    VLRef<VLMatrix> out(new VLMatrix(src.Rows() + above + below, src.Cols() + left + right, src.Type()));
    // Filling comes first, so the copy overwrites the inner area and only the margins keep the
    // fill value. An empty source leaves the whole matrix filled.
    out->Mat().setTo(fill);
    if (!src.IsEmpty()) src.Mat().copyTo(out->Mat()(cv::Rect(left, above, src.Cols(), src.Rows())));
    out->SetBinary(src.IsBinary());
    return out;
}

int QTXFourStateBarcodeDecoder::NextBarState(int previousState, int previousTop, int previousHeight, int top,
                                             int height, int tolerance, int fullHeight) {
    // A bar of full height is state 0 whatever came before, which lets the walk recover its
    // reference at every such bar.
    if (height >= fullHeight) return 0;
    if (previousState < 0 || previousState > 3) return -1;
    int dT = top - previousTop;
    if (std::abs(dT) <= tolerance) dT = 0;
    // Both shifts are negative when the bar extends further than its neighbour. After a tracker
    // with top 20 and height 10, a bar with top 10 and height 20 gives dT = -10 and dB = 0, so
    // column 1 of row 3, an ascender. Combinations no state allows give -1.
    int dB = (previousTop + previousHeight) - (top + height);
    if (std::abs(dB) <= tolerance) dB = 0;
    return kNextState[previousState][(Sign(dT) + 1) * 3 + (Sign(dB) + 1)];
}

// Finds one contour per bar, derives the tracker and full heights from a histogram of contour
// heights, then starts at one tracker and classifies outwards by comparing each bar with its last
// classified neighbour. The bars are scored last, since the scores need all the states.
VLRef<zxing::Result> QTXFourStateBarcodeDecoder::ClassifyBarStates() {
    if (!image || image->IsEmpty() || image->Type() != CV_8UC1) return VLRef<zxing::Result>();
    const double g = ContourScaleFactor(image->Rows());
    VLMatrix scaled;
    if (g == 1.0)
        image->CopyTo(&scaled);
    else
        scale(image.Get(), &scaled, 0, g, g);
    if (scaled.IsEmpty()) return VLRef<zxing::Result>();
    // The two added rows above and below keep bar ends off the image border. They count in rows,
    // so the centre test below works in padded coordinates.
    VLRef<VLMatrix> padded = PadImageRows(scaled, 2, 2, 0, 0, 255);
    std::vector<ContourPoints> contours;
    if (!VLContour::FindContours(padded.Get(), 3, 2, &contours, false)) return VLRef<zxing::Result>();
    const int rows = padded->Rows();
    const int T = ContourCentreTolerance(rows, contours.size());
    std::vector<ContourRecord> records;
    int histogram[61] = {0};
    for (const ContourPoints& points : contours) {
        if (points.size() < 2) continue;
        ContourRecord r{points[0].x, points[0].y, points[0].x, points[0].y, 0, 0, 0, 0};
        int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
        for (const VLPoint_<int>& p : points) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            // The strict comparisons keep the first point met at the extreme row, and
            // ScoreContourBars later measures from these points.
            if (p.y < minY) minY = p.y, r.topX = p.x, r.topY = p.y;
            if (p.y > maxY) maxY = p.y, r.bottomX = p.x, r.bottomY = p.y;
        }
        r.x = minX, r.y = minY, r.width = maxX - minX + 1, r.height = maxY - minY + 1;
        if (std::abs(r.y + (r.height >> 1) - (rows >> 1)) > T) continue;
        records.push_back(r);
        // The bound protects the array only: a taller contour goes uncounted but stays in records.
        if (r.height <= 60) ++histogram[r.height];
    }
    VLProfileAnalyzer analyzer(histogram, 61, 1, false);
    analyzer.FindExtrema(-1, 3, 0);
    const std::vector<VLExtremum>& peaks = analyzer.peaks;
    // A height must occur in more than a tenth of all contours, rejected ones included: with 70
    // contours, at least 8 times.
    const float K = 0.1f * static_cast<float>(contours.size());
    // The tracker is the shortest common bar, the full bar the tallest.
    int n = 0;
    if (!peaks.empty() && static_cast<float>(peaks.front().height) > K) {
        const int p = std::min(60, std::max(0, peaks.front().position));
        // The peak may sit on an empty bin, but n has to be a height that really occurs, because
        // the anchor is found by exact equality. The nearest filled bin at or below the peak is
        // taken, then the one just above.
        for (int i = p; i >= 1 && n == 0; --i)
            if (histogram[i] > 0) n = i;
        if (n == 0) n = (p + 1 <= 60 && histogram[p + 1] > 0) ? p + 1 : 0;
    } else {
        // Without a strong first peak, the shortest height that passes the threshold serves as the
        // tracker.
        for (int i = 0; i <= 60; ++i)
            if (static_cast<float>(histogram[i]) > K) {
                n = i;
                break;
            }
    }
    int e = 0;
    if (!peaks.empty() && static_cast<float>(peaks.back().height) > K) {
        const int q = std::max(0, peaks.back().position);
        // The full height is sought upwards from the last peak, the opposite direction to the
        // tracker.
        for (int i = q; i <= 59; ++i)
            if (histogram[i] > 0) {
                e = i;
                break;
            }
        if (e == 0) {
            const int p0 = peaks.front().position;
            e = (p0 - 1 >= 0 && p0 - 1 <= 60 && histogram[p0 - 1] > 0) ? p0 - 1 : 0;
        }
    } else {
        for (int i = 60; i >= 1; --i)
            if (static_cast<float>(histogram[i]) > K) {
                e = i;
                break;
            }
    }
    if (n < 1) return VLRef<zxing::Result>();
    // t is both the noise limit and the shift tolerance: n = 20 gives 6 and n = 10 gives 3. With n
    // of 3 or less the trackers themselves are erased, no anchor is left and the result is null.
    const int t = std::max(3, RoundHalfAway(0.3f * static_cast<float>(n)));
    records.erase(std::remove_if(records.begin(), records.end(), [t](const ContourRecord& r) { return r.height <= t; }),
                  records.end());
    // The walk compares neighbours, so the records must be in left-to-right order first; equal x
    // values keep their contour order.
    std::stable_sort(records.begin(), records.end(),
                     [](const ContourRecord& a, const ContourRecord& b) { return a.x < b.x; });
    int v = -1;
    // The last match wins, so the anchor is the rightmost bar of tracker height.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].height == n) v = static_cast<int>(i);
    if (v <= 0) return VLRef<zxing::Result>();
    BarStateList bars(records.size(), BarStateRecord{0, 0, 0, 0});
    SetBarState(bars[static_cast<size_t>(v)], 3);
    auto walk = [&](int from, int to, int step) {
        // Each call starts again from the anchor, so the leftward walk does not inherit the state
        // the rightward one ended with.
        int state = 3, top = records[static_cast<size_t>(v)].y, height = records[static_cast<size_t>(v)].height;
        for (int i = from; i != to; i += step) {
            const ContourRecord& r = records[static_cast<size_t>(i)];
            const int s = NextBarState(state, top, height, r.y, r.height, t, e);
            if (s < 0) {
                // State 4 marks a contour that fits no transition. Skipping the update below means
                // the next bar is compared with the last one that did fit.
                bars[static_cast<size_t>(i)].state = 4;
                continue;
            }
            SetBarState(bars[static_cast<size_t>(i)], s);
            state = s, top = r.y, height = r.height;
        }
    };
    walk(v + 1, static_cast<int>(records.size()), 1);
    walk(v - 1, -1, -1);
    std::vector<ContourRecord> kept;
    BarStateList keptBars;
    // Both lists are filtered together because ScoreContourBars pairs them by index and returns
    // without scoring if their sizes differ.
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i].state != 4) keptBars.push_back(bars[i]), kept.push_back(records[i]);
    if (IsLogEnabled(9, VLLogger::kModeLogLines)) {
        VLLogger& logger = VLLogger::GetInstance();
        logger.Log(9, "barStateInfos : %s", DigitsOf(keptBars, &BarStateRecord::state).c_str());
        logger.Log(9, "ascendValue : %s", DigitsOf(keptBars, &BarStateRecord::hasAscender).c_str());
        logger.Log(9, "descendValue : %s", DigitsOf(keptBars, &BarStateRecord::hasDescender).c_str());
    }
    ScoreContourBars(keptBars, kept, t);
    return DecodeBarStates(keptBars, false, false, probeLines);
}

// Averages the bar ends into four horizontal levels, then scores each bar by the distance of its
// ends from the two levels its state calls for and by its width against the mean.
void QTXFourStateBarcodeDecoder::ScoreContourBars(BarStateList& bars, const std::vector<ContourRecord>& records,
                                                  int tolerance) const {
    if (bars.empty() || records.size() != bars.size()) return;
    int64_t sums[4] = {0, 0, 0, 0}, counts[4] = {0, 0, 0, 0}, widthSum = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        const int s = bars[i].state;
        const ContourRecord& r = records[i];
        const int bottom = r.y + r.height - 1;
        if (s == 0 || s == 1) sums[0] += r.y, ++counts[0];          // ascender top
        if (s == 2 || s == 3) sums[1] += r.y, ++counts[1];          // tracker top
        if (s == 1 || s == 3) sums[2] += bottom, ++counts[2];       // tracker bottom
        if (s == 0 || s == 2) sums[3] += bottom, ++counts[3];       // descender bottom
        widthSum += r.width;
    }
    int level[4];
    // A level no bar contributed to becomes 0. It is not used for scoring, because the states that
    // select a line are the ones counted into it.
    for (int k = 0; k < 4; ++k) level[k] = counts[k] ? static_cast<int>(sums[k] / counts[k]) : 0;
    const int W = static_cast<int>(widthSum / static_cast<int64_t>(bars.size()));
    const int x0 = records.front().x, x1 = records.back().x + records.back().width - 1;
    const int a = AreaOrientation();
    // The level lines are turned only for orientations within 4 degrees of horizontal; 0 needs no
    // turn.
    const bool tilt = (a >= 1 && a <= 4) || (a >= 176 && a <= 184) || (a >= 356 && a <= 359);
    VL_LineSegmentEnhanced lines[4];
    for (int k = 0; k < 4; ++k) {
        lines[k] = VL_LineSegmentEnhanced(VLPoint_<int>(x0, level[k]), VLPoint_<int>(x1, level[k]));
        if (tilt) lines[k].Rotate(2, a);
    }
    const float T = static_cast<float>(tolerance + 2);
    auto pointScore = [T](const VL_LineSegmentEnhanced& line, const VLPoint_<int>& p) {
        // The score falls linearly to 0 at distance T. A tolerance of 3 makes T = 5, so an end 1
        // away scores 80.
        const float d = std::fabs(line.GetSignedDistance(p));
        return std::max(0.0f, (T - d) / T * 100.0f);
    };
    for (size_t i = 0; i < bars.size(); ++i) {
        const int s = bars[i].state;
        const ContourRecord& r = records[i];
        const VL_LineSegmentEnhanced& topLine = lines[(s == 0 || s == 1) ? 0 : 1];
        const VL_LineSegmentEnhanced& bottomLine = lines[(s == 0 || s == 2) ? 3 : 2];
        int sum = static_cast<int>(pointScore(topLine, VLPoint_<int>(r.topX, r.topY)));
        sum = static_cast<int>(static_cast<float>(sum) + pointScore(bottomLine, VLPoint_<int>(r.bottomX, r.bottomY)));
        const int P = sum / 2;
        const int widthScore =
            W > 0 ? static_cast<int>(static_cast<float>(W - std::abs(W - r.width)) / static_cast<float>(W) * 100.0f) : 0;
        // End positions weigh four times as much as width: a width score of 75 and an end score of
        // 90 give 15 + 72 = 87.
        bars[i].confidence = static_cast<int>(0.2f * static_cast<float>(widthScore) + 0.8f * static_cast<float>(P));
    }
}

// Takes three segments as point pairs in the order middle, lower, upper. The lower line is stored
// at index 2 here, not 3 as in the probe-row path.
VLRef<zxing::Result> QTXFourStateBarcodeDecoder::DecodeReferenceLines(const std::vector<VLPoint_<int>>& points) {
    if (points.size() != 6) return VLRef<zxing::Result>();
    PostalProbeLines lines;
    // The member points at a local until it is restored below, so a new exit between the two must
    // restore it too.
    PostalProbeLines* saved = probeLines;
    probeLines = &lines;
    ProbeSegment(points[0], points[1], lines[1], true);
    ProbeSegment(points[2], points[3], lines[2], true);
    ProbeSegment(points[4], points[5], lines[0], true);
    VLRef<zxing::Result> result;
    const int m = MeanBarRunWidth(lines[1]);
    if (m > 0) {
        // With halveAlways set, a tracker's confidence is at most half its width score.
        BarStateList bars = MatchMiddleLine(lines[1], lines[0], lines[2], m, true);
        DropStrayEndBars(lines[1], bars, m);
        result = DecodeBarStates(bars, false, false, &lines);
    }
    probeLines = saved;
    return result;
}

VLRef<zxing::Result> QTXFourStateBarcodeDecoder::DecodeGivenStates(const std::vector<int>& states) {
    BarStateList bars;
    bars.reserve(states.size());
    for (int s : states) {
        // Given states come without a measurement, so each bar enters with a fixed confidence of
        // 90, and no probe lines are passed on.
        BarStateRecord bar{s, 0, 0, 90};
        SetBarState(bar, s);
        bars.push_back(bar);
    }
    return DecodeBarStates(bars, false, false, nullptr);
}

}  // namespace qtx
}  // namespace velorin
