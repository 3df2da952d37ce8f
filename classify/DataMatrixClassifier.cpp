/*
 * Decides whether a located area holds a Data Matrix symbol by looking for its border: two
 * adjacent solid legs and two clock tracks of evenly alternating runs. ComputeFeatures drives the
 * work. It has EvaluateSide lay probe lines along the four sides at several depths, and the runs
 * on each line are judged by ClassifySideLine and ClassifyRunPattern. States, modules, scores and
 * cached lines collect in the shared sides array, which later stages reinterpret, so the order of
 * the stages matters. For deformed symbols a clock track can also be followed piece by piece.
 * ApplyVerdictToArea then turns the side states into format flags and a confidence on the source
 * area, and ApplyVerdict just reads those flags back.
 */
#include "classify/DataMatrixClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/LineIntersection.h"
#include "locate/PixBoundSearcher.h"
#include "locate/ProbeLineRunStats.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// Probe depths as fractions of the module size; the constructor turns them into pixel depths.
const float kDepthFactors[7] = {0.0f, 0.025f, 0.075f, 0.125f, 0.175f, 0.25f, 0.5f};

// Length along the dominant axis with both end pixels counted, so a line from x = 10 to x = 19
// spans 10.
int RunSpan(const VL_LineSegmentEnhanced& s) {
    return std::max(std::abs(s.end.x - s.start.x), std::abs(s.end.y - s.start.y)) + 1;
}

// A null result means that the run mode has no cache; EvaluateSide then judges the line afresh and
// stores nothing.
std::vector<DataMatrixSideResult>* ResultCache(DataMatrixSideProbe& s, int runMode) {
    switch (runMode) {
        case 0:
            return &s.resultCacheRunMode0;
        case 1:
            return &s.resultCacheRunMode1;
        case 3:
            return &s.resultCacheRunMode3;
        default:
            return nullptr;
    }
}

// True for sides that are still open. SolidEdge and ClockTrack count as settled, so the scan loops
// in ComputeFeatures leave such sides alone.
bool IsPatternState(int s) { return s == PatternTowardEnd || s == PatternTowardStart || s == Undecided; }

}  // namespace

// Prepares one probe per side with its own turned quad, so that later code can address edge 0
// whichever side it works on, and fixes the probe depths for the life of the object.
DataMatrixClassifier::DataMatrixClassifier(QtxImgROI* roi, QTX_CodeArea* source, CImageParameters* params)
    : SingleFormatClassifier(roi, source, params), sourceArea(source), deformationModesOn(false) {
    for (int i = 0; i < 4; ++i) {
        DataMatrixSideProbe& s = sides[i];
        s.turnedQuad = VL_Quad(area, i);
        s.lineSettings.image = binaryImage;
        s.lineSettings.step = 1;
        s.lineSettings.runMode = 0;
        s.lineSettings.startColour = 2;
        s.lineSettings.voteRule = 0;
        s.lineSettings.voteNeighbours = 1;
    }
    // Without a known module size, 40 pixels are assumed, which gives the depths 0, 1, 3, 5, 7, 10
    // and 20.
    const int M = area.moduleSize > 0.0f ? static_cast<int>(area.moduleSize + 0.5f) : 40;
    depthSteps[0] = 0;
    // Adding at least one pixel keeps the depths strictly increasing, so small modules do not
    // probe the same line twice. With a module of 4 the products round to 0, 0, 1, 1, 1 and 2, and
    // the depths become 0 to 6.
    for (int k = 1; k < 7; ++k)
        depthSteps[k] = std::max(RoundHalfAway(kDepthFactors[k] * static_cast<float>(M)), depthSteps[k - 1] + 1);
}

// ---------------------------------------------------------------------------
// Probe lines and their border types

const VL_BinaryImageProbeLine& DataMatrixClassifier::GetSideProbeLine(int side, int depth, int expected, int runMode) {
    // Lines are built on first use and kept by depth. The returned reference stays valid while
    // more lines are added, because std::map does not move its nodes; EvaluateSide relies on this
    // when it fetches deeper lines while still holding the first one.
    DataMatrixSideProbe& s = sides[side];
    std::map<int32_t, VL_BinaryImageProbeLine>& cache =
        runMode == 0 ? s.lineCacheRunMode0 : (expected == 0 ? s.lineCacheUnflagged : s.lineCacheFlagged);
    auto it = cache.find(depth);
    if (it != cache.end()) return it->second;
    VL_LineSegmentEnhanced seg;
    GetInsetSideSegment(s.turnedQuad, 0, false, depth, seg);
    s.lineSettings.start = seg.start;
    s.lineSettings.end = seg.end;
    s.lineSettings.runMode = runMode;
    s.lineSettings.voteRule = expected == 0 ? 1 : 0;
    return cache.emplace(depth, VL_BinaryImageProbeLine(s.lineSettings, expected == 0 ? 1 : 0)).first->second;
}

// Judges one line from its run lengths alone, expecting the colours to alternate. The tests go
// from solid edge through regularity to balance between the halves. Coverage is only ever raised,
// so it holds the best value over several calls, while module and score keep the caller's values
// on some of the early returns.
int DataMatrixClassifier::ClassifyRunPattern(const std::vector<ProbeLineRun>& runs, bool startsBlack, int span,
                                             float& module, int& coverage, int& score) {
    const int n = static_cast<int>(runs.size());
    if (n == 0 || span <= 0) return Undecided;
    std::vector<int> B, W;
    int longest = 0;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int len = runs[static_cast<size_t>(i)].length;
        // With alternating colours, the parity of the index and the colour of the first run tell
        // black from white.
        if ((i % 2 == 0) == startsBlack) {
            B.push_back(len);
            longest = std::max(longest, len);
            sum += len;
        } else {
            W.push_back(len);
        }
    }
    const float fspan = static_cast<float>(span);
    const bool e = static_cast<float>(longest) > 0.8f * fspan;

    // White ends shorter than a tenth of the line are margins, not part of it.
    int64_t effective = span;
    // Example: white 5, black 90, white 5 on a span of 100 loses both margins, leaving 90 pixels,
    // so the coverage is 100 percent rather than 90.
    if (!startsBlack && static_cast<float>(runs.front().length) < 0.1f * fspan) effective -= runs.front().length;
    const bool lastWhite = ((n - 1) % 2 == 0) != startsBlack;
    // The test for more than one run stops a single white run from being taken off twice, as front
    // and as back.
    if (n > 1 && lastWhite && static_cast<float>(runs.back().length) < 0.1f * fspan) effective -= runs.back().length;
    const int o = effective > 0 ? static_cast<int>(static_cast<float>(sum) / static_cast<float>(effective) * 100.0f + 0.5f)
                                : 0;
    coverage = std::max(coverage, o);

    // Solid means one black run over 80 percent of the span, or coverage of at least 90, or
    // coverage above 70 together with a black run longer than half the span.
    if (e || o > 89 || (o > 70 && static_cast<float>(longest) > 0.5f * fspan)) {
        module = -1.0f;
        // Maps coverage 75 to 0 and 100 to 100. Lower coverage gives a negative score, which is
        // why the confidence sum is clamped later.
        score = 4 * o - 300;
        return SolidEdge;
    }
    if (n < 8 || n > 160) return Undecided;

    // How many runs lie in the first half of the line.
    const int half = span / 2;
    // Finds the run in which the middle of the line falls. The second exit condition keeps j on a
    // real run even if the lengths do not add up to half the span.
    int64_t acc = 0;
    int j = 0;
    for (; j < n; ++j) {
        acc += runs[static_cast<size_t>(j)].length;
        if (acc >= half || j >= n - 1) break;
    }
    j = std::min(j, n - 1);
    const int lenJ = runs[static_cast<size_t>(j)].length;
    // Share of run j that lies beyond the middle. From one half upward the run is counted to the
    // second half of the line.
    const float x = (acc == half || lenJ <= 0) ? 0.0f : static_cast<float>(acc - half) / static_cast<float>(lenJ);
    const int mid = j + 1 - RoundHalfAway(x);
    // Imbalance between the halves. Ten equal runs give mid 5 and C 0; ten runs of 5 followed by
    // one of 50 give mid 10 and C 9, so the pattern sits in the first half.
    const int C = std::abs(2 * mid - n);
    const float D = (1.0f - static_cast<float>(C) / static_cast<float>(n)) * 100.0f;

    const float T = span > 800 ? (n < 30 ? 0.35f : 0.3f) : 0.3f;
    std::sort(B.begin(), B.end());
    std::sort(W.begin(), W.end());
    const int mB = B[B.size() / 2], mW = W[W.size() / 2];
    const auto inliers = [T](const std::vector<int>& v, int median) {
        // The tolerance is at least one pixel, so narrow runs are not rejected for rounding. A
        // median of 10 at 0.3 accepts widths from 7 to 13.
        const int K = static_cast<int>(std::max(1.0f, static_cast<float>(median) * T) + 0.5f);
        int in = 0;
        for (int w : v) in += w >= median - K && w <= median + K;
        return static_cast<int>(static_cast<float>(in) * 100.0f / static_cast<float>(v.size()) + 0.5f);
    };
    const int PB = inliers(B, mB), PW = inliers(W, mW);
    const int nB = static_cast<int>(B.size()), nW = static_cast<int>(W.size());
    int needB = nB > 10 ? 70 : 60, needW = nW > 10 ? 70 : 60;
    // With few and narrow runs a one-pixel error weighs heavily, so fewer inliers are demanded,
    // and fewer still when the other colour is very regular.
    if (nB <= 10 && nW <= 10 && mB + mW <= 8) {
        needB = PW >= 85 ? 50 : 55;
        needW = PB >= 85 ? 50 : 55;
    }
    const float S = mB + mW > 0 ? (1.0f - static_cast<float>(std::abs(mB - mW)) / static_cast<float>(mB + mW)) * 100.0f
                                : 0.0f;
    const float R = n < 30 ? 2.0f : 3.0f;
    // Black and white medians may differ by printing gain: up to 3 to 1 when R is 2 (9 and 3 give
    // 6 >= 6), but only 2 to 1 when R is 3.
    const bool regular = PB >= needB && PW >= needW && static_cast<float>(mB + mW) / R >= static_cast<float>(std::abs(mB - mW));

    int type;
    if (!regular) {
        // The medians cannot be relied on here, so the black width at the 70 percent position
        // serves as a rough module. The score is still computed below.
        module = static_cast<float>(B[static_cast<size_t>(0.7f * static_cast<float>(nB))]);
        type = Undecided;
    } else if (C < static_cast<int>(std::max(0.2f * static_cast<float>(n), 3.0f))) {
        module = static_cast<float>(mB + mW) / 2.0f;
        // More than a hundred runs of about one pixel look like noise or texture; this exit leaves
        // the score untouched.
        if (n >= 101 && module <= 1.5f) return Undecided;
        // Run count times module must explain more than half of the line, otherwise long outliers
        // make up too much of it.
        type = static_cast<float>(n) * module > 0.5f * fspan ? ClockTrack : Undecided;
    } else {
        // The runs are regular but crowd into one half, the first half meaning PatternTowardStart.
        // The module is not written on this path.
        type = mid > n - mid ? PatternTowardStart : PatternTowardEnd;
    }
    // Balance, inlier share and similarity of the medians count one third each; three values of
    // 100 round to 100.
    score = RoundHalfAway(0.333f * static_cast<float>(RoundHalfAway(D)) + 0.333f * static_cast<float>((PB + PW) / 2) +
                          0.333f * static_cast<float>(RoundHalfAway(S)));
    return type;
}

// Merges inner runs of the given colour that are shorter than g into their neighbours. The first
// and last runs are kept because they lack a neighbour on one side.
void DataMatrixClassifier::RemoveShortRuns(std::vector<ProbeLineRun>& runs, int g, int colour) {
    for (size_t i = 1; i + 1 < runs.size();) {
        const ProbeLineRun& r = runs[i];
        if (r.colour != colour || r.length >= g) {
            ++i;
            continue;
        }
        // The index stays put so that whatever now stands at i is examined too. The loop depends
        // on the merge shortening the list.
        VL_BinaryImageProbeLine::MergeRunWithNeighbours(runs, i);
    }
}

// Classifies the line as it is and tries to repair it only if a clock track is expected and the
// first answer is Undecided. A side of unknown role therefore does not become a clock track
// through gap closing.
int DataMatrixClassifier::ClassifySideLine(const VL_BinaryImageProbeLine& line, float& module, int& coverage,
                                           int& score, int expected) const {
    const bool startsBlack = !line.runs.empty() && line.runs.front().colour == 0;
    const int type = ClassifyRunPattern(line.runs, startsBlack, RunSpan(line), module, coverage, score);
    if (expected != ClockTrack || type != Undecided) return type;

    // Dotted clock tracks: close the small gaps inside a dot and judge again.
    const int len = static_cast<int>(line.GetLength());
    int top = 0;
    for (const ProbeLineRun& r : line.runs) top = std::max(top, r.length);
    // Gap limits double, 3, 6, 12 and so on, and stay below half the longest run so that real
    // spaces are not closed.
    for (int g = 3; g < top / 2; g *= 2) {
        int64_t s = 0;
        for (const ProbeLineRun& r : line.runs)
            if (r.colour == 255 && r.length > g) s += r.length;
        // In a clock track about half the line is white. A larger g can only lower this sum, so
        // falling under 40 percent ends the search, while more than 60 percent just calls for a
        // larger g.
        if (static_cast<float>(s) < 0.4f * static_cast<float>(len)) break;
        if (static_cast<float>(s) > 0.6f * static_cast<float>(len)) continue;
        std::vector<ProbeLineRun> copy = line.runs;
        RemoveShortRuns(copy, g, 255);
        if (copy.size() < 8) continue;
        std::vector<int> widths;
        widths.reserve(copy.size());
        for (const ProbeLineRun& r : copy) widths.push_back(r.length);
        // Each attempt overwrites the score, so after a failed repair it holds the last estimate.
        score = EstimateModuleSizeFromRunWidths(widths, -1, -1, 0, &module, false, 0.0f);
        if (score > 80) return ClockTrack;
    }
    return Undecided;
}

// Tilts an edge and cuts it off again at the neighbouring edges. Selector 0 keeps the original
// start and moves the end, selector 1 keeps the end and moves the start, and other values move
// both.
void DataMatrixClassifier::TiltSideSegment(const VL_Quad& quad, int edge, bool sideFlag, int selector, int distance,
                                           VL_LineSegmentEnhanced& out) {
    out = quad.edges[edge & 3];
    out.TiltEnds(distance, sideFlag, selector);
    VLPoint_<int> s = out.start, e = out.end;
    if (selector != 0) CalcLineIntersection(out, quad.edges[(edge + 3) & 3], s);
    if (selector != 1) CalcLineIntersection(out, quad.edges[(edge + 1) & 3], e);
    out.SetEndPoints(selector != 0 ? s : quad.edges[edge & 3].start, selector != 1 ? e : quad.edges[edge & 3].end);
}

// Judges a side at one depth and then tests that finding against neighbouring lines, which can
// turn it back into Undecided. The outcome goes into sides[side] and, where the run mode has a
// cache, is kept there by depth.
void DataMatrixClassifier::EvaluateSide(int side, int depth, int runMode, int expected) {
    DataMatrixSideProbe& s = sides[side];
    std::vector<DataMatrixSideResult>* results = ResultCache(s, runMode);
    if (results) {
        for (const DataMatrixSideResult& r : *results) {
            if (r.depth != depth) continue;
            s.state = r.state;
            s.module = r.module;
            s.coverage = r.coverage;
            s.score = r.score;
            return;
        }
    }
    const VL_BinaryImageProbeLine& line = GetSideProbeLine(side, depth, expected, runMode);
    s.state = ClassifySideLine(line, s.module, s.coverage, s.score, expected);
    s.depth = depth;
    // Must be set before the solid branch, because HasQuietZoneOutside probes with the stored run
    // mode.
    s.runMode = runMode;
    const int runs = static_cast<int>(line.runs.size());

    if (s.state == SolidEdge) {
        // How deep the solid band reaches: the thickness of the L's leg.
        float step = std::max(1.0f, 0.07f * line.GetLength());
        // A deeper line may count as solid through coverage alone, but only if it is not much more
        // broken up: 10 runs on the first line give a limit of 15.
        const int limit = runs + std::max(5, runs / 5);
        s.module = -1.0f;
        for (int pass = 0; pass < 2; ++pass) {
            // Only depths reached without a gap count toward the thickness. On a side of length
            // 100 the first pass probes 7, 14, 21 and 28. If only 7 is solid, the second pass
            // tries 3, 7, 10 and 14, and solid lines up to 10 give a module of 10.
            int far = 0, notSolid = 0;
            bool unbroken = true;
            for (int k = 1; k <= 4; ++k) {
                const int d = static_cast<int>(static_cast<float>(k) * step);
                const VL_BinaryImageProbeLine& t = GetSideProbeLine(side, depth + d, expected, 0);
                float m = -1.0f;
                int cov = 0, sc = 0;
                const int type = ClassifySideLine(t, m, cov, sc, expected);
                const bool solid = type == SolidEdge || (cov >= 81 && static_cast<int>(t.runs.size()) < limit);
                if (!solid) {
                    ++notSolid;
                    unbroken = false;
                } else if (unbroken) {
                    far = d;
                }
            }
            // A band that is still solid at three or more of the four depths may be a dark area
            // instead of a leg, so it needs a quiet zone outside to be kept.
            if (pass == 0 && notSolid < 2 && !HasQuietZoneOutside(side)) {
                s.state = Undecided;
                break;
            }
            if (far > 0) s.module = std::max(s.module, static_cast<float>(far));
            step /= 2.0f;
            if (step < 2.0f) break;
        }
    } else if (s.state == ClockTrack) {
        // Modules under two pixels are easily imitated by noise. Two modules further in, a clock
        // track should still cross symbol content, so a line with less than 30 percent of the runs
        // there undoes the finding.
        if (s.module < 2.0f) {
            const int deeper = static_cast<int>(static_cast<float>(depth) + 2.0f * s.module);
            const VL_BinaryImageProbeLine& t = GetSideProbeLine(side, deeper, expected, runMode);
            if (static_cast<float>(t.runs.size()) < 0.3f * static_cast<float>(runs)) s.state = Undecided;
        }
    } else if (s.state == PatternTowardEnd || s.state == PatternTowardStart) {
        // Regular runs over part of the line only: tilt the line toward the side's other end.
        const int c = s.turnedQuad.edges[0].GetPointSide(s.turnedQuad.corners[2], 0);
        // The current line becomes edge 0 of a working quad whose other two corners are the side's
        // far corners, which gives TiltSideSegment the neighbouring edges to cut against.
        VLPoint_<int> wc[4] = {line.start, line.end, s.turnedQuad.corners[2], s.turnedQuad.corners[3]};
        const VL_Quad work(wc);
        const int step = std::max(1, RoundHalfAway(s.module * 0.5f));
        for (int round = 1; round <= 4 && (s.state == PatternTowardEnd || s.state == PatternTowardStart); ++round) {
            const bool towardEnd = s.state == PatternTowardEnd;
            VL_LineSegmentEnhanced seg;
            // PatternTowardEnd keeps the start and moves the end, PatternTowardStart the reverse.
            // Each round tilts from the same working quad by a growing distance, so tilts do not
            // add up, and the direction follows the latest state.
            TiltSideSegment(work, 0, towardEnd ? c == 3 : c != 3, towardEnd ? 0 : 1, round * step, seg);
            BinaryProbeLineParams p = s.lineSettings;
            p.start = seg.start;
            p.end = seg.end;
            const VL_BinaryImageProbeLine tilted(p, 0);
            s.state = ClassifySideLine(tilted, s.module, s.coverage, s.score, expected);
        }
    }
    // Stored after the refinements, so a later hit returns the final state and not the first
    // impression.
    if (results) results->push_back(DataMatrixSideResult{depth, s.state, s.module, s.coverage, s.score});
}

// Black share of one probe line, 0 if it has no black or no span. The optional flag tells whether
// both ends lie in the image, which callers need because a low ratio outside it proves nothing.
float DataMatrixClassifier::GetSideBlackRatio(int side, int depth, int runMode, bool* inside) {
    const VL_BinaryImageProbeLine& line = GetSideProbeLine(side, depth, Undecided, runMode);
    if (inside) *inside = line.AreEndsInsideImage();
    int64_t black = 0;
    for (const ProbeLineRun& r : line.runs)
        if (r.colour == 0) black += r.length;
    const int span = line.GetPixelSpan();
    return black > 0 && span > 0 ? static_cast<float>(black) / static_cast<float>(span) : 0.0f;
}

// Probes five lines outward, at negative depths, and wants three that lie inside the image with
// less than 20 percent black. A side of length 400 is probed at 5, 10, 15, 20 and 25 pixels. Two
// lines may fail, for example because of nearby print.
bool DataMatrixClassifier::HasQuietZoneOutside(int side) {
    DataMatrixSideProbe& s = sides[side];
    const int step = std::max(1, static_cast<int>(static_cast<float>(0.07f * s.turnedQuad.edges[0].GetLength()) / 5.0f));
    int count = 0;
    for (int k = 1; k <= 5 && count < 3; ++k) {
        bool inside = false;
        const float ratio = GetSideBlackRatio(side, -k * step, s.runMode, &inside);
        if (inside && ratio < 0.2f) ++count;
    }
    return count == 3;
}

// ---------------------------------------------------------------------------
// Clock track traced piece by piece (deformed symbols)

bool DataMatrixClassifier::CheckAlternatingRuns(const std::vector<ProbeLineRun>& runs, int& count, float& m) {
    // Four runs guarantee three usable ones, hence at least one of each colour and no division by
    // zero below.
    if (runs.size() < 4) return false;
    // The last run is left out because the end of the piece may cut it short.
    const size_t paired = runs.size() - 1;
    float sums[2] = {0.0f, 0.0f};
    int counts[2] = {0, 0};
    for (size_t i = 0; i < paired; ++i) {
        sums[i % 2] += static_cast<float>(runs[i].length);
        ++counts[i % 2];
    }
    const float means[2] = {sums[0] / static_cast<float>(counts[0]), sums[1] / static_cast<float>(counts[1])};
    for (size_t i = 0; i < paired; ++i)
        if (std::fabs(static_cast<float>(runs[i].length) - means[i % 2]) > 0.2f * means[i % 2]) return false;
    const float b = (means[0] + means[1]) / 2.0f;
    const int p = static_cast<int>(paired);
    // A piece whose module differs by more than 20 percent replaces the running mean only if it
    // has more runs than were gathered so far. Otherwise the means are weighted by run count: 5
    // over 7 runs and 5.5 over 9 give about 5.28. The first piece, with m and count 0, simply sets
    // both.
    if (std::fabs(b - m) > 0.2f * b) {
        if (p > count) {
            m = b;
            count = p;
        }
    } else {
        m = (m * static_cast<float>(count) + b * static_cast<float>(p)) / static_cast<float>(count + p);
        count += p;
    }
    return true;
}

// Tries one piece of a side at the seven probe depths and stops at the first that alternates
// evenly. Only that depth updates count and m; a failed piece leaves them as they were.
bool DataMatrixClassifier::CheckSidePiece(int j, const VLPoint_<int>& p, const VLPoint_<int>& q, int& count,
                                          float& m) const {
    const int extent = std::max(std::abs(q.x - p.x), std::abs(q.y - p.y));
    for (int k = 0; k < 7; ++k) {
        VL_LineSegmentEnhanced seg(p, q);
        seg.Shift(1, depthSteps[k]);
        if (!binaryImage || !binaryImage->IsInside(seg.start.x, seg.start.y) ||
            !binaryImage->IsInside(seg.end.x, seg.end.y))
            continue;
        BinaryProbeLineParams params;
        params.image = binaryImage;
        params.start = seg.start;
        params.end = seg.end;
        params.runMode = 1;
        params.startColour = j == 0 ? 0 : 2;
        params.extend = true;
        const VL_BinaryImageProbeLine line(params, 0);
        if (line.runs.empty()) continue;
        // A final run longer than 40 percent of the piece means that the pattern stops inside it.
        if (static_cast<float>(line.runs.back().length) > 0.4f * static_cast<float>(extent)) continue;
        if (CheckAlternatingRuns(line.runs, count, m)) return true;
    }
    return false;
}

// Walks along a side in short pieces, correcting its direction where the border bends, and sets
// the side to ClockTrack when enough pieces alternate evenly. Without success the side keeps its
// state and module.
void DataMatrixClassifier::TraceClockTrackAlongSide(int i) {
    VL_LineSegmentEnhanced& edge = area.edges[i];
    if (i == 2 || i == 3) edge.Reverse();
    PixBoundSearcher searcher(binaryImage);
    const int dx = edge.end.x - edge.start.x, dy = edge.end.y - edge.start.y;
    const bool yAxis = std::abs(dx) < std::abs(dy);
    const int mainDelta = yAxis ? dy : dx, otherDelta = yAxis ? dx : dy;
    // Both differences are zero here, as the larger one was chosen, and the slope below would
    // divide by zero.
    if (mainDelta == 0) return;
    const int dir = mainDelta > 0 ? 1 : -1;
    const int E = std::abs(mainDelta);
    const float slopeStart = static_cast<float>(otherDelta) / static_cast<float>(std::abs(mainDelta));
    float slope = slopeStart;
    // Until a module is known, a fifth of the edge is taken per piece; afterwards it is eight
    // modules. An edge of 200 pixels starts with 40 and goes on with 32 once the module is 4.
    int step = E / 5;
    const auto mainOf = [yAxis](const VLPoint_<int>& p) { return yAxis ? p.y : p.x; };
    const auto otherOf = [yAxis](const VLPoint_<int>& p) { return yAxis ? p.x : p.y; };
    const auto make = [yAxis](int main, int other) {
        return yAxis ? VLPoint_<int>(other, main) : VLPoint_<int>(main, other);
    };
    const int endMain = mainOf(edge.end);

    VLPoint_<int> point = edge.start;
    float m = 0.0f;
    int count = 0, passed = 0, tried = 0;
    bool success = false;
    // Every piece moves at least one pixel, so the walk ends within the edge's length.
    for (int j = 0; j <= E; ++j) {
        step = std::max(1, step);
        const int next = mainOf(point) + dir * step;
        if ((next - endMain) * dir > 0) {
            // The end of the edge was reached before three pieces passed. One is enough if it
            // makes up half of those tried, rounded down: 1 of 3 succeeds, 1 of 4 does not.
            success = passed >= 1 && passed >= tried / 2;
            break;
        }
        ++tried;
        VLPoint_<int> q = make(next, otherOf(point) + static_cast<int>(static_cast<float>(step) * slope));
        if (CheckSidePiece(j, point, q, count, m)) {
            ++passed;
            step = static_cast<int>(8.0f * m);
        } else {
            // The straight continuation failed, so the border is searched for around it, using one
            // module as the distance or 10 pixels while no module is known.
            const float sh = m > 0.0f ? m : 10.0f;
            VL_LineSegmentEnhanced seg(point, q);
            seg.Shift(yAxis ? 1 : 3, static_cast<int>(sh));
            VL_LineSegmentEnhanced found;
            float meanInner = 0.0f;
            bool judgement = false;
            searcher.SearchBoundOnProbeLine(seg, SideCodeOfEdge(i), false, RoundHalfAway(sh), found, meanInner, judgement,
                                            nullptr, false, 0, false, -1, nullptr, nullptr, false);
            if (found.GetPixelSpan() < 4) break;
            // The found end is taken only if it lies ahead of the current point; otherwise the
            // walk could stand still or turn back.
            if ((mainOf(found.end) - mainOf(point)) * dir > 0) q = found.end;
            if (CheckSidePiece(j, found.start, found.end, count, m)) {
                const int fm = mainOf(found.end) - mainOf(found.start);
                // The slope is measured per pixel in walking direction, hence the factor dir,
                // since the next piece multiplies it by a positive step.
                if (fm != 0) slope = static_cast<float>(otherOf(found.end) - otherOf(found.start)) / static_cast<float>(fm * dir);
                step = static_cast<int>(8.0f * m);
                ++passed;
            }
        }
        // The walk moves on after a failed piece too, so a damaged stretch is skipped.
        point = q;
        if (passed >= 3) {
            success = true;
            break;
        }
    }
    if (success) {
        sides[i].state = ClockTrack;
        sides[i].module = m;
    }
}

// ---------------------------------------------------------------------------
// Candidates and verdict

void DataMatrixClassifier::ComputeFeatures() {
    deformationModesOn = false;
    if (imageParameters)
        for (const DeformationResistingModeEntry& d : imageParameters->GetDeformationResistingModes())
            deformationModesOn = deformationModesOn || d.Mode != 0;
    int clocks = 0;
    for (const DataMatrixSideProbe& s : sides) clocks += s.state == ClockTrack;

    // In these modes the position of the L is taken as given: sides 2 and 3 are the legs, 0 and 1
    // the clock tracks. One pass is enough, n limits the retry to the clock sides and first limits
    // the leg scan to the legs.
    const bool fixedL = area.localisationMode == 8 || area.localisationMode == 2;
    const int runMode = fixedL ? 3 : 1;
    const int n = fixedL ? 2 : 4;
    const int first = fixedL ? 2 : 0;

    for (int pass = 0; pass < (fixedL ? 1 : 2); ++pass) {
        std::vector<int> candidates;
        if (pass == 0) {
            // Candidate 4 stands for no expectation, so that pass accepts whatever the sides show.
            candidates.push_back(fixedL ? 3 : 4);
        } else {
            // Candidate k has its legs on sides k and k - 1 and its clock tracks on the other two.
            // With legs on 0 and 3 and clocks on 1 and 2, the scores are 4, 2, 0 and 2, so
            // candidates 0, 1 and 3 are tried in that order. Candidate 4 scores 0 and drops out.
            int scores[5] = {0, 0, 0, 0, 0};
            for (int k = 0; k < 4; ++k)
                scores[k] = (sides[k].state == SolidEdge) + (sides[(k + 3) % 4].state == SolidEdge) +
                            (sides[(k + 1) % 4].state == ClockTrack) + (sides[(k + 2) % 4].state == ClockTrack);
            std::vector<int> order = {0, 1, 2, 3, 4};
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
            for (int k : order)
                if (scores[k] > 0) candidates.push_back(k);
        }

        for (int cand : candidates) {
            int E[4] = {Undecided, Undecided, Undecided, Undecided};
            if (cand < 4) {
                E[cand] = E[(cand + 3) % 4] = SolidEdge;
                E[(cand + 1) % 4] = E[(cand + 2) % 4] = ClockTrack;
            }
            // A. Start from what an earlier stage knew of the sides.
            for (int i = 0; i < 4; ++i) {
                if (area.sideBordersKnown) {
                    sides[i].state = area.sideBorders[i].type;
                    sides[i].module = area.sideBorders[i].moduleSize;
                    sides[i].score = area.sideBorderScores[i];
                } else {
                    // Only the state is reset; module, score and coverage carry over from earlier
                    // candidates.
                    sides[i].state = Undecided;
                }
            }
            // Evaluates a side and discards a result that contradicts the candidate. The depth is
            // recorded only for a settled side, and callers pass null to leave it alone.
            const auto judge = [&](int i, int depth, int mode, int* foundDepth) -> int {
                EvaluateSide(i, depth, mode, E[i]);
                const int r = sides[i].state;
                if (E[i] != Undecided && r != E[i]) {
                    sides[i].state = Undecided;
                    return Undecided;
                }
                if ((r == SolidEdge || r == ClockTrack) && foundDepth) *foundDepth = depth;
                return r;
            };
            // B. Every depth, every open side.
            for (int d = 0; d < 7; ++d)
                for (int i = 0; i < 4; ++i)
                    if (IsPatternState(sides[i].state) &&
                        judge(i, depthSteps[d], runMode, &sides[i].foundDepth) == ClockTrack)
                        ++clocks;

            const auto countState = [&](int st) {
                int c = 0;
                for (const DataMatrixSideProbe& s : sides) c += s.state == st;
                return c;
            };
            // C. Two clock tracks and one leg: the best-covered other side is the second leg.
            if (countState(ClockTrack) >= 2 && countState(SolidEdge) == 1) {
                int best = -1;
                for (int i = 0; i < 4; ++i)
                    if (sides[i].state != SolidEdge && (best < 0 || sides[i].coverage > sides[best].coverage)) best = i;
                // The chosen side may have been a clock track until now; its best coverage must
                // exceed 80 to overrule that.
                if (best >= 0 && sides[best].coverage > 80) sides[best].state = SolidEdge;
            }
            // D. Few clock tracks: look again with plain runs at the outermost depths.
            if (countState(ClockTrack) <= 1) {
                for (int i = 0; i < n; ++i) {
                    // The states are saved before clearing because the retry may find nothing, in
                    // which case they are put back.
                    sides[i].savedState = sides[i].state;
                    if (sides[i].state != ClockTrack) sides[i].state = Undecided;
                }
                for (int d = 0; d < 2; ++d) {
                    for (int i = 0; i < 4; ++i) {
                        if (!IsPatternState(sides[i].state)) continue;
                        int r = judge(i, depthSteps[d], 0, &sides[i].foundDepth2);
                        // One extra pixel is tried only when a clock track and a leg already
                        // support the symbol.
                        if (d == 1 && r == Undecided && countState(ClockTrack) > 0 && countState(SolidEdge) > 0)
                            judge(i, depthSteps[d] + 1, 0, &sides[i].foundDepth2);
                    }
                }
                for (int i = 0; i < n; ++i)
                    if (sides[i].state == Undecided && sides[i].savedState != Undecided)
                        sides[i].state = sides[i].savedState;
                // A symbol has just two clock tracks, so with three or more, a side that was solid
                // before the retry becomes a leg again at its earlier depth.
                if (countState(ClockTrack) >= 3) {
                    for (int i = 0; i < 4; ++i) {
                        if (sides[i].state == ClockTrack && sides[i].savedState == SolidEdge) {
                            sides[i].state = SolidEdge;
                            sides[i].foundDepth2 = sides[i].foundDepth;
                        }
                    }
                    for (DataMatrixSideProbe& s : sides) s.foundDepth = s.foundDepth2;
                }
            }
            // E. Two legs: a side whose inside is empty is no border. Fewer legs: scan on.
            if (countState(SolidEdge) == 2 && area.GetArea() > 10000) {
                // Distance further inside at which a side must still show content, at least 10
                // pixels.
                int D = 10;
                if (clocks > 0) {
                    float sum = 0.0f;
                    for (const DataMatrixSideProbe& s : sides)
                        if (s.state == ClockTrack) sum += s.module;
                    D = static_cast<int>(std::max(sum / static_cast<float>(clocks), 10.0f));
                }
                for (int i = 0; i < 4; ++i)
                    if (sides[i].state != Undecided && GetSideBlackRatio(i, sides[i].foundDepth + D, 1, nullptr) < 0.05f)
                        sides[i].state = Undecided;
            } else if (countState(SolidEdge) < 2) {
                // -1 means no further scan. More than two clock tracks allow clock sides to be
                // retested as legs; with one or two of small mean module, under 4 pixels, only the
                // open sides are scanned.
                int C = -1;
                const int clockSides = countState(ClockTrack);
                if (clockSides > 2) {
                    C = ClockTrack;
                } else if (clockSides > 0) {
                    float sum = 0.0f;
                    for (const DataMatrixSideProbe& s : sides)
                        if (s.state == ClockTrack) sum += s.module;
                    if (sum / static_cast<float>(clockSides) < 4.0f) C = Undecided;
                }
                if (C >= 0) {
                    // Counts only legs found in this scan, which stops at the second one.
                    int solids = 0;
                    for (int d = 0; d < 7 && solids < 2; ++d) {
                        for (int i = first; i < 4 && solids < 2; ++i) {
                            if (sides[i].state != C && !IsPatternState(sides[i].state)) continue;
                            if (judge(i, depthSteps[d], 0, nullptr) == SolidEdge) ++solids;
                        }
                    }
                }
            }
            // F. Deformed symbols: trace clock tracks piece by piece.
            if (deformationModesOn && clocks <= 1) {
                // Stops as soon as two clock tracks are known, since tracing is the costlier
                // search.
                for (int i = 0; i < 4 && clocks <= 1; ++i) {
                    if (!IsPatternState(sides[i].state)) continue;
                    TraceClockTrackAlongSide(i);
                    if (sides[i].state == ClockTrack) ++clocks;
                }
            }
            // G.
            if (sourceArea && ApplyVerdictToArea(*sourceArea)) break;
        }
    }
}

// Turns the side states into flags, module size and confidence on the target. Two adjacent legs
// are the regular case; complement and deformation modes allow weaker evidence. Side borders and
// module size are written even if the verdict is negative.
bool DataMatrixClassifier::ApplyVerdictToArea(QTX_CodeArea& target) {
    int32_t& group = target.formatContainer.locatedFormatGroup;
    std::vector<int> clocks, solids;
    for (int i = 0; i < 4; ++i) {
        target.sideBorders[i].type = sides[i].state;
        target.sideBorders[i].moduleSize = sides[i].module;
        if (sides[i].state == ClockTrack) clocks.push_back(i);
        if (sides[i].state == SolidEdge) solids.push_back(i);
    }
    if (!clocks.empty()) {
        float smallest = 99999.0f;
        // The smallest module is taken because merged runs make a clock track look coarser, not
        // finer.
        for (int i : clocks) smallest = std::min(smallest, sides[i].module);
        target.moduleSize = smallest;
    }

    // ECC 000-140 symbols are odd squares.
    bool oddSquare = false;
    if (imageParameters) {
        for (const CFormatParameters& f : imageParameters->GetFormatParametersList()) {
            if (!(static_cast<uint32_t>(f.GetBarcodeFormatIds()) & 0x8000000u) || !f.GetEnableDataMatrixECC000_140())
                continue;
            target.ecc000To140Enabled = true;
            if (!clocks.empty() && target.moduleSize > 0.0f) {
                // Opposite edges need not be parallel, so the distance is averaged over both ends.
                // With 52 pixels each way and a module of 4, both counts are 13, equal and odd,
                // which marks the old square type.
                const float a1 = area.edges[1].GetSignedDistance(area.edges[3].start);
                const float a2 = area.edges[1].GetSignedDistance(area.edges[3].end);
                const float b1 = area.edges[0].GetSignedDistance(area.edges[2].start);
                const float b2 = area.edges[0].GetSignedDistance(area.edges[2].end);
                const int w = RoundHalfAway(static_cast<float>(static_cast<int>(std::fabs(a1 + a2) * 0.5f)) / target.moduleSize);
                const int h = RoundHalfAway(static_cast<float>(static_cast<int>(std::fabs(b1 + b2) * 0.5f)) / target.moduleSize);
                oddSquare = w == h && (w % 2) != 0;
            }
            break;
        }
    }
    bool complement = false;
    if (imageParameters)
        for (const BarcodeComplementModeEntry& c : imageParameters->GetBarcodeComplementModes())
            complement = complement || c.Mode != 0;

    // Withdraws the Data Matrix flag and clears the feature mark; the other format flags stay.
    const auto fail = [&]() {
        group &= ~LFG_DATAMATRIX;
        target.formatFeatureFound = false;
        target.sideBordersKnown = false;
        return false;
    };
    const auto accept = [&]() {
        if (oddSquare) target.ecc000To140Size = true;
        target.sideBordersKnown = false;
        return true;
    };

    // The indices ascend, so a difference of 1 or 3 (sides 0 and 3) means that the legs share a
    // corner, while 2 means opposite sides.
    const bool adjacentLegs = solids.size() == 2 && (solids[1] - solids[0] == 1 || solids[1] - solids[0] == 3);
    if (adjacentLegs) {
        // Two very clean legs rule out the other square formats. By the solid-edge formula, a
        // score above 90 takes a coverage of at least 98.
        if (sides[solids[0]].score > 90 && sides[solids[1]].score > 90) group &= ~(LFG_QR | LFG_AZTEC | LFG_MICRO_QR);
        group |= LFG_DATAMATRIX;
        if (clocks.empty() && target.localisationMode == 4)
            for (int i : solids)
                if (!HasQuietZoneOutside(i)) return fail();
        // Each found side adds up to 25: four perfect sides give 100, two legs alone 50. Weak legs
        // can be negative, hence the clamp.
        int confidence = 0;
        for (int i : solids) confidence += sides[i].score / 4;
        for (int i : clocks) confidence += sides[i].score / 4;
        target.formatContainer.formatConfidence[2] = static_cast<uint8_t>(std::max(0, std::min(100, confidence)));
        if (clocks.size() == 2) {
            target.formatFeatureFound = true;
            int a = clocks[0], b = clocks[1];
            if (sides[b].module < sides[a].module) std::swap(a, b);
            // One clock track far coarser than the other is suspect. With modules 4 and 8 the
            // limit is 7.2, so the deepest cached line is checked; runs between 5 and 14 (28 > 25)
            // mark the side irregular. The area is still accepted, but without the feature mark.
            if (sides[a].module > 3.0f && sides[b].module > 1.8f * sides[a].module &&
                !sides[b].lineCacheFlagged.empty()) {
                const VL_BinaryImageProbeLine& deepest = sides[b].lineCacheFlagged.rbegin()->second;
                int longest = 0, shortest = INT32_MAX;
                for (const ProbeLineRun& r : deepest.runs) {
                    longest = std::max(longest, r.length);
                    shortest = std::min(shortest, r.length);
                }
                if (!deepest.runs.empty() && 2 * longest > 5 * shortest) {
                    target.sideBorders[b].type = IrregularClockTrack;
                    target.formatFeatureFound = false;
                }
            }
        } else {
            target.formatFeatureFound = false;
        }
        return accept();
    }
    if (complement && solids.size() == 1 && clocks.size() >= 2) {
        for (size_t x = 0; x < clocks.size(); ++x)
            for (size_t y = x + 1; y < clocks.size(); ++y)
                if (std::abs(clocks[x] - clocks[y]) == 2) {
                    group &= ~LFG_DATAMATRIX;
                    return false;
                }
        group &= ~(LFG_DATAMATRIX | LFG_QR | LFG_AZTEC | LFG_MICRO_QR);
        group |= LFG_DATAMATRIX;
    } else if (deformationModesOn && !clocks.empty()) {
        // The QR flag is left standing here, unlike in the branch above, as deformed borders are
        // weaker evidence.
        group &= ~(LFG_DATAMATRIX | LFG_AZTEC | LFG_MICRO_QR);
        group |= LFG_DATAMATRIX;
    } else {
        return fail();
    }
    target.formatFeatureFound = false;
    // Fixed confidence for symbols accepted without two adjacent legs.
    target.formatContainer.formatConfidence[2] = 75;
    return accept();
}

// ComputeFeatures has already written the verdict through sourceArea, so this only reports whether
// any format group is left, not Data Matrix in particular.
bool DataMatrixClassifier::ApplyVerdict(QTX_CodeArea& target) { return target.formatContainer.locatedFormatGroup != 0; }

}  // namespace qtx
}  // namespace velorin
