// A confirmed seed becomes a candidate: the code is measured on a middle, an upper and a lower
// line, its module size, bar slope and ends are found, the ends are traced further, and text,
// duplicates and skewed shapes are rejected before the area and a confidence are set.
#include <algorithm>
#include <cmath>

#include "classify/OneDBarcodeClassifier.h"
#include "scan/FastScanEndTracing.h"
#include "scan/FastScanLocator.h"

namespace velorin {
namespace qtx {

namespace {

// Cuts the lean to whole degrees towards zero: a slope of 0.5 is 26.57 degrees and becomes 26.
int SlopeAngle(float slope) { return static_cast<int>(std::atan(slope) * 180.0 / 3.141592653); }

// (length at q1 + mean of the first q2 + 1 lengths) / 2 of the ascending lengths.
float LowEstimate(std::vector<int> lengths, float q1, float q2, bool meanUpToQ1) {
    // Without this return an empty list would make the index n - 1 below -1.
    if (lengths.empty()) return 0.0f;
    std::sort(lengths.begin(), lengths.end());
    const int n = static_cast<int>(lengths.size());
    // Eight lengths 2 2 3 3 5 6 6 9 with q1 = 0.3 give 2.4, so index 2 and a length of 3. With
    // meanUpToQ1 the mean covers 2, 2 and 3, and the result is (3 + 2.33) / 2, about 2.67: close
    // to the narrow elements and not pulled up by the wide ones.
    const int t = std::min(static_cast<int>(std::floor(q1 * static_cast<float>(n))), n - 1);
    // q2 counts only when meanUpToQ1 is false; otherwise the mean stops at the same index as the
    // single length.
    const int upto = std::min(meanUpToQ1 ? t : static_cast<int>(std::floor(q2 * static_cast<float>(n))), n - 1);
    float sum = 0.0f;
    for (int i = 0; i <= upto; ++i) sum += static_cast<float>(lengths[static_cast<size_t>(i)]);
    return (static_cast<float>(lengths[static_cast<size_t>(t)]) + sum / static_cast<float>(upto + 1)) / 2.0f;
}

VLPoint_<int> FirstPixel(const ProbeLineRun& r) { return VLPoint_<int>(r.firstX, r.firstY); }
VLPoint_<int> LastPixel(const ProbeLineRun& r) { return VLPoint_<int>(r.lastX, r.lastY); }

// Both bounds are inclusive and are clipped to the list first, so a reversed range or one outside
// the list gives an empty vector instead of bad iterators.
std::vector<ProbeLineRun> Cut(const std::vector<ProbeLineRun>& runs, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(runs.size()) - 1);
    if (last < first) return {};
    return std::vector<ProbeLineRun>(runs.begin() + first, runs.begin() + last + 1);
}

}  // namespace

// Corners run upper left, upper right, lower right, lower left. A positive slope means that x
// grows towards the top, hence upper x minus lower x over the height of a side: a right edge from
// (110, 20) to (100, 40) gives 0.5, or 26 degrees. The edges are also compared with each other, so
// with upright bars two edges leaning 20 degrees in opposite directions fail.
bool SideEdgesLeanLikeBars(const VLPoint_<int> q[4], float slope) {
    // A side of zero height has no lean to measure and would divide by zero.
    if (q[3].y == q[0].y || q[2].y == q[1].y) return false;
    const int as = SlopeAngle(slope);
    const int ar = SlopeAngle(static_cast<float>(q[1].x - q[2].x) / static_cast<float>(q[2].y - q[1].y));
    const int al = SlopeAngle(static_cast<float>(q[0].x - q[3].x) / static_cast<float>(q[3].y - q[0].y));
    return std::abs(as - ar) <= 30 && std::abs(as - al) <= 30 && std::abs(ar - al) <= 30;
}

namespace {

// Tells whether candidate C lies within the earlier candidate E, with a tolerance of two modules
// of M at each end. C may be shorter than E but may not stick out further than that.
bool AreCandidatesAligned(const FastScanCandidate& E, const FastScanCandidate& C, float M) {
    if (std::abs(SlopeAngle(E.slope) - SlopeAngle(C.slope)) > 20) return false;
    if (E.startLines.empty() || C.startLines.empty() || E.endLines.empty() || C.endLines.empty()) return false;
    // The tracer's Flush appends lines without a miss after the others, so the last entry tends to
    // be one that reaches the outermost bar found.
    const FastScanLine& cs = C.startLines.back();
    const FastScanLine& es = E.startLines.back();
    const FastScanLine& ce = C.endLines.back();
    const FastScanLine& ee = E.endLines.back();
    auto valid = [](const FastScanLine& l, int i) { return i >= 0 && i < static_cast<int>(l.runs.size()); };
    if (!valid(cs, cs.first) || !valid(es, es.first) || !valid(ce, ce.last) || !valid(ee, ee.last)) return false;
    const VLPoint_<int> Ps = FirstPixel(cs.runs[static_cast<size_t>(cs.first)]);
    const VLPoint_<int> Qs = FirstPixel(es.runs[static_cast<size_t>(es.first)]);
    const VLPoint_<int> Pe = LastPixel(ce.runs[static_cast<size_t>(ce.last)]);
    const VLPoint_<int> Qe = LastPixel(ee.runs[static_cast<size_t>(ee.last)]);
    // Both comparisons carry C's point along E's slope to E's row. With Ps = (100, 60), Qs = (104,
    // 50), slope 0.5 and M = 3 the start moves to 105, which is not below 104 - 6 = 98, so this
    // end fits.
    return static_cast<float>(Ps.x) + static_cast<float>(Ps.y - Qs.y) * E.slope >= static_cast<float>(Qs.x) - 2 * M &&
           static_cast<float>(Qe.x) + 2 * M >= static_cast<float>(Pe.x) + E.slope * static_cast<float>(Pe.y - Qe.y);
}

}  // namespace

// Offers the entire row, as end is exclusive. For rows away from the middle one the caller has to
// shift centreColumn along the slope itself.
std::vector<ProbeLineRun> FastScanLocator::ScanRow(int row, float moduleSize, int centreColumn, int halfWindow) {
    FastScanLineRef line;
    line.row = row;
    line.first = 0;
    line.end = m_width;
    return ScanRefinedLine(line, moduleSize, centreColumn, halfWindow);
}

// Early test, made before the upper and lower lines are scanned, of whether the runs from p on
// belong to a code already found. The one label read at run p + 4, near the middle of an eight-run
// window, decides how much comparing is needed.
bool FastScanLocator::IsSpanLabelled(const std::vector<ProbeLineRun>& span, int p,
                                     const std::vector<FastScanCandidate>& candidates) const {
    if (p < 0 || p + 4 >= static_cast<int>(span.size())) return false;
    const uint16_t label = Label(span[static_cast<size_t>(p + 4)].firstX, span.front().firstY);
    if (label == kFreeLabel) return false;
    if (label < kFirstMarginLabel) return true;
    // Margin labels count down from 0xFFFE: 0xFFFE is candidate 0, 0xFFFD is candidate 1. An index
    // past the list, including the huge one that 0xFFFF would wrap to, matches no candidate.
    const size_t c = static_cast<size_t>(0xFFFE - label);
    if (c >= candidates.size()) return false;
    const FastScanCandidate& entry = candidates[c];
    // A different number of runs rules the candidate out here; IsDuplicateCandidate later compares
    // windows without this demand.
    if (span.size() != entry.codeWidths.size()) return false;
    for (const FastScanLine& l : entry.startLines)
        if (FindMatchingRunWindow(l.runs, span, p, false, false, entry.slope, 0) >= 0) return true;
    for (const FastScanLine& l : entry.endLines)
        if (FindMatchingRunWindow(l.runs, span, p, false, false, entry.slope, 0) >= 0) return true;
    return false;
}

// Repeats the label test once the ends are known, then compares run windows at the ends and
// further in. The candidate's slope and module size must be set before the call, because the
// alignment test reads them.
bool FastScanLocator::IsDuplicateCandidate(const FastScanCandidate& candidate,
                                           const std::vector<FastScanCandidate>& candidates) const {
    if (candidate.startLines.empty() || candidate.endLines.empty()) return false;
    const FastScanLine& first = candidate.startLines.front();
    const int mid = (first.first + first.last) / 2;
    if (first.runs.empty() || mid < 0 || mid >= static_cast<int>(first.runs.size())) return false;
    const uint16_t label = Label(first.runs[static_cast<size_t>(mid)].firstX, first.runs.front().firstY);
    if (label == kFreeLabel) return false;
    if (label < kFirstMarginLabel) return true;
    const size_t c = static_cast<size_t>(0xFFFE - label);
    if (c >= candidates.size()) return false;
    const FastScanCandidate& E = candidates[c];
    // A margin label alone does not prove a duplicate: a candidate that leans differently or
    // sticks out of E is kept as a new one.
    if (!AreCandidatesAligned(E, candidate, candidate.moduleSize)) return false;
    const FastScanLine& lastStart = candidate.startLines.back();
    const FastScanLine& lastEnd = candidate.endLines.back();
    const FastScanLine& firstEnd = candidate.endLines.front();
    const FastScanLine& firstStart = candidate.startLines.front();
    for (const FastScanLine& l : E.startLines)
        if (FindMatchingRunWindow(l.runs, lastStart.runs, lastStart.first, false, false, E.slope, 0) >= 0) return true;
    // Starting at last - 7 makes the eight-run window finish on the last code run.
    for (const FastScanLine& l : E.endLines)
        if (FindMatchingRunWindow(l.runs, lastEnd.runs, lastEnd.last - 7, false, false, E.slope, 0) >= 0) return true;
    // Starts at the middle of the line, but early enough for eight runs to fit: first = 0 and last
    // = 9 give a middle of 4 and a start of 2.
    const int fe = std::min(firstEnd.last - 7, (firstEnd.first + firstEnd.last) / 2);
    for (const FastScanLine& l : E.endLines)
        if (FindMatchingRunWindow(l.runs, firstEnd.runs, fe, false, false, E.slope, 0) >= 0) return true;
    // The tracer adds start lines with first equal to last, so last - 7 can be negative; 0 is then
    // the earliest window.
    const int fs = std::max(std::min(firstStart.last - 7, (firstStart.first + firstStart.last) / 2), 0);
    for (const FastScanLine& l : E.startLines)
        if (FindMatchingRunWindow(l.runs, firstStart.runs, fs, false, false, E.slope, 0) >= 0) return true;
    return false;
}

// Verdict 1 rejects the runs. Verdict 2 keeps them but is noted in area.evidenceMode, so the call
// can leave a mark even when it returns false.
bool FastScanLocator::IsNonBarcodeRunHistogram(const std::vector<ProbeLineRun>& runs, QTX_CodeArea& area,
                                               float moduleSize) const {
    ElementWidthHistogram dark, light;
    for (const ProbeLineRun& r : runs) {
        // Lengths outside 1 to 255 stay out of both histograms, yet the total handed to the
        // classifier still counts them.
        if (r.length < 1 || r.length > 255) continue;
        if (r.colour == 0) dark.Add(r.length);
        else light.Add(r.length);
    }
    const int verdict = OneDBarcodeClassifier::JudgeElementWidths(dark, light, static_cast<int>(runs.size()), nullptr,
                                                                  nullptr, false, moduleSize, 0.8f);
    if (verdict == 2) area.evidenceMode = 2;
    return verdict == 1;
}

// Stretches the quadrilateral along the bars, at most four steps each way, while the rows show
// about as many runs as the code. It changes q in place, so a second call goes on from the corners
// the first one reached.
void FastScanLocator::GrowAreaVertically(FastScanCandidate& candidate, VLPoint_<int> q[4], int halfWindow,
                                         int factor) {
    const float slope = candidate.slope, M = candidate.moduleSize;
    // T is the higher of the two upper corners' rows and G the lower of the two bottom ones.
    // Sliding all corners onto them makes both edges horizontal before the growth starts.
    int T = std::min(q[0].y, q[1].y), G = std::max(q[2].y, q[3].y);
    // Moved along the bars, a corner may leave the image sideways: it stays at the border.
    auto moveTo = [this, slope](VLPoint_<int>& p, int row) {
        // Going up adds the slope once per row: (100, 40) moved to row 30 with slope 0.5 lands at
        // x = 105.
        const int x = static_cast<int>(static_cast<float>(p.x) + static_cast<float>(p.y - row) * slope);
        p.x = std::min(std::max(x, 0), m_width - 1);
        p.y = row;
    };
    moveTo(q[0], T);
    moveTo(q[1], T);
    moveTo(q[2], G);
    moveTo(q[3], G);
    auto clampX = [this](float x) { return std::min(std::max(static_cast<int>(x), 0), m_width - 1); };
    auto runCount = [&](int row, int xa, int xb) {
        FastScanLineRef line;
        line.row = row;
        line.first = std::min(xa, xb);
        line.end = std::max(xa, xb) + 1;
        return static_cast<int>(RefinedLineRuns(line, static_cast<float>(static_cast<int>(M)), halfWindow).size());
    };
    int N = static_cast<int>(candidate.codeWidths.size());
    // Without recorded widths, the run count on the upper edge itself becomes the yardstick for
    // the new rows.
    if (N == 0) N = runCount(T, clampX(static_cast<float>(q[0].x)), clampX(static_cast<float>(q[1].x)));
    const int s = static_cast<int>(static_cast<float>(factor) * M);
    if (s <= 0) return;
    // Each step is projected from these fixed corners, so the loss from cutting x to whole pixels
    // does not add up from step to step.
    const VLPoint_<int> top0 = q[0], top1 = q[1], bottom2 = q[2], bottom3 = q[3];
    for (int i = 0; i < 4; ++i) {
        if (T - s < 0) break;
        const int row = AlignDown(T - s);
        T = row;
        const int xa = clampX(static_cast<float>(top0.x) + static_cast<float>(top0.y - row) * slope);
        const int xb = clampX(static_cast<float>(top1.x) + static_cast<float>(top1.y - row) * slope);
        const int count = runCount(row, xa, xb);
        // About a tenth of N may differ. With N = 59 a row of 54 runs passes (50 against 59) and
        // one of 53 ends the growth (60), leaving the corners at the last row that passed.
        if (N < 10 * std::abs(count - N)) break;
        q[0] = VLPoint_<int>(xa, row);
        q[1] = VLPoint_<int>(xb, row);
    }
    for (int i = 0; i < 4; ++i) {
        if (G + s > LastAlignedRow()) break;
        const int row = std::min(AlignUp(G + s), LastAlignedRow());
        G = row;
        // The sign is reversed against the upward loop, because x falls on the way down when the
        // slope is positive.
        const int xa = clampX(static_cast<float>(bottom3.x) - static_cast<float>(row - bottom3.y) * slope);
        const int xb = clampX(static_cast<float>(bottom2.x) - static_cast<float>(row - bottom2.y) * slope);
        const int count = runCount(row, xa, xb);
        if (N < 10 * std::abs(count - N)) break;
        q[3] = VLPoint_<int>(xa, row);
        q[2] = VLPoint_<int>(xb, row);
    }
    // Written even if no row passed, since the corners may already have been slid onto T and G.
    candidate.area->SetCorners(q);
}

// Works through the numbered steps and gives up at the first that fails. cand is filled along the
// way, so after false it may hold parts of an unfinished result.
bool FastScanLocator::BuildCandidate(QTX_CodeArea& seed, FastScanCandidate& cand,
                                     const std::vector<FastScanCandidate>& candidates) {
    const VLPoint_<int> s0 = seed.corners[0], s1 = seed.corners[1], s2 = seed.corners[2], s3 = seed.corners[3];
    // 1. The middle line's span in A.
    const int m = AlignDown((s0.y + s2.y) >> 1);
    const int cx = (s0.x + s1.x + s2.x + s3.x) >> 2;
    FastScanLineRef middle;
    middle.row = m;
    middle.first = 0;
    middle.end = m_width;
    // This first pass does without a module size, because the refined scan needs one and it has to
    // come from measured runs.
    BinarizeScanLine(middle, m_matrixA.Get(), nullptr, 0);
    std::vector<ProbeLineRun> span = ExtractCodeSpanFromRuns(ExtractLineRuns(middle), cx);
    if (span.size() <= 7) return false;

    // 2. Module size from the narrow bars and spaces.
    std::vector<int> bars, spaces;
    // Even positions are taken as bars, which relies on the span beginning with a bar.
    for (size_t i = 0; i < span.size(); ++i) (i % 2 == 0 ? bars : spaces).push_back(span[i].length);
    const float b = LowEstimate(bars, 0.3f, 0.3f, true), s = LowEstimate(spaces, 0.3f, 0.3f, true);
    // Bars and spaces are averaged unless the spaces measure at least three times the bars: b = 2,
    // s = 3 gives 2.5, while b = 1, s = 4 gives 4.
    float module = s < 3 * b ? (s + b) / 2 : s;
    // The floor of one pixel keeps the division in step 18 and the growth step away from zero.
    module = std::max(module, 1.0f);
    cand.moduleSize = module;
    cand.confidence = -1.0f;
    // One and a half modules in whole pixels: a module of 2.5 gives 3.
    const int hw = static_cast<int>(15.0f * module * 0.1f);

    // 3. The refined middle line.
    std::vector<ProbeLineRun> mid = ScanRow(m, module, cx, hw);
    int n = static_cast<int>(mid.size());
    // The n - 8 limit leaves eight runs from the tested position on: n = 10 gives position 2 and
    // runs 2 to 9.
    if (n < 8 || IsSpanLabelled(mid, std::min(n / 2, n - 8), candidates)) return false;

    // 4. Slope and line step.
    if (s2.y == s0.y) return false;
    // Horizontal shift per row, positive when the bars lean right towards the top. Upper corners
    // at x 100 and 200 in row 20 and lower ones at 90 and 190 in row 40 give 20 / 40 = 0.5.
    const float slope = static_cast<float>((s0.x + s1.x) - (s2.x + s3.x)) / static_cast<float>(2 * (s2.y - s0.y));
    long L = 0;
    for (const ProbeLineRun& r : mid) L += r.length;
    // The step grows with the mean run length and the slant: a mean of 4 gives 2 rows for upright
    // bars and 6 for a slope of 1.
    const int d = std::max(static_cast<int>((slope * slope + 0.5f) * static_cast<float>(L) / static_cast<float>(n)), 1);

    // 5, 6. Upper and lower lines.
    std::vector<ProbeLineRun> upper, lower;
    int u = -1, l = -1;
    // Up to four rows are tried, each further from the middle, and the first with eight runs is
    // taken. The centre column moves with the slope so that the scan stays on the same code.
    for (int j = 1; j <= 4; ++j) {
        const int raw = m - j * d;
        if (j > 1 && raw < 0) return false;
        u = AlignDown(raw);
        upper = ScanRow(u, module, cx + static_cast<int>(static_cast<float>(m - u) * slope), hw);
        if (upper.size() >= 8) break;
    }
    if (upper.size() < 8) return false;
    for (int j = 1; j <= 4; ++j) {
        const int raw = m + j * d;
        if (j > 1 && raw >= m_height) return false;
        l = std::min(AlignUp(raw), LastAlignedRow());
        lower = ScanRow(l, module, cx - static_cast<int>(static_cast<float>(l - m) * slope), hw);
        if (lower.size() >= 8) break;
    }
    if (lower.size() < 8) return false;

    // 7. The area; text-like width histograms reject.
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(m_width, m_height));
    // Has to be reset before the histogram test, which may set it to 2.
    area->evidenceMode = 0;
    cand.area = area;
    {
        std::vector<ProbeLineRun> all(mid);
        all.insert(all.end(), upper.begin(), upper.end());
        all.insert(all.end(), lower.begin(), lower.end());
        if (all.size() > 19 && IsNonBarcodeRunHistogram(all, *area, module)) return false;
    }

    // 8. Code ends matched on all three lines.
    int e = n < 48 ? 2 : (n >> 4);
    // An even step keeps Li and Ri on runs of the same colour as before: n = 50 gives 3, raised to
    // 4.
    if (e % 2) ++e;
    int Li = 0, Ri = n - 1, uL = -1, lL = -1, uR = -1, lR = -1;
    bool leftDone = false, rightDone = false;
    // Both ends move inwards independently until eight runs of the middle line are found on the
    // upper and the lower line alike. An unmatched side moves in each round, so the loop ends with
    // two matches or with too few runs between Li and Ri.
    while (!(leftDone && rightDone)) {
        if (Li + 7 >= Ri) return false;
        if (!leftDone) {
            uL = FindMatchingRunWindow(upper, mid, Li, false, false, slope, 0);
            lL = FindMatchingRunWindow(lower, mid, Li, false, false, slope, 0);
            if (uL >= 0 && lL >= 0) leftDone = true;
            else Li += e;
        }
        if (!rightDone) {
            uR = FindMatchingRunWindow(upper, mid, Ri - 7, false, false, slope, 0);
            lR = FindMatchingRunWindow(lower, mid, Ri - 7, false, false, slope, 0);
            if (uR >= 0 && lR >= 0) rightDone = true;
            else Ri -= e;
        }
        if (Li + 7 >= Ri) return false;
    }

    // 9. Line groups and the first quadrilateral.
    FastScanLine lines[3];
    // The order middle, upper, lower also holds for cand.lineRuns and for the tracer's keys 0 to
    // 2.
    lines[0].runs = mid;
    lines[0].first = Li;
    lines[0].last = Ri;
    lines[1].runs = upper;
    lines[1].first = uL;
    lines[1].last = uR + 7;
    lines[2].runs = lower;
    lines[2].first = lL;
    lines[2].last = lR + 7;
    VLPoint_<int> q[4];
    auto quadFromLines = [&]() {
        q[0] = FirstPixel(lines[1].runs[static_cast<size_t>(lines[1].first)]);
        q[1] = LastPixel(lines[1].runs[static_cast<size_t>(lines[1].last)]);
        q[2] = LastPixel(lines[2].runs[static_cast<size_t>(lines[2].last)]);
        q[3] = FirstPixel(lines[2].runs[static_cast<size_t>(lines[2].first)]);
    };
    // Must come before quadFromLines, which uses these indexes unchecked.
    if (lines[1].last >= static_cast<int>(upper.size()) || lines[2].last >= static_cast<int>(lower.size()))
        return false;
    quadFromLines();
    cand.startLines.clear();
    cand.endLines.clear();

    // Windows at both extremes and equal run counts mean there is nothing to trim or trace, so the
    // ends are taken as they are.
    if (uL == 0 && lL == 0 && uR == n - 8 && lR == n - 8 && static_cast<int>(upper.size()) == n &&
        static_cast<int>(lower.size()) == n) {
        // 10. All three lines agree from end to end.
        for (int k = 0; k < 3; ++k) {
            cand.startLines.push_back(lines[k]);
            cand.endLines.push_back(lines[k]);
        }
        cand.lineRuns[0] = mid;
        cand.lineRuns[1] = upper;
        cand.lineRuns[2] = lower;
        cand.codeRuns = mid;
        cand.confidence = 100.0f;
    } else {
        // 11. The same number of code runs on every line.
        const int count = lines[0].last - lines[0].first;
        // Equal counts let the consistency step compare the lines run by run.
        if (lines[1].last - lines[1].first != count || lines[2].last - lines[2].first != count) return false;
        cand.codeRuns = Cut(mid, Li, Ri);
        for (int k = 0; k < 3; ++k) cand.lineRuns[k] = Cut(lines[k].runs, lines[k].first, lines[k].last);

        // 12. Consistency; inconsistent ends are trimmed.
        std::vector<float> scores = ComputeLineConsistencyScores(cand.lineRuns);
        const int last = static_cast<int>(scores.size()) - 1;
        int j = -1, r = -1;
        // Steps of two look at bars only; the first bar from each side that scores 80 or more
        // becomes the new end.
        for (int i = 0; i <= last; i += 2)
            if (scores[static_cast<size_t>(i)] >= 80.0f) {
                j = i;
                break;
            }
        for (int i = last; i >= 0; i -= 2)
            if (scores[static_cast<size_t>(i)] >= 80.0f) {
                r = i;
                break;
            }
        if (j < 0 || r < 0 || r < j) return false;
        if (j > 0 || r != last) {
            for (FastScanLine& line : lines) {
                const int f = line.first;
                // All three lines shift by the same amounts: f = 4, j = 2, r = 56 gives runs 6 to
                // 60.
                line.first = f + j;
                line.last = f + r;
            }
            quadFromLines();
            cand.codeRuns = Cut(mid, lines[0].first, lines[0].last);
            for (int k = 0; k < 3; ++k) cand.lineRuns[k] = Cut(lines[k].runs, lines[k].first, lines[k].last);
            // Scores are cut like the code runs, because the tracer adds to both in step.
            scores = std::vector<float>(scores.begin() + j, scores.begin() + r + 1);
        }

        // 13. Both ends traced over further lines.
        FastScanLineGroup startGroup, endGroup;
        for (int k = 0; k < 3; ++k) {
            startGroup[k] = lines[k];
            endGroup[k] = lines[k];
            startGroup[k].codePosition = 0;
            endGroup[k].codePosition = 0;
        }
        // The tracer works on cand, q and scores directly, so the shape test and the confidence
        // below already see the traced ends.
        FastScanEndTracer tracer(*this, cand, q, scores, module, slope, d, hw, u, l);
        tracer.Trace(true, startGroup);
        tracer.Trace(false, endGroup);
        if (scores.empty()) return false;
        float low = scores.front(), sum = 0.0f;
        for (float v : scores) {
            low = std::min(low, v);
            sum += v;
        }
        // The weakest run weighs a fifth: scores 100, 80 and 90 give 16 + 72 = 88.
        cand.confidence = 0.2f * low + 0.8f * sum / static_cast<float>(scores.size());
    }

    // 14, 15. Enough code, and no text.
    if (cand.startLines.empty() || cand.endLines.empty() || cand.codeRuns.size() < 19) return false;
    {
        std::vector<ProbeLineRun> all;
        for (const std::vector<ProbeLineRun>& lr : cand.lineRuns) all.insert(all.end(), lr.begin(), lr.end());
        if (IsNonBarcodeRunHistogram(all, *area, module)) return false;
    }
    // 16. Not a code found before.
    cand.slope = slope;
    // Needs cand.slope, which is why the slope is stored just before.
    if (IsDuplicateCandidate(cand, candidates)) return false;

    // 17. Shape: the side edges lean like the bars.
    if (!SideEdgesLeanLikeBars(q, slope)) return false;

    // 18. Balance between the upper line and the others.
    {
        std::vector<int> top, rest;
        for (const ProbeLineRun& r : cand.lineRuns[1]) top.push_back(r.length);
        for (int k : {0, 2})
            for (const ProbeLineRun& r : cand.lineRuns[k]) rest.push_back(r.length);
        // A difference of 1 pixel at a module of 2 gives g = 0.75, turning a confidence of 88 into
        // 66. The factor does not drop below 0.5.
        const float g = 1.0f - std::fabs(LowEstimate(top, 0.2f, 0.3f, false) - LowEstimate(rest, 0.2f, 0.3f, false)) /
                                   (2.0f * module);
        cand.confidence *= std::max(g, 0.5f);
    }

    // 19. The candidate's record.
    cand.codeWidths.clear();
    // Must be filled before step 20, which takes its expected run count from here.
    for (const ProbeLineRun& r : cand.codeRuns) cand.codeWidths.push_back(r.length);
    area->formatContainer.locatedFormatGroup |= 1 | 32;
    area->moduleSize = module;
    area->SetCorners(q);
    cand.centreRow = (std::min(q[0].y, q[1].y) + std::max(q[2].y, q[3].y)) >> 1;

    // 20. Flat codes grow upwards and downwards.
    if (4.0f * module >= static_cast<float>(std::max(q[3].y - q[0].y, q[2].y - q[1].y))) {
        GrowAreaVertically(cand, q, hw, 1);
        if (static_cast<float>(std::max(q[3].y - q[0].y, q[2].y - q[1].y)) <= 4.0f * module) return false;
    }
    // Small, nearly upright codes try again in strides of eight modules; a larger slant would be
    // projected over too long a distance.
    if (module <= 4.0f && std::fabs(slope) < 0.13f) GrowAreaVertically(cand, q, hw, 8);
    return true;
}

}  // namespace qtx
}  // namespace velorin
